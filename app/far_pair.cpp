// A pair with a far folder in the window: its folders opened over ssh on
// the worker and listed as local ones are, the links kept while the pair is
// shown; what would change files or read a far file's bytes is off for it,
// and said to be unavailable when reached anyway.
#include <QAction>
#include <algorithm>
#include <iterator>

#include "app/dialog_parts.h"
#include "app/display_text.h"
#include "app/vantoro_dlg.h"
#include "compare/far_link.h"

using namespace dialog_parts;

namespace {

bool IsFar(const std::string& folder) {
  FarAddress address;
  std::string why;
  return !folder.empty() && ParseFolderAddress(folder, &address, &why) != AddressKind::kLocal;
}

// The buttons and commands that act on files or read their bytes.
constexpr int kFarOffButtons[] = {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight,
                                  kIdCompare};
constexpr int kFarOffCommands[] = {
    kIdAllFilesRight, kIdAllFilesLeft,    kIdRestoreEquals, kIdExportEquals, kIdExportNotEquals,
    kIdWholeTree,     kIdCompareContents, kIdUndo,          kIdRedo,         kIdSubFolders,
    kIdUpFolder};

// What the command is called in the status line, or null for one that
// works with a far folder.
const char* FarOffName(int id, Notify code) {
  switch (code) {
    case Notify::kClicked:
      switch (id) {
        case kIdCopyRight:
          return "Copying to the right";
        case kIdCopyLeft:
          return "Copying to the left";
        case kIdDeleteLeft:
        case kIdDeleteRight:
          return "Delete";
        case kIdCompare:
          return "Compare";
        default:
          return nullptr;
      }
    case Notify::kDoubleClick:
      return id == kIdLeftList || id == kIdRightList ? "Open" : nullptr;
    case Notify::kCommand:
      if (id >= kIdExportEquals && id <= kIdExportNotEquals) return "Export";
      switch (id) {
        case kIdAllFilesRight:
        case kIdAllFilesLeft:
          return "Copying all files";
        case kIdRestoreEquals:
          return "Restore Equals";
        case kIdWholeTree:
          return "The whole tree";
        case kIdCompareContents:
          return "Compare Contents";
        case kIdUndo:
          return "Undo";
        case kIdRedo:
          return "Redo";
        case kIdSubFolders:
          return "Sub Folders";
        case kIdUpFolder:
          return "Up Folder";
        default:
          return nullptr;
      }
    default:
      return nullptr;
  }
}

}  // namespace

void CVantoroDlg::SetFarCommands(FarCommands commands) { far_commands_ = std::move(commands); }

bool CVantoroDlg::ShowsFarSide() const { return IsFar(left_folder_) || IsFar(right_folder_); }

bool CVantoroDlg::OpenFarSides(const FarCommands& commands, const std::string& left,
                               const std::string& right, PairListing* listing) {
  // The links of the pair shown before end first: the registry holds one pair's.
  listing->ended.reset();
  const std::string* folders[2] = {&left, &right};
  for (int i = 0; i < 2; ++i) {
    FarAddress address;
    std::string why;
    const AddressKind kind = ParseFolderAddress(*folders[i], &address, &why);
    if (kind == AddressKind::kLocal || folders[i]->empty()) continue;
    const std::string side = i == 0 ? "left" : "right";
    if (kind == AddressKind::kWrong) {
      listing->far_trouble = "The " + side + " folder " + *folders[i] +
                             " is not a far folder: " + why + ". Nothing is compared.";
      return false;
    }
    if (!listing->far) listing->far = std::make_shared<FarPair>();
    auto far = std::make_unique<FarSide>();
    far->address = address;
    far->folder.text = *folders[i];
    if (!OpenFarSide(commands, far.get(), &why) ||
        (AddRemoteFolder(&far->folder), !AskRemoteListing(&far->folder, 0))) {
      if (why.empty()) why = FarSideTrouble(far.get());
      listing->far_trouble = "The " + side + " folder " + *folders[i] +
                             " cannot be reached: " + why + ". Nothing is compared.";
      listing->far->side[i] = std::move(far);
      return false;
    }
    listing->far->side[i] = std::move(far);
  }
  return true;
}

void CVantoroDlg::GuardFarPair() {
  if (!ShowsFarSide()) return;
  const QString why = QStringLiteral("Not available for a folder over SSH yet");
  for (const int id : kFarOffButtons) {
    if (QWidget* button = Control(id); button != nullptr) {
      button->setEnabled(false);
      button->setToolTip(why);
    }
  }
  for (const int id : kFarOffCommands) {
    if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(false);
  }
}

bool CVantoroDlg::RefusedOverSsh(int id, Notify code) {
  const char* name = FarOffName(id, code);
  if (name == nullptr || !ShowsFarSide()) return false;
  Tell(QString::fromUtf8(name) + QStringLiteral(" is not available for a folder over SSH yet."));
  return true;
}
