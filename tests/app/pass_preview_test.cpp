// The question before a pass says what it will do: the direction, what it
// copies and replaces and their bytes, where the replaced files are saved,
// what it leaves and why, every row in the details; the status line after
// says what it did and what it left.
#include <gtest/gtest.h>

#include "support_qt/window_fixture.h"

namespace {

using PassPreviewTest = WindowFixture;

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

TEST_F(PassPreviewTest, TheQuestionSaysWhatThePassWillDoAndTheLineWhatItDid) {
  Put(left() + "/newer", t_ + 60, "12345");  // " >> ": copied, replacing
  Put(right() + "/newer", t_, "old");
  Put(left() + "/alone", t_, "a");  // " ++ "
  Put(left() + "/older", t_, "o");  // " << "
  Put(right() + "/older", t_ + 60, "o");
  Put(left() + "/same", t_, "s");  // " == "
  Put(right() + "/same", t_, "s");
  Put(right() + "/theirs", t_, "t");  // " XX "
  Open();
  Fill();
  prompts_.Answer(PromptButton::kNo);
  Run(kIdAllFilesRight, Notify::kCommand);
  ASSERT_FALSE(prompts_.boxes().empty());
  const ScriptedPrompts::Box& asked = prompts_.boxes().back();
  EXPECT_EQ(Utf8(asked.text), "1 Files. Continue?");
  const std::string info = Utf8(asked.informative);
  for (const std::string& said :
       {"From " + left() + " to " + right() + ".", std::string("It copies 1 file (5 bytes), replacing 1 file there."),
        "Each file it replaces is saved first in " + start_.path() + "/Backups" + right() + "/" + kFixedDay + ".",
        std::string("1 file is on the left only: All Files >> does not copy it."),
        std::string("1 file is on the right only: All Files >> does not copy it."),
        std::string("1 file is newer on the right: All Files >> does not copy it."),
        std::string("1 file is equal already: All Files >> does not copy it.")}) {
    EXPECT_NE(info.find(said), std::string::npos) << said << "\nin:\n" << info;
  }
  const std::string details = Utf8(asked.details);
  for (const char* line : {"replace: newer", "skip (on the left only): alone",
                           "skip (newer on the right): older", "skip (equal already): same",
                           "skip (on the right only): theirs"}) {
    EXPECT_NE(details.find(line), std::string::npos) << line << "\nin:\n" << details;
  }
  EXPECT_EQ(ReadFile(right() + "/newer"), "old");  // No: nothing done
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/newer"), "12345");
  EXPECT_NE(dialog_.StatusText().indexOf("All Files >>: 1 copied, 0 not copied, 4 left as they were"), -1)
      << dialog_.StatusText().toStdString();
}

}  // namespace
