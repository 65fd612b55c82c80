// libFuzzer target: the in-process compiler on arbitrary bytes as the source file.
// Every run happens in a private folder, made the current directory for the run only
// (so that relative corpus paths given to the fuzzer keep their meaning), and
// res.com lands there. Besides the sanitizers, each run checks what holds for any
// input: the run ends with exit status 0, or 1 through the memory-failure path only
// (nesting too deep); standard output starts with the banner and the open line; a
// failure writes exactly one line on standard error; res.com never exceeds the
// largest program DOS loads.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/cp866.h"
#include "driver/driver.h"

namespace {
constexpr auto banner = cp866(u8"Компилятор для языка Паскаль\r\n");
constexpr auto openLine = cp866(u8"Открываем файл :test.pas\r\n");
constexpr std::string_view memoryFailure = "pas2com: out of memory: ";
constexpr long largestProgram = 65280;

int privateFolder = -1;   // the folder of the runs
int startFolder = -1;     // the current directory the fuzzer was started in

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
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/pas2com-fuzz-XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("pas2com_fuzz: private folder");
    std::abort();
  }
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
  ::unlink("res.com");

  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  RunResult result = runCompiler({"test.pas"}, options);
  struct stat info {};
  bool haveCom = ::stat("res.com", &info) == 0;
  if (::fchdir(startFolder) != 0) failCheck("cannot return to the start folder", {});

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
  if (haveCom && info.st_size > largestProgram)
    failCheck("res.com is larger than the largest program", std::to_string(info.st_size));
  return 0;
}
