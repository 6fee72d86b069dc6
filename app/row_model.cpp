/*
 * Shows the window's row records as a Qt table, reading them through a pointer it never owns. Two
 * sides' fields interleave in the columns. With differences only, shown_ maps table rows to record
 * indices; otherwise row and record index are the same. Cells are rendered on request through
 * Fields and Line, which share a mutable date cache. Callers bracket a replacement of the records
 * with Reset(true) and Reset(false), which rebuilds shown_ through Pick.
 */
#include "app/row_model.h"

#include <QBrush>
#include <algorithm>

#include "app/display_text.h"
#include "app/row_text.h"

namespace {

// The marker's four characters (none for a row without one).
QString MarkerField(StatusMarker marker) {
  // Indexed by the marker's value: entries 0 and 7 are empty, and any value of 9 or more also
  // gives an empty field.
  static constexpr const char* kMarkers[9] = {"",     " == ", " >> ", " << ", " ## ",
                                              " ++ ", " XX ", "",     " != "};
  return marker < 9 ? QString::fromLatin1(kMarkers[marker]) : QString();
}

}  // namespace

RowModel::RowModel(const RowSet* rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int RowModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const std::size_t n = differences_only_ ? shown_.size() : rows_->Count();
  // Clamped to the largest int, since Qt counts rows in int.
  return static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF));
}

int RowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2 * kFieldCount;
}

// An invalid row gives rows_->Count(), an out-of-range record that every caller tests against
// Count.
std::uint32_t RowModel::RecordOf(int row) const {
  if (row < 0) return rows_->Count();
  if (!differences_only_) return static_cast<std::uint32_t>(row);
  return static_cast<std::size_t>(row) < shown_.size() ? shown_[row] : rows_->Count();
}

// A binary search works because Pick fills shown_ in ascending order. Example: with shown_ {2, 5,
// 9}, record 5 is row 1 and record 4 gives -1.
int RowModel::RowOf(std::uint32_t record) const {
  if (record >= rows_->Count()) return -1;
  if (!differences_only_) return static_cast<int>(record);
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), record);
  return it != shown_.end() && *it == record ? static_cast<int>(it - shown_.begin()) : -1;
}

std::string RowModel::Line(std::uint32_t record, bool left) const {
  std::string line;
  if (record >= rows_->Count()) return line;
  const Row& r = rows_->rows[record];
  // A line that fails to render is returned empty rather than partial.
  if (AppendRowLine(r, rows_->SideName(r, left), left ? kSideLeft : kSideRight, &cache_, &line) !=
      kOk) {
    line.clear();
  }
  return line;
}

RowFields RowModel::Fields(std::uint32_t record, bool left) const {
  RowFields fields;
  if (record >= rows_->Count()) return fields;
  const Row& r = rows_->rows[record];
  // The fields from the record itself, as the line renders them.
  LineFields line;
  // All fields stay empty if the line fails to render or the side shows none.
  if (RowLineFields(r, left ? kSideLeft : kSideRight, &cache_, &line) != kOk || !line.shown) {
    return fields;
  }
  fields.text[kFieldName] = ShownText(rows_->SideName(r, left));
  fields.text[kFieldSize] = QString::fromStdString(line.size);
  fields.text[kFieldDate] = ShownText(line.date);
  fields.text[kFieldTime] = QString::fromStdString(line.time);
  fields.text[kFieldMarker] = MarkerField(line.marker);
  return fields;
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= 2 * kFieldCount) {
    return QVariant();
  }
  const std::uint32_t record = RecordOf(index.row());
  if (record >= rows_->Count()) return QVariant();
  const bool left = LeftColumn(index.column());
  const RowField field = FieldOf(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return Fields(record, left).text[field];
    case kLineRole:
      return ShownText(Line(record, left));
    case Qt::ToolTipRole:
      return RowToolTip(*rows_, record);
    case Qt::TextAlignmentRole:
      // Cells take their header's alignment, so sizes right-align and markers centre under their
      // titles.
      return headerData(index.column(), Qt::Horizontal, role);
    case Qt::BackgroundRole: {
      const Row& r = rows_->rows[record];
      // A side the row does not show gets no background, even if its marker has a colour.
      const QColor colour = Shown(r, left) ? MarkerColour(r.marker, left) : QColor();
      return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    default:
      return QVariant();
  }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 2 * kFieldCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return ColumnHeader(section, role);
}

// Static, so other models with the same columns share it. Left and right columns of one field map
// to the same title. The marker column has no title, and the legend is its tooltip.
QVariant RowModel::ColumnHeader(int section, int role) {
  const RowField field = FieldOf(section);
  switch (role) {
    case Qt::DisplayRole: {
      static const char* const kTitles[kFieldCount] = {"Name", "Size", "Date", "Time", ""};
      return QString::fromLatin1(kTitles[field]);
    }
    case Qt::TextAlignmentRole: {
      // Sizes line up on their last digit, the marker in the middle.
      const Qt::Alignment across = field == kFieldSize     ? Qt::AlignRight
                                   : field == kFieldMarker ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
      return static_cast<int>(across | Qt::AlignVCenter);
    }
    case Qt::ToolTipRole:
      return field == kFieldMarker ? QVariant(LegendText()) : QVariant();
    default:
      return QVariant();
  }
}

// Fills shown_ with the indices of records not marked equal, in ascending order. It stays empty
// when every row is shown.
void RowModel::Pick() {
  shown_.clear();
  if (!differences_only_) return;
  for (std::uint32_t i = 0; i < rows_->Count(); ++i) {
    if (rows_->rows[i].marker != kMarkerEqual) shown_.push_back(i);
  }
}

// Called with true before the records are replaced and with false after. The second call rebuilds
// shown_ before endResetModel, so the views see a row count that matches the new records.
void RowModel::Reset(bool begin) {
  if (begin) {
    beginResetModel();
  } else {
    Pick();
    endResetModel();
  }
}

void RowModel::SetDifferencesOnly(bool only) {
  // The same setting returns at once, so views are not reset for nothing.
  if (only == differences_only_) return;
  beginResetModel();
  differences_only_ = only;
  Pick();
  endResetModel();
}

// shown_ is not rebuilt, so a record hidden by differences only does nothing here. All columns of
// both sides are marked changed.
void RowModel::RowChanged(std::uint32_t record) {
  const int row = RowOf(record);
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
