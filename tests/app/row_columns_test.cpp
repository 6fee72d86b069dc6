// Each side's rows in real columns: the fields the lines show, rows of one
// height on both sides whatever their fonts, and a long name cut in its
// column and whole in its tooltip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/display_text.h"
#include "app/row_model.h"
#include "app/row_view.h"
#include "app/vantoro_dlg.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

class RowColumnsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  int RowOf(const std::string& name) const {
    const RowSet& rows = dialog_.Rows();
    for (std::uint32_t i = 0; i < rows.Count(); ++i) {
      if (rows.Name(i) == name) return static_cast<int>(i);
    }
    return -1;
  }
  static QModelIndex Cell(const QTreeView* view, int row, RowField field) {
    return view->model()->index(row, RowModel::Column(RowModel::LeftColumn(SideColumn(view)), field));
  }
  void Show() {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  }
  // The tooltip the user sees on a cell: its text as read, and whether it
  // lies within the screen.
  struct Tip {
    QString text;
    bool within_screen = false;
  };
  static Tip TipOn(QTreeView* view, const QModelIndex& index) {
    const QPoint at = view->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    Tip tip;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* label = qobject_cast<QLabel*>(w);
      if (label == nullptr || !w->inherits("QTipLabel") || !w->isVisible()) continue;
      QTextDocument document;
      document.setHtml(label->text());
      tip.text = document.toPlainText();
      tip.within_screen = w->width() <= w->screen()->availableGeometry().width();
    }
    QToolTip::hideText();
    return tip;
  }
};

// Each column shows its field of the side's line: the name (folded as the
// line folds it), the size in the size field's forms, the short date, the
// time and the marker; a side without a file shows nothing.
TEST_F(RowColumnsTest, TheColumnsShowTheLinesFields) {
  Put(left() + "/a.txt", t_ + 3, std::string(1234, 'a'));
  Put(right() + "/a.txt", t_, std::string(30, 'b'));
  Put(left() + "/big.iso", t_ + 86400);
  ASSERT_EQ(truncate((left() + "/big.iso").c_str(), 12000000), 0);
  ASSERT_TRUE(SetModified(left() + "/big.iso", t_ + 86400));
  Put(right() + "/Canci\xc3\xb3n.txt", t_ - 11 * 3600, "");
  Put(left() + "/eq", t_);
  Put(right() + "/eq", t_ + 1);
  Fill();
  struct Case {
    std::string name;
    bool left;
    const char* fields[kFieldCount];  // name, size, date, time, marker
  };
  const Case cases[] = {
      {"a.txt", true, {"a.txt", "1,234", "03-15-17", "10:22", " >> "}},
      {"a.txt", false, {"a.txt", "30", "03-15-17", "10:22", " >> "}},
      {"big.iso", true, {"big.iso", "11,719K", "03-16-17", "10:22", " ++ "}},
      {"big.iso", false, {"", "", "", "", ""}},
      {"Canci\xc3\xb3n.txt", false, {"Cancion.txt", "0", "03-14-17", "23:22", " XX "}},
      {"Canci\xc3\xb3n.txt", true, {"", "", "", "", ""}},
      {"eq", true, {"eq", "1", "03-15-17", "10:22", " == "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.left ? " left" : " right"));
    const QTreeView* view = c.left ? dialog_.LeftList() : dialog_.RightList();
    const int row = RowOf(c.name);
    ASSERT_GE(row, 0);
    const QString line = RowText(view, row);
    EXPECT_EQ(line, ShownText((c.left ? dialog_.LeftLines() : dialog_.RightLines())[row]));
    for (int f = 0; f < kFieldCount; ++f) {
      const QString shown = Cell(view, row, static_cast<RowField>(f)).data().toString();
      EXPECT_EQ(shown.toStdString(), c.fields[f]) << "field " << f;
      // The very text of the line's field (a long name aside: the line cuts it).
      if (!shown.isEmpty()) {
        EXPECT_TRUE(line.contains(shown)) << line.toStdString();
      }
    }
  }
  // A file on one side only is tinted in a hue far from the selection's, so
  // that an unchosen row never looks chosen.
  const QTreeView* view = dialog_.LeftList();
  const QColor tint =
      Cell(view, RowOf("big.iso"), kFieldName).data(Qt::BackgroundRole).value<QBrush>().color();
  ASSERT_TRUE(tint.isValid());
  const int selection = view->palette().color(QPalette::Active, QPalette::Highlight).hsvHue();
  const int apart = std::abs(tint.hsvHue() - selection);
  EXPECT_GE(std::min(apart, 360 - apart), 30) << tint.name().toStdString();
}

// Row k of both sides stands side by side, whatever font either side has:
// both headers and all rows of one height, tall enough for the larger font;
// and at the window's least width each side's markers stay in sight.
TEST_F(RowColumnsTest, BothSidesRowsAreLevelAndTheirMarkersInSightWhateverTheirFonts) {
  for (const char* name : {"a", "b", "c"}) {
    Put(left() + "/" + name, t_);
    Put(right() + "/" + name, t_ + 100);
  }
  Fill();
  Show();
  dialog_.resize(dialog_.minimumSize());
  QTreeView* views[2] = {dialog_.LeftList(), dialog_.RightList()};
  const QFont normal = views[0]->font();
  QFont big = normal;
  big.setPointSize(normal.pointSize() * 3);
  QFont other(QStringLiteral("Sans Serif"));
  other.setPointSize(normal.pointSize() + 1);
  struct Case {
    const char* what;
    QFont left, right;
  };
  const Case cases[] = {{"big on the right", normal, big},
                        {"big on the left", big, other},
                        {"both alike again", normal, normal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    views[0]->setFont(c.left);
    views[1]->setFont(c.right);
    QApplication::processEvents();
    const int least = std::max(QFontMetrics(c.left).height(), QFontMetrics(c.right).height());
    EXPECT_EQ(views[0]->header()->height(), views[1]->header()->height());
    for (int row = 0; row < 3; ++row) {
      int top[2], height[2];
      for (int side = 0; side < 2; ++side) {
        const QRect rect = views[side]->visualRect(views[side]->model()->index(row, side));
        top[side] = views[side]->viewport()->mapTo(&dialog_, rect.topLeft()).y();
        height[side] = rect.height();
      }
      EXPECT_EQ(top[0], top[1]) << "row " << row;
      EXPECT_EQ(height[0], height[1]) << "row " << row;
      EXPECT_GE(height[0], least) << "row " << row;
    }
    for (QTreeView* view : views) {
      const QRect marker = view->visualRect(Cell(view, 0, kFieldMarker));
      EXPECT_GT(marker.width(), 0);
      EXPECT_LE(marker.right(), view->viewport()->width());
    }
  }
}

// A 255-byte name is cut in its column with "…" (its start and its
// extension kept) and shown whole in its tooltip, within the screen; a name
// that looks like markup is shown as its characters.
TEST_F(RowColumnsTest, ALongNameIsCutInItsColumnAndWholeInItsTooltip) {
  const std::string long_name = std::string(251, 'n') + ".txt";
  ASSERT_EQ(long_name.size(), 255u);
  Put(left() + "/" + long_name, t_);
  Put(right() + "/" + long_name, t_);
  Put(left() + "/<i>tag.txt", t_);
  Fill();
  Show();
  dialog_.resize(1024, 600);
  QApplication::processEvents();
  for (QTreeView* view : {dialog_.LeftList(), dialog_.RightList()}) {
    const QModelIndex cell = Cell(view, RowOf(long_name), kFieldName);
    const QString shown = ShownCellText(view, cell);
    EXPECT_NE(shown, QString::fromStdString(long_name));
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("nnnn") && shown.endsWith("n.txt")) << shown.toStdString();
    EXPECT_LE(view->fontMetrics().horizontalAdvance(shown), view->visualRect(cell).width());
    // The marker column stays in sight.
    const QRect marker = view->visualRect(Cell(view, RowOf(long_name), kFieldMarker));
    EXPECT_LE(marker.right(), view->viewport()->width());
    EXPECT_EQ(Cell(view, RowOf(long_name), kFieldMarker).data().toString(), " == ");
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().contains(QString::fromStdString(long_name)));
    const Tip tip = TipOn(view, cell);
    EXPECT_TRUE(QString(tip.text).remove('\n').contains(QString::fromStdString(long_name)))
        << tip.text.toStdString();
    EXPECT_TRUE(tip.within_screen);
  }
  const QModelIndex tag = Cell(dialog_.LeftList(), RowOf("<i>tag.txt"), kFieldName);
  EXPECT_EQ(ShownCellText(dialog_.LeftList(), tag), "<i>tag.txt");
  EXPECT_TRUE(TipOn(dialog_.LeftList(), tag).text.startsWith("Left:  <i>tag.txt: 1 byte"));
}

}  // namespace
