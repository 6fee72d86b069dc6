// Far folders as the command line names them, and the ssh command that
// reaches one.
#include "platform/os/far_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ssh_link.h"

namespace {

// One row of the parse table: the text as typed, the kind it must read as, and, for remote rows
// only, the user, host, port and path expected. Port 0 stands for no port given.
struct AddressCase {
  const char* text;
  AddressKind kind;
  const char* user;
  const char* host;
  std::uint16_t port;
  const char* path;
};

TEST(FarAddressTest, FolderArgumentsReadAsLocalRemoteOrWrong) {
  const AddressCase cases[] = {
      // Local paths are left as they are: no colon before the first slash.
      {"/srv/photos", AddressKind::kLocal, "", "", 0, ""},
      {"photos", AddressKind::kLocal, "", "", 0, ""},
      {"./a:b", AddressKind::kLocal, "", "", 0, ""},
      {"/a/b:c", AddressKind::kLocal, "", "", 0, ""},
      {"", AddressKind::kLocal, "", "", 0, ""},
      // The scp form.
      {"host:/srv/photos", AddressKind::kRemote, "", "host", 0, "/srv/photos"},
      {"ann@host:/srv/photos", AddressKind::kRemote, "ann", "host", 0, "/srv/photos"},
      {"host:", AddressKind::kRemote, "", "host", 0, ""},
      {"host:photos/2024", AddressKind::kRemote, "", "host", 0, "photos/2024"},
      {"host:/a b/c:d", AddressKind::kRemote, "", "host", 0, "/a b/c:d"},
      {"[::1]:/srv", AddressKind::kRemote, "", "::1", 0, "/srv"},
      {"ann@[fe80::1%eth0]:/srv", AddressKind::kRemote, "ann", "fe80::1%eth0", 0, "/srv"},
      {":/srv", AddressKind::kWrong, "", "", 0, ""},
      {"ann@:/srv", AddressKind::kWrong, "", "", 0, ""},
      {"@host:/srv", AddressKind::kWrong, "", "", 0, ""},
      {"-oProxyCommand=x:/srv", AddressKind::kWrong, "", "", 0, ""},
      {"[::1]x:/srv", AddressKind::kWrong, "", "", 0, ""},
      // The ssh:// form: the path absolute, a port allowed.
      {"ssh://host/srv/photos", AddressKind::kRemote, "", "host", 0, "/srv/photos"},
      {"ssh://ann@host:2222/srv", AddressKind::kRemote, "ann", "host", 2222, "/srv"},
      {"ssh://[::1]:22/", AddressKind::kRemote, "", "::1", 22, "/"},
      {"ssh://host", AddressKind::kWrong, "", "", 0, ""},
      {"ssh:///srv", AddressKind::kWrong, "", "", 0, ""},
      {"ssh://host:0/srv", AddressKind::kWrong, "", "", 0, ""},
      {"ssh://host:65536/srv", AddressKind::kWrong, "", "", 0, ""},
      {"ssh://host:22a/srv", AddressKind::kWrong, "", "", 0, ""},
      {"ssh://host:/srv", AddressKind::kWrong, "", "", 0, ""},
      {"ssh://[::1/srv", AddressKind::kWrong, "", "", 0, ""},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    FarAddress address;
    std::string why;
    const AddressKind kind = ParseFolderAddress(c.text, &address, &why);
    EXPECT_EQ(kind, c.kind) << why;
    // A reason is written exactly when the text is refused, so an empty why means the text read as
    // local or remote.
    EXPECT_EQ(why.empty(), kind != AddressKind::kWrong);
    // Local and refused texts fill no fields that are checked, so only remote rows have their
    // parts compared.
    if (kind != AddressKind::kRemote) continue;
    EXPECT_EQ(address.user, c.user);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path, c.path);
  }
}

// The ssh word list keeps the configured words as a shell would split them, unquoted. It adds -e
// none and -T, and adds -p and -l only when the address gave a port or user. It closes the options
// with --, then names the host, and quotes each word of the far command.
TEST(FarAddressTest, TheSshCommandIsWordsAndOnlyTheFarWordsAreQuoted) {
  FarAddress address;
  std::string why;
  ASSERT_EQ(ParseFolderAddress("ssh://ann@host:2222/it's $HOME/a b", &address, &why),
            AddressKind::kRemote);
  std::vector<std::string> ssh;
  ASSERT_TRUE(SplitCommandWords("ssh -F '/tmp/my config' -o \"User=x y\" -i\\ k", &ssh));
  EXPECT_EQ(ssh,
            (std::vector<std::string>{"ssh", "-F", "/tmp/my config", "-o", "User=x y", "-i k"}));
  // The far command's words are quoted because ssh joins them into one line that the far side's
  // shell reads again.
  const std::vector<std::string> argv =
      SshArguments(ssh, address, {"/opt/v c/vantoro-compare", "--serve", address.path});
  // Worked example: the path /it's $HOME/a b becomes '/it'\''s $HOME/a b'. The first quote closes,
  // an escaped quote stands for the apostrophe, and a new quote opens, so $HOME stays literal.
  EXPECT_EQ(argv, (std::vector<std::string>{"ssh", "-F", "/tmp/my config", "-o", "User=x y", "-i k",
                                            "-e", "none", "-T", "-p", "2222", "-l", "ann", "--",
                                            "host", "'/opt/v c/vantoro-compare'", "'--serve'",
                                            "'/it'\\''s $HOME/a b'"}));
  // No port, no user: ssh's own choice (its config).
  ASSERT_EQ(ParseFolderAddress("host:", &address, &why), AddressKind::kRemote);
  // With an empty configured list, the plain word ssh is used.
  EXPECT_EQ(SshArguments({}, address, {"vantoro-compare", "--serve", "."}),
            (std::vector<std::string>{"ssh", "-e", "none", "-T", "--", "host", "'vantoro-compare'",
                                      "'--serve'", "'.'"}));
  std::vector<std::string> words;
  EXPECT_FALSE(SplitCommandWords("ssh 'unclosed", &words));
  // A blank command or one with an unclosed quote is refused, so no empty or half-read word list
  // ever stands in for ssh.
  EXPECT_FALSE(SplitCommandWords("   ", &words));
}

// What a POSIX shell makes of a quoted word is the word itself, whatever
// bytes it holds.
TEST(FarAddressTest, AQuotedWordIsReadBackWholeByAShell) {
  const std::string words[] = {"plain",  "it's",      "a b",      "$(touch /tmp/x)",
                               "\"\\'`", "new\nline", "\xff\xfe", ""};
  for (const std::string& word : words) {
    // printf %s echoes its argument with no newline added, so the output is exactly the word the
    // shell rebuilt, the empty word included.
    const std::string cmd = "printf %s " + ShellQuoted(word);
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string got;
    char buffer[256];
    // Reads until fread returns 0, so output longer than the buffer is gathered whole.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) got.append(buffer, n);
    // An exit status of 0 shows the shell accepted the quoted word without a syntax error.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(got, word);
  }
}

}  // namespace
