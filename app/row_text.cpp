/*
 * Turns the row records into the words and colours the window shows: one side's name, size and
 * time, what differs between the two files, the question before an older file replaces a newer
 * one, a row's tooltip, the counts per marker, the legend and the tints. Numbers are grouped in US
 * English through one shared locale, and times are local with the zone's offset. Durations are
 * given in whole seconds, minutes, hours or days. RowToolTip joins SideText, DifferenceText and
 * MarkerMeaning and skips any empty one, and LegendText reuses MarkerMeaning, so a changed meaning
 * shows in both places.
 */
#include "app/row_text.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <cstdlib>

#include "app/display_text.h"
#include "compare/comparison_rules.h"

namespace {

const QLocale& English() {
  // The locale is built once, on first use, and reused by every later call.
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

QString Bytes(std::uint64_t n) {
  // 1 gives "1 byte" and 1234 gives "1,234 bytes".
  return English().toString(static_cast<qulonglong>(n)) + (n == 1 ? " byte" : " bytes");
}

// Local time with seconds and the zone's offset: "2017-03-15 10:22:33 UTC+01:00".
QString Modified(std::int64_t seconds) {
  // offsetFromUtc is a signed count of seconds. The sign is written on its own and the magnitude
  // is split into hours and minutes: -19800 gives 330 minutes and "UTC-05:30", while 0 gives
  // "UTC+00:00".
  const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
  const int offset = when.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral(" UTC%1%2:%3")
             .arg(offset < 0 ? '-' : '+')
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// "3 s", "14 min", "5 h", "12 days".
QString Duration(std::int64_t seconds) {
  // Each unit is used up to twice the next unit, and division truncates. 119 gives "119 s", 120 "2
  // min", 7199 "119 min", 7200 "2 h", 172799 "47 h" and 172800 "2 days".
  if (seconds < 120) return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 120 * 60) return QStringLiteral("%1 min").arg(seconds / 60);
  if (seconds < 48 * 3600) return QStringLiteral("%1 h").arg(seconds / 3600);
  return QStringLiteral("%1 days").arg(seconds / 86400);
}

// A side counts only if it is shown and its file is present.
bool Has(const Row& row, bool left) { return Shown(row, left) && SideState(row, left).present; }

}  // namespace

namespace {

QString RuleText(std::uint8_t rule) { return QString::fromStdString(RuleWords(rule)); }

QString ToleranceText(std::int32_t ms) {
  return QString::fromStdString(ToleranceSecondsText(ms));
}

}  // namespace

QString SideText(const RowSet& rows, std::uint32_t row, bool left) {
  // A row number that is out of range gives an empty string.
  if (row >= rows.Count()) return QString();
  const Row& r = rows.rows[row];
  if (!Has(r, left)) return QStringLiteral("no file");
  const FileState& file = SideState(r, left);
  return ExactText(rows.SideName(r, left)) + QStringLiteral(": ") + Bytes(file.size) +
         QStringLiteral(", modified ") + Modified(file.mtime_sec);
}

QString DifferenceText(const Row& row) {
  const bool left = Has(row, true), right = Has(row, false);
  // With neither side present the result is empty, and RowToolTip then leaves the line out.
  if (!left && !right) return QString();
  // A name flagged by a rule says so beside what it is.
  const QString flagged =
      (row.rule & kRuleClash) != 0 ? QStringLiteral("; ") + RuleText(kRuleClash) : QString();
  if (!right) return QStringLiteral("on the left only") + flagged;
  if (!left) return QStringLiteral("on the right only") + flagged;
  const ComparisonRules rules = ActiveRules();
  const FileState& a = row.left;
  const FileState& b = row.right;
  // Right minus left, in nanoseconds, as the markers compare them.
  const std::int64_t ns = (b.mtime_sec - a.mtime_sec) * 1000000000LL +
                          (static_cast<std::int64_t>(b.mtime_nsec) - a.mtime_nsec);
  // A 2000 ms tolerance gives a bound of 2,000,000,000 ns, so the example above is not the same
  // time and the right is newer. A difference exactly at the bound still counts as the same time.
  const bool same_time = std::llabs(ns) <= std::int64_t{rules.tolerance_ms} * 1000000;
  const QString within = QStringLiteral("within %1 s").arg(ToleranceText(rules.tolerance_ms));
  const bool right_newer = ns > 0;
  QString text;
  if (row.marker == kMarkerAdapted) text = QStringLiteral("an adapted copy is present; ");
  // The sizes are told of the newer file (of the right one at the same time).
  const bool subject_right = same_time || right_newer;
  // A newer right file of 5,000 bytes against a left one of 3,796 gives "1,204 bytes larger".
  // Equal sizes leave size empty.
  const FileState& subject = subject_right ? b : a;
  const FileState& other = subject_right ? a : b;
  QString size;
  if (subject.size > other.size) {
    size = Bytes(subject.size - other.size) + QStringLiteral(" larger");
  } else if (subject.size < other.size) {
    size = Bytes(other.size - subject.size) + QStringLiteral(" smaller");
  }
  if (same_time) {
    text += size.isEmpty() ? QStringLiteral("same time (%1) and size").arg(within)
                           : QStringLiteral("same time (%1); right is ").arg(within) + size;
  } else {
    // The age is rounded to the nearest second: (2,200,000,000 + 500,000,000) / 1,000,000,000 = 2,
    // which reads "right is 2 s newer".
    const std::int64_t seconds = (std::llabs(ns) + 500000000LL) / 1000000000LL;
    text += (right_newer ? QStringLiteral("right") : QStringLiteral("left")) +
            QStringLiteral(" is ") + Duration(seconds) + QStringLiteral(" newer") +
            (size.isEmpty() ? QStringLiteral(", same size") : QStringLiteral(" and ") + size);
  }
  // What a comparison of the bytes found.
  if (row.contents == kContentsSame) text += QStringLiteral("; the same bytes");
  if (row.contents == kContentsDiffer) text += QStringLiteral("; different bytes");
  // The rules that made the two files one pair, or flagged a name.
  if ((row.rule & ~kRuleClash) != 0) {
    text += QStringLiteral("; matched by a rule: ") + RuleText(row.rule & ~kRuleClash);
  }
  return text + flagged;
}

QString OlderOverNewerQuestion(const Row& row, bool to_right) {
  const StatusMarker newer_there = to_right ? kMarkerRightNewer : kMarkerLeftNewer;
  // The result is empty unless the marker says the destination is newer and both files are
  // present. The age uses whole seconds only.
  if (row.marker != newer_there || !row.left.present || !row.right.present) return QString();
  const std::int64_t seconds = std::llabs(row.right.mtime_sec - row.left.mtime_sec);
  return QStringLiteral("The %1 file is newer (%2). Replace it with the older one?")
      .arg(to_right ? QStringLiteral("right") : QStringLiteral("left"), Duration(seconds));
}

QString RowToolTip(const RowSet& rows, std::uint32_t row) {
  if (row >= rows.Count()) return QString();
  const Row& r = rows.rows[row];
  // Both side lines always appear; the difference and the meaning appear only when they are not
  // empty.
  QStringList lines;
  lines << QStringLiteral("Left:  ") + SideText(rows, row, true)
        << QStringLiteral("Right: ") + SideText(rows, row, false);
  const QString difference = DifferenceText(r);
  if (!difference.isEmpty()) lines << difference;
  const QString meaning = MarkerMeaning(r.marker);
  if (!meaning.isEmpty()) lines << meaning;
  return lines.join(QLatin1Char('\n'));
}

QString MarkerCountsText(const RowSet& rows) {
  // counts is indexed by the marker's value, so values from kMarkerEqual to kMarkerSameTimeDiffers
  // must lie below 9. Markers outside that range are not counted.
  std::uint64_t counts[9] = {};
  for (const Row& r : rows.rows) {
    if (r.marker >= kMarkerEqual && r.marker <= kMarkerSameTimeDiffers) ++counts[r.marker];
  }
  // kSigns is indexed the same way for the markers from kMarkerEqual to kMarkerRightOnly, and each
  // of them is printed even at zero, as in "== 120   >> 3".
  static const char* const kSigns[7] = {"", "==", ">>", "<<", "##", "++", "XX"};
  QStringList parts;
  for (StatusMarker m = kMarkerEqual; m <= kMarkerRightOnly; ++m) {
    parts << QStringLiteral("%1 %2").arg(QLatin1String(kSigns[m]),
                                         English().toString(static_cast<qulonglong>(counts[m])));
  }
  // Copies of one time with different bytes are counted where there are any.
  if (counts[kMarkerSameTimeDiffers] != 0) {
    // "!=" is added only when at least one row has that marker.
    parts << QStringLiteral("!= %1").arg(
        English().toString(static_cast<qulonglong>(counts[kMarkerSameTimeDiffers])));
  }
  return parts.join(QStringLiteral("   "));
}

QString MarkerMeaning(StatusMarker marker) {
  switch (marker) {
    case kMarkerEqual:
      return QStringLiteral("\" == \" equal: the same time (within 2 s)");
    case kMarkerLeftNewer:
      return QStringLiteral("\" >> \" newer on the left");
    case kMarkerRightNewer:
      return QStringLiteral("\" << \" newer on the right");
    case kMarkerAdapted:
      return QStringLiteral("\" ## \" different, with an adapted copy present");
    case kMarkerLeftOnly:
      return QStringLiteral("\" ++ \" on the left only");
    case kMarkerRightOnly:
      return QStringLiteral("\" XX \" on the right only");
    case kMarkerDiffersInside:
      return QStringLiteral("\" <> \" a folder (whole tree) with something different inside");
    case kMarkerSameTimeDiffers:
      return QStringLiteral(
          "\" != \" the same time (within 2 s) but different sizes: not equal, and neither is "
          "newer, so no pass copies it");
    // Any other marker has no meaning, so the tooltip and the legend add no line for it.
    default:
      return QString();
  }
}

QString LegendText() {
  QStringList lines;
  // The markers from kMarkerEqual to kMarkerRightOnly come first in value order, then "!=" and
  // "<>", which lie outside that range.
  for (StatusMarker m = kMarkerEqual; m <= kMarkerRightOnly; ++m) lines << MarkerMeaning(m);
  lines << MarkerMeaning(kMarkerSameTimeDiffers) << MarkerMeaning(kMarkerDiffersInside)
        << QStringLiteral(
               "In the whole tree a folder's marker tells what is inside it: \" == \" when "
               "everything is equal, \" ++ \" / \" XX \" for a folder on one side only; its "
               "tooltip counts what differs.")
        << QString()
        << QStringLiteral(
               "Colours: the newer file green, the older one amber, a file on one "
               "side only teal, a row with an adapted copy violet, copies of one time "
               "with different bytes red; equal rows keep the window's own colour.")
        << QStringLiteral("Rest the pointer on a row for both files' full names, sizes and times.")
        << QStringLiteral(
               "View > Comparison Rules... can make times a whole number of hours apart equal "
               "(copies of one size) and match names that differ only in Unicode form or in "
               "case; such a pair shows both names, and its tooltip says which rule matched it. "
               "View > Compare Contents decides equal sizes by their bytes; checks already "
               "made are remembered (Edit > Forget Content Checks).");
  return lines.join(QLatin1Char('\n'));
}

QColor MarkerColour(StatusMarker marker, bool left) {
  // An alpha of 80 out of 255 keeps every tint translucent.
  constexpr int kAlpha = 80;
  const QColor newer(46, 160, 67, kAlpha), older(230, 140, 0, kAlpha);
  switch (marker) {
    case kMarkerLeftNewer:
      return left ? newer : older;
    case kMarkerRightNewer:
      return left ? older : newer;
    // Teal, not blue: a selection is drawn in the theme's highlight, which
    // is blue on most themes, and a tinted row must never look chosen.
    case kMarkerLeftOnly:
      // A one-side row is tinted on the side that has the file; the other side gets an invalid
      // QColor, meaning no tint.
      return left ? QColor(0, 150, 120, kAlpha) : QColor();
    case kMarkerRightOnly:
      return left ? QColor() : QColor(0, 150, 120, kAlpha);
    case kMarkerAdapted:
      return QColor(150, 80, 200, kAlpha);
    case kMarkerSameTimeDiffers:
      return QColor(210, 40, 40, kAlpha);
    default:
      // Equal, "<>" and any other marker get an invalid colour, so no tint.
      return QColor();
  }
}
