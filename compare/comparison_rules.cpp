/*
 * Keeps one process-wide set of comparison rules behind a mutex and turns names, hour shifts and
 * tolerances into the forms that comparisons and settings use. ActiveRules hands out a whole copy,
 * so a caller never sees a half-written set. NameKey maps a name to the string under which the
 * name rules match names. NameRuleBetween compares keys made under the given rules, then under
 * forms-only and case-only rules, to tell which rule joined two names. The parse and text
 * functions convert between user text and the stored bits or milliseconds.
 */
#include "compare/comparison_rules.h"

#include <utf8proc.h>

#include <cstdlib>
#include <mutex>

namespace {

// Readers take a copy under the lock, so the lock is held only while the struct is copied.
std::mutex rules_mutex;
ComparisonRules active_rules;

// Any byte of 0x80 or above belongs to a multibyte sequence or is invalid, so such names go
// through utf8proc.
bool IsAscii(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The name mapped by utf8proc with the options; false when it is not valid
// UTF-8 (or holds a NUL, which no file name does).
bool MapName(std::string_view name, utf8proc_option_t options, std::string* out) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &mapped,
                   static_cast<utf8proc_option_t>(options | UTF8PROC_STABLE));
  // On a negative result nothing is assigned to out, and the caller falls back to the raw name.
  if (n < 0) return false;
  out->assign(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  // utf8proc_map allocates its result with malloc, so it is released with free.
  std::free(mapped);
  return true;
}

}  // namespace

ComparisonRules ActiveRules() {
  const std::lock_guard lock(rules_mutex);
  return active_rules;
}

void SetActiveRules(const ComparisonRules& rules) {
  const std::lock_guard lock(rules_mutex);
  active_rules = rules;
}

std::string NameKey(std::string_view name, const ComparisonRules& rules) {
  if (!rules.MatchesNames()) return std::string(name);
  // ASCII fast path: with ignore_case, "ABC" keys as "abc"; with only unicode_forms the name comes
  // back unchanged.
  if (IsAscii(name)) {
    // Plain ASCII has one Unicode form; its case folds byte by byte.
    std::string key(name);
    if (rules.ignore_case) {
      for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return key;
  }
  // Composing first makes every form of a name one string; folding the case
  // of that string keeps it composed only when the forms rule is on (else
  // the fold must not compose, or NFD and NFC would meet under case alone).
  int options = 0;
  if (rules.unicode_forms) options |= UTF8PROC_COMPOSE;
  if (rules.ignore_case) options |= UTF8PROC_CASEFOLD;
  std::string key;
  // A name that is not valid UTF-8 keys as itself, so it matches only an identical name.
  if (!MapName(name, static_cast<utf8proc_option_t>(options), &key)) return std::string(name);
  return key;
}

std::uint8_t NameRuleBetween(std::string_view a, std::string_view b, const ComparisonRules& rules) {
  if (a == b || !rules.MatchesNames()) return 0;
  if (NameKey(a, rules) != NameKey(b, rules)) return 0;
  std::uint8_t rule = 0;
  ComparisonRules forms;
  forms.unicode_forms = true;
  // Example: composed "é" against "e" plus a combining accent have equal forms-only keys, so the
  // rule is kRuleUnicodeForm alone.
  if (rules.unicode_forms && NameKey(a, forms) == NameKey(b, forms)) {
    rule = kRuleUnicodeForm;
  } else {
    rule = rules.ignore_case ? kRuleCase : 0;
    // A pair that differs in case and in form needs both rules.
    if (rules.unicode_forms && rules.ignore_case) {
      ComparisonRules case_only;
      case_only.ignore_case = true;
      // The case-only key does not compose, so composed "É" against decomposed "é" keeps differing
      // here and gets kRuleCase | kRuleUnicodeForm.
      if (NameKey(a, case_only) != NameKey(b, case_only)) rule |= kRuleUnicodeForm;
    }
  }
  return rule;
}

bool ParseHourShifts(std::string_view text, std::uint32_t* shifts) {
  std::uint32_t bits = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Items of one or two digits, spaces trimmed: "1, 2" gives bits 0b11.
    if (item.empty() || item.size() > 2) return false;
    int hours = 0;
    for (const char c : item) {
      if (c < '0' || c > '9') return false;
      hours = hours * 10 + (c - '0');
    }
    if (hours < 1 || hours > kMaxHourShift) return false;
    // Hours 1 to 24 map to bits 0 to 23; a repeated hour sets the same bit again.
    bits |= 1u << (hours - 1);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return false;  // a trailing comma
  }
  // Empty text never enters the loop and is rejected here.
  if (bits == 0) return false;
  *shifts = bits;
  return true;
}

std::string HourShiftsText(std::uint32_t shifts) {
  std::string text;
  for (int k = 1; k <= kMaxHourShift; ++k) {
    if ((shifts & (1u << (k - 1))) == 0) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(k);
  }
  return text;
}

bool ParseToleranceSeconds(std::string_view text, std::int32_t* ms) {
  // The length cap keeps whole * 1000 far inside int64 before the range check.
  if (text.empty() || text.size() > 12) return false;
  std::int64_t whole = 0, fraction = 0;
  int fraction_digits = 0;
  bool dot = false, digits = false;
  for (const char c : text) {
    // A second dot falls to the digit check below and fails.
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (!dot) {
      whole = whole * 10 + (c - '0');
    } else if (fraction_digits < 3) {
      fraction = fraction * 10 + (c - '0');
      ++fraction_digits;
    }
  }
  if (!digits) return false;
  // Padding to milliseconds: "0.5" gives fraction 5, padded to 500; "1.25" gives 1250.
  while (fraction_digits < 3) {
    fraction *= 10;
    ++fraction_digits;
  }
  const std::int64_t total = whole * 1000 + fraction;
  if (total > kMaxToleranceMs) return false;
  *ms = static_cast<std::int32_t>(total);
  return true;
}

std::string ToleranceSecondsText(std::int32_t ms) {
  std::string text = std::to_string(ms / 1000);
  int fraction = ms % 1000;
  if (fraction == 0) return text;
  text += '.';
  // Stops once the remainder is zero, so 1250 prints "1.25" with no trailing zeros.
  for (int digit = 100; fraction != 0; digit /= 10) {
    text += static_cast<char>('0' + fraction / digit);
    fraction %= digit;
  }
  return text;
}

std::string RuleWords(std::uint8_t rule) {
  std::string words;
  const auto add = [&words](const char* text) {
    if (!words.empty()) words += "; ";
    words += text;
  };
  // Phrases come in fixed bit order, whatever order the bits were set in.
  if ((rule & kRuleUnicodeForm) != 0) add("names differ only in Unicode form");
  if ((rule & kRuleCase) != 0) add("names differ only in case");
  if ((rule & kRuleHourShift) != 0) add("times a whole number of hours apart");
  if ((rule & kRuleClash) != 0) add("another name on this side is the same name under the rules");
  return words;
}
