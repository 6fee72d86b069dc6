// The rows of the side-by-side view as a Qt model: one row per row record,
// column 0 the left column's line, column 1 the right one's. A line is
// rendered from its record only when a view asks for it (a view shows only
// the rows on screen), so a folder of a million files costs the records and
// nothing per row of Qt. Each line has its marker's colour behind it and
// both files told in full in its tooltip. With differences only, the
// " == " rows are not shown (the records stay all there): the model then
// maps its rows to the records. The records stay the window's; the model
// reads them and is told when they change.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "compare/entry_line.h"
#include "compare/row_set.h"

class RowModel : public QAbstractTableModel {
 public:
  RowModel(const RowSet* rows, QObject* parent);

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The rows were all replaced (a new pair of folders, or none).
  void Reset(bool begin);
  // A record was replaced: both its lines are shown anew (a row hidden by
  // differences only stays hidden, and a shown row stays shown, until the
  // rows are next replaced or the choice changes).
  void RowChanged(std::uint32_t record);
  // The line a column shows for a record, as runtime bytes (empty where it shows none).
  [[nodiscard]] std::string Line(std::uint32_t record, bool left) const;

  // Shows only the rows that are not " == " (or all of them again).
  void SetDifferencesOnly(bool only);
  [[nodiscard]] bool DifferencesOnly() const { return differences_only_; }
  // The record a shown row stands for, and the shown row of a record (-1
  // when it is not shown).
  [[nodiscard]] std::uint32_t RecordOf(int row) const;
  [[nodiscard]] int RowOf(std::uint32_t record) const;

 private:
  void Pick();  // the records shown with differences only

  const RowSet* rows_;
  bool differences_only_ = false;
  std::vector<std::uint32_t> shown_;  // with differences only: the records shown, ascending
  mutable LineCache cache_;           // dates already converted for the lines shown
};
