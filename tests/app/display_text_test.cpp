#include "app/display_text.h"

#include <gtest/gtest.h>

#include "support/runtime_fixture.h"

namespace {

using DisplayTextTest = RuntimeTest;

// The exact text tells apart what the folded display text does not.
TEST_F(DisplayTextTest, ExactTextKeepsEveryCharacterAndShowsStrayBytes) {
  const struct {
    std::string bytes;
    QString exact;
  } cases[] = {
      {"Caf\xc3\xa9.txt", QString::fromUtf8("Caf\xc3\xa9.txt")},
      {"Cafe.txt", QStringLiteral("Cafe.txt")},
      {"Caf\xe9.txt", QStringLiteral("Caf\\xe9.txt")},  // Latin-1, not UTF-8
      {"a\nb", QString::fromUtf8("a\xe2\x90\x8a"
                                 "b")},  // the line feed's control picture
      {"\xe2\x80\xae"
       "evil",
       QString::fromUtf8("\xef\xbf\xbd"
                         "evil")},  // a direction override
  };
  for (const auto& c : cases) EXPECT_EQ(ExactText(c.bytes), c.exact) << c.bytes;
  EXPECT_EQ(ShownText(std::string_view("Caf\xc3\xa9")), QStringLiteral("Cafe"));
}

}  // namespace
