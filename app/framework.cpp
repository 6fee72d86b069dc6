/*
 * Builds and drives template-based dialogs. CWinApp::Run creates the QApplication and runs
 * InitInstance. CDialog::Build turns the dialog template into a menu bar and placed widgets once,
 * recording each control, command action and popup by id in maps that Control, CommandAction and
 * Popup read back. Button clicks, list double clicks and selection changes, and menu actions all
 * reach Dispatch with their id and notification. Layout converts dialog units with the window's
 * font and offsets them below the menu bar by base_y_.
 */
#include "app/framework.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QTreeView>
#include <algorithm>

#include "runtime/core/startup.h"

int CWinApp::Run(int argc, char** argv) {
  QApplication app(argc, argv);  // takes its own options out of argv
  command_line_ = CommandLineFromArgs(argc, argv);
  // Copied after QApplication removed its own options, so only the program's arguments remain; a
  // null entry becomes an empty string.
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // The bool InitInstance returns is not looked at here; Run returns exit_status_, which is 0
  // unless SetExitStatus changed it.
  InitInstance();
  return exit_status_;
}

QFont DialogFont(const DialogTemplate& templ) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(templ.point_size);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QIcon LoadIconResource(int id) {
  QSvgRenderer renderer(QByteArray(IconSvg(id)));
  QIcon icon;
  // An SVG the renderer cannot parse yields an empty icon.
  if (!renderer.isValid()) return icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // Painting is ended before the pixmap is handed to the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

CDialog::CDialog(const DialogTemplate& templ, QWidget* parent)
    : QDialog(parent), template_(templ) {}

QRect CDialog::DialogRect(int x, int y, int w, int h) const {
  // A horizontal unit is a quarter of the average character width, a
  // vertical one an eighth of the character height.
  const QFontMetrics metrics(font());
  // For example, an average width of 8 and a height of 16 give hu 2 and vu 2, so DialogRect(10, 5,
  // 40, 12) is at base_x_+20, base_y_+10, sized 80 by 24.
  const double hu = metrics.averageCharWidth() / 4.0;
  const double vu = metrics.height() / 8.0;
  return QRect(base_x_ + qRound(x * hu), base_y_ + qRound(y * vu), qRound(w * hu), qRound(h * vu));
}

void CDialog::Build() {
  // A second Create would otherwise add a second menu bar and a duplicate of every control.
  if (built_) return;
  built_ = true;
  // Set before any DialogRect call, because the units come from font().
  setFont(DialogFont(template_));
  setWindowTitle(QString::fromUtf8(template_.title));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  menu_bar_ = new QMenuBar(this);
  // The menu bar is a child of the window and would take the window's
  // typewriter font, while its menus (windows of their own) take the
  // desktop's: all of them take the desktop's menu font instead.
  QFont menus = QApplication::font("QMenu");
  menus.setStyleHint(menus.styleHint());  // set, so not taken from the window's
  menu_bar_->setFont(menus);
  std::size_t count = 0;
  const MenuTemplate* bar = MainMenuTemplate(&count);
  for (std::size_t i = 0; i < count; ++i) {
    // An entry without items becomes a command directly on the bar. An entry with items becomes a
    // popup, whose position in popups_ is the index Popup takes.
    if (bar[i].items == nullptr) {
      QAction* action = menu_bar_->addAction(QString::fromUtf8(bar[i].text));
      const int id = bar[i].id;
      commands_[id] = action;
      connect(action, &QAction::triggered, this, [this, id] { Dispatch(id, Notify::kCommand); });
    } else {
      QMenu* popup = menu_bar_->addMenu(QString::fromUtf8(bar[i].text));
      popups_.push_back(popup);
      BuildMenu(popup, bar[i]);
    }
  }
  menu_bar_->adjustSize();
  // Controls and the client area sit below the menu bar; base_x_ stays 0.
  base_y_ = menu_bar_->sizeHint().height();
  const QRect client = DialogRect(0, 0, template_.width, template_.height);
  // The window's height is the menu bar plus the client height from the template.
  resize(client.width(), base_y_ + client.height());
  menu_bar_->setGeometry(0, 0, client.width(), base_y_);
  QWidget* previous = nullptr;
  for (std::size_t i = 0; i < template_.control_count; ++i) {
    const ControlTemplate& c = template_.controls[i];
    QWidget* widget = nullptr;
    const int id = c.id;
    switch (c.kind) {
      case ControlKind::kListBox: {
        // A flat list of rows in columns under a header: only the rows on
        // screen are ever asked for their text, all of one height; a row
        // is selected whole.
        auto* list = new QTreeView(this);
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setExpandsOnDoubleClick(false);
        list->setUniformRowHeights(true);
        list->setAllColumnsShowFocus(true);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setVerticalScrollBarPolicy((c.styles & kStyleVScroll) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
        // Always there when asked for: a bar that came and went with one
        // list's widest row would take a row's height from that list only.
        list->setHorizontalScrollBarPolicy((c.styles & kStyleHScroll) ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
        list->setFrameShape((c.styles & kStyleBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
        if (c.styles & kStyleNotify) {
          connect(list, &QTreeView::doubleClicked, this,
                  [this, id](const QModelIndex&) { Dispatch(id, Notify::kDoubleClick); });
        }
        // The styles are kept because the selection signal can only be connected in SetListModel,
        // once the list has a model.
        list_styles_[id] = c.styles;
        widget = list;
        break;
      }
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly((c.styles & kStyleReadOnly) != 0);
        edit->setFrame((c.styles & kStyleBorder) != 0);
        widget = edit;
        break;
      }
      case ControlKind::kButton: {
        auto* button = new QPushButton(QString::fromUtf8(c.text), this);
        button->setAutoDefault(false);  // no button acts as the default one
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, id] { Dispatch(id, Notify::kClicked); });
        widget = button;
        break;
      }
    }
    // The object name is the id written as decimal text.
    widget->setObjectName(QString::number(id));
    widget->setGeometry(DialogRect(c.x, c.y, c.width, c.height));
    widget->setFocusPolicy((c.styles & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    // Tab order follows the order of the controls in the template.
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
    // A duplicate id replaces the earlier map entry; both widgets stay in the window.
    controls_[id] = widget;
  }
}

void CDialog::BuildMenu(QMenu* menu, const MenuTemplate& item) {
  for (std::size_t i = 0; i < item.item_count; ++i) {
    const MenuTemplate& child = item.items[i];
    // A child without text is a separator and gets no id.
    if (child.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(child.text));
    const int id = child.id;
    // Only the child's text and id are used, so each popup is one level deep.
    commands_[id] = action;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id, Notify::kCommand); });
  }
}

QMenu* CDialog::Popup(int index) const {
  // An index outside popups_ gives null.
  return index >= 0 && index < static_cast<int>(popups_.size()) ? popups_[index] : nullptr;
}

QAction* CDialog::CommandAction(int id) const {
  const auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

QAction* CDialog::InsertCommand(QMenu* popup, int before_id, const QString& text, int id) {
  QAction* action = new QAction(text, popup);
  // An unknown before_id makes CommandAction return null, and insertAction then appends the item
  // at the end of the popup.
  popup->insertAction(CommandAction(before_id), action);
  commands_[id] = action;
  connect(action, &QAction::triggered, this, [this, id] { Dispatch(id, Notify::kCommand); });
  return action;
}

QAction* CDialog::InsertInertItem(QMenu* popup, int before_id, const QString& text) {
  // Not recorded in commands_, so CommandAction and EnableCommands never see it.
  QAction* action = new QAction(text, popup);
  popup->insertAction(CommandAction(before_id), action);
  return action;
}

void CDialog::RemoveCommand(int id) {
  const auto it = commands_.find(id);
  if (it == commands_.end()) return;
  // Deleting the action also removes it from every menu that shows it.
  delete it->second;
  commands_.erase(it);
}

QMenu* CDialog::AppendMenu(const QString& text) {
  QMenu* popup = menu_bar_->addMenu(text);
  popups_.push_back(popup);
  return popup;
}

QAction* CDialog::AppendCommand(QMenu* popup, const QString& text, int id,
                                const QKeySequence& shortcut) {
  QAction* action = popup->addAction(text);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  // Registering an id again replaces the map entry; the older action stays in its menu but can no
  // longer be reached by id.
  commands_[id] = action;
  connect(action, &QAction::triggered, this, [this, id] { Dispatch(id, Notify::kCommand); });
  return action;
}

QRect CDialog::TemplateRect(int id) const {
  for (std::size_t i = 0; i < template_.control_count; ++i) {
    const ControlTemplate& c = template_.controls[i];
    // A linear search through the template's controls; an unknown id gives an empty QRect.
    if (c.id == id) return DialogRect(c.x, c.y, c.width, c.height);
  }
  return QRect();
}

QSize CDialog::TemplateSize() const {
  const QRect client = DialogRect(0, 0, template_.width, template_.height);
  return QSize(client.width(), base_y_ + client.height());
}

void CDialog::OnSize(int, int) {}

void CDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Resize events before Build are ignored, since menu_bar_ is still null.
  if (!built_) return;
  menu_bar_->setGeometry(0, 0, width(), base_y_);
  OnSize(width(), height());
}

void CDialog::EnableCommands(bool enable, std::initializer_list<int> keep) {
  const auto kept = [&](int id) { return std::find(keep.begin(), keep.end(), id) != keep.end(); };
  for (const auto& [id, control] : controls_) {
    // Of the controls, only buttons are switched; lists and edits keep their state.
    if (qobject_cast<QAbstractButton*>(control) != nullptr && !kept(id))
      control->setEnabled(enable);
  }
  for (const auto& [id, action] : commands_) {
    if (!kept(id)) action->setEnabled(enable);
  }
}

QWidget* CDialog::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CDialog::Create() {
  Build();
  OnInitDialog();
}

int CDialog::DoModal() {
  // Build is guarded, but OnInitDialog runs again on every DoModal.
  Create();
  return exec();
}

bool CDialog::OnInitDialog() {
  // The default fills the controls from the members.
  UpdateData(false);
  return true;
}

void CDialog::UpdateData(bool save) {
  DataExchange dx{save};
  DoDataExchange(&dx);
}

void CDialog::SetListModel(int id, QAbstractItemModel* model) {
  auto* list = qobject_cast<QTreeView*>(Control(id));
  if (list == nullptr) return;
  list->setModel(model);
  // Setting a model gives the list a new selection model, so the connection can only be made after
  // setModel.
  if ((list_styles_[id] & kStyleNotify) != 0) {
    // Only a real change of the selected row notifies: a list that gets the
    // focus makes its first row current without selecting it.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, id] { Dispatch(id, Notify::kSelectionChanged); });
  }
}

void CDialog::DDX_Control(DataExchange*, int id, QTreeView** control) {
  *control = qobject_cast<QTreeView*>(Control(id));
}

void CDialog::DDX_Text(DataExchange* dx, int id, QString* member) {
  auto* edit = qobject_cast<QLineEdit*>(Control(id));
  // An id that is not a line edit is ignored in both directions.
  if (edit == nullptr) return;
  if (dx->save) {
    *member = edit->text();
  } else {
    edit->setText(*member);
  }
}

void CDialog::keyPressEvent(QKeyEvent* event) {
  // Enter ends the window like OK, whatever control has the focus; Esc like Cancel.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    // Return and keypad Enter accept. Other keys, Esc included, go to QDialog, which rejects on
    // Esc.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}
