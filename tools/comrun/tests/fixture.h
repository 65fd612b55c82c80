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
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> loadFixture(const std::string& name) {
  std::string bytes = readFile(std::string(COMRUN_FIXTURES) + "/" + name + ".com").value_or("");
  EXPECT_FALSE(bytes.empty()) << "fixture " << name << ".com";
  return {bytes.begin(), bytes.end()};
}

// A file under /proc, "" when it cannot be read: its process may end between the open and the
// read, which is no error for a test that looks at other processes.
inline std::string procText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(block, static_cast<std::size_t>(got));
  close(fd);
  return got < 0 ? std::string() : text;
}

// The pids under /proc; an error ends the list.
inline std::vector<int> procPids() {
  std::vector<int> pids;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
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
