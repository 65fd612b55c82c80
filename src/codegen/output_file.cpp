// Writing the program file.
#include "codegen/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fatal.h"
#include "support/files.h"

namespace {
// "<target>.<pid>-<n>.tmp": in the target's folder, so that the rename stays in one file system.
int createTemporaryFile(ProgramFile& file) {
  // Another run of this process may hold a number: O_EXCL refuses it, and the next is tried.
  for (unsigned attempt = 1; attempt <= 100; ++attempt) {
    file.temporaryPath = file.path + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    int fd = openFile(file.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) file.temporaryPath.clear();
      return fd;
    }
  }
  file.temporaryPath.clear();
  errno = EEXIST;
  return -1;
}

[[noreturn]] void failFile(const ProgramFile& file, std::string_view what, int error) {
  failIo(std::string(what) + " " + file.path, error);
}

// Cuts a regular file to `length` bytes; other files (a device, say) have no length.
int cutFile(int fd, std::size_t length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode) || ::ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
  return errno;
}

// All of the program's bytes at the start of the file; 0 or the errno of the failure. A file
// written in place is cut to their length; a new temporary file has no more bytes than that.
int writeImage(int fd, const CodeImage& code, bool inPlace) {
  std::size_t done = 0;
  while (done < code.size) {
    ssize_t n = ::pwrite(fd, code.bytes.get() + done, code.size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      if (inPlace) (void)cutFile(fd, done);  // keep what was written, as far as it goes
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return inPlace ? cutFile(fd, done) : 0;
}

void discardTemporaryFile(ProgramFile& file) {
  if (file.temporaryPath.empty()) return;
  ::unlink(file.temporaryPath.c_str());
  file.temporaryPath.clear();
}

// Puts the temporary file in the target's place at once; 0 or the errno of the failure.
// Over a regular file the two are exchanged and the old one, now under the temporary
// name, removed: to a reader the same atomic replacement as rename(2), which on ext4 also
// forces the new file's blocks to disk and costs several times the whole compilation.
int moveIntoPlace(const ProgramFile& file) {
  const char* temporary = file.temporaryPath.c_str();
  const char* target = file.path.c_str();
  struct stat info {};
  if (::lstat(target, &info) == 0 && S_ISREG(info.st_mode) &&
      ::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    if (::unlink(temporary) == 0) return 0;
    (void)::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE);  // not a file after all: undo
  }
  return ::rename(temporary, target) == 0 ? 0 : errno;
}
}  // namespace

// Removes an earlier file of the target's name (a compilation that failed).
void removeOutputFile(const ProgramFile& file) {
  struct stat info {};
  if (::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.path.c_str());
}

void createOutputFile(ProgramFile& file) {
  if (file.inMemory) return;
  struct stat info {};
  bool special = ::stat(file.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  int fd = special ? -1 : createTemporaryFile(file);
  if (fd < 0) {  // written in place, opened without truncation and cut to length when written
    fd = openFile(file.path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) failFile(file, "cannot create", errno);
    file.inPlace = true;
  }
  file.fd = fd;
}

void closeOutputFile(ProgramFile& file, const CodeImage& code, bool keep) {
  if (file.inMemory) return;
  if (file.fd < 0) {
    if (!keep) removeOutputFile(file);
    return;
  }
  int fd = file.fd;
  file.fd = -1;
  if (!keep) {
    ::close(fd);
    discardTemporaryFile(file);
    removeOutputFile(file);
    return;
  }
  int error = writeImage(fd, code, file.inPlace);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    discardTemporaryFile(file);
    failFile(file, "cannot write", error);
  }
  if (file.inPlace) return;
  if (int moveError = moveIntoPlace(file)) {
    discardTemporaryFile(file);
    failFile(file, "cannot write", moveError);
  }
  file.temporaryPath.clear();
}

void releaseOutputFile(ProgramFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  discardTemporaryFile(file);
}
