// The main window's Compare Contents: the choice (remembered beside the
// whole tree's), and what a listing's comparison of bytes came to.
#include <QLocale>
#include <QSettings>

#include "actions/content_cache.h"
#include "app/vantoro_dlg.h"

void CVantoroDlg::OnCompareContents(int) {
  compare_contents_ = !compare_contents_;
  if (QAction* toggle = CommandAction(kIdCompareContents); toggle != nullptr) {
    toggle->setChecked(compare_contents_);
  }
  QSettings(ViewSettingsPath(), QSettings::IniFormat)
      .setValue("compare_contents", compare_contents_);
  // The pair shown is listed again, compared as now chosen.
  if (!left_folder_.empty() || !right_folder_.empty()) Refresh();
}

void CVantoroDlg::OnForgetChecks(int) {
  std::string problem;
  Tell(ForgetContentChecks(StartFolderBytes(), &problem)
           ? QStringLiteral("Every content check is forgotten: the next comparison reads every file.")
           : QStringLiteral("The content checks cannot be forgotten: ") +
                 QString::fromStdString(problem));
}

void CVantoroDlg::TellContentsCompared(const ContentsOutcome& compared) {
  const QLocale english(QLocale::English);
  QString text = QStringLiteral("Compared by their bytes: %1 pairs of one size (%2 known from "
                                "earlier checks, nothing read)")
                     .arg(english.toString(static_cast<qulonglong>(compared.compared)),
                          english.toString(static_cast<qulonglong>(compared.from_cache)));
  if (compared.failed != 0) {
    text += QStringLiteral("; %1 could not be read (first: %2)")
                .arg(english.toString(static_cast<qulonglong>(compared.failed)),
                     QString::fromStdString(compared.first_failure));
  }
  if (compared.cancelled) text += QStringLiteral("; cancelled, the rest compared by time");
  // Said after what the listing itself has to say.
  added_ += QLatin1Char(' ') + text + QLatin1Char('.');
}
