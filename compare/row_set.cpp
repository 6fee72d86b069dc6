#include "compare/row_set.h"

void ClearRows(RowSet* set) {
  set->rows.clear();
  set->names.clear();
  set->folder_id[0] = set->folder_id[1] = FolderId{};
  set->form_twins = 0;
}

void AppendRow(RowSet* set, const Row& row, std::string_view name, std::string_view right_name) {
  Row added = row;
  added.name_at = set->names.size();
  added.name_length = static_cast<std::uint32_t>(name.size());
  added.right_name_length = static_cast<std::uint16_t>(right_name.size());
  set->names.append(name);
  set->names.append(right_name);
  set->rows.push_back(added);
}

void ReplaceRow(RowSet* set, std::uint32_t index, const Row& row) {
  if (index >= set->rows.size()) return;
  Row replaced = row;
  replaced.name_at = set->rows[index].name_at;
  replaced.name_length = set->rows[index].name_length;
  replaced.right_name_length = set->rows[index].right_name_length;
  if (set->hand_back != nullptr) {
    set->hand_back(set->hand_back_context, index, replaced);
    return;
  }
  set->rows[index] = replaced;
  if (set->on_change != nullptr) set->on_change(set->change_context, index);
}
