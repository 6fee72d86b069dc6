// Drops the page cache of the files named, without root: each file is
// flushed (fdatasync, so that no page is left dirty) and the kernel told
// its pages are not needed (posix_fadvise POSIX_FADV_DONTNEED), which
// evicts the file's clean pages that no process has mapped. The next read
// of the file comes from the disk.
//
//   vantoro-drop-cache FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      status = 2;
      continue;
    }
    if (fdatasync(fd) != 0) {
      std::perror(argv[i]);
      status = 2;
    }
    if (const int e = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); e != 0) {
      std::fprintf(stderr, "%s: %s\n", argv[i], std::strerror(e));
      status = 2;
    }
    close(fd);
  }
  return status;
}
