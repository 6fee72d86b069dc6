// vantoro-test-relay HOST PORT DELAY_MS: copies standard input to a TCP
// connection to HOST:PORT and the connection to standard output, each
// chunk held back DELAY_MS after it arrived, each way: the latency of a
// far link (not a cap on its bandwidth: chunks queue with their arrival
// times and go out as each comes due). An ssh ProxyCommand of the tests.
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
  Clock::time_point due;
  std::string bytes;
};

// One direction: from `from` to `to`, the chunks in flight.
struct Lane {
  int from, to;
  std::deque<Chunk> queue;
  bool ended = false;   // `from` reached its end
  bool closed = false;  // `to` was told the end
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

int Connect(const char* host, const char* port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(host, port, &hints, &found); e != 0) {
    std::fprintf(stderr, "vantoro-test-relay: %s: %s\n", host, gai_strerror(e));
    return -1;
  }
  int fd = -1;
  int error = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    std::fprintf(stderr, "vantoro-test-relay: cannot connect to %s port %s: %s\n", host, port,
                 std::strerror(error));
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vantoro-test-relay HOST PORT DELAY_MS\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));
  const int sock = Connect(argv[1], argv[2]);
  if (sock < 0) return 1;
  Lane lanes[2] = {{STDIN_FILENO, sock, {}, false, false}, {sock, STDOUT_FILENO, {}, false, false}};
  char buffer[65536];
  while (!lanes[0].closed || !lanes[1].closed) {
    // Wait for input, or for the next chunk to come due.
    const Clock::time_point now = Clock::now();
    int timeout = -1;
    for (const Lane& lane : lanes) {
      if (lane.queue.empty()) continue;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(lane.queue.front().due - now).count();
      const int ms = left < 0 ? 0 : static_cast<int>(left);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd fds[2] = {{lanes[0].ended ? -1 : lanes[0].from, POLLIN, 0},
                     {lanes[1].ended ? -1 : lanes[1].from, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) return 1;
    const Clock::time_point arrived = Clock::now();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(lanes[i].from, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        lanes[i].ended = true;
        continue;
      }
      lanes[i].queue.push_back(
          Chunk{arrived + delay, std::string(buffer, static_cast<std::size_t>(n))});
    }
    const Clock::time_point later = Clock::now();
    for (Lane& lane : lanes) {
      while (!lane.queue.empty() && lane.queue.front().due <= later) {
        if (!WriteAll(lane.to, lane.queue.front().bytes)) return 0;
        lane.queue.pop_front();
      }
      if (lane.ended && lane.queue.empty() && !lane.closed) {
        lane.closed = true;
        if (lane.to == sock) {
          shutdown(sock, SHUT_WR);
        } else {
          close(lane.to);
        }
      }
    }
  }
  return 0;
}
