// The rows of the side-by-side view as a Qt model: one row per row record,
// and for each side five columns, the fields of the side's line: the name,
// the size, the date, the time and the marker. The columns of the two sides
// interleave: column 2 * field + 0 is the left side's field, 2 * field + 1
// the right side's (so column 0 is the left name, column 1 the right one);
// each side's view shows its own five. A side's fields are rendered from
// its record only when a view asks for them (a view shows only the rows on
// screen), so a folder of a million files costs the records and nothing
// per row of the model. Each field has its marker's colour behind it and
// both files told in full in its tooltip. With differences only, the
// " == " rows are not shown (the records stay all there): the model then
// maps its rows to the records. The records stay the window's; the model
// reads them and is told when they change.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "compare/entry_line.h"
#include "compare/row_set.h"

// The fields of a side's line, in the order the line holds them.
enum RowField : int { kFieldName, kFieldSize, kFieldDate, kFieldTime, kFieldMarker, kFieldCount };

// The texts of one side's line, field by field, as the window shows them:
// the name in full (made safe and folded as ShownText does), the size, date
// and time without the blanks that pad them in the line, and the marker's
// four characters (" == "). All empty where the side shows no line.
struct RowFields {
  QString text[kFieldCount];
};

class RowModel : public QAbstractTableModel {
 public:
  // The whole line of a side (the fields as one fixed-width text, as the
  // lines are printed): asked with this role of any of the side's columns.
  static constexpr int kLineRole = Qt::UserRole + 1;

  RowModel(const RowSet* rows, QObject* parent);

  // The column of a side's field, and the side and field of a column.
  [[nodiscard]] static int Column(bool left, RowField field) { return 2 * field + (left ? 0 : 1); }
  [[nodiscard]] static bool LeftColumn(int column) { return column % 2 == 0; }
  [[nodiscard]] static RowField FieldOf(int column) { return static_cast<RowField>(column / 2); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;
  // A column's header (its title, alignment and tooltip), shared by every
  // model with these columns (the whole tree's too).
  [[nodiscard]] static QVariant ColumnHeader(int section, int role);

  // The rows were all replaced (a new pair of folders, or none).
  void Reset(bool begin);
  // A record was replaced: both its sides are shown anew (a row hidden by
  // differences only stays hidden, and a shown row stays shown, until the
  // rows are next replaced or the choice changes).
  void RowChanged(std::uint32_t record);
  // The line a side shows for a record, as runtime bytes (empty where it shows none).
  [[nodiscard]] std::string Line(std::uint32_t record, bool left) const;
  // The fields of that line, as the columns show them.
  [[nodiscard]] RowFields Fields(std::uint32_t record, bool left) const;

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
