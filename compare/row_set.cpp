#include "compare/row_set.h"

void ClearRows(RowSet* set) {
  set->rows.clear();
  set->names.clear();
}

void AppendRow(RowSet* set, const Row& row, std::string_view name) {
  Row added = row;
  added.name_at = set->names.size();
  added.name_length = static_cast<std::uint32_t>(name.size());
  set->names.append(name);
  set->rows.push_back(added);
}

void ReplaceRow(RowSet* set, std::uint32_t index, const Row& row) {
  if (index >= set->rows.size()) return;
  Row& at = set->rows[index];
  const std::uint64_t name_at = at.name_at;
  const std::uint32_t name_length = at.name_length;
  at = row;
  at.name_at = name_at;
  at.name_length = name_length;
  if (set->on_change != nullptr) set->on_change(set->change_context, index);
}
