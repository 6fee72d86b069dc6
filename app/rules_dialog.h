// View > Comparison Rules...: the rules for real media (the tolerance, whole
// hour shifts, names in two Unicode forms or two cases), chosen in a dialog
// and remembered in a settings file beside the other view choices.
#pragma once

#include <QString>

#include "compare/comparison_rules.h"

class QWidget;

// The rules a settings file remembers (the defaults for what it lacks or
// holds wrongly).
[[nodiscard]] ComparisonRules LoadComparisonRules(const QString& ini);
// Remembers the rules in the settings file.
void SaveComparisonRules(const QString& ini, const ComparisonRules& rules);

// Whether a copy of an older file over a newer one asks first (true unless
// the user said not to).
[[nodiscard]] bool LoadAskOlderOverNewer(const QString& ini);
void SaveAskOlderOverNewer(const QString& ini, bool ask);

// Shows the rules in a dialog over parent, with whether an older file over
// a newer one asks first; true, with *rules and *ask_older as chosen, when
// the user chose OK (a wrong list of hours is said under its field, and the
// dialog stays).
[[nodiscard]] bool EditComparisonRules(QWidget* parent, ComparisonRules* rules, bool* ask_older);
