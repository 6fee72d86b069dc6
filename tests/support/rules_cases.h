// A table of pairs that real media produce (FAT's 2 s rounding, clocks
// shifted by whole hours, names in two Unicode forms or two cases, one
// time with other bytes, other times with one's bytes) and the rows each
// set of comparison rules must give them. The report's tests and the
// rows' tests check the same table.
#pragma once

#include <string>
#include <vector>

#include "compare/comparison_rules.h"

// One row as the table writes it: each side's exact name ("" where the
// side shows none), the marker's four characters and the rule bits.
struct RulesRow {
  std::string left, right, marker;
  std::uint8_t rule = 0;
  friend bool operator<(const RulesRow& a, const RulesRow& b) {
    return a.left + '\n' + a.right < b.left + '\n' + b.right;
  }
  friend bool operator==(const RulesRow& a, const RulesRow& b) {
    return a.left == b.left && a.right == b.right && a.marker == b.marker && a.rule == b.rule;
  }
};

// A set of rules, the report's options for it, and every row it gives
// (sorted by names).
struct RulesCase {
  std::string label;
  ComparisonRules rules;
  std::string options;
  std::vector<RulesRow> rows;
};

// Makes the table's files in the two (empty) folders; false on failure.
bool MakeRulesFixture(const std::string& left, const std::string& right);

// Every set of rules the table tries, with its rows.
std::vector<RulesCase> RulesCases();

// Rows whose marker is " == " but whose two files differ in their bytes,
// as "left/right" texts (none may be).
std::vector<std::string> FalseEquals(const std::string& left, const std::string& right,
                                     const std::vector<RulesRow>& rows);

// How a row prints in a failure message.
std::string RowText(const RulesRow& row);
