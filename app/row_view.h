// One side's rows in real columns, and the two sides kept level. A side's
// view shows its five columns of the window's RowModel (name, size, date,
// time, marker; the other side's columns hidden) with a header the user can
// drag to widen or narrow the size, date and time; the name takes the room
// they leave and a long one is cut in the middle with "…" (its tooltip
// tells it whole); the marker keeps its width at the right edge and is
// never pushed out of sight. The two views' rows and headers are of one
// height whatever each side's font, so that row k of both sides stands
// side by side and both scroll alike.
#pragma once

#include <QString>

class QModelIndex;
class QTreeView;

// Makes a view (a flat QTreeView over a RowModel) show one side's columns
// as above; call it once its model is set.
void ShowRowSide(QTreeView* view, bool left);

// The model column of the first column a view shows (its name column).
[[nodiscard]] int SideColumn(const QTreeView* view);

// The text a cell of a view shows when painted: its field's text, cut with
// "…" to the cell's width when it does not fit (in the middle for a name).
[[nodiscard]] QString ShownCellText(const QTreeView* view, const QModelIndex& index);

// Keeps the two views' rows, and their headers, of one height: the taller
// of what each view's font asks for. Set now, and again whenever either
// view's font or style changes.
void KeepRowsLevel(QTreeView* left, QTreeView* right);
