// Makes the folder pairs of the Compare Contents benchmark, once (a pair
// already there is left as it is):
//
//   vantoro-contents-folders ROOT
//
//   ROOT/large/{left,right}/{a,b}.bin   two pairs of equal 1 GiB files
//   ROOT/small/{left,right}/            10,000 pairs of equal files of
//                                       1 to 8 KiB, both copies of a pair
//                                       of one modification time
//
// The bytes are pseudo-random (no file has holes or repeats that a disk or
// file system could shortcut).
//
//   vantoro-contents-folders --read LEFT RIGHT
//
// reads every file of the small pair's two folders whole (their names as
// made here, none listed), each opened by its name in its folder, read and
// closed, on two lanes: the least any comparison of their bytes must do
// after listing them (no look at their state, no comparing, no hashing).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

void Fill(std::uint64_t* state, std::vector<char>* block) {
  auto* words = reinterpret_cast<std::uint64_t*>(block->data());
  for (std::size_t i = 0; i < block->size() / 8; ++i) {
    // xorshift64*
    *state ^= *state >> 12;
    *state ^= *state << 25;
    *state ^= *state >> 27;
    words[i] = *state * 2685821657736338717ULL;
  }
}

void WriteAll(int fd, const char* bytes, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w <= 0) Fail(path);
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Writes the same bytes to both paths, with one modification time.
void WritePair(const std::string& a, const std::string& b, std::uint64_t size, std::uint64_t seed,
               std::time_t stamp) {
  const int fa = open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fa < 0) Fail(a);
  const int fb = open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fb < 0) Fail(b);
  std::vector<char> block(std::min<std::uint64_t>(size, std::uint64_t{8} << 20));
  std::uint64_t state = seed | 1;
  for (std::uint64_t done = 0; done < size;) {
    Fill(&state, &block);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    WriteAll(fa, block.data(), n, a);
    WriteAll(fb, block.data(), n, b);
    done += n;
  }
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  if (futimens(fa, times) != 0) Fail(a);
  if (futimens(fb, times) != 0) Fail(b);
  close(fa);
  close(fb);
}

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) Fail(path);
}

bool There(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

constexpr int kSmallPairs = 10000;

std::string SmallName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "note_%05d.txt", i);
  return name;
}

// --read: every small file of both folders opened, read whole and closed,
// the pairs shared by two lanes.
int ReadEverySmallFile(const char* left, const char* right) {
  const int dirs[2] = {open(left, O_PATH | O_DIRECTORY | O_CLOEXEC),
                       open(right, O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (dirs[0] < 0) Fail(left);
  if (dirs[1] < 0) Fail(right);
  const auto lane = [&dirs](int first) {
    std::vector<char> room(64 * 1024);
    for (int i = first; i < kSmallPairs; i += 2) {
      const std::string name = SmallName(i);
      for (const int dir : dirs) {
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
        if (fd < 0) Fail(name);
        if (read(fd, room.data(), room.size()) < 0) Fail(name);
        close(fd);
      }
    }
  };
  std::thread second(lane, 1);
  lane(0);
  second.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--read") return ReadEverySmallFile(argv[2], argv[3]);
  if (argc != 2) {
    std::fputs("usage: vantoro-contents-folders ROOT | --read LEFT RIGHT\n", stderr);
    return 2;
  }
  const std::string root = argv[1];
  const std::time_t stamp = 1684300000;  // 2023-05-17
  if (!There(root)) MakeFolder(root);
  // A pair is made under a temporary name and renamed once whole, so that
  // an interrupted run makes it again.
  if (!There(root + "/large")) {
    const std::string t = root + "/large.making";
    std::filesystem::remove_all(t);
    MakeFolder(t);
    MakeFolder(t + "/left");
    MakeFolder(t + "/right");
    for (const char* name : {"a.bin", "b.bin"}) {
      WritePair(t + "/left/" + name, t + "/right/" + name, std::uint64_t{1} << 30,
                std::uint64_t(name[0]) * 7919, stamp);
    }
    if (rename(t.c_str(), (root + "/large").c_str()) != 0) Fail(root + "/large");
  }
  if (!There(root + "/small")) {
    const std::string t = root + "/small.making";
    std::filesystem::remove_all(t);
    MakeFolder(t);
    MakeFolder(t + "/left");
    MakeFolder(t + "/right");
    for (int i = 0; i < kSmallPairs; ++i) {
      const std::string name = "/" + SmallName(i);
      const std::uint64_t size = 1024 + (std::uint64_t(i) * 2654435761ULL) % (7 * 1024) / 8 * 8;
      WritePair(t + "/left" + name, t + "/right" + name, size, std::uint64_t(i) + 1, stamp + i);
    }
    if (rename(t.c_str(), (root + "/small").c_str()) != 0) Fail(root + "/small");
  }
  return 0;
}
