// Writing the program file.
#include "codegen/output_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen/emit.h"
#include "support/fatal.h"
#include "support/files.h"

namespace {
[[noreturn]] void failFile(std::string_view what, int error) {
  failIo(std::string(what) + " " + output.file.path, error);
}

// An earlier program under the target's name; only a regular file, never what a link names.
void removeEarlierProgram() {
  struct stat info {};
  if (::lstat(output.file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(output.file.path.c_str());
}
}  // namespace

void createOutputFile() {
  ProgramFile& file = output.file;
  if (file.inMemory) return;
  if (int error = openReplacement(file.written, file.path)) failFile("cannot create", error);
}

void closeOutputFile(bool keep, bool removeEarlier) {
  ProgramFile& file = output.file;
  if (file.inMemory) return;
  if (!keep || file.written.fd < 0) {
    discardReplacement(file.written);
    if (!keep && removeEarlier) removeEarlierProgram();
    return;
  }
  std::string_view bytes(reinterpret_cast<const char*>(output.image.get()), output.size);
  if (int error = commitReplacement(file.written, bytes)) failFile("cannot write", error);
}
