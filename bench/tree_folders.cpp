// Makes the tree pairs of the whole-tree benchmark: N files a side in some
// N/10 folders, half a photo library ("Photos/2019/2019-03/2019-03-01
// Outing 0/IMG_20230517_080501.jpg") and half a music library
// ("Music/Artist 0042 and the Band/2015 - Album Title 3/07 - Track Title
// Number 601.flac"). Of the files a tenth differ (newer on either side) and a
// twentieth are on one side only; one album or day folder in 50 is on one
// side only (every file in it too). Files are empty: a stat costs the same
// whatever the size.
//
//   vantoro-tree-folders ROOT N...   makes ROOT/N/left and ROOT/N/right
//
// Each pair's ROOT/N/stats holds "files NAME_BYTES FOLDERS": the files of
// both trees, their names' bytes and the folders of both trees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Totals {
  long files = 0, name_bytes = 0, folders = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

void MakeFolder(const std::string& path, Totals* totals) {
  if (mkdir(path.c_str(), 0755) != 0) Fail(path);
  ++totals->folders;
}

void Touch(int dir, const std::string& name, std::time_t stamp, Totals* totals) {
  const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(name);
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  futimens(fd, times);
  close(fd);
  ++totals->files;
  totals->name_bytes += static_cast<long>(name.size());
}

// A folder of the library: its path below the top, and which sides hold it
// (a leaf folder may stand on one side only; its parents stand on both).
struct Folder {
  std::string path;
  bool on[2] = {true, true};
  bool photos = true;
};

// The folders, a parent before its children, about `count` of them.
std::vector<Folder> Layout(long count) {
  std::vector<Folder> folders;
  const long half = count / 2;
  folders.push_back({"Photos", {true, true}, true});
  long leaves = 0;
  for (int year = 2000; leaves < half; ++year) {
    folders.push_back({"Photos/" + std::to_string(year), {true, true}, true});
    for (int month = 1; month <= 12 && leaves < half; ++month) {
      char ym[16];
      std::snprintf(ym, sizeof ym, "%04d-%02d", year, month);
      const std::string month_path = "Photos/" + std::to_string(year) + "/" + ym;
      folders.push_back({month_path, {true, true}, true});
      for (int day = 1; day <= 28 && leaves < half; day += 2, ++leaves) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%02d Outing %ld", ym, day, leaves % 7);
        Folder f{month_path + "/" + name, {true, true}, true};
        if (leaves % 50 == 7) f.on[leaves % 100 == 7 ? 1 : 0] = false;
        folders.push_back(f);
      }
    }
  }
  folders.push_back({"Music", {true, true}, false});
  for (long artist = 0; static_cast<long>(folders.size()) < count; ++artist) {
    char name[64];
    std::snprintf(name, sizeof name, "Artist %04ld and the Band", artist);
    const std::string artist_path = std::string("Music/") + name;
    folders.push_back({artist_path, {true, true}, false});
    for (int album = 1; album <= 5; ++album, ++leaves) {
      std::snprintf(name, sizeof name, "%ld - Album Title %d", 1970 + (artist + album) % 50, album);
      Folder f{artist_path + "/" + name, {true, true}, false};
      if (leaves % 50 == 7) f.on[leaves % 100 == 7 ? 1 : 0] = false;
      folders.push_back(f);
    }
  }
  return folders;
}

void MakePair(const std::string& base, long n) {
  if (std::filesystem::exists(base + "/done")) return;
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const std::string sides[2] = {base + "/left", base + "/right"};
  Totals totals;
  for (const std::string& side : sides) MakeFolder(side, &totals);
  const std::vector<Folder> folders = Layout(n / 10);
  const std::time_t start = 1684067696;  // 2023-05-14 12:34:56 UTC
  long file = 0;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const Folder& f = folders[k];
    int dir[2] = {-1, -1};
    for (int s = 0; s < 2; ++s) {
      if (!f.on[s]) continue;
      const std::string path = sides[s] + "/" + f.path;
      MakeFolder(path, &totals);
      dir[s] = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir[s] < 0) Fail(path);
    }
    // The files of this folder: an even share of the n.
    const long end = static_cast<long>((k + 1) * static_cast<std::size_t>(n) / folders.size());
    for (int track = 1; file < end; ++file, ++track) {
      const std::time_t shot = start + file * 7;
      char name[96];
      if (f.photos) {
        std::tm utc{};
        gmtime_r(&shot, &utc);
        std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S.jpg", &utc);
      } else {
        std::snprintf(name, sizeof name, "%02d - Track Title Number %ld.flac", track, file % 997);
      }
      std::time_t stamp[2] = {shot, shot};
      bool on[2] = {true, true};
      switch (file % 40) {
        case 0:
        case 20:
          stamp[0] += 3600;  // newer on the left
          break;
        case 1:
        case 21:
          stamp[1] += 3600;  // newer on the right
          break;
        case 2:
          on[1] = false;  // left only
          break;
        case 3:
          on[0] = false;  // right only
          break;
        default:
          break;
      }
      for (int s = 0; s < 2; ++s) {
        if (on[s] && dir[s] >= 0) Touch(dir[s], name, stamp[s], &totals);
      }
    }
    for (int s = 0; s < 2; ++s) {
      if (dir[s] >= 0) close(dir[s]);
    }
  }
  FILE* stats = std::fopen((base + "/stats").c_str(), "w");
  if (stats == nullptr) Fail(base + "/stats");
  std::fprintf(stats, "%ld %ld %ld\n", totals.files, totals.name_bytes, totals.folders);
  std::fclose(stats);
  const int done = open((base + "/done").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (done < 0) Fail(base + "/done");
  close(done);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantoro-tree-folders ROOT N...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) MakePair(std::string(argv[1]) + "/" + argv[i], std::atol(argv[i]));
  return 0;
}
