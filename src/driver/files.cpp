// Opening files above the standard descriptors.
#include "driver/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int openFile(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // close may change errno, so the error of fcntl is saved first and put back for the caller.
  int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}
