// Reading and driving a side's view of the rows as a user sees it: its
// rows' lines, the current and the selected row.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTimer>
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

// Opens the view's context menu at a row's index as a right click does,
// and returns its items' texts (no separators), after triggering the one
// named trigger (if any) and closing it.
inline QStringList ContextMenuItems(QTreeView* view, const QModelIndex& at,
                                    const QString& trigger = QString()) {
  QStringList items;
  QTimer::singleShot(0, [&items, trigger] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) items << action->text();
    }
    for (QAction* action : menu->actions()) {
      if (!trigger.isEmpty() && action->text() == trigger) action->trigger();
    }
    menu->close();
  });
  emit view->customContextMenuRequested(view->visualRect(at).center());
  return items;
}
