/*
 * Runs a private sshd on a loopback port for the SFTP tests and writes ssh client configs that
 * reach it. The constructor calls Start, which makes the keys, the known-hosts files and an sshd
 * config, spawns sshd with its stderr on a pipe, and waits on a reader thread's log until sshd
 * says it listens. On any failure, Stop cleans up and skip_ holds the reason. Stop signals sshd,
 * reaps it and joins the reader, and the destructor calls it again.
 */
#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// Runs argv to its end; its exit status (-1 when it cannot start).
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for argv[0], unlike the posix_spawn used for sshd, which runs kSshd
  // by its full path.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the child is reaped before its status is
  // read.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port of 127.0.0.1 nothing listens on now (the kernel's choice).
int FreePort() {
  // Binding to port 0 lets the kernel choose a port; closing the socket frees that port again, so
  // another process can take it before sshd binds.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // 0 stands for no port found.
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string UserName() {
  const passwd* pw = getpwuid(geteuid());
  // Falls back to "root" when the user has no passwd entry.
  return pw != nullptr ? pw->pw_name : "root";
}

}  // namespace

TestSshd::TestSshd(const std::string& relay, int delay_ms) : dir_(std::make_unique<TempDir>()) {
  std::string why;
  if (!Start(relay, delay_ms, &why)) {
    // Stop ends whatever Start left running, such as a reader thread or a live sshd, before the
    // reason is recorded.
    Stop();
    skip_ = "the tests' own sshd cannot run here: " + why;
  }
}

TestSshd::~TestSshd() { Stop(); }

std::string TestSshd::SshCommand(bool known_key) const {
  return "ssh -F " + dir_->path() + (known_key ? "/ssh_config" : "/ssh_config_unknown");
}

bool TestSshd::Start(const std::string& relay, int delay_ms, std::string* why) {
  if (access(kSshd, X_OK) != 0) {
    *why = std::string(kSshd) + " is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  const std::string d = dir_->path();
  chmod(d.c_str(), 0755);
  for (const char* key : {"host_key", "user_key"}) {
    // -N "" makes a key with no passphrase, so batch-mode clients can use it without a prompt.
    if (RunProgram({"ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-C", "vantoro-test", "-f",
                    d + "/" + key}) != 0) {
      *why = "ssh-keygen could not make a key";
      return false;
    }
  }
  if (!WriteFile(d + "/authorized_keys", ReadFile(d + "/user_key.pub"))) {
    *why = "the authorized keys cannot be written";
    return false;
  }
  std::string host_pub = ReadFile(d + "/host_key.pub");
  // "type key comment": the known hosts line names the alias instead.
  host_pub = host_pub.substr(0, host_pub.rfind(' '));
  // known_hosts_empty backs the config whose host key is unknown, so a connection through it fails
  // host key checking.
  if (!WriteFile(d + "/known_hosts", std::string(Host()) + " " + host_pub + "\n") ||
      !WriteFile(d + "/known_hosts_empty", "")) {
    *why = "the known hosts cannot be written";
    return false;
  }
  // Its privilege separation folder, which the system's service would make.
  if (geteuid() == 0 && access("/run/sshd", F_OK) != 0) (void)mkdir("/run/sshd", 0755);
  // A port chosen by the kernel a moment before may be taken meanwhile:
  // sshd then says it cannot bind, and another is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A fresh port is chosen on each of up to five attempts.
    port_ = FreePort();
    const std::string config = d + "/sshd_config";
    if (!WriteFile(config, "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                               d + "/host_key\nPidFile " + d + "/sshd.pid\nAuthorizedKeysFile " +
                               d +
                               "/authorized_keys\nPasswordAuthentication no\n"
                               "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                               "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                               "PrintMotd no\nLogLevel INFO\n"
                               "Subsystem sftp internal-sftp\n")) {
      *why = "the sshd config cannot be written";
      return false;
    }
    int err[2];
    // O_CLOEXEC keeps both pipe ends out of other spawned programs; the dup2 onto stderr gives
    // sshd a copy without the flag.
    if (pipe2(err, O_CLOEXEC) != 0) {
      *why = "no pipe";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // -D keeps sshd in the foreground, so pid_ is its own process, and -e sends its log to stderr,
    // which is the pipe.
    std::vector<std::string> argv = {kSshd, "-D", "-e", "-f", config};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, kSshd, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so the reader sees end of file once every remaining holder
    // of that end, sshd included, has closed it.
    close(err[1]);
    if (spawned != 0) {
      close(err[0]);
      pid_ = -1;
      *why = std::string("sshd cannot be started: ") + std::strerror(spawned);
      return false;
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      log_.clear();
      log_ended_ = false;
    }
    // The reader appends every chunk to log_ under lock_ and wakes waiters; end of file or a read
    // error sets log_ended_ and ends the thread.
    reader_ = std::thread([this, fd = err[0]] {
      char chunk[4096];
      for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        const std::lock_guard<std::mutex> hold(lock_);
        if (n <= 0) {
          log_ended_ = true;
          said_.notify_all();
          break;
        }
        log_.append(chunk, static_cast<std::size_t>(n));
        said_.notify_all();
      }
      close(fd);
    });
    // Ready once it says it listens; gone when its output ends first.
    std::unique_lock<std::mutex> hold(lock_);
    said_.wait(hold, [this] {
      return log_ended_ || log_.find("Server listening on") != std::string::npos;
    });
    // Once sshd listens, the reader keeps collecting its log for as long as it runs.
    if (!log_ended_) break;
    const std::string said = log_;
    hold.unlock();
    Stop();
    // Only a bind failure leads to another port; any other early end is reported together with
    // sshd's output.
    if (said.find("Bind to port") == std::string::npos &&
        said.find("Cannot bind") == std::string::npos) {
      *why = "sshd ended at once: " + said;
      return false;
    }
  }
  // Stop sets pid_ to -1 after each failed attempt, so -1 here means all five attempts found their
  // port taken.
  if (pid_ < 0) {
    *why = "no free port could be bound";
    return false;
  }
  // The client side: the test's key, its host key known (or not), batch
  // mode, and the relay as the way there.
  for (const bool known : {true, false}) {
    // ProxyCommand runs relay with the host, the port and delay_ms, so every connection passes
    // through it; ControlMaster no and ControlPath none keep each connection separate.
    const std::string text = std::string("Host ") + Host() + "\n  HostName 127.0.0.1\n  Port " +
                             std::to_string(port_) + "\n  User " + UserName() +
                             "\n  IdentityFile " + d +
                             "/user_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + d +
                             (known ? "/known_hosts" : "/known_hosts_empty") +
                             "\n  GlobalKnownHostsFile /dev/null\n  HostKeyAlias " + Host() +
                             "\n  StrictHostKeyChecking yes\n  BatchMode yes\n  LogLevel ERROR\n"
                             "  ControlMaster no\n  ControlPath none\n  ProxyCommand " +
                             relay + " %h %p " + std::to_string(delay_ms) + "\n";
    // ssh_config trusts the host key, while ssh_config_unknown pairs StrictHostKeyChecking yes
    // with an empty known-hosts file.
    if (!WriteFile(d + (known ? "/ssh_config" : "/ssh_config_unknown"), text)) {
      *why = "the ssh config cannot be written";
      return false;
    }
  }
  return true;
}

void TestSshd::Stop() {
  if (pid_ > 0) {
    // After SIGTERM, the loop below reaps the process so that no zombie is left.
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // The reader ends once sshd's stderr closes, so joining comes after the kill. After a first
  // call, pid_ is -1 and reader_ is not joinable, so a second call does nothing.
  if (reader_.joinable()) reader_.join();
}
