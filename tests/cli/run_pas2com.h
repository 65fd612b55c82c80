// Runs the real pas2com binary in a folder, with its standard streams in files there.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

struct CliRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs pas2com with `arguments` in `folder`, standard input from `input`.
inline CliRun runPas2com(const std::filesystem::path& folder, const std::vector<std::string>& arguments, std::string_view input = {}) {
  writeFile(folder / ".stdin", input);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    int in = ::open(".stdin", O_RDONLY);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(PAS2COM_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PAS2COM_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  CliRun r;
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(folder / ".stdout").value_or("");
  r.err = readFile(folder / ".stderr").value_or("");
  return r;
}
