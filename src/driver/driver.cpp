// Compiler driver: banner, command line, scan, then either the scan error report or
// code generation and the listings. Every stop unwinds to runCompiler, which writes
// what is left of res.com and of standard output and ends the run.
#include "driver/driver.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <pthread.h>
#include <unistd.h>

#include "codegen/emit.h"
#include "driver/cp866.h"
#include "driver/fatal.h"
#include "driver/output.h"
#include "driver/source_reader.h"
#include "driver/stack_guard.h"
#include "listing/listing.h"
#include "scanner/block_tree.h"
#include "scanner/scanner.h"
#include "scanner/tokens.h"

namespace {
constexpr int contextLength = 40;

void reportScanError() {
  writeText(cp866(u8"Ошибка :"));
  writeNumber(scanState.errorCode);
  writeText(cp866(u8" -> после:"));
  writeLine(scanState.errorText);
  for (int counter = contextLength; !source.atEnd && counter > 0; --counter) writeChar(static_cast<char>(nextChar()));
}

void compileSourceFile(const std::vector<std::string>& arguments) {
  writeLine(cp866(u8"Компилятор для языка Паскаль"));
  if (arguments.empty()) {
    writeLine("Some Help...");
    return;
  }
  openSource(arguments[0]);
  scan();
  if (scanState.errorCode != 0) {
    reportScanError();
    return;
  }
  generateCode();
  listTokens();
  closeSource();
}

void resetRun() {
  resetTokens();
  resetBlockTree();
  resetScanner();
  resetCodeGenerator();
  source = SourceReader{};
}

// The run proper, on a thread with a large stack so that deeply nested input is
// compiled, and stopped by the stack guard before the stack runs out.
struct RunJob {
  const std::vector<std::string>* arguments;
  RunStop stop{0, {}};
};

void* runJob(void* argument) {
  auto* job = static_cast<RunJob*>(argument);
  armStackGuard();
  try {
    try {
      compileSourceFile(*job->arguments);
    } catch (const RunStop& stop) {
      job->stop = stop;
    } catch (const std::bad_alloc&) {
      job->stop = RunStop{1, "pas2com: out of memory: allocation failed"};
    } catch (const std::length_error&) {
      job->stop = RunStop{1, "pas2com: out of memory: allocation failed"};
    }
    try {
      closeOutputFile();
    } catch (const RunStop& stop) {
      if (job->stop.exitStatus == 0) job->stop = stop;
    }
    try {
      flushOutput();
    } catch (const RunStop& stop) {
      if (job->stop.exitStatus == 0) job->stop = stop;
    }
  } catch (const std::bad_alloc&) {
    job->stop = RunStop{1, "pas2com: out of memory: allocation failed"};
  }
  releaseSourceFile();
  return nullptr;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options) {
  resetRun();
  standardOutput = StandardOutput{};
  standardOutput.fd = options.outputFd;
  standardOutput.capture = options.captureOutput;

  RunJob job{&arguments};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, runStackSize);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, runJob, &job) != 0) {
    runJob(&job);  // no thread to be had: run on this stack, still guarded
  } else {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attributes);

  RunResult result;
  result.exitStatus = job.stop.exitStatus;
  if (options.captureOutput) result.output = takeCapturedOutput();
  if (!job.stop.error.empty()) {
    std::string line = job.stop.error + "\n";
    if (options.captureErrors) result.errors = line;
    else writeAll(options.errorFd, line);
  }
  standardOutput = StandardOutput{};
  if (options.releaseMemory) resetRun();
  return result;
}
