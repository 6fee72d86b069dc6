#include "app/vantoro_app.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/vantoro_dlg.h"
#include "platform/ui/qt_prompts.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/text/lists.h"
#include "vantoro_version.h"

namespace {

// The names the desktop knows the program by: the application name (the
// class of its windows), the version and the desktop entry it belongs to.
void NameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral(VANTORO_APPLICATION_NAME));
  QCoreApplication::setApplicationVersion(QStringLiteral(VANTORO_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTORO_DESKTOP_ID));
}

}  // namespace

const MessageEntry<CVantoroApp> CVantoroApp::kMessageTable[1] = {
    {kIdHelp, kIdHelp, Notify::kCommand, &CVantoroApp::OnHelp},
};

bool CVantoroApp::Dispatch(int id, Notify code) {
  return DispatchTable(this, kMessageTable, id, code);
}

void CVantoroApp::OnHelp(int) {}  // the framework's help: this program has no help file

bool CVantoroApp::InitInstance() {
  // Named before any window exists.
  NameApplication();
  // Two folders on the command line are the pair to open; nothing else is.
  std::vector<std::string> words = Arguments();
  if (!words.empty() && words.front() == "--") words.erase(words.begin());
  if (!words.empty() && words.size() != 2) {
    std::fputs(
        "usage: vantoro [LEFT RIGHT]\n"
        "Opens the window on the folders LEFT and RIGHT, or on the first bookmark.\n",
        stderr);
    SetExitStatus(2);
    return false;
  }
  // 1. The window object: its icon is loaded, its folders are empty.
  CVantoroDlg dialog;
  if (words.size() == 2) dialog.SetStartPair(words[0], words[1]);
  QApplication::setWindowIcon(LoadIconResource(kIconMain));
  const PromptService previous = SetPromptService(QtPromptService());
  // 2 to 5. The string area sized, the runtime started, the typed lists
  // made and the language set, as for the report; a failed start-up ends the
  // program before any window opens, silently.
  if (StartVantoroRuntime(CommandLine(), startup_callback) == kOk) {
    dialog.DoModal();         // 6
    (void)RuntimeShutdown();  // 7
  }
  SetPromptService(previous);
  return false;  // 8
}
