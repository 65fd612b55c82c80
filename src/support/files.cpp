// Opening files above the standard descriptors.
#include "support/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <poll.h>
#include <sys/stat.h>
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

namespace {
// The temporary files a signal must remove. This is state of the process, not of one run:
// a signal handler can reach nothing else. A slot's path is written before its state
// becomes `armed`, and the handler reads only armed slots, so it never sees half a path.
constexpr int removalSlots = 8;
constexpr int slotFree = 0;
constexpr int slotTaken = 1;  // being filled or emptied
constexpr int slotArmed = 2;
struct RemovalSlot {
  std::atomic<int> state{slotFree};
  char path[PATH_MAX]{};
};
RemovalSlot removals[removalSlots];
std::atomic<unsigned> temporaryCounter{0};

// Armed before the file is created, so that no moment passes with the file there and no
// one to remove it; the name carries this process's number, so a file it already names is
// a leftover of an earlier process of the same number. -1 when no slot is free or the
// name does not fit.
int armRemoval(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < removalSlots; ++i) {
    int expected = slotFree;
    if (!removals[i].state.compare_exchange_strong(expected, slotTaken)) continue;
    std::memcpy(removals[i].path, path.c_str(), path.size() + 1);
    removals[i].state.store(slotArmed);
    return i;
  }
  return -1;
}

void disarmRemoval(int& slot) {
  if (slot < 0) return;
  removals[slot].state.store(slotFree);
  slot = -1;
}

extern "C" void removeAndEnd(int signal) {
  for (RemovalSlot& slot : removals)
    if (slot.state.load() == slotArmed) ::unlink(slot.path);
  std::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered with its default action once this handler returns
}

// The folder part of `path`, with its final "/", or empty for a name in the current folder.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int createTemporaryFile(ReplacedFile& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporary = file.target + "." + std::to_string(::getpid()) + "-" + std::to_string(++temporaryCounter) + ".tmp";
    file.removalSlot = armRemoval(file.temporary);
    int fd = openFile(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return fd;
    int error = errno;
    disarmRemoval(file.removalSlot);
    file.temporary.clear();
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Puts the temporary file in the target's place at once; 0 or the errno of the failure.
// Over a regular file the two are exchanged and the old one, now under the temporary
// name, removed: to a reader the same atomic replacement as rename(2), which on ext4 also
// forces the new file's blocks to disk and costs several times the whole compilation.
int moveIntoPlace(const ReplacedFile& file) {
  const char* temporary = file.temporary.c_str();
  const char* target = file.target.c_str();
  struct stat info {};
  if (::lstat(target, &info) == 0 && S_ISREG(info.st_mode) &&
      ::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    if (::unlink(temporary) == 0) return 0;
    (void)::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE);  // not a file after all: undo
  }
  return ::rename(temporary, target) == 0 ? 0 : errno;
}

// Writes all of `bytes` from the file's start; a regular file written in place is then cut
// to their length (or to what was written, when a write fails).
int writeFromStart(const ReplacedFile& file, std::string_view bytes) {
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{file.fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  struct stat info {};
  if (file.inPlace && ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) &&
      ::ftruncate(file.fd, static_cast<off_t>(done)) != 0 && error == 0)
    error = errno;
  return error;
}
}  // namespace

std::string followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : folderOf(path) + link;
  }
  return path;
}

bool sameRegularFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  bool firstExists = ::stat(a.c_str(), &first) == 0, secondExists = ::stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists)
    return S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (firstExists || secondExists) return false;
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  fs::path one = fs::weakly_canonical(fs::absolute(followLinks(a), ea), ea);
  fs::path other = fs::weakly_canonical(fs::absolute(followLinks(b), eb), eb);
  return !ea && !eb && one == other;
}

bool isStandardInputFile(const std::string& path) {
  struct stat input {
  }, output{};
  return ::fstat(0, &input) == 0 && S_ISREG(input.st_mode) && ::stat(path.c_str(), &output) == 0 &&
         input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

int openReplacement(ReplacedFile& file, const std::string& path) {
  file = ReplacedFile{};
  struct stat info {
  }, found{};
  bool exists = ::stat(path.c_str(), &info) == 0;  // through any links
  if (exists && S_ISDIR(info.st_mode)) return EISDIR;
  file.target = followLinks(path);
  // A pipe, a terminal or a device; or a file whose links lead to no name of it (an open
  // file of the process under /proc, say, perhaps one already deleted).
  if (exists && (!S_ISREG(info.st_mode) || ::stat(file.target.c_str(), &found) != 0 || found.st_dev != info.st_dev ||
                 found.st_ino != info.st_ino)) {
    file.target = path;
    file.fd = openFile(path.c_str(), O_WRONLY);
    file.inPlace = true;
    return file.fd < 0 ? errno : 0;
  }
  file.fd = createTemporaryFile(file);
  if (file.fd < 0) {  // no temporary file here: written in place, cut to length when written
    file.fd = openFile(file.target.c_str(), O_WRONLY | O_CREAT, 0666);
    file.inPlace = true;
  }
  return file.fd < 0 ? errno : 0;
}

int commitReplacement(ReplacedFile& file, std::string_view bytes) {
  int error = writeFromStart(file, bytes);
  if (::close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  if (error == 0 && !file.inPlace) error = moveIntoPlace(file);
  if (error != 0 && !file.inPlace) ::unlink(file.temporary.c_str());
  disarmRemoval(file.removalSlot);
  file.temporary.clear();
  return error;
}

void discardReplacement(ReplacedFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  disarmRemoval(file.removalSlot);
  file.temporary.clear();
}

void removeTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // left ignored, as started
    ::sigaction(signal, &action, nullptr);
  }
}
