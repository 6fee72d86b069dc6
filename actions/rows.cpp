/*
 * Lets a RowColumn, held as two parallel vectors, serve as a RowList. Each capture-free lambda
 * converts to a plain function pointer and casts its context back to the column.
 * AppendRowToColumns fills a pair of such columns row by row.
 */
#include "actions/rows.h"

#include "compare/view_rows.h"

namespace {

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

RowColumn* Column(void* context) { return static_cast<RowColumn*>(context); }

}  // namespace

RowList RowListOf(RowColumn* column) {
  RowList list{};
  list.context = column;
  list.count = [](void* c) {
    // A column longer than 65535 rows reports 65535, so later rows cannot be reached through the
    // list.
    const std::size_t n = Column(c)->lines.size();
    return static_cast<std::uint16_t>(n > 65535 ? 65535 : n);
  };
  list.line = [](void* c, std::uint16_t row) {
    return row < Column(c)->lines.size() ? Bytes(Column(c)->lines[row]) : EmptyDesc();
  };
  list.name = [](void* c, std::uint16_t row) {
    return row < Column(c)->names.size() ? Bytes(Column(c)->names[row]) : EmptyDesc();
  };
  list.replace = [](void* c, std::uint16_t row, StrDesc line, StrDesc name) {
    RowColumn* column = Column(c);
    // Both vectors are checked, since nothing keeps them the same length. The hook runs only after
    // line and name are both stored.
    if (row >= column->lines.size() || row >= column->names.size()) return;
    column->lines[row].assign(line.ptr, line.len);
    column->names[row].assign(name.ptr, name.len);
    if (column->on_replace != nullptr) column->on_replace(column->hook_context, row);
  };
  return list;
}

void AppendRowToColumns(const RowText& row, void* columns) {
  auto* column = static_cast<RowColumn*>(columns);
  column[0].lines.emplace_back(row.left_line.ptr, row.left_line.len);
  column[0].names.emplace_back(row.left_name.ptr, row.left_name.len);
  column[1].lines.emplace_back(row.right_line.ptr, row.right_line.len);
  column[1].names.emplace_back(row.right_name.ptr, row.right_name.len);
}
