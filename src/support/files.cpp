// Opening files above the standard descriptors.
#include "support/files.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <unistd.h>

int openFile(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

IoBuffer allocateIoBuffer(std::size_t bytes) {
  constexpr std::size_t pageSize = 4096;
  std::size_t rounded = (bytes + pageSize - 1) / pageSize * pageSize;
  void* block = std::aligned_alloc(pageSize, rounded ? rounded : pageSize);
  if (!block) throw std::bad_alloc();
  return IoBuffer(static_cast<char*>(block), std::free);
}

int writeFully(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
  }
  return 0;
}
