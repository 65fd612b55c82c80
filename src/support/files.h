// Opening files and their buffers for the run. A file never takes descriptor 0, 1 or 2, even when the
// process was started with those closed, so that nothing meant for standard output or
// standard error can land in the source or in res.com.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// As open(2), with the result moved to a descriptor above 2; -1 with errno on failure.
int openFile(const char* path, int flags, mode_t mode = 0);

// Writes all of `size` bytes, waiting whenever a non-blocking descriptor is full.
// Returns 0, or the errno of the failure.
int writeFully(int fd, const char* data, std::size_t size);

// A buffer for read(2) and write(2), page-aligned: the kernel copies to and from such a
// buffer at full speed, and several times slower at some offsets within a page.
using IoBuffer = std::unique_ptr<char[], void (*)(void*)>;
IoBuffer allocateIoBuffer(std::size_t bytes);  // uninitialised; bad_alloc when there is no memory
inline IoBuffer noIoBuffer() { return IoBuffer(nullptr, std::free); }

// A file written whole under its name: the bytes go into a temporary file beside the
// target ("<target>.<pid>-<n>.tmp", in the same folder so that the rename stays in one file
// system), which is then put in the target's place at once; a reader sees the old file or
// the new one, never a part. A symbolic link is followed: the program goes where it points.
// A target that is not a regular file (a pipe, a terminal, a device) is written in place
// with plain sequential writes, and so is a regular file in a folder where no temporary
// file can be made (cut to the new length afterwards).
struct ReplacedFile {
  std::string target;     // the file that gets the bytes, links followed
  std::string temporary;  // the temporary file being written, until it takes the target's place
  int fd = -1;            // the open temporary file, or the target written in place
  bool inPlace = false;   // the target itself is open
  int removalSlot = -1;   // where the temporary file waits to be removed on a signal
};
// `path` with its symbolic links followed to the name that is not a link (which may not
// exist yet: a dangling link names the file to be made): the file an output written to
// `path` replaces. Stops after 40 links, as the system does.
std::string followLinks(std::string path);
// Whether writing to both names would write one file: the same regular file under either name
// (a link, a hard link, another spelling), or, while neither exists yet, the same path once
// its links are followed and it is spelt out. A device such as /dev/null takes both.
bool sameRegularFile(const std::string& a, const std::string& b);
// Whether `path` is the regular file that standard input is (a source or program read from "-").
bool isStandardInputFile(const std::string& path);
// Opens the file that will take `path`'s bytes; 0, or the errno of the failure (a folder:
// EISDIR). Nothing is written yet.
int openReplacement(ReplacedFile& file, const std::string& path);
// Writes `bytes`, closes the file and puts it in place; 0, or the errno of the failure, after
// which the temporary file is gone (a file written in place keeps what was written).
int commitReplacement(ReplacedFile& file, std::string_view bytes);
// Closes the file and removes the temporary file, leaving the target as it was.
void discardReplacement(ReplacedFile& file);

// Makes SIGINT and SIGTERM remove every temporary file still open, then end the process as
// the signal would have. For the command-line program, once, before any run.
void removeTemporaryFilesOnSignals();
