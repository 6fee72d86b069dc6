/*
 * Builds the shared table of comparison cases. MakeRulesFixture writes each CaseFile into the left
 * or right folder with its bytes and time. RulesCases starts every case from PlainRows, the rows
 * given when no rule pairs names or forgives a shift, and then edits only the rows that rule
 * changes. Sorted orders a case's rows by names, and FalseEquals checks that no row marked equal
 * holds different bytes.
 */
#include "support/rules_cases.h"

#include <algorithm>
#include <map>

#include "support/temp_dir.h"

namespace {

constexpr std::int64_t kT = 1489573353;  // 2017-03-15 10:22:33 UTC
const std::string kNfc = "caf\xc3\xa9";   // "café" composed
const std::string kNfd = "cafe\xcc\x81";  // "café" decomposed, as macOS writes it

struct CaseFile {
  bool left;
  std::string name, bytes;
  std::int64_t when;
};

// The pairs under one name differ only in time or bytes; the last five entries differ only in the
// form or case of their names.
const std::vector<CaseFile>& Files() {
  static const std::vector<CaseFile> files = {
      {true, "fat", "ABCD", kT},           {false, "fat", "ABCD", kT + 2},
      {true, "shift1", "hour", kT},        {false, "shift1", "hour", kT + 3600},
      {true, "shiftback", "back", kT + 3600}, {false, "shiftback", "back", kT},
      {true, "shift2", "two!", kT},        {false, "shift2", "two!", kT + 7200},
      {true, "shiftsize", "aa", kT},       {false, "shiftsize", "bbb", kT + 3600},
      {true, "sizes", "1", kT},            {false, "sizes", "22", kT},
      {true, "touched", "same", kT + 100}, {false, "touched", "same", kT},
      {true, kNfc, "cafe", kT},            {false, kNfd, "cafe", kT},
      {true, "Photo.JPG", "jpeg", kT},     {false, "photo.jpg", "jpeg", kT},
      {true, "Dup.txt", "dup", kT},        {true, "dup.txt", "dup", kT},
      {false, "DUP.TXT", "dup", kT},
  };
  return files;
}

// The rows of the rules that change nothing: each name on its own, by time.
std::map<std::string, RulesRow> PlainRows() {
  std::map<std::string, RulesRow> rows;
  const auto both = [&rows](const std::string& name, const char* marker) {
    // Rows on both sides are keyed by their shared name; rows on one side only get an "L" or "R"
    // prefix, so a left name and an equal right name stay apart.
    rows[name] = RulesRow{name, name, marker, 0};
  };
  // The fat pair is 2 s apart, yet it is equal under the default rules.
  both("fat", " == ");
  // As the times show, " << " marks a newer right file and " >> " a newer left one; " != " is one
  // time with other sizes.
  both("shift1", " << ");
  both("shiftback", " >> ");
  both("shift2", " << ");
  both("shiftsize", " << ");
  both("sizes", " != ");
  both("touched", " >> ");
  rows["L" + kNfc] = RulesRow{kNfc, "", " ++ ", 0};
  rows["R" + kNfd] = RulesRow{"", kNfd, " XX ", 0};
  rows["LPhoto.JPG"] = RulesRow{"Photo.JPG", "", " ++ ", 0};
  rows["Rphoto.jpg"] = RulesRow{"", "photo.jpg", " XX ", 0};
  rows["LDup.txt"] = RulesRow{"Dup.txt", "", " ++ ", 0};
  rows["Ldup.txt"] = RulesRow{"dup.txt", "", " ++ ", 0};
  rows["RDUP.TXT"] = RulesRow{"", "DUP.TXT", " XX ", 0};
  return rows;
}

std::vector<RulesRow> Sorted(const std::map<std::string, RulesRow>& rows) {
  std::vector<RulesRow> out;
  for (const auto& [key, row] : rows) out.push_back(row);
  // Map order follows the prefixed keys, so the rows are sorted again by their left and right
  // names.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

bool MakeRulesFixture(const std::string& left, const std::string& right) {
  for (const CaseFile& f : Files()) {
    const std::string path = (f.left ? left : right) + "/" + f.name;
    // Stops at the first file that cannot be written or dated.
    if (!WriteFile(path, f.bytes) || !SetModified(path, f.when)) return false;
  }
  return true;
}

std::vector<RulesCase> RulesCases() {
  std::vector<RulesCase> cases;
  {
    RulesCase c{"default rules", ComparisonRules{}, "", Sorted(PlainRows())};
    cases.push_back(c);
  }
  {
    // FAT's 2 s rounding is no longer one time at a tolerance of 1 s.
    auto rows = PlainRows();
    // The right file is 2 s newer, beyond a 1 s tolerance, so it reads as the newer one.
    rows["fat"].marker = " << ";
    ComparisonRules r;
    r.tolerance_ms = 1000;
    cases.push_back(RulesCase{"tolerance 1 s", r, "--tolerance 1", Sorted(rows)});
  }
  for (const bool two : {false, true}) {
    auto rows = PlainRows();
    // Allowing a one-hour shift makes both the forward and the backward hour pairs equal;
    // shiftsize stays " << " because its sizes differ.
    for (const char* name : {"shift1", "shiftback"}) rows[name] = RulesRow{name, name, " == ", kRuleHourShift};
    if (two) rows["shift2"] = RulesRow{"shift2", "shift2", " == ", kRuleHourShift};
    ComparisonRules r;
    // 1 allows one hour and 3 allows one and two hours, as the option texts beside them name; only
    // 3 makes shift2 equal.
    r.hour_shifts = two ? 3 : 1;
    cases.push_back(RulesCase{two ? "hour shifts 1,2" : "hour shift 1", r,
                              two ? "--ignore-hour-shifts 1,2" : "--ignore-hour-shifts 1",
                              Sorted(rows)});
  }
  // names works as bits: 1 is Unicode forms only, 2 is case only, 3 is both; its option text
  // doubles as the case's label.
  for (int names = 1; names <= 3; ++names) {
    auto rows = PlainRows();
    ComparisonRules r;
    r.unicode_forms = (names & 1) != 0;
    r.ignore_case = (names & 2) != 0;
    std::string options;
    if (r.unicode_forms) {
      rows.erase("L" + kNfc);
      rows.erase("R" + kNfd);
      // The two one-sided rows become one paired row, keyed by its left name.
      rows["L" + kNfc] = RulesRow{kNfc, kNfd, " == ", kRuleUnicodeForm};
      options = "--match-unicode-forms";
    }
    if (r.ignore_case) {
      rows.erase("LPhoto.JPG");
      rows.erase("Rphoto.jpg");
      rows["LPhoto.JPG"] = RulesRow{"Photo.JPG", "photo.jpg", " == ", kRuleCase};
      // Two left names of one key: both shown as they are and flagged; the
      // right name they would both take stays on its own.
      rows["LDup.txt"].rule = kRuleClash;
      rows["Ldup.txt"].rule = kRuleClash;
      options += options.empty() ? "--ignore-case" : " --ignore-case";
    }
    cases.push_back(RulesCase{options, r, options, Sorted(rows)});
  }
  return cases;
}

std::vector<std::string> FalseEquals(const std::string& left, const std::string& right,
                                     const std::vector<RulesRow>& rows) {
  std::vector<std::string> wrong;
  for (const RulesRow& row : rows) {
    if (row.marker != " == ") continue;
    // A one-sided row marked " == " is also wrong, since it has no file to be equal to.
    if (row.left.empty() || row.right.empty() ||
        ReadFile(left + "/" + row.left) != ReadFile(right + "/" + row.right)) {
      wrong.push_back(row.left + "/" + row.right);
    }
  }
  return wrong;
}

std::string RowText(const RulesRow& row) {
  // A paired fat row under default rules prints as [fat|fat| == |0].
  return "[" + row.left + "|" + row.right + "|" + row.marker + "|" + std::to_string(row.rule) + "]";
}
