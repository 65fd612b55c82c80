// pas2com: compiles one source file into res.com and writes its trace to standard output.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "support/files.h"

namespace {
// A standard descriptor the process was started without is filled with /dev/null, read
// only: no file of the run can take its number, and a write to it still fails.
void fillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}
}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();
  mallopt(M_ARENA_MAX, 1);          // the run's thread allocates from the main heap, not an arena of its own
  std::signal(SIGPIPE, SIG_IGN);    // a closed pipe is reported as a write failure
  std::signal(SIGXFSZ, SIG_IGN);    // so is a write beyond the file size limit
  removeTemporaryFilesOnSignals();  // an interrupted run leaves no half-written file
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    RunOptions options;
    options.releaseMemory = false;  // the process ends here: no point in freeing the tables one by one
    std::_Exit(runCompiler(arguments, options).exitStatus);
  } catch (const std::bad_alloc&) {
    static const char line[] = "pas2com: out of memory: allocation failed\n";
    (void)!::write(2, line, sizeof line - 1);
    std::_Exit(1);
  }
}
