// Failures of the system below the compiler, through the real binary: standard output
// that cannot be written, res.com that cannot be created or written, a source that
// cannot be opened or read, memory that runs out. Each ends with one line on standard
// error and exit status 1 (or with the compiler's own lines where it cannot open the
// source), never with a signal, and res.com holds exactly what was emitted.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checks.h"

namespace {
namespace fs = std::filesystem;

std::string reason(int error) { return strerror(error); }

struct OutputFault {
  const char* name;
  OutputTarget stdoutTarget;
  OutputTarget stderrTarget;
  int error;  // the reason the standard error line ends with; 0 when it cannot be read
};

class StandardOutputFault : public ::testing::TestWithParam<OutputFault> {};

// The program compiles completely before its trace is written out at the end of the
// run, so res.com is whole and correct although the run fails.
TEST_P(StandardOutputFault, EndsWithOneLineAndKeepsTheWholeResCom) {
  CompilerRun c(smallProgram);
  c.run.stdoutTarget = GetParam().stdoutTarget;
  c.run.stderrTarget = GetParam().stderrTarget;
  ChildResult r = c.start();
  if (GetParam().error != 0) {
    EXPECT_TRUE(failureLine(r, "standard output", reason(GetParam().error)));
  } else {
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << describe(r);
  }
  EXPECT_TRUE(sameBytes(smallProgramCom, c.com()));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StandardOutputFault,
    ::testing::Values(OutputFault{"device_full", OutputTarget::deviceFull, OutputTarget::file, ENOSPC},
                      OutputFault{"closed_pipe", OutputTarget::closedPipe, OutputTarget::file, EPIPE},
                      OutputFault{"both_device_full", OutputTarget::deviceFull, OutputTarget::deviceFull, 0},
                      OutputFault{"closed_pipe_and_no_stderr", OutputTarget::closedPipe, OutputTarget::closed, 0},
                      OutputFault{"both_closed_pipes", OutputTarget::closedPipe, OutputTarget::closedPipe, 0}),
    [](const ::testing::TestParamInfo<OutputFault>& info) { return std::string(info.param.name); });

// P is compiled, then the listing of an array of 250,000 dimensions (megabytes of
// trace) is written while code generation goes on. When that output fails, res.com
// holds exactly what was emitted up to there: the head with its jump unpatched, the
// constant 0 and P's code, and no more.
std::string longTraceInCodeGeneration() {
  std::string dimensions = "0=0";
  dimensions += repeated(",0=0", 249999);
  return joined({"PROCEDURE P; BEGIN END; VAR A: ARRAY [", dimensions, "] OF BYTE; BEGIN P; END."});
}
const std::string emittedBeforeTheListing =
    joined({unpatchedHead, hexBytes("00 00  55 89 E5 81 EC 00 00  89 EC 5D C2 02 00")});

TEST(Faults, StandardOutputFailingMidRunLeavesResComAsFarAsEmitted) {
  CompilerRun c(longTraceInCodeGeneration());
  c.run.stdoutTarget = OutputTarget::deviceFull;
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "standard output", reason(ENOSPC)));
  EXPECT_TRUE(sameBytes(emittedBeforeTheListing, c.com()));
}

// With no standard output and no standard input, the source and res.com would take
// descriptors 0 and 1: the trace must still never end up in res.com.
TEST(Faults, NoStandardDescriptorsKeepTheTraceOutOfResCom) {
  CompilerRun c(longTraceInCodeGeneration());
  c.run.stdoutTarget = OutputTarget::closed;
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "standard output", reason(EBADF)));
  EXPECT_TRUE(sameBytes(emittedBeforeTheListing, c.com()));
}

// Standard output that is a non-blocking pipe, full for a while because its reader
// is slow, is written as soon as there is room again: nothing is lost and the run
// ends as it would on a file.
TEST(Faults, ANonBlockingStandardOutputThatFillsUpLosesNothing) {
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN ", repeated("A:=1;", 3000), " END."}));
  ChildResult onFile = c.start();
  ASSERT_TRUE(orderlyEnd(onFile));
  ASSERT_GT(onFile.output.size(), 1u << 17) << "the trace should overfill the pipe";
  c.run.stdoutTarget = OutputTarget::slowPipe;
  ChildResult onPipe = c.start();
  EXPECT_TRUE(orderlyEnd(onPipe));
  EXPECT_EQ(onFile.output.size(), onPipe.output.size());
  EXPECT_TRUE(onFile.output == onPipe.output);
}

TEST(Faults, ResComThatIsADirectoryCannotBeCreated) {
  CompilerRun c(smallProgram);
  fs::create_directory(c.folder.path / "res.com");
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "res.com", reason(EISDIR)));
  // Everything written before code generation began, and nothing after.
  EXPECT_EQ(showCp866(openingLines("test.pas")), showCp866(r.output));
  EXPECT_TRUE(fs::is_directory(c.folder.path / "res.com"));
}

TEST(Faults, ResComInAnUnwritableFolderCannotBeCreated) {
  CompilerRun c(smallProgram);
  fs::path folder = c.folder.path / "locked";
  fs::create_directory(folder);
  writeFile(folder / "test.pas", smallProgram);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  c.run.folder = folder;
  c.runUnprivileged();  // root could write there anyway
  ChildResult r = c.start();
  if (r.exited && r.exitStatus == cannotDropPrivileges) GTEST_SKIP() << "cannot run as user 65534";
  EXPECT_TRUE(failureLine(r, "res.com", reason(EACCES)));
  EXPECT_EQ(showCp866(openingLines("test.pas")), showCp866(r.output));
  EXPECT_FALSE(fs::exists(folder / "res.com"));
}

TEST(Faults, ResComInARemovedFolderCannotBeCreated) {
  CompilerRun c(smallProgram);
  fs::path folder = c.folder.path / "gone";
  fs::create_directory(folder);
  c.run.arguments = {(c.folder.path / "test.pas").string()};
  c.run.folder = folder;
  c.run.removeFolder = true;
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "res.com", reason(ENOENT)));
  EXPECT_EQ(showCp866(openingLines(c.run.arguments[0])), showCp866(r.output));
}

// res.com is created only when code generation starts: a run that stops in the scan
// leaves an earlier res.com alone, and one that compiles replaces it whole, however
// long the old one was.
TEST(Faults, AnEarlierResComIsKeptByAScanStopAndReplacedByACompilation) {
  std::string earlier = repeated("\xCC", 100000);
  CompilerRun stop("BEGIN # END.");
  writeFile(stop.folder.path / "res.com", earlier);
  ASSERT_TRUE(orderlyEnd(stop.start()));
  EXPECT_TRUE(stop.com() == earlier);

  CompilerRun compile(smallProgram);
  writeFile(compile.folder.path / "res.com", earlier);
  ASSERT_TRUE(orderlyEnd(compile.start()));
  EXPECT_TRUE(sameBytes(smallProgramCom, compile.com()));
}

TEST(Faults, ResComThatCannotBeWrittenEndsWithOneLine) {
  CompilerRun c(smallProgram);
  fs::create_symlink("/dev/full", c.folder.path / "res.com");
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "res.com", reason(ENOSPC)));
  EXPECT_TRUE(r.output.starts_with(openingLines("test.pas")));
}

// A file-size limit (ulimit -f) makes a write past it fail, and sends SIGXFSZ, whose
// default action ends the process: the compiler must report the write instead.
TEST(Faults, AFileSizeLimitOnResComEndsWithOneLine) {
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN ", repeated("A:=1;", 200), " END."}));  // 3,439 bytes of code
  c.run.stdoutTarget = OutputTarget::discard;
  c.run.limits = {{RLIMIT_FSIZE, 2048}};
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "res.com", reason(EFBIG)));
}

TEST(Faults, AFileSizeLimitOnStandardOutputEndsWithOneLine) {
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN ", repeated("A:=1;", 10), " END."}));  // a trace of 5 KB
  c.run.limits = {{RLIMIT_FSIZE, 4096}};
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "standard output", reason(EFBIG)));
  EXPECT_EQ(r.output.size(), 4096u);
  EXPECT_TRUE(sameBytes(joined({hexBytes("{head 17 00}  01 00  55 89 E5 81 EC 02 00"), repeated(assignA1, 10),
                                hexBytes("89 EC 5D C2 00 00")}),
                        c.com()));
}

// With room for four descriptors res.com cannot be created; with room for three the
// source cannot be opened, which the compiler reports as a missing file. (A
// dynamically linked build cannot even load its libraries with three.)
TEST(Faults, ADescriptorLimitStopsAtTheFirstFileThatCannotBeOpened) {
  CompilerRun c(smallProgram);
  c.run.stdinClosed = false;
  c.run.limits = {{RLIMIT_NOFILE, 4}};
  ChildResult noCom = c.start();
  EXPECT_TRUE(failureLine(noCom, "res.com", reason(EMFILE)));
  EXPECT_EQ(showCp866(openingLines("test.pas")), showCp866(noCom.output));
  EXPECT_FALSE(c.hasCom());

  c.run.limits = {{RLIMIT_NOFILE, 3}};
  ChildResult noSource = c.start();
  if (noSource.exited && noSource.exitStatus == 127 && noSource.errors.find("shared librar") != std::string::npos)
    GTEST_SKIP() << "the compiler is linked dynamically: " << noSource.errors;
  ASSERT_TRUE(orderlyEnd(noSource));
  EXPECT_EQ(showCp866(openingLines("test.pas") +
                      std::string(cp866(u8"Файл test.pas не найден.\r\nПрограмма остановлена\r\n"))),
            showCp866(noSource.output));
  EXPECT_FALSE(c.hasCom());
}

TEST(Faults, ASourceThatFailsToReadEndsWithOneLine) {
  // /proc/self/mem opens, but reading its first bytes fails: address 0 is not mapped.
  CompilerRun c(smallProgram);
  c.run.arguments = {"/proc/self/mem"};
  ChildResult r = c.start();
  EXPECT_TRUE(failureLine(r, "/proc/self/mem", reason(EIO)));
  EXPECT_EQ(showCp866(openingLines("/proc/self/mem")), showCp866(r.output));
  EXPECT_FALSE(c.hasCom());
}

struct OpenFault {
  const char* name;
  void (*prepare)(CompilerRun&);  // makes test.pas unopenable
};

class UnopenableSource : public ::testing::TestWithParam<OpenFault> {};

TEST_P(UnopenableSource, GivesTheNotFoundLinesAndExitStatus0) {
  CompilerRun c(smallProgram);
  GetParam().prepare(c);
  ChildResult r = c.start();
  if (r.exited && r.exitStatus == cannotDropPrivileges) GTEST_SKIP() << "cannot run as user 65534";
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_EQ(showCp866(openingLines("test.pas") +
                      std::string(cp866(u8"Файл test.pas не найден.\r\nПрограмма остановлена\r\n"))),
            showCp866(r.output));
  EXPECT_FALSE(c.hasCom());
}

INSTANTIATE_TEST_SUITE_P(Causes, UnopenableSource,
                         ::testing::Values(OpenFault{"missing",
                                                     [](CompilerRun& c) { fs::remove(c.folder.path / "test.pas"); }},
                                           OpenFault{"directory",
                                                     [](CompilerRun& c) {
                                                       fs::remove(c.folder.path / "test.pas");
                                                       fs::create_directory(c.folder.path / "test.pas");
                                                     }},
                                           OpenFault{"unreadable",
                                                     [](CompilerRun& c) {
                                                       fs::permissions(c.folder.path / "test.pas", fs::perms::none);
                                                       fs::permissions(c.folder.path,
                                                                       fs::perms::all);  // res.com may be made
                                                       c.runUnprivileged();
                                                     }}),
                         [](const ::testing::TestParamInfo<OpenFault>& info) { return std::string(info.param.name); });

TEST(Faults, RunningOutOfMemoryEndsWithTheMemoryFailureLine) {
  if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit";
  // 40 million tokens need over 600 MB for the token list alone; with the run's
  // 512 MB stack reserved, 1 GB of address space runs out during the scan.
  CompilerRun c(joined({"BEGIN ", repeated("-", 40000000), " END."}));
  c.run.limits = {{RLIMIT_AS, rlim_t{1} << 30}};
  ChildResult r = c.start();
  EXPECT_TRUE(memoryFailure(r));
  EXPECT_TRUE(r.output.starts_with(openingLines("test.pas")));
  EXPECT_FALSE(c.hasCom());
}
// Memory may run out anywhere: in the scan, in code generation, in the listings, or
// while the failure itself is being reported; and under a small limit the run's
// stack cannot be had, so that the run goes on the main thread. Every run under
// the limits of a sweep ends with exit status 0 or the memory-failure line.
struct MemorySweep {
  const char* name;
  std::string (*source)();
  rlim_t from, to, step;  // address-space limits in MiB
};

std::string millionTokens() {
  std::string dimensions = "0=0";
  dimensions += repeated(",0=0", 249999);
  return joined({"VAR A: ARRAY [", dimensions, "] OF BYTE; BEGIN END."});
}

std::string siblingRoutines() {
  std::string source;
  for (int k = 0; k < 200000; ++k) source.append("PROCEDURE P").append(std::to_string(k)).append("; BEGIN END; ");
  return source.append("BEGIN END.");
}

class RunningOutOfMemoryAnywhere : public ::testing::TestWithParam<MemorySweep> {};

TEST_P(RunningOutOfMemoryAnywhere, EndsWithTheMemoryFailureLine) {
  if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit";
  CompilerRun c(GetParam().source());
  c.run.stdoutTarget = OutputTarget::discard;
  for (rlim_t mebibytes = GetParam().from; mebibytes <= GetParam().to; mebibytes += GetParam().step) {
    c.run.limits = {{RLIMIT_AS, mebibytes << 20}};
    ChildResult r = c.start();
    if (r.exited && r.exitStatus == 0) continue;
    bool notLoaded = r.exited && r.exitStatus == 127 && r.errors.find("shared librar") != std::string::npos;
    if (notLoaded) continue;  // a dynamically linked build that could not even start
    EXPECT_TRUE(memoryFailure(r)) << "with " << mebibytes << " MiB of address space";
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RunningOutOfMemoryAnywhere,
                         ::testing::Values(MemorySweep{"million_tokens", millionTokens, 400, 700, 10},
                                           MemorySweep{"routines_on_the_main_stack", siblingRoutines, 8, 80, 3},
                                           MemorySweep{"routines", siblingRoutines, 500, 640, 10}),
                         [](const ::testing::TestParamInfo<MemorySweep>& info) {
                           return std::string(info.param.name);
                         });
}  // namespace
