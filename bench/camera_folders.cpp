// Makes the folder pairs of the size benchmarks: camera-style names
// ("IMG_20230514_123456.jpg", a shot every seven seconds), most files equal
// on both sides, a tenth differing (newer on either side), a tenth on one
// side only. Files are empty: a stat costs the same whatever the size.
//
//   vantoro-camera-folders ROOT N...   makes ROOT/N/left and ROOT/N/right
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

void Touch(const std::string& path, std::time_t stamp) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  futimens(fd, times);
  close(fd);
}

void MakePair(const std::string& base, long n) {
  if (std::filesystem::exists(base + "/done")) return;
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base + "/left");
  std::filesystem::create_directories(base + "/right");
  const std::time_t start = 1684067696;  // 2023-05-14 12:34:56 UTC
  for (long i = 0; i < n; ++i) {
    const std::time_t shot = start + i * 7;
    std::tm utc{};
    gmtime_r(&shot, &utc);
    char name[64];
    std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S.jpg", &utc);
    const std::string l = base + "/left/" + name, r = base + "/right/" + name;
    switch (i % 20) {
      case 0:  // newer on the left
        Touch(l, shot + 3600);
        Touch(r, shot);
        break;
      case 1:  // newer on the right
        Touch(l, shot);
        Touch(r, shot + 3600);
        break;
      case 2:  // left only
        Touch(l, shot);
        break;
      case 3:  // right only
        Touch(r, shot);
        break;
      default:
        Touch(l, shot);
        Touch(r, shot);
        break;
    }
  }
  Touch(base + "/done", start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantoro-camera-folders ROOT N...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) MakePair(std::string(argv[1]) + "/" + argv[i], std::atol(argv[i]));
  return 0;
}
