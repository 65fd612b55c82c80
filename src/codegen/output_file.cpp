// Writing the program file.
#include "codegen/output_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fatal.h"
#include "support/files.h"

namespace {
[[noreturn]] void failFile(const ProgramFile& file, std::string_view what, int error) {
  failIo(std::string(what) + " " + file.path, error);
}

// An earlier program under the target's name; only a regular file, never what a link names.
void removeEarlierProgram(const ProgramFile& file) {
  struct stat info {};
  if (::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.path.c_str());
}
}  // namespace

void createOutputFile(ProgramFile& file) {
  if (file.inMemory) return;
  if (int error = openReplacement(file.written, file.path)) failFile(file, "cannot create", error);
}

void closeOutputFile(ProgramFile& file, const CodeImage& code, bool keep, bool removeEarlier) {
  if (file.inMemory) return;
  if (!keep || file.written.fd < 0) {
    discardReplacement(file.written);
    if (!keep && removeEarlier) removeEarlierProgram(file);
    return;
  }
  std::string_view bytes(reinterpret_cast<const char*>(code.bytes.get()), code.size);
  bool inPlace = file.written.inPlace;
  if (int error = commitReplacement(file.written, bytes)) failFile(file, "cannot write", error);
  file.placed = !inPlace;
}

void withdrawOutputFile(ProgramFile& file) {
  if (file.placed) removeEarlierProgram(file);  // as an earlier program: under its own name, never through a link
  file.placed = false;
}

void releaseOutputFile(ProgramFile& file) { discardReplacement(file.written); }
