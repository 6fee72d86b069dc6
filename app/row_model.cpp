#include "app/row_model.h"

#include <algorithm>

#include "runtime/memory/string_area.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/shown_names.h"

namespace {

// The display text of a line: the characters that would move or break a
// line shown as visible stand-ins (ShownName), so that a line break or a
// direction override in a name can neither cut a row, nor push its columns
// out of line, nor turn its marker round.
QString Shown(const std::string& line) {
  const AreaMark mark = MarkArea();
  const StrDesc shown = ShownName(MakeDesc(line.data(), std::min<std::size_t>(line.size(), 65535)));
  const char16_t* wide = shown.ptr != nullptr ? ToWideText(shown) : nullptr;
  // The wide copy is the top string: its length counts a NUL inside it too.
  QString text = wide != nullptr ? QString::fromUtf16(wide, TopString().len / 2 - 1) : QString();
  ReleaseArea(mark);
  return text;
}

}  // namespace

RowModel::RowModel(const RowSet* rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int RowModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::uint32_t>(rows_->Count(), 0x7FFFFFFF));
}

int RowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

std::string RowModel::Line(std::uint32_t row, bool left) const {
  std::string line;
  if (row >= rows_->Count()) return line;
  const Row& r = rows_->rows[row];
  if (AppendRowLine(r, rows_->Name(r), left ? kSideLeft : kSideRight, &cache_, &line) != kOk) {
    line.clear();
  }
  return line;
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.column() > 1) {
    return QVariant();
  }
  if (role != Qt::DisplayRole) return QVariant();
  return Shown(Line(static_cast<std::uint32_t>(index.row()), index.column() == 0));
}

void RowModel::Reset(bool begin) {
  if (begin) {
    beginResetModel();
  } else {
    endResetModel();
  }
}

void RowModel::RowChanged(std::uint32_t row) {
  if (row >= rows_->Count()) return;
  emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), 1));
}
