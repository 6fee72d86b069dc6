// Words about the rows for the status bar, the tooltips and the legend:
// each side's exact name (as it is: no folding, only control and
// direction characters made visible), its size in bytes and its
// modification time with seconds and time zone; what differs between the
// two files; the count of rows of each marker; what each marker and each
// colour means. All are built from the row records, never from the lines.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "compare/row_set.h"

// "a.txt: 1,234 bytes, modified 2017-03-15 10:22:33 UTC+01:00", or "no
// file" where the side has none.
[[nodiscard]] QString SideText(const RowSet& rows, std::uint32_t row, bool left);

// What differs between the row's two files: "right is 3 s newer and 1,204
// bytes larger", "same time (within 2 s) and size", "on the left only"...
[[nodiscard]] QString DifferenceText(const Row& row);
// The question before an older file replaces a newer one ("The right file
// is newer (3 days). Replace it with the older one?"); empty when the copy
// the way to_right says replaces no newer file.
[[nodiscard]] QString OlderOverNewerQuestion(const Row& row, bool to_right);

// Both sides, what differs and what the marker means, one a line.
[[nodiscard]] QString RowToolTip(const RowSet& rows, std::uint32_t row);

// The count of rows of each marker: "== 120   >> 3   << 2   ## 0   ++ 5   XX 1".
[[nodiscard]] QString MarkerCountsText(const RowSet& rows);

// What a marker means ("newer on the left").
[[nodiscard]] QString MarkerMeaning(StatusMarker marker);

// The legend: every marker, its meaning and its rows' colours.
[[nodiscard]] QString LegendText();

// The background of a marker's line on one side: the newer file green, the
// older one amber, a file on one side only teal (never the blue of a
// selection), a row with an adapted copy violet, equal rows none (an invalid colour). The tints are translucent, so
// that on a light and on a dark theme alike they lie over the theme's own
// base and the theme's text keeps its contrast; the marker's text stays, so
// nothing is told by colour alone.
[[nodiscard]] QColor MarkerColour(StatusMarker marker, bool left);
