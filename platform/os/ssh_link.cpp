/*
 * Starts and talks to a far side over plain descriptors. StartSshLink spawns the ssh program with
 * one end of a socket pair as its standard input and output and a pipe as its standard error.
 * ReadPeer and WritePeer move the protocol's bytes over the kept socket end. EndSshLink closes
 * that end, reads standard error to its end and reaps the process. Every wait goes through
 * WaitFor, which polls the err pipe too and appends what it says to err_text, so an ssh that
 * writes much there never blocks while we wait on the socket. SplitCommandWords, ShellQuoted and
 * SshArguments build the argument vector, and ChannelPair and CloseChannel make and free channels
 * without a process.
 */
#include "platform/os/ssh_link.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/os_calls.h"

extern char** environ;

namespace {

// Past this many bytes, err is still read and drained, but its text is dropped, so err_text never
// grows beyond 64 KiB.
constexpr std::size_t kMostErrText = 64 * 1024;

// Reads what err holds now into err_text; closes it at its end.
void DrainErr(PeerChannel* channel) {
  char chunk[4096];
  const ssize_t n = Os().read(channel->err, chunk, sizeof chunk);
  if (n > 0) {
    // room is zero once err_text is full: with 65,000 bytes kept and 4,096 read, only 536 are
    // appended.
    const std::size_t room = kMostErrText - std::min(kMostErrText, channel->err_text.size());
    channel->err_text.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    return;
  }
  // End of file or a real error closes err and sets it to -1, which takes it out of every later
  // poll; an interrupted or would-block read leaves it open.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  (void)Os().close(channel->err);
  channel->err = -1;
}

// Waits until fd is ready for events, draining err meanwhile.
OsError WaitFor(PeerChannel* channel, int fd, short events) {
  for (;;) {
    struct pollfd fds[2] = {{fd, events, 0}, {channel->err, POLLIN, 0}};
    // A timeout of -1 waits without limit; with err closed, only fd is polled.
    const int ready = Os().poll(fds, channel->err >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LastOsError();
    }
    // A hangup on err also sets revents, and DrainErr's zero-byte read then closes it.
    if (channel->err >= 0 && fds[1].revents != 0) DrainErr(channel);
    // Any revents on fd, errors and hangup included, returns success; the read or write that
    // follows then reports the condition.
    if (fds[0].revents != 0) return OsError{};
  }
}

}  // namespace

OsError ReadPeer(PeerChannel* channel, void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  for (;;) {
    if (const OsError e = WaitFor(channel, channel->in, POLLIN); !e.ok()) return e;
    // A read of 0 means the peer closed, and it is returned as success with *got 0.
    const ssize_t r = Os().read(channel->in, buffer, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return OsError{};
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    return LastOsError();
  }
}

OsError WritePeer(PeerChannel* channel, const void* bytes, std::size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    if (const OsError e = WaitFor(channel, channel->out, POLLOUT); !e.ok()) return e;
    // A socket is written with send, so that a peer gone is EPIPE and not
    // a SIGPIPE; a pipe (the far side's own output) with write.
    ssize_t w = ::send(channel->out, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == ENOTSOCK) w = Os().write(channel->out, p, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return LastOsError();
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return OsError{};
}

bool SplitCommandWords(std::string_view text, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() &&
                 (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' ||
                  text[i + 1] == '`')) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      // An opening quote sets in_word, so '' on its own still yields one empty word.
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    }
  }
  if (quote != 0) return false;
  if (in_word) words->push_back(word);
  // Text of blanks only yields no words and false.
  return !words->empty();
}

std::string ShellQuoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Example: it's becomes 'it'\''s', which closes the quote, adds an escaped quote and
      // reopens.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::vector<std::string> SshArguments(const std::vector<std::string>& ssh_command,
                                      const FarAddress& address,
                                      const std::vector<std::string>& far_words) {
  std::vector<std::string> argv =
      ssh_command.empty() ? std::vector<std::string>{"ssh"} : ssh_command;
  argv.insert(argv.end(), {"-e", "none", "-T"});
  if (address.port != 0) argv.insert(argv.end(), {"-p", std::to_string(address.port)});
  if (!address.user.empty()) argv.insert(argv.end(), {"-l", address.user});
  // "--" ends ssh's options, so a host beginning with - is never read as one.
  argv.push_back("--");
  argv.push_back(address.host);
  // Only the far words are quoted; the host and options reach ssh as argv entries that no shell
  // reads.
  for (const std::string& word : far_words) argv.push_back(ShellQuoted(word));
  return argv;
}

OsError StartSshLink(const std::vector<std::string>& argv, SshLink* link) {
  *link = SshLink{};
  int sockets[2] = {-1, -1};
  int errs[2] = {-1, -1};
  // CLOEXEC keeps our ends out of the child; the dup2 copies onto 0, 1 and 2 lack the flag, so the
  // child keeps only those.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return LastOsError();
  if (Os().pipe2(errs, O_CLOEXEC) != 0) {
    const OsError error = LastOsError();
    (void)Os().close(sockets[0]);
    (void)Os().close(sockets[1]);
    return error;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // One socket end serves as both the child's input and output, so the channel's in and out become
  // the same descriptor.
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errs[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = Os().posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  (void)Os().close(sockets[1]);
  (void)Os().close(errs[1]);
  if (spawned != 0) {
    (void)Os().close(sockets[0]);
    (void)Os().close(errs[0]);
    // posix_spawnp returns its error number instead of setting errno.
    return OsError{spawned};
  }
  link->pid = pid;
  link->channel.in = sockets[0];
  link->channel.out = sockets[0];
  link->channel.err = errs[0];
  return OsError{};
}

void EndSshLink(SshLink* link, std::string* said, bool* clean) {
  PeerChannel& c = link->channel;
  // Closed whole, not only for writing: ssh must never wait to hand over
  // output nobody reads any more.
  if (c.in >= 0) (void)Os().close(c.in);
  // in and out can be one descriptor, as StartSshLink makes them, so it is closed once.
  if (c.out >= 0 && c.out != c.in) (void)Os().close(c.out);
  c.in = c.out = -1;
  // The rest of what it says, until it closes its error output or ends (a
  // program it left behind, such as a connection master, may hold that
  // output open long after: what is written by the end is read).
  const int ended_fd = link->pid > 0 ? Os().pidfd_open(link->pid, 0) : -1;
  bool ended = false;
  while (c.err >= 0) {
    struct pollfd fds[2] = {{c.err, POLLIN, 0}, {ended_fd, POLLIN, 0}};
    // Once the process has ended, the timeout drops to 0: only what is already written is taken,
    // and the first empty poll leaves the loop.
    const int ready = Os().poll(fds, ended_fd >= 0 ? 2 : 1, ended ? 0 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) break;  // ended, and nothing more is written
    if (fds[0].revents != 0) DrainErr(&c);
    if (ended_fd >= 0 && fds[1].revents != 0) ended = true;
  }
  if (ended_fd >= 0) (void)Os().close(ended_fd);
  if (c.err >= 0) {
    (void)Os().close(c.err);
    c.err = -1;
  }
  *clean = false;
  if (link->pid > 0) {
    int status = 0;
    pid_t ended;
    do {
      ended = Os().waitpid(link->pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    *clean = ended == link->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    link->pid = -1;
  }
  std::string text = c.err_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  *said = text;
}

OsError ChannelPair(PeerChannel* a, PeerChannel* b) {
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return LastOsError();
  *a = PeerChannel{};
  *b = PeerChannel{};
  // Each end serves as both in and out, and err stays -1, so WaitFor polls the socket alone.
  a->in = a->out = sockets[0];
  b->in = b->out = sockets[1];
  return OsError{};
}

void CloseChannel(PeerChannel* channel) {
  if (channel->in >= 0) (void)Os().close(channel->in);
  if (channel->out >= 0 && channel->out != channel->in) (void)Os().close(channel->out);
  if (channel->err >= 0) (void)Os().close(channel->err);
  // With -1 here, a later CloseChannel or EndSshLink skips these descriptors.
  channel->in = channel->out = channel->err = -1;
}
