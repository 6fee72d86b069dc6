// Reading and driving a side's view of the rows as a user sees it: its
// rows' lines, the current and the selected row.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTreeView>

#include "app/row_model.h"
#include "app/row_view.h"

inline int Count(const QTreeView* view) {
  return view->model() != nullptr ? view->model()->rowCount() : 0;
}
// The line a row shows: the fields of its columns as one text.
inline QString RowText(const QTreeView* view, int row) {
  return view->model()->index(row, SideColumn(view)).data(RowModel::kLineRole).toString();
}
// Makes a row current (and selected), as a click on it does.
inline void SelectRow(QTreeView* view, int row) {
  view->setCurrentIndex(view->model()->index(row, SideColumn(view)));
}
inline int CurrentRow(const QTreeView* view) {
  return view->currentIndex().isValid() ? view->currentIndex().row() : -1;
}
inline bool NoneSelected(const QTreeView* view) {
  return view->selectionModel()->selectedIndexes().isEmpty();
}
