// Writing the program file.
#include "codegen/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen/emit.h"
#include "support/fatal.h"
#include "support/files.h"

namespace {
// "<target>.<pid>-<n>.tmp": in the target's folder, so that the rename stays in one file system.
int createTemporaryFile(ProgramFile& file) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporaryPath = file.path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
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

[[noreturn]] void failFile(std::string_view what, int error) {
  failIo(std::string(what) + " " + output.file.path, error);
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
int writeImage(int fd, bool inPlace) {
  std::size_t done = 0;
  while (done < output.size) {
    ssize_t n = ::pwrite(fd, output.image.get() + done, output.size - done, static_cast<off_t>(done));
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

void createOutputFile() {
  ProgramFile& file = output.file;
  if (file.inMemory) return;
  struct stat info {};
  bool special = ::stat(file.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  int fd = special ? -1 : createTemporaryFile(file);
  if (fd < 0) {  // written in place, opened without truncation and cut to length when written
    fd = openFile(file.path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) failFile("cannot create", errno);
    file.inPlace = true;
  }
  file.fd = fd;
}

void closeOutputFile(bool keep) {
  ProgramFile& file = output.file;
  if (file.inMemory) return;
  if (file.fd < 0) {
    if (!keep) removeOutputFile();
    return;
  }
  int fd = file.fd;
  file.fd = -1;
  if (!keep) {
    ::close(fd);
    discardTemporaryFile(file);
    removeOutputFile();
    return;
  }
  int error = writeImage(fd, file.inPlace);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    discardTemporaryFile(file);
    failFile("cannot write", error);
  }
  if (file.inPlace) return;
  if (int moveError = moveIntoPlace(file)) {
    discardTemporaryFile(file);
    failFile("cannot write", moveError);
  }
  file.temporaryPath.clear();
}

void removeOutputFile() {
  struct stat info {};
  if (::lstat(output.file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(output.file.path.c_str());
}
