/*
 * Stores the comparison rules and the ask-before-older-over-newer choice in an INI-format settings
 * file, and edits both in a modal dialog. The tolerance and hour shifts are written as text from
 * ToleranceSecondsText and HourShiftsText and read back through ParseToleranceSeconds and
 * ParseHourShifts. The dialog starts from the caller's values and keeps its choices in locals.
 * They reach the caller only after OK passes the hours check.
 */
#include "app/rules_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

ComparisonRules LoadComparisonRules(const QString& ini) {
  const QSettings settings(ini, QSettings::IniFormat);
  ComparisonRules rules;
  std::int32_t ms = 0;
  // A missing key reads as an empty string; when parsing fails, tolerance_ms keeps the value a
  // default-constructed ComparisonRules holds, and hour_shifts below works the same way.
  if (ParseToleranceSeconds(settings.value("rules/tolerance").toString().toStdString(), &ms)) {
    rules.tolerance_ms = ms;
  }
  std::uint32_t shifts = 0;
  if (ParseHourShifts(settings.value("rules/hour_shifts").toString().toStdString(), &shifts)) {
    rules.hour_shifts = shifts;
  }
  // A missing key gives an invalid QVariant, whose toBool() is false, so both name rules start
  // off.
  rules.unicode_forms = settings.value("rules/unicode_forms").toBool();
  rules.ignore_case = settings.value("rules/ignore_case").toBool();
  return rules;
}

void SaveComparisonRules(const QString& ini, const ComparisonRules& rules) {
  QSettings settings(ini, QSettings::IniFormat);
  settings.setValue("rules/tolerance", QString::fromStdString(ToleranceSecondsText(rules.tolerance_ms)));
  settings.setValue("rules/hour_shifts", QString::fromStdString(HourShiftsText(rules.hour_shifts)));
  settings.setValue("rules/unicode_forms", rules.unicode_forms);
  settings.setValue("rules/ignore_case", rules.ignore_case);
}

bool LoadAskOlderOverNewer(const QString& ini) {
  // Unlike the rules, this choice defaults to true when the file lacks the key.
  return QSettings(ini, QSettings::IniFormat).value("ask_older_over_newer", true).toBool();
}

void SaveAskOlderOverNewer(const QString& ini, bool ask) {
  QSettings(ini, QSettings::IniFormat).setValue("ask_older_over_newer", ask);
}

bool EditComparisonRules(QWidget* parent, ComparisonRules* rules, bool* ask_older) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Comparison Rules"));
  auto* layout = new QVBoxLayout(&dialog);

  auto* form = new QFormLayout;
  auto* tolerance = new QDoubleSpinBox(&dialog);
  tolerance->setObjectName(QStringLiteral("tolerance"));
  tolerance->setDecimals(3);
  // The spin box works in seconds with three decimals, so each millisecond is reachable; a rule of
  // 2000 ms shows as 2.000 s.
  tolerance->setRange(0, kMaxToleranceMs / 1000.0);
  tolerance->setSuffix(QStringLiteral(" s"));
  tolerance->setValue(rules->tolerance_ms / 1000.0);
  form->addRow(QStringLiteral("Times at most this far apart are one &time (2 s by default):"),
               tolerance);
  layout->addLayout(form);

  auto* shifts = new QCheckBox(QStringLiteral("Ignore exact shifts of whole &hours (copies of one "
                                              "size only; a FAT card or camera across a clock "
                                              "change)"),
                               &dialog);
  shifts->setObjectName(QStringLiteral("hourShifts"));
  shifts->setChecked(rules->hour_shifts != 0);
  auto* hours_row = new QHBoxLayout;
  auto* hours_label = new QLabel(QStringLiteral("Hours (1, or a list such as 1,2):"), &dialog);
  auto* hours = new QLineEdit(&dialog);
  hours->setObjectName(QStringLiteral("hours"));
  // With no shifts set, the field still offers "1", so ticking the box alone gives a one-hour
  // shift.
  hours->setText(rules->hour_shifts != 0 ? QString::fromStdString(HourShiftsText(rules->hour_shifts))
                                         : QStringLiteral("1"));
  hours_label->setBuddy(hours);
  hours_row->addSpacing(24);
  hours_row->addWidget(hours_label);
  hours_row->addWidget(hours);
  auto* hours_problem = new QLabel(&dialog);
  hours_problem->setObjectName(QStringLiteral("hoursProblem"));
  hours_problem->setWordWrap(true);
  hours_problem->hide();
  // The hours field and its label are usable only while the box is ticked; the call below sets the
  // opening state, and the connection keeps it on every toggle.
  const auto follow = [hours, hours_label, shifts] {
    hours->setEnabled(shifts->isChecked());
    hours_label->setEnabled(shifts->isChecked());
  };
  follow();
  QObject::connect(shifts, &QCheckBox::toggled, &dialog, follow);
  layout->addWidget(shifts);
  layout->addLayout(hours_row);
  layout->addWidget(hours_problem);

  auto* forms = new QCheckBox(QStringLiteral("Match names that differ only in &Unicode form "
                                             "(composed NFC against decomposed NFD, as macOS "
                                             "writes names)"),
                              &dialog);
  forms->setObjectName(QStringLiteral("unicodeForms"));
  forms->setChecked(rules->unicode_forms);
  layout->addWidget(forms);
  auto* cases = new QCheckBox(QStringLiteral("Match names regardless of &case (FAT, exFAT, SMB)"),
                              &dialog);
  cases->setObjectName(QStringLiteral("ignoreCase"));
  cases->setChecked(rules->ignore_case);
  layout->addWidget(cases);
  auto* older = new QCheckBox(QStringLiteral("&Ask before an older file replaces a newer one "
                                             "(\">>\" on a \" << \" row, \"<<\" on a \" >> \" row)"),
                              &dialog);
  older->setObjectName(QStringLiteral("askOlder"));
  older->setChecked(*ask_older);
  layout->addWidget(older);
  auto* note = new QLabel(QStringLiteral("A pair matched by a rule shows each side's exact name, "
                                         "and its tooltip says which rule matched it. Two names "
                                         "of one side that a rule would make one are both shown "
                                         "and flagged, never matched."),
                          &dialog);
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  // The choices are gathered here, not in *rules, so Cancel or closing the dialog leaves the
  // caller's values untouched; the lambda captures them by reference, which holds because exec()
  // returns before this function does.
  ComparisonRules chosen = *rules;
  bool chosen_older = *ask_older;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    std::uint32_t bits = 0;
    // The hours text is checked only while the box is ticked, so a bad list in a disabled field
    // never blocks OK; on failure the message shows and accept() is skipped, keeping the dialog
    // open.
    if (shifts->isChecked() && !ParseHourShifts(hours->text().toStdString(), &bits)) {
      hours_problem->setText(QStringLiteral("Hours must be whole numbers from 1 to 24, as 1 or 1,2."));
      hours_problem->show();
      hours->setFocus();
      return;
    }
    // Adding 0.5 before truncating rounds to the nearest millisecond: 0.001 s may come out as
    // 0.9999… ms, and 1.4999… truncates to 1.
    chosen.tolerance_ms = static_cast<std::int32_t>(tolerance->value() * 1000.0 + 0.5);
    chosen.hour_shifts = shifts->isChecked() ? bits : 0;
    chosen.unicode_forms = forms->isChecked();
    chosen.ignore_case = cases->isChecked();
    chosen_older = older->isChecked();
    dialog.accept();
  });
  // Any result but Accepted returns false with both outputs as they were.
  if (dialog.exec() != QDialog::Accepted) return false;
  *rules = chosen;
  *ask_older = chosen_older;
  return true;
}
