#include "runtime/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/dir_entries.h"
#include "runtime/core/startup.h"
#include "runtime/text/masks.h"

namespace {

// One table of sequences, read the same by every user of the one reader:
// the decoder, the masks' character length, the wildcard "?" (one
// character) and the command line's conversion to UTF-16.
TEST(Utf8, EveryUserReadsASequenceAlike) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;  // of the first character
    char32_t code;
  } cases[] = {
      {"ASCII", "a", 1, U'a'},
      {"two bytes", "\xc3\xa9", 2, U'\u00e9'},
      {"three bytes", "\xe2\x82\xac", 3, U'\u20ac'},
      {"four bytes", "\xf0\x9f\x98\x80", 4, U'\U0001F600'},
      {"highest", "\xf4\x8f\xbf\xbf", 4, U'\U0010FFFF'},
      {"overlong two", "\xc0\xaf", 1, 0xC0},
      {"overlong three", "\xe0\x80\x80", 1, 0xE0},
      {"overlong four", "\xf0\x80\x80\x80", 1, 0xF0},
      {"surrogate", "\xed\xa0\x80", 1, 0xED},
      {"truncated two", "\xc3", 1, 0xC3},
      {"truncated three", "\xe2\x82", 1, 0xE2},
      {"truncated four", "\xf0\x9f\x98", 1, 0xF0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 1, 0xF4},
      {"no lead byte", "\xf5\x80\x80\x80", 1, 0xF5},
      {"a lone continuation", "\x80", 1, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* s = reinterpret_cast<const unsigned char*>(c.bytes.data());
    std::size_t length = 0;
    EXPECT_EQ(Utf8Decode(s, c.bytes.size(), &length), c.code);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(Utf8Length(s, c.bytes.size()), c.length);
    std::uint32_t pos = 0;
    EXPECT_EQ(DecodeUtf8(MakeDesc(c.bytes.data(), c.bytes.size()), &pos), c.code);
    EXPECT_EQ(pos, c.length);
    EXPECT_EQ(Utf8CharLength(MakeDesc(c.bytes.data(), c.bytes.size()), 0), c.length);
    // "?" is one character: with the rest of the bytes after it, it matches
    // exactly when the first character is as long as the reader says.
    const std::string rest = c.bytes.substr(c.length);
    EXPECT_TRUE(WildcardMatch(("?" + rest).c_str(), c.bytes.c_str()));
    const char* argv[] = {c.bytes.c_str()};
    const std::u16string wide = CommandLineFromArgs(1, argv);
    ASSERT_FALSE(wide.empty());
    const char32_t first =
        wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide.size() > 1
            ? 0x10000 + ((char32_t(wide[0]) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00)
            : char32_t(wide[0]);
    EXPECT_EQ(first, c.code);
  }
  // A cut keeps whole characters only.
  const std::string name = "ab\xe2\x82\xac" "c";
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  EXPECT_EQ(Utf8PrefixBytes(s, name.size(), 3), 2u);
  EXPECT_EQ(Utf8PrefixBytes(s, name.size(), 5), 5u);
  EXPECT_EQ(Utf8PrefixBytes(s, name.size(), 99), 6u);
}

}  // namespace
