// The test programs that the build assembles from tests/*.asm, for the library's tests.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> loadFixture(const std::string& name) {
  std::string bytes = readFile(std::string(COMRUN_FIXTURES) + "/" + name + ".com").value_or("");
  EXPECT_FALSE(bytes.empty()) << "fixture " << name << ".com";
  return {bytes.begin(), bytes.end()};
}

// A process forked for a test, killed and reaped however the test ends (an ASSERT that returns
// early included). Its standard output and error are /dev/null, so neither it nor anything it
// starts holds the test runner's pipe; it dies with this process too.
struct TestChild {
  pid_t pid = -1;
  TestChild() {
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      int null = open("/dev/null", O_RDWR);
      if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    }
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  bool inChild() const { return pid == 0; }
  // Kills and reaps it now; later calls do nothing.
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    pid = -1;
  }
  ~TestChild() {
    if (pid != 0) end();
  }
};
