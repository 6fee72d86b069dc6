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

// Shows the rules in a dialog over parent; true, with *rules as chosen, when
// the user chose OK (a wrong list of hours is said under its field, and the
// dialog stays).
[[nodiscard]] bool EditComparisonRules(QWidget* parent, ComparisonRules* rules);
