#include "app/row_view.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>

#include "app/row_model.h"

namespace {

constexpr int kTipLine = 80;  // characters of a tooltip's longest line

// A tooltip's plain text as the tip shows it: every character as itself (a
// name with "<b>" in it is no markup), its lines as they are, but a line
// longer than kTipLine characters goes on in the next (at its last blank
// within them, or, as in a long name, anywhere), so that a long name stays
// whole within the screen instead of running off it.
QString TipText(const QString& plain) {
  QString html = QStringLiteral("<p style=\"white-space:pre\">");
  bool first = true;
  for (QStringView line : QStringView(plain).split(QLatin1Char('\n'))) {
    if (!first) html += QStringLiteral("<br>");
    first = false;
    while (line.size() > kTipLine) {
      qsizetype cut = line.left(kTipLine + 1).lastIndexOf(QLatin1Char(' '));
      if (cut < kTipLine / 2) cut = kTipLine;
      // No cut inside a surrogate pair or before a combining mark.
      while (cut > 1 && (line[cut].isLowSurrogate() || line[cut].isMark())) --cut;
      html += line.left(cut).toString().toHtmlEscaped() + QStringLiteral("<br>");
      line = line.mid(line[cut] == QLatin1Char(' ') ? cut + 1 : cut);
    }
    html += line.toString().toHtmlEscaped();
  }
  return html + QStringLiteral("</p>");
}

// Paints a cell with its text cut to the cell ("…"), the same way it tells
// that text (ShownText), gives every row the height it is told, and shows
// a cell's tooltip as TipText.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void SetRowHeight(int height) { row_height_ = height; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (row_height_ > 0) size.setHeight(row_height_);
    return size;
  }

  // A cell's tooltip, shown as TipText.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.data(Qt::ToolTipRole).toString();
    QToolTip::showText(event->globalPos(), text.isEmpty() ? QString() : TipText(text), view,
                       option.rect);
    event->setAccepted(!text.isEmpty());
    return event->isAccepted();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = Cut(cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  }

  // The text the cell of option shows.
  QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    return Cut(cell, index);
  }

 private:
  // The cell's text within the width the style lays it out in (its text
  // rectangle less the margin on each side): a name loses its middle, so
  // that its start and its extension stay; any other field its end.
  static QString Cut(const QStyleOptionViewItem& cell, const QModelIndex& index) {
    const QWidget* widget = cell.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int width =
        style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).width() - 2 * margin;
    const Qt::TextElideMode mode =
        RowModel::FieldOf(index.column()) == kFieldName ? Qt::ElideMiddle : Qt::ElideRight;
    return cell.fontMetrics.elidedText(cell.text, mode, std::max(width, 0));
  }

  int row_height_ = 0;  // 0: as the style and the font give it
};

RowDelegate* DelegateOf(const QTreeView* view) {
  return dynamic_cast<RowDelegate*>(view->itemDelegate());
}

// A view's option for its cells, as the view paints them.
QStyleOptionViewItem CellOption(const QTreeView* view) {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.widget = view;
  return option;
}

// The height of a row of one line of text in the view's font, as its style
// lays out a cell.
int NaturalRowHeight(const QTreeView* view) {
  QStyleOptionViewItem option = CellOption(view);
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = QStringLiteral("\u00c1g");
  return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).height();
}

// The columns of one side: the size, date, time and marker as wide as
// their texts in the view's font (or as the user drags the first three),
// the marker fixed, and the name taking what is left. When the view is too
// narrow for that, the column being dragged gives back first, then those
// the user widened (down to their texts' widths), then the size, date and
// time down to their least widths: the marker stays in sight. A view that
// grows back gives the columns back their widths.
class SideColumns : public QObject {
 public:
  SideColumns(QTreeView* view, bool left)
      : QObject(view), view_(view), viewport_(view->viewport()), left_(left) {
    QHeaderView* header = view->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < 2 * kFieldCount; ++column) {
      view->setColumnHidden(column, RowModel::LeftColumn(column) != left);
    }
    header->setSectionResizeMode(Column(kFieldName), QHeaderView::Stretch);
    for (RowField field : {kFieldSize, kFieldDate, kFieldTime}) {
      header->setSectionResizeMode(Column(field), QHeaderView::Interactive);
    }
    header->setSectionResizeMode(Column(kFieldMarker), QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { Dragged(column, size); });
    view->installEventFilter(this);
    viewport_->installEventFilter(this);
    Measure();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == view_ && (type == QEvent::FontChange || type == QEvent::StyleChange)) {
      Measure();
    } else if (watched == viewport_ && type == QEvent::Resize) {
      Fit(kFieldName);
    }
    return false;
  }

 private:
  int Column(RowField field) const { return RowModel::Column(left_, field); }

  // The fields' widths in the view's font: the widest text each shows, or
  // its title; each column then wants its field's width.
  void Measure() {
    const QFontMetrics metrics(view_->font());
    const QStyle* style = view_->style();
    const int cell = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) +
                     metrics.averageCharWidth();
    const int title = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view_->header()) +
                      metrics.averageCharWidth();
    struct Widest {
      RowField field;
      const char* text;
    };
    // The widest size ("99,999K"), a short date, "HH:MM", the widest marker.
    static constexpr Widest kWidest[] = {{kFieldSize, "99,999K"},
                                         {kFieldDate, "00-00-00"},
                                         {kFieldTime, "00:00"},
                                         {kFieldMarker, " XX "}};
    // A column is never narrower than "…" in its cell: a field the view has
    // no room for is cut to that, and the marker keeps its place.
    view_->header()->setMinimumSectionSize(metrics.horizontalAdvance(QChar(0x2026)) + cell);
    const QAbstractItemModel* model = view_->model();
    for (const Widest& w : kWidest) {
      const QString heading =
          model != nullptr ? model->headerData(Column(w.field), Qt::Horizontal).toString() : "";
      widths_[w.field] = std::max(metrics.horizontalAdvance(QString::fromLatin1(w.text)) + cell,
                                  metrics.horizontalAdvance(heading) + title);
      wanted_[w.field] = widths_[w.field];
    }
    Fit(kFieldName);
  }

  // The user dragged a column's edge to size.
  void Dragged(int column, int size) {
    if (fitting_ || RowModel::LeftColumn(column) != left_) return;
    const RowField field = RowModel::FieldOf(column);
    if (field == kFieldName || field == kFieldMarker) return;
    wanted_[field] = size;
    Fit(field);
    wanted_[field] = view_->header()->sectionSize(column);  // where it stopped
  }

  // The columns at the widths they want, within the view (dragged gives
  // back first; kFieldName for none).
  void Fit(RowField dragged) {
    QHeaderView* header = view_->header();
    const int least = header->minimumSectionSize();
    int width[kFieldCount] = {};
    int over = least - viewport_->width();
    for (RowField field : {kFieldSize, kFieldDate, kFieldTime, kFieldMarker}) {
      width[field] = wanted_[field];
      over += width[field];
    }
    const auto give_back = [&](RowField field, int down_to) {
      const int back = std::min(over, width[field] - down_to);
      if (back <= 0) return;
      width[field] -= back;
      over -= back;
    };
    if (dragged != kFieldName) give_back(dragged, least);
    for (RowField field : {kFieldTime, kFieldDate, kFieldSize}) give_back(field, widths_[field]);
    for (RowField field : {kFieldTime, kFieldDate, kFieldSize}) give_back(field, least);
    fitting_ = true;
    for (RowField field : {kFieldSize, kFieldDate, kFieldTime, kFieldMarker}) {
      if (header->sectionSize(Column(field)) != width[field]) {
        header->resizeSection(Column(field), width[field]);
      }
    }
    fitting_ = false;
  }

  QTreeView* view_;
  QWidget* viewport_;
  bool left_;
  bool fitting_ = false;
  int widths_[kFieldCount] = {};  // each field's text's width
  int wanted_[kFieldCount] = {};  // the width each column has when there is room
};

// Both views' rows and headers of the taller height of the two.
class RowLevels : public QObject {
 public:
  RowLevels(QTreeView* left, QTreeView* right) : QObject(left), views_{left, right} {
    for (QTreeView* view : views_) view->installEventFilter(this);
    Level();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Level();
    return false;
  }

 private:
  void Level() {
    int row = 0, heading = 0;
    if (views_[0] == nullptr || views_[1] == nullptr) return;
    for (const QTreeView* view : views_) {
      row = std::max(row, NaturalRowHeight(view));
      heading = std::max(heading, view->header()->sizeHint().height());
    }
    for (QTreeView* view : views_) {
      if (RowDelegate* delegate = DelegateOf(view); delegate != nullptr) {
        delegate->SetRowHeight(row);
      }
      view->header()->setFixedHeight(heading);
      view->doItemsLayout();
    }
  }

  QPointer<QTreeView> views_[2];
};

}  // namespace

void ShowRowSide(QTreeView* view, bool left) {
  view->setItemDelegate(new RowDelegate(view));
  // The columns fit the view's width: there is nothing to scroll across to.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  new SideColumns(view, left);
}

int SideColumn(const QTreeView* view) {
  const QHeaderView* header = view->header();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (!header->isSectionHidden(column)) return column;
  }
  return 0;
}

QString ShownCellText(const QTreeView* view, const QModelIndex& index) {
  const RowDelegate* delegate = DelegateOf(view);
  if (delegate == nullptr || !index.isValid()) return index.data().toString();
  QStyleOptionViewItem option = CellOption(view);
  option.rect = view->visualRect(index);
  return delegate->ShownText(option, index);
}

void KeepRowsLevel(QTreeView* left, QTreeView* right) { new RowLevels(left, right); }
