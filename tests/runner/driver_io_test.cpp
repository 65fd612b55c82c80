// Failures below the compiler: standard output that cannot be written, and a source
// that opens but cannot be read, end the run at once with one line on standard
// error, "pas2com: <what failed>: <reason>", and exit status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/driver.h"

namespace {

// One line, "pas2com: " first and the system's reason last.
void expectFailureLine(const std::string& errors, int error) {
  std::string reason = std::string(": ") + std::strerror(error);
  std::string line = errors;
  if (line.ends_with("\n")) line.pop_back();
  if (line.ends_with("\r")) line.pop_back();
  EXPECT_TRUE(errors.ends_with("\n")) << errors;
  EXPECT_EQ(std::string::npos, line.find('\n')) << errors;
  EXPECT_TRUE(line.starts_with("pas2com: ")) << errors;
  EXPECT_TRUE(line.ends_with(reason)) << errors << " does not end with" << reason;
  EXPECT_GT(line.size(), std::string("pas2com: ").size() + reason.size()) << "no word for what failed: " << errors;
}

TEST(DriverFailures, standardOutputThatCannotBeWritten) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  RunOptions options;
  options.outputFd = full;  // every write fails with ENOSPC
  options.captureErrors = true;
  RunResult result = runCompiler({}, options);
  close(full);
  EXPECT_EQ(1, result.exitStatus);
  expectFailureLine(result.errors, ENOSPC);
}

TEST(DriverFailures, sourceThatOpensButCannotBeRead) {
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  RunResult result = runCompiler({"/proc/self/mem"}, options);  // reading offset 0 fails with EIO
  EXPECT_EQ(1, result.exitStatus);
  expectFailureLine(result.errors, EIO);
  EXPECT_EQ(std::string::npos, result.output.find("\x8E\xE8\xA8\xA1\xAA\xA0")) << "no scan report after a read failure";
}

}  // namespace
