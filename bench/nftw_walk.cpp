// The least a whole-tree comparison must do, as a whole process: a plain
// single-threaded walk of both trees by the C library (nftw, links not
// followed, one stat per entry). The tree benchmark times vantoro-compare
// --recursive against it.
//
//   vantoro-nftw-walk LEFT RIGHT
#include <ftw.h>

namespace {

long g_entries = 0;

int Visit(const char*, const struct stat*, int, struct FTW*) {
  ++g_entries;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (nftw(argv[i], &Visit, 64, FTW_PHYS) != 0) return 2;
  }
  return g_entries > 0 ? 0 : 1;
}
