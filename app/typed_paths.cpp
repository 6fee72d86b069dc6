// The two folder fields take typed and pasted paths: folder names are
// completed as the user types (listed off the window's thread by Qt's own
// file system model), Enter opens the folder typed on that side (the window
// stays), and a folder that is not there is said under its field. A far
// folder ("host:/path", "ssh://host/path") is listed over ssh.
#include <QCompleter>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "actions/folders.h"
#include "app/dialog_parts.h"
#include "app/display_text.h"
#include "app/vantoro_dlg.h"
#include "compare/far_link.h"

using namespace dialog_parts;

void CVantoroDlg::SetUpTypedPaths() {
  auto* folders = new QFileSystemModel(this);
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  folders->setRootPath(QString());
  for (const int id : {kIdLeftPath, kIdRightPath}) {
    auto* field = qobject_cast<QLineEdit*>(Control(id));
    if (field == nullptr) continue;
    const bool left = id == kIdLeftPath;
    field->setReadOnly(false);
    field->setObjectName(left ? QStringLiteral("leftPath") : QStringLiteral("rightPath"));
    field->setPlaceholderText(QStringLiteral("Type or paste a folder, then Enter"));
    auto* completer = new QCompleter(folders, field);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    field->setCompleter(completer);
    // Enter opens the folder here; it never reaches the window's own Enter.
    field->installEventFilter(this);
    auto* problem = new QLabel(this);
    problem->setObjectName(left ? QStringLiteral("leftPathProblem")
                                : QStringLiteral("rightPathProblem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setAutoFillBackground(true);
    problem->setStyleSheet(QStringLiteral("QLabel { color: #b00020; padding: 1px 3px; }"));
    problem->hide();
    path_problems_[left ? 0 : 1] = problem;
    connect(field, &QLineEdit::textEdited, problem, &QLabel::hide);
  }
}

bool CVantoroDlg::TypedPathKey(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  // The window's filter asks here first: the Delete key in a list deletes
  // nothing of a pair with a far folder (its rows' files are not over SSH yet).
  if (key == Qt::Key_Delete && (watched == left_list_ || watched == right_list_) &&
      RefusedOverSsh(watched == left_list_ ? kIdDeleteLeft : kIdDeleteRight, Notify::kClicked)) {
    return true;
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  for (const int id : {kIdLeftPath, kIdRightPath}) {
    auto* field = qobject_cast<QLineEdit*>(Control(id));
    if (field == nullptr || watched != field) continue;
    // A completion being chosen takes its Enter first.
    if (field->completer() != nullptr && field->completer()->popup()->isVisible()) return false;
    OpenTypedPath(id == kIdLeftPath, field->text());
    return true;
  }
  return false;
}

void CVantoroDlg::OpenTypedPath(bool left, const QString& typed) {
  if (Busy()) return;
  QString text = typed.trimmed();
  if (text.isEmpty()) return;
  if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/"))) {
    text.replace(0, 1, QString::fromLocal8Bit(qgetenv("HOME")));
  }
  std::string folder = text.toStdString();
  QLabel* problem = path_problems_[left ? 0 : 1];
  FarAddress address;
  std::string why;
  switch (ParseFolderAddress(folder, &address, &why)) {
    case AddressKind::kLocal:
      break;
    case AddressKind::kWrong:
      if (problem != nullptr) {
        problem->setText(QStringLiteral("Not a far folder: %1").arg(QString::fromStdString(why)));
        PlacePathProblems();
        problem->show();
        problem->raise();
      }
      return;
    case AddressKind::kRemote:
      // A far folder is opened and listed on the worker, as a local pair is.
      if (problem != nullptr) problem->hide();
      ShowPair(left ? folder : left_folder_, left ? right_folder_ : folder, /*again=*/false, {});
      return;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Whether it is a folder is asked of the disk on the worker.
  auto found = std::make_shared<bool>(false);
  (void)StartWork(
      QStringLiteral("Looking"), 0, 0, [found, folder] { *found = IsFolderPath(folder); },
      [this, found, folder, left, problem] {
        if (!*found) {
          if (problem != nullptr) {
            problem->setText(QStringLiteral("No folder %1").arg(ExactText(folder)));
            PlacePathProblems();
            problem->show();
            problem->raise();
          }
          return;
        }
        if (problem != nullptr) problem->hide();
        ShowPair(left ? folder : left_folder_, left ? right_folder_ : folder, /*again=*/false, {});
      });
}

void CVantoroDlg::PlacePathProblems() {
  for (const int id : {kIdLeftPath, kIdRightPath}) {
    QLabel* problem = path_problems_[id == kIdLeftPath ? 0 : 1];
    const QWidget* field = Control(id);
    if (problem == nullptr || field == nullptr) continue;
    const QRect r = field->geometry();
    problem->setGeometry(r.x(), r.bottom() + 1, r.width(), problem->sizeHint().height());
  }
}
