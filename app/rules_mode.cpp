// The main window's comparison rules: chosen in View > Comparison Rules...,
// remembered beside the other view choices, and the hint the status area
// gives when names differ only in Unicode form while that rule is off.
#include <QLocale>

#include "app/rules_dialog.h"
#include "app/vantoro_dlg.h"

void CVantoroDlg::OnComparisonRules(int) {
  ComparisonRules rules = ActiveRules();
  bool ask_older = ask_older_over_newer_;
  if (!EditComparisonRules(this, &rules, &ask_older)) return;
  if (ask_older != ask_older_over_newer_) {
    ask_older_over_newer_ = ask_older;
    SaveAskOlderOverNewer(ViewSettingsPath(), ask_older);
  }
  if (rules == ActiveRules()) return;
  SetActiveRules(rules);
  SaveComparisonRules(ViewSettingsPath(), rules);
  // The pair shown is listed again under the rules now chosen.
  if (!left_folder_.empty() || !right_folder_.empty()) Refresh();
}

void CVantoroDlg::TellFormTwins(std::uint64_t twins) {
  if (twins == 0) return;
  added_ += twins == 1
                ? QStringLiteral("; 1 name differs from a name on the other side only in Unicode "
                                 "form (NFC/NFD): View > Comparison Rules... can match it.")
                : QStringLiteral("; %1 names differ from names on the other side only in Unicode "
                                 "form (NFC/NFD): View > Comparison Rules... can match them.")
                      .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(twins)));
}
