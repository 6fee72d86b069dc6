// Reading and driving a column's list view as a user sees it: its rows'
// texts, the current and the selected row.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QListView>

inline int Count(const QListView* view) {
  return view->model() != nullptr ? view->model()->rowCount() : 0;
}
// The text a row shows.
inline QString RowText(const QListView* view, int row) {
  return view->model()->index(row, view->modelColumn()).data().toString();
}
// Makes a row current (and selected), as a click on it does.
inline void SelectRow(QListView* view, int row) {
  view->setCurrentIndex(view->model()->index(row, view->modelColumn()));
}
inline int CurrentRow(const QListView* view) {
  return view->currentIndex().isValid() ? view->currentIndex().row() : -1;
}
inline bool NoneSelected(const QListView* view) {
  return view->selectionModel()->selectedIndexes().isEmpty();
}
