// The tests' own sshd: started on a free port of 127.0.0.1 with a host key
// and a user key made for the test in a temporary folder, password logins
// off, the test's own authorized keys; the client side reaches it through
// a generated ssh config (the test's key, its known host, batch mode) and
// a ProxyCommand of the relay that delays every chunk. Nothing reaches
// another machine. Where sshd cannot run, skip() says why.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_dir.h"

class TestSshd {
 public:
  // relay: the relay program's path; delay_ms: its delay each way.
  TestSshd(const std::string& relay, int delay_ms);
  ~TestSshd();
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  // Why sshd cannot run here ("" when it runs).
  [[nodiscard]] const std::string& skip() const { return skip_; }
  // The host name the configs know it by.
  [[nodiscard]] static const char* Host() { return "vantoro-test"; }
  [[nodiscard]] int port() const { return port_; }
  // The --ssh-command value that reaches it ("ssh -F CONFIG"); with
  // known_key false, a config whose known hosts lack its key.
  [[nodiscard]] std::string SshCommand(bool known_key = true) const;
  [[nodiscard]] const TempDir& dir() const { return *dir_; }

 private:
  bool Start(const std::string& relay, int delay_ms, std::string* why);
  void Stop();

  std::unique_ptr<TempDir> dir_;
  std::string skip_;
  int port_ = 0;
  pid_t pid_ = -1;
  // What sshd writes on its error output, read by a thread of its own.
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable said_;
  std::string log_;
  bool log_ended_ = false;
};
