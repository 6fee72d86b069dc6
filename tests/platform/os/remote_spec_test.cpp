// Far folders as the command line names them, and the ssh command that
// reaches one.
#include "platform/os/remote_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ssh_link.h"

namespace {

struct SpecCase {
  const char* text;
  SpecKind kind;
  const char* user;
  const char* host;
  std::uint16_t port;
  const char* path;
};

// Each argument is checked for its kind, for a reason given exactly when it is wrong, and, for a
// remote one only, for its user, host, port and path; the empty parts of local and wrong cases are
// never compared.
TEST(RemoteSpecTest, FolderArgumentsReadAsLocalRemoteOrWrong) {
  const SpecCase cases[] = {
      // Local paths are left as they are: no colon before the first slash.
      {"/srv/photos", SpecKind::kLocal, "", "", 0, ""},
      {"photos", SpecKind::kLocal, "", "", 0, ""},
      {"./a:b", SpecKind::kLocal, "", "", 0, ""},
      {"/a/b:c", SpecKind::kLocal, "", "", 0, ""},
      {"", SpecKind::kLocal, "", "", 0, ""},
      // The scp form.
      {"host:/srv/photos", SpecKind::kRemote, "", "host", 0, "/srv/photos"},
      {"ann@host:/srv/photos", SpecKind::kRemote, "ann", "host", 0, "/srv/photos"},
      {"host:", SpecKind::kRemote, "", "host", 0, ""},
      {"host:photos/2024", SpecKind::kRemote, "", "host", 0, "photos/2024"},
      {"host:/a b/c:d", SpecKind::kRemote, "", "host", 0, "/a b/c:d"},
      {"[::1]:/srv", SpecKind::kRemote, "", "::1", 0, "/srv"},
      {"ann@[fe80::1%eth0]:/srv", SpecKind::kRemote, "ann", "fe80::1%eth0", 0, "/srv"},
      {":/srv", SpecKind::kWrong, "", "", 0, ""},
      {"ann@:/srv", SpecKind::kWrong, "", "", 0, ""},
      {"@host:/srv", SpecKind::kWrong, "", "", 0, ""},
      {"-oProxyCommand=x:/srv", SpecKind::kWrong, "", "", 0, ""},
      {"[::1]x:/srv", SpecKind::kWrong, "", "", 0, ""},
      // The ssh:// form: the path absolute, a port allowed.
      {"ssh://host/srv/photos", SpecKind::kRemote, "", "host", 0, "/srv/photos"},
      {"ssh://ann@host:2222/srv", SpecKind::kRemote, "ann", "host", 2222, "/srv"},
      {"ssh://[::1]:22/", SpecKind::kRemote, "", "::1", 22, "/"},
      {"ssh://host", SpecKind::kWrong, "", "", 0, ""},
      {"ssh:///srv", SpecKind::kWrong, "", "", 0, ""},
      {"ssh://host:0/srv", SpecKind::kWrong, "", "", 0, ""},
      {"ssh://host:65536/srv", SpecKind::kWrong, "", "", 0, ""},
      {"ssh://host:22a/srv", SpecKind::kWrong, "", "", 0, ""},
      {"ssh://host:/srv", SpecKind::kWrong, "", "", 0, ""},
      {"ssh://[::1/srv", SpecKind::kWrong, "", "", 0, ""},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.text);
    RemoteSpec spec;
    std::string why;
    const SpecKind kind = ParseFolderSpec(c.text, &spec, &why);
    EXPECT_EQ(kind, c.kind) << why;
    EXPECT_EQ(why.empty(), kind != SpecKind::kWrong);
    if (kind != SpecKind::kRemote) continue;
    EXPECT_EQ(spec.user, c.user);
    EXPECT_EQ(spec.host, c.host);
    EXPECT_EQ(spec.port, c.port);
    EXPECT_EQ(spec.path, c.path);
  }
}

// The user's ssh command is split into words, then extended with fixed options, -p and -l only
// when the spec has them, "--" and the host; the words after the host are single-quoted for the
// far shell.
TEST(RemoteSpecTest, TheSshCommandIsWordsAndOnlyTheFarWordsAreQuoted) {
  RemoteSpec spec;
  std::string why;
  // The path "/it's $HOME/a b" must come out as '/it'\''s $HOME/a b': the quote closes, an escaped
  // quote follows, the quote reopens, and $HOME stays literal for the far shell.
  ASSERT_EQ(ParseFolderSpec("ssh://ann@host:2222/it's $HOME/a b", &spec, &why), SpecKind::kRemote);
  std::vector<std::string> ssh;
  ASSERT_TRUE(SplitCommandWords("ssh -F '/tmp/my config' -o \"User=x y\" -i\\ k", &ssh));
  EXPECT_EQ(ssh,
            (std::vector<std::string>{"ssh", "-F", "/tmp/my config", "-o", "User=x y", "-i k"}));
  const std::vector<std::string> argv =
      SshArguments(ssh, spec, {"/opt/v c/vantoro-compare", "--serve", spec.path});
  EXPECT_EQ(argv, (std::vector<std::string>{"ssh", "-F", "/tmp/my config", "-o", "User=x y", "-i k",
                                            "-e", "none", "-T", "-p", "2222", "-l", "ann", "--",
                                            "host", "'/opt/v c/vantoro-compare'", "'--serve'",
                                            "'/it'\\''s $HOME/a b'"}));
  // No port, no user: ssh's own choice (its config).
  ASSERT_EQ(ParseFolderSpec("host:", &spec, &why), SpecKind::kRemote);
  // With no ssh words given, the program is "ssh" and no -p or -l is added.
  EXPECT_EQ(SshArguments({}, spec, {"vantoro-compare", "--serve", "."}),
            (std::vector<std::string>{"ssh", "-e", "none", "-T", "--", "host", "'vantoro-compare'",
                                      "'--serve'", "'.'"}));
  std::vector<std::string> words;
  // An unclosed quote, or a command of blanks only, yields no words and returns false.
  EXPECT_FALSE(SplitCommandWords("ssh 'unclosed", &words));
  EXPECT_FALSE(SplitCommandWords("   ", &words));
}

// What a POSIX shell makes of a quoted word is the word itself, whatever
// bytes it holds.
TEST(RemoteSpecTest, AQuotedWordIsReadBackWholeByAShell) {
  // The words hold quotes, a command substitution, a newline, bytes outside ASCII and the empty
  // word, which must still reach printf as one argument.
  const std::string words[] = {"plain",  "it's",      "a b",      "$(touch /tmp/x)",
                               "\"\\'`", "new\nline", "\xff\xfe", ""};
  for (const std::string& word : words) {
    // printf %s writes its argument with no newline added, so the output is compared byte for byte
    // with the word.
    const std::string cmd = "printf %s " + ShellQuoted(word);
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string got;
    char buffer[256];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) got.append(buffer, n);
    // A nonzero status would mean the shell failed to read the quoted word.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(got, word);
  }
}

}  // namespace
