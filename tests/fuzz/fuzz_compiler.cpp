// libFuzzer target: the in-process compiler on arbitrary bytes as the source file.
// Every run happens in a private folder, made the current directory for the run only
// (so that relative corpus paths given to the fuzzer keep their meaning), and
// res.com lands there. Besides the sanitizers, each run checks what holds for any
// input: the run ends with exit status 0, or 1 through the memory-failure path only
// (nesting too deep); standard output starts with the banner and the open line; a
// failure writes exactly one line on standard error; res.com, when there is one,
// starts with the head and never exceeds the largest program DOS loads, and a scan
// error leaves none. Each input is compiled twice, and both runs must agree byte for
// byte: nothing of the run before may leak into the next. The private folder goes when
// the process ends, however it ends: a watching process removes it once the fuzzer's end of
// a pipe closes.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/cp866.h"
#include "driver/driver.h"

namespace {
constexpr auto banner = cp866(u8"Компилятор для языка Паскаль\r\n");
constexpr auto openLine = cp866(u8"Открываем файл :test.pas\r\n");
constexpr std::string_view memoryFailure = "pas2com: out of memory: ";
constexpr auto scanErrorStart = cp866(u8"Ошибка :");
constexpr long largestProgram = 65280;
// The head: jmp rel16 (patched last), then copyBytes.
constexpr std::string_view headBytes{
    "\xE9\xA7\xA9\x55\x89\xE5\x8B\x7E\x06\x8B\x76\x08\x8B\x4E\x04\xFC\xF3\xA4\x89\xEC\x5D\xC2\x06\x00", 24};

int privateFolder = -1;  // the folder of the runs
int startFolder = -1;    // the current directory the fuzzer was started in

[[noreturn]] void failCheck(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pas2com_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

bool writeSource(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen("test.pas", "wb");
  if (!file) return false;
  bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

struct Outcome {
  RunResult result;
  bool haveCom = false;
  std::string com;  // res.com, when there is one
};

Outcome compileOnce() {
  ::unlink("res.com");
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  Outcome outcome;
  outcome.result = runCompiler({"test.pas"}, options);
  std::FILE* file = std::fopen("res.com", "rb");
  if (file) {
    outcome.haveCom = true;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) outcome.com.append(block, n);
    std::fclose(file);
  }
  return outcome;
}

void checkOutcome(const Outcome& outcome) {
  const RunResult& result = outcome.result;
  std::string_view output = result.output;
  std::string_view bannerText = banner, openText = openLine;
  if (output.substr(0, bannerText.size()) != bannerText ||
      output.substr(bannerText.size(), openText.size()) != openText)
    failCheck("standard output does not start with the banner and the open line", result.output.substr(0, 200));
  if (result.exitStatus == 0) {
    if (!result.errors.empty()) failCheck("an orderly end wrote to standard error", result.errors);
  } else if (result.exitStatus == 1) {
    bool oneLine = !result.errors.empty() && result.errors.find('\n') == result.errors.size() - 1;
    if (!oneLine || result.errors.rfind(memoryFailure, 0) != 0)
      failCheck("exit status 1 without the one memory-failure line", result.errors);
  } else {
    failCheck("exit status other than 0 and 1", std::to_string(result.exitStatus));
  }
  std::string_view scanError = scanErrorStart;
  bool scanFailed = output.substr(bannerText.size() + openText.size(), scanError.size()) == scanError;
  if (scanFailed && outcome.haveCom) failCheck("a scan error left a res.com", {});
  if (outcome.haveCom) {
    if (static_cast<long>(outcome.com.size()) > largestProgram)
      failCheck("res.com is larger than the largest program", std::to_string(outcome.com.size()));
    if (outcome.com.size() < headBytes.size() || outcome.com[0] != headBytes[0] ||
        outcome.com.compare(3, headBytes.size() - 3, headBytes, 3) != 0)
      failCheck("res.com does not start with the head", {});
  }
}

// Forks the process that waits for this one to end (its read of the pipe sees the end of
// file when the last copy of the write end closes, at exit, abort or a signal) and then
// removes the folder with the files the runs left in it.
void removeWhenDone(const char* folder) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  pid_t watcher = ::fork();
  if (watcher < 0) return;
  if (watcher == 0) {
    ::close(ends[1]);
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
      if (null >= 0) ::dup2(null, fd);  // nobody waits for this process's output
    ::setsid();                         // nor does a signal to the fuzzer's group reach it
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {}
    if (DIR* dir = ::opendir(folder)) {
      int fd = ::dirfd(dir);
      while (dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
          ::unlinkat(fd, entry->d_name, 0);
      ::closedir(dir);
    }
    ::rmdir(folder);
    ::_exit(0);
  }
  ::close(ends[0]);  // the write end stays open in this process until it ends
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/pas2com-fuzz-XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("pas2com_fuzz: private folder");
    std::abort();
  }
  removeWhenDone(folder);
  privateFolder = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  startFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (privateFolder < 0 || startFolder < 0) {
    std::perror("pas2com_fuzz: private folder");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::fchdir(privateFolder) != 0) failCheck("cannot enter the private folder", {});
  if (!writeSource(data, size)) failCheck("cannot write test.pas", {});
  Outcome first = compileOnce();
  Outcome second = compileOnce();
  if (::fchdir(startFolder) != 0) failCheck("cannot return to the start folder", {});

  checkOutcome(first);
  if (first.result.output != second.result.output || first.result.errors != second.result.errors ||
      first.result.exitStatus != second.result.exitStatus || first.haveCom != second.haveCom || first.com != second.com)
    failCheck("two runs of the same input differ", {});
  return 0;
}
