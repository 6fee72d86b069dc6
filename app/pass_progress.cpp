#include "app/pass_progress.h"

#include <QCoreApplication>
#include <algorithm>

#include "runtime/memory/string_area.h"
#include "runtime/text/shown_names.h"

namespace {

int g_show_delay_ms = 500;

// A name as the label shows it: control and format characters as visible
// stand-ins, so that no name can break or turn the label round.
QString ShownText(std::string_view name) {
  const AreaMark mark = MarkArea();
  const StrDesc shown = ShownName(MakeDesc(name.data(), std::min<std::size_t>(name.size(), 65535)));
  QString text = shown.ptr != nullptr ? QString::fromUtf8(shown.ptr, shown.len) : QString();
  ReleaseArea(mark);
  return text;
}

}  // namespace

PassProgress::PassProgress(QWidget* parent, std::uint32_t total) : dialog_(parent), total_(total) {
  dialog_.setWindowTitle(QStringLiteral("Vantoro"));
  dialog_.setCancelButtonText(QStringLiteral("Cancel"));
  // The dialog counts in int: a pass of more files than that shows its share.
  dialog_.setRange(0, total == 0 ? 1 : static_cast<int>(std::min<std::uint32_t>(total, 1u << 30)));
  dialog_.setWindowModality(Qt::ApplicationModal);
  dialog_.setAutoReset(false);
  dialog_.setAutoClose(false);
  // It shows itself only when the pass has run long enough (see BeforeCopy).
  dialog_.setMinimumDuration(24 * 3600 * 1000);
  dialog_.hide();
  clock_.start();
}

PassProgress::~PassProgress() { dialog_.hide(); }

void PassProgress::SetShowDelay(int milliseconds) { g_show_delay_ms = milliseconds; }

PassListener PassProgress::Listener() {
  return PassListener{this, &PassProgress::BeforeCopy, nullptr, &PassProgress::BeforeCopy};
}

bool PassProgress::BeforeCopy(void* self, std::uint32_t done, std::string_view name) {
  auto* p = static_cast<PassProgress*>(self);
  if (!p->dialog_.isVisible() && p->clock_.elapsed() >= g_show_delay_ms) p->dialog_.show();
  if (p->dialog_.isVisible()) {
    p->dialog_.setValue(static_cast<int>(std::min<std::uint32_t>(done, 1u << 30)));
    p->dialog_.setLabelText(
        QStringLiteral("%1 of %2 files\n%3").arg(done).arg(p->total_).arg(ShownText(name)));
  }
  // The window repaints between two files; once the dialog is up (modal,
  // so the window takes no input) its Cancel answers too. Before that, the
  // user's input waits: a command run in the middle of a pass would act on
  // rows and folders the pass is still working through.
  QCoreApplication::processEvents(p->dialog_.isVisible() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
  return !p->dialog_.wasCanceled();
}
