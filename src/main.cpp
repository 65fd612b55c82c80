// pas2com: compiles one source file into res.com and writes its trace to standard output.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is reported as a write failure
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RunOptions options;
  options.releaseMemory = false;  // the process ends here: no point in freeing the tables one by one
  std::_Exit(runCompiler(arguments, options).exitStatus);
}
