// The benchmark's floor: reads a whole file the way the compiler reads its source (blocks of
// 128 KiB) and writes a given number of bytes to standard output, as much as the compiler's
// trace of that file. What the compiler takes beyond this is the cost of compiling.
//
//   baseline FILE BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::size_t blockSize = 1 << 17;
alignas(4096) char buffer
    [blockSize];  // page-aligned: a copy into a buffer just past a page boundary is slow on some machines

int fail(const char* what) {
  std::fprintf(stderr, "baseline: %s: %s\n", what, std::strerror(errno));
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: baseline FILE BYTES\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open the file");
  unsigned long long sum = 0;  // touch what was read, as a scanner would
  for (;;) {
    ssize_t n = ::read(fd, buffer, blockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the file");
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; i += 64) sum += static_cast<unsigned char>(buffer[i]);
  }
  ::close(fd);
  std::memset(buffer, static_cast<int>('a' + sum % 26), blockSize);
  unsigned long long left = std::strtoull(argv[2], nullptr, 10);
  while (left > 0) {
    std::size_t chunk = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
    ssize_t n = ::write(1, buffer, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write standard output");
    }
    left -= static_cast<unsigned long long>(n);
  }
  return 0;
}
