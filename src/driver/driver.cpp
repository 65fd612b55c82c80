// Compiler driver: banner, command line, scan, then either the scan error report or
// code generation and the listings. Every stop unwinds to runCompiler, which writes
// what is left of res.com and of standard output and ends the run.
#include "driver/driver.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "codegen/emit.h"
#include "codegen/output_file.h"
#include "expressions/work_stack.h"
#include "program/program.h"
#include "scanner/cursor.h"
#include "scanner/scan_state.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/output.h"
#include "scanner/source_reader.h"
#include "support/stack_guard.h"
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
  (void)generateCode();
  closeOutputFile(true);
  listTokens();
  closeSource();
  resetTokens();
}

// Every layer's state, fresh for a new run, from the ground up.
void resetRun() {
  source = SourceReader{};
  resetTokens();
  resetDimNodes();
  resetBlockTree();
  resetScanState();
  cursor = TokenCursor{};
  resetCodeGenerator();
  resetWorkStack();
  stopMessage = StopMessage{};
}

// The run proper, on a thread with a large stack so that deeply nested input is
// compiled, and stopped by the stack guard before the stack runs out.
struct RunJob {
  const std::vector<std::string>* arguments = nullptr;
  bool onMainThread = false;
  RunStop stop;
};

const RunStop allocationFailure = failureStop("out of memory", "allocation failed");

// Runs one step of the run; a stop it raises becomes the run's stop unless one came first.
template <class Step>
void runStep(RunJob& job, Step step) {
  try {
    step();
  } catch (const RunStop& stop) {
    if (job.stop.exitStatus == 0) job.stop = stop;
  } catch (const std::bad_alloc&) {
    if (job.stop.exitStatus == 0) job.stop = allocationFailure;
  } catch (const std::length_error&) {
    if (job.stop.exitStatus == 0) job.stop = allocationFailure;
  }
}

void* runJob(void* argument) {
  auto* job = static_cast<RunJob*>(argument);
  armStackGuard(job->onMainThread);
  runStep(*job, [job] { compileSourceFile(*job->arguments); });
  runStep(*job, [] { closeOutputFile(true); });   // res.com as far as it was emitted, whatever stopped the run
  runStep(*job, [] { flushOutput(); });
  releaseSourceFile();
  return nullptr;
}

// Runs the job on a thread with the largest stack to be had, leaving at least three
// quarters of a limited address space to the tables; false when there is none.
bool runOnLargeStack(RunJob& job) {
  std::size_t largest = runStackSize;
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
    while (largest > minimumRunStackSize && largest > addressSpace.rlim_cur / 4) largest /= 2;
  for (std::size_t size = largest; size >= minimumRunStackSize; size /= 2) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, size) == 0 &&
                   pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_join(thread, nullptr);
      return true;
    }
  }
  return false;
}
}  // namespace

RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options) {
  RunJob job;
  job.arguments = &arguments;
  RunResult result;
  runStep(job, [&] {
    resetRun();
    standardOutput = StandardOutput{};
    standardOutput.fd = options.outputFd;
    standardOutput.capture = options.captureOutput;
  });
  if (job.stop.exitStatus == 0 && !runOnLargeStack(job)) {   // no thread to be had: run on this stack
    job.onMainThread = true;
    runJob(&job);
  }
  runStep(job, [&] {
    if (options.captureOutput) result.output = takeCapturedOutput();
  });
  if (job.stop.error[0]) {
    std::string_view line = job.stop.error;
    if (options.captureErrors) {
      runStep(job, [&] { result.errors = std::string(line) + "\n"; });
    } else {   // nowhere left to report a failure of this write
      (void)writeFully(options.errorFd, line.data(), line.size());
      (void)writeFully(options.errorFd, "\n", 1);
    }
  }
  runStep(job, [&] {
    standardOutput = StandardOutput{};
    if (options.releaseMemory) resetRun();
  });
  result.exitStatus = job.stop.exitStatus;
  return result;
}
