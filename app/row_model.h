// The rows of the side-by-side view as a Qt model: one row per row record,
// column 0 the left column's line, column 1 the right one's. A line is
// rendered from its record only when a view asks for it (a view shows only
// the rows on screen), so a folder of a million files costs the records and
// nothing per row of Qt. The records stay the window's; the model reads
// them and is told when they change.
#pragma once

#include <QAbstractTableModel>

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
  // Row row's record was replaced: both its lines are shown anew.
  void RowChanged(std::uint32_t row);
  // The line a column shows for a row, as runtime bytes (empty where it shows none).
  [[nodiscard]] std::string Line(std::uint32_t row, bool left) const;

 private:
  const RowSet* rows_;
  mutable LineCache cache_;  // dates already converted for the lines shown
};
