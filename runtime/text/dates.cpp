/*
 * Converts between date numbers and their eight-digit texts, and renders those texts in display
 * forms. IsValidDate both checks a number and writes its digits, so DateToText, and through it
 * FormatDate, get empty text back for an impossible date such as 20170230. FormatDate runs
 * DefaultToToday, TextToDate and DateToText in turn, then cuts the checked text into year, month
 * and day for ShortDate or for the month names and long pattern read from the settings. Text
 * results are kept above a mark taken on entry.
 */
#include "runtime/text/dates.h"

#include <cstdio>
#include <cstring>

#include "runtime/files/file_queries.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/format.h"
#include "runtime/text/lists.h"
#include "runtime/text/strings.h"

namespace {

// ShortDate puts the day first only when the language setting is found in this comma list.
constexpr StrDesc kDayFirstLanguages = Lit("ES,FR,IT");
constexpr std::uint16_t kShortDateLimit = 64;

bool IsLeapYear(std::int32_t year) {
  // The Gregorian rule: 2100 and 1900 are not leap years, 2000 is.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month names list and the long pattern from the date words (group 0 item 0).
StrDesc DateWord(std::uint16_t which) {
  // The third NUL-separated item of the date pattern variable holds the comma list whose items
  // DateWord picks, each unquoted.
  const StrDesc words = Item(GetVariable(kGroupSettings, kItemDatePattern), kNul, 2);
  return Unquote(Item(words, kComma, which));
}

}  // namespace

std::uint8_t DaysInMonth(std::uint16_t year, std::uint16_t month) {
  switch (month) {
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// 20170315 splits into year 2017, month 3 and day 15 and is written as the digits "20170315". The
// month range is tested before DaysInMonth is reached, so its 31-day default never accepts month 0
// or 13.
StatusWord IsValidDate(DateNumber date, char buffer[kDateTextLength]) {
  const std::int32_t year = date / 10000;
  const std::int32_t rest = date % 10000;
  const std::int32_t month = rest / 100;
  const std::int32_t day = rest % 100;
  if (year < 0 || year >= 10000 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month))) {
    return kErrBadInputData;
  }
  const std::int32_t parts[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10,
                                month / 10,  month % 10,      day / 10,       day % 10};
  for (std::size_t i = 0; i < kDateTextLength; ++i) buffer[i] = static_cast<char>('0' + parts[i]);
  return kOk;
}

StrDesc DateToText(DateNumber date) {
  const AreaMark mark = MarkArea();
  char text[kDateTextLength];
  if (IsValidDate(date, text) != kOk) return KeepResult(mark, EmptyDesc());
  return KeepResult(mark, StrDesc{text, kDateTextLength});
}

// The fields are not checked here: "20171315" reads as 20171315, and only a later IsValidDate
// rejects it.
DateNumber TextToDate(StrDesc text, std::uint16_t /*parts*/) {
  if (DescStatus(text) != kOk) return 0;
  const std::int32_t year = ToInt(Substring(text, 0, 4));
  // For "20170315" the last four characters are "0315", whose first two give month 3.
  const std::int32_t month = ToInt(Substring(Substring(text, -4, 0), 0, 2));
  const std::int32_t day = ToInt(Substring(text, -2, 0));
  return year * 10000 + month * 100 + day;
}

DateNumber Today() { return static_cast<DateNumber>(StampDate(CurrentStamp())); }

StrDesc DefaultToToday(StrDesc text) {
  if (DescStatus(text) != kOk) return text;
  if (text.len != 0 || TestSetting(kSettingFlags, kSettingFlagDateOption)) return text;
  return DateToText(Today());
}

StrDesc ShortDate(StrDesc year, StrDesc month, StrDesc day) {
  const AreaMark mark = MarkArea();
  // A nonzero index means the language is in the list: for FR, 2017-03-15 in the short form
  // becomes "15-03-17".
  const bool day_first =
      ItemIndex(kDayFirstLanguages, GetVariable(kGroupSettings, kItemLanguage), kComma) != 0;
  const StrDesc first = day_first ? day : month;
  const StrDesc second = day_first ? month : day;
  return KeepResult(mark, FormatText(kShortDateLimit, "%s-%s-%s", {first, second, year}));
}

StrDesc FormatDate(StrDesc text, std::uint8_t form) {
  if (DescStatus(text) != kOk) return text;
  const AreaMark mark = MarkArea();
  const StrDesc given = DefaultToToday(text);
  if (given.ptr == nullptr) return KeepResult(mark, given);
  // Parsing and re-rendering makes d either the canonical eight digits or empty text for an
  // invalid date.
  const StrDesc d = DateToText(TextToDate(given, kDateAllParts));
  if (d.ptr == nullptr) return KeepResult(mark, d);
  if (d.len == 0) {
    // Blank widths match the forms: eight for "03-15-17" and ten for "03-15-2017".
    if (form == kDateShort) return KeepResult(mark, Lit("        "));
    if (form == kDateShortFull) return KeepResult(mark, Lit("          "));
    return KeepResult(mark, EmptyDesc());
  }
  const StrDesc year = Substring(d, 0, 4), month = Substring(d, 4, 2), day = Substring(d, 6, 2);
  switch (form) {
    case kDateAsGiven:
      return KeepResult(mark, given);
    case kDateShort:
      return KeepResult(mark, ShortDate(Substring(year, -2, 0), month, day));
    case kDateShortFull:
      return KeepResult(mark, ShortDate(year, month, day));
    case kDateMonthYear:
    case kDateLong: {
      StrDesc pattern = form == kDateMonthYear ? Lit("[M] [Y]") : DateWord(2);
      StrDesc month_name = Item(DateWord(1), kComma, static_cast<std::uint16_t>(ToInt(month)));
      // Month 3 takes item 3 of the month names list, and the month-year form keeps its first
      // three characters, so a name like "March" gives "Mar 2017".
      if (form == kDateMonthYear) month_name = Substring(month_name, 0, 3);
      pattern = ReplaceAll(Copy(pattern), Lit("[D]"), day, kPlain);
      pattern = ReplaceAll(pattern, Lit("[M]"), month_name, kPlain);
      return KeepResult(mark, ReplaceAll(pattern, Lit("[Y]"), year, kPlain));
    }
    default:
      return KeepResult(mark, EmptyDesc());
  }
}
