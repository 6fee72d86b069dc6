// The rules a comparison follows for real media: how far apart two
// modification times may be and still read as one time, exact shifts of
// whole hours that are ignored (a FAT card across a clock change), and
// names matched although their bytes differ (Unicode composed against
// decomposed forms, upper against lower case). By default only the 2 s
// tolerance applies, and names match by their exact bytes.
//
// Invariants: tolerance_ms is 0 to kMaxToleranceMs; hour_shifts holds bits
// 0..23 only (bit k-1: a shift of exactly k hours).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ComparisonRules {
  std::int32_t tolerance_ms = 2000;
  std::uint32_t hour_shifts = 0;  // bit k-1 set: a shift of k whole hours is ignored
  bool unicode_forms = false;     // NFC and NFD forms of a name are one name
  bool ignore_case = false;       // names that differ only in case are one name

  [[nodiscard]] bool MatchesNames() const { return unicode_forms || ignore_case; }
  friend bool operator==(const ComparisonRules&, const ComparisonRules&) = default;
};

inline constexpr std::int32_t kMaxToleranceMs = 24 * 3600 * 1000;
inline constexpr int kMaxHourShift = 24;

// What made a row's two sides one pair, or why a name was left alone
// (Row::rule, a set of these bits).
inline constexpr std::uint8_t kRuleHourShift = 1;    // times a whole number of hours apart
inline constexpr std::uint8_t kRuleUnicodeForm = 2;  // names differ only in Unicode form
inline constexpr std::uint8_t kRuleCase = 4;         // names differ only in case
// Another name on the same side is the same name under the name rules:
// neither is matched by a rule; each is shown as it is.
inline constexpr std::uint8_t kRuleClash = 8;

// The rules every comparison of this process follows now. Set them before
// work starts (work under way may see either the old or the new rules,
// never a mix within one call of ActiveRules).
[[nodiscard]] ComparisonRules ActiveRules();
void SetActiveRules(const ComparisonRules& rules);

// The key under which the name rules match names: the name itself when no
// name rule is on or the name is not valid UTF-8; else its composed form
// (unicode_forms), case-folded (ignore_case). Two names of one key are one
// name under the rules.
[[nodiscard]] std::string NameKey(std::string_view name, const ComparisonRules& rules);

// The rule bits that make two different names one (kRuleUnicodeForm when
// their composed forms are equal, else kRuleCase), 0 when none does.
[[nodiscard]] std::uint8_t NameRuleBetween(std::string_view a, std::string_view b,
                                           const ComparisonRules& rules);

// "1" or "1,2" (whole hours, 1 to 24) into bits; false for anything else.
[[nodiscard]] bool ParseHourShifts(std::string_view text, std::uint32_t* shifts);
// The bits as "1,2" ("" for none).
[[nodiscard]] std::string HourShiftsText(std::uint32_t shifts);
// A tolerance in seconds ("2", "0.5", at most a day) into milliseconds;
// false for anything else.
[[nodiscard]] bool ParseToleranceSeconds(std::string_view text, std::int32_t* ms);
// Milliseconds as seconds: "2", "0.5", "1.25".
[[nodiscard]] std::string ToleranceSecondsText(std::int32_t ms);

// Words for the rules that matched a row ("names differ only in Unicode
// form", "times exactly 1 hour apart"...), joined by "; "; "" for none.
[[nodiscard]] std::string RuleWords(std::uint8_t rule);
