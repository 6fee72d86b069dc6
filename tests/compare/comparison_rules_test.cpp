// The rules' pieces the tables do not reach: which names a rule makes one
// (past ASCII, invalid UTF-8, both rules together) and the texts of the
// options.
#include "compare/comparison_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(ComparisonRules, NamesARuleMakesOne) {
  ComparisonRules forms, cases, both;
  forms.unicode_forms = true;
  cases.ignore_case = true;
  both.unicode_forms = both.ignore_case = true;
  const std::string nfc = "\xc3\x89t\xc3\xa9";      // "Été" composed
  const std::string nfd = "E\xcc\x81te\xcc\x81";    // the same decomposed
  const std::string lower_nfc = "\xc3\xa9t\xc3\xa9";  // "été"
  const std::string invalid = "caf\xe9";            // Latin-1 bytes, no UTF-8
  struct Case {
    std::string a, b;
    const ComparisonRules& rules;
    std::uint8_t rule;
  } cases_table[] = {
      {nfc, nfd, forms, kRuleUnicodeForm},
      {nfc, nfd, cases, 0},  // case folding alone never composes
      {nfc, lower_nfc, cases, kRuleCase},
      {nfc, lower_nfc, forms, 0},
      {nfd, lower_nfc, both, kRuleCase | kRuleUnicodeForm},
      {"README", "readme", cases, kRuleCase},
      {"README", "readme", forms, 0},
      {invalid, "CAF\xe9", cases, 0},  // not UTF-8: only its exact bytes match
      {"stra\xc3\x9f" "e", "STRASSE", cases, kRuleCase},  // full folding: "ß" is "ss"
      {"a", "b", both, 0},
  };
  for (const Case& c : cases_table) {
    EXPECT_EQ(NameRuleBetween(c.a, c.b, c.rules), c.rule) << c.a << " / " << c.b;
    EXPECT_EQ(NameKey(c.a, c.rules) == NameKey(c.b, c.rules), c.rule != 0) << c.a << " / " << c.b;
  }
  EXPECT_EQ(NameKey(nfd, ComparisonRules{}), nfd);  // no rule: the bytes themselves
}

TEST(ComparisonRules, OptionTexts) {
  std::uint32_t shifts = 0;
  EXPECT_TRUE(ParseHourShifts("1", &shifts));
  EXPECT_EQ(shifts, 1u);
  EXPECT_TRUE(ParseHourShifts("2, 1", &shifts));
  EXPECT_EQ(HourShiftsText(shifts), "1,2");
  for (const char* bad : {"", "0", "25", "1,", ",1", "a", "1;2", "100"}) {
    EXPECT_FALSE(ParseHourShifts(bad, &shifts)) << bad;
  }
  std::int32_t ms = 0;
  EXPECT_TRUE(ParseToleranceSeconds("0.5", &ms));
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(ToleranceSecondsText(ms), "0.5");
  EXPECT_TRUE(ParseToleranceSeconds("86400", &ms));
  EXPECT_EQ(ToleranceSecondsText(1250), "1.25");
  EXPECT_EQ(ToleranceSecondsText(2000), "2");
  for (const char* bad : {"", ".", "86400.001", "-1", "1e3", "2s"}) {
    EXPECT_FALSE(ParseToleranceSeconds(bad, &ms)) << bad;
  }
}

}  // namespace
