// Where the real pas2com binary writes, and what it refuses to write over: the source is
// never replaced (the same file under another name or through a link, a name ending in
// .pas, the default run given res.com itself), a source that cannot be read leaves every
// file as it was, links are followed, pipes and devices are written in place, "-o -" puts
// the program alone on standard output (with or without -q, a failure is reported on standard
// error), and a signal leaves no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_pas2com.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

bool anyTemporaryFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
  return false;
}

struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run ("name/": an empty folder)
  std::vector<std::pair<std::string, std::string>> links;  // name, where it points
  std::vector<std::string> arguments;
  int exitStatus;
  const char* errors;                                         // the whole of standard error
  std::vector<std::pair<std::string, std::string>> contents;  // files and their bytes afterwards ("" = absent)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::string program = goodProgramBytes();

const Row rows[] = {
    // The arguments swapped: the output named is the source, and the source does not exist.
    {"SwappedArguments",
     {{"hanoi.pas", goodProgram}},
     {},
     {"-q", "-o", "hanoi.pas", "hanoi.com"},
     2,
     "pas2com: error: hanoi.pas: the name of a source file (.pas): the program goes elsewhere\n",
     {{"hanoi.pas", goodProgram}, {"hanoi.com", ""}}},
    {"OutputIsTheSource",
     {{"hanoi.pas", goodProgram}},
     {},
     {"-q", "-o", "hanoi.pas", "hanoi.pas"},
     2,
     "pas2com: error: hanoi.pas: input file is the same as output file\n",
     {{"hanoi.pas", goodProgram}}},
    {"OutputIsTheSourceSpeltOtherwise",
     {{"prog.txt", goodProgram}},
     {},
     {"-q", "-o", "./sub/../prog.txt", "prog.txt"},
     2,
     "pas2com: error: ./sub/../prog.txt: input file is the same as output file\n",
     {{"prog.txt", goodProgram}}},
    {"OutputLinksToTheSource",
     {{"prog.txt", goodProgram}},
     {{"out.com", "prog.txt"}},
     {"-q", "-o", "out.com", "prog.txt"},
     2,
     "pas2com: error: out.com: input file is the same as output file\n",
     {{"prog.txt", goodProgram}}},
    {"OutputEndsInPasAnyCase",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "-o", "NEW.Pas", "test.pas"},
     2,
     "pas2com: error: NEW.Pas: the name of a source file (.pas): the program goes elsewhere\n",
     {{"NEW.Pas", ""}}},
    {"MapIsTheSource",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "--map", "test.pas", "test.pas"},
     2,
     "pas2com: error: test.pas: input file is the same as output file\n",
     {{"test.pas", goodProgram}, {"res.com", ""}}},
    // The default run would write its program over its own source.
    {"DefaultRunOfResCom",
     {{"res.com", goodProgram}},
     {},
     {"res.com"},
     1,
     "pas2com: error: res.com: input file is the same as output file\n",
     {{"res.com", goodProgram}}},
    // A source that cannot be opened leaves an earlier program where it was.
    {"MissingSourceKeepsEarlierProgram",
     {{"res.com", "old"}},
     {},
     {"-q", "missing.pas"},
     1,
     "pas2com: error: missing.pas: cannot open the source file\n",
     {{"res.com", "old"}}},
    // ... and so does it leave the code map.
    {"MissingSourceKeepsTheMap",
     {{"keep.map", "{}"}},
     {},
     {"-q", "--map", "keep.map", "missing.pas"},
     1,
     "pas2com: error: missing.pas: cannot open the source file\n",
     {{"keep.map", "{}"}}},
    // A link is followed to its end, so what it names must not be a source either.
    {"OutputLinksToASourceFile",
     {{"test.pas", goodProgram}, {"other.pas", goodProgram}},
     {{"out.com", "other.pas"}},
     {"-q", "-o", "out.com", "test.pas"},
     2,
     "pas2com: error: out.com: a link to other.pas, the name of a source file (.pas): the program goes elsewhere\n",
     {{"other.pas", goodProgram}}},
    // The program and the code map in one file: one would silently take the other's place.
    {"MapWouldBeTheProgram",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "-o", "same.out", "--map", "./same.out", "test.pas"},
     2,
     "pas2com: error: ./same.out: the code map would be the program file same.out\n",
     {{"same.out", ""}}},
    // A code map that cannot be written fails the run after the program was put in place:
    // compiler mode takes the program back, so that status 1 never leaves one behind.
    {"UnwritableMapTakesTheProgramBack",
     {{"test.pas", goodProgram}, {"map/", ""}},
     {},
     {"-q", "--map", "map", "-o", "m.com", "test.pas"},
     1,
     "pas2com: cannot write the code map map: Is a directory\n",
     {{"m.com", ""}}},
    {"FullDeviceForTheMapTakesTheProgramBack",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "--map", "/dev/full", "-o", "m.com", "test.pas"},
     1,
     "pas2com: cannot write the code map /dev/full: No space left on device\n",
     {{"m.com", ""}}},
    {"SecondSourceInCompilerMode",
     {{"a.pas", goodProgram}, {"b.pas", goodProgram}},
     {},
     {"-q", "a.pas", "b.pas"},
     2,
     "pas2com: a second source file 'b.pas'; try 'pas2com --help'\n",
     {{"res.com", ""}}},
    {"ProgramAndMapBothOnStandardOutput",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "-o", "-", "--map", "-", "test.pas"},
     2,
     "pas2com: the program and the code map cannot both go to standard output; try 'pas2com --help'\n",
     {}},
    // A link is followed: the program goes where it points, and the link stays.
    {"OutputThroughALink",
     {{"test.pas", goodProgram}, {"sub/real.com", "old"}},
     {{"link.com", "sub/real.com"}},
     {"-q", "-o", "link.com", "test.pas"},
     0,
     "",
     {{"sub/real.com", program}}},
    {"DefaultRunThroughADanglingLink",
     {{"test.pas", goodProgram}},
     {{"res.com", "made.com"}},
     {"-q", "test.pas"},
     0,
     "",
     {{"made.com", program}}},
    {"OutputToADevice", {{"test.pas", goodProgram}}, {}, {"-q", "-o", "/dev/null", "test.pas"}, 0, "", {}},
    // a device takes the program and the map alike: no refusal of "one file" there
    {"ProgramAndMapToOneDevice",
     {{"test.pas", goodProgram}},
     {},
     {"-q", "-o", "/dev/null", "--map", "/dev/null", "test.pas"},
     0,
     "",
     {}},
    {"OutputIsAFolder",
     {{"test.pas", goodProgram}, {"dir.com/", ""}},
     {},
     {"-q", "-o", "dir.com", "test.pas"},
     1,
     "pas2com: cannot create dir.com: Is a directory\n",
     {{"res.com", ""}}},
    // The program on standard output leaves no room for the trace: "-o -" reports as -q does.
    {"DashReportsAFailedCompilation",
     {{"bad.pas", "BEGIN X := 1; END.\n"}},
     {},
     {"-o", "-", "bad.pas"},
     1,
     "bad.pas:1:7: error: undeclared identifier X [Ошибка :8 -> после:X]\n"
     "BEGIN X := 1; END.\n"
     "      ^\n",
     {{"res.com", ""}}},
    {"DashReportsAWarning",
     {{"w.pas", "VAR A: INTEGER; BEGIN A := 70000; END.\n"}},
     {},
     {"-o", "-", "w.pas"},
     0,
     "w.pas:1:28: warning: the constant 70000 does not fit the 2 bytes of A: it is stored as 4464\n"
     "VAR A: INTEGER; BEGIN A := 70000; END.\n"
     "                           ^\n",
     {{"res.com", ""}}},
    {"DashRefusesASecondSource",
     {{"a.pas", goodProgram}, {"b.pas", goodProgram}},
     {},
     {"-o", "-", "a.pas", "b.pas"},
     2,
     "pas2com: a second source file 'b.pas'; try 'pas2com --help'\n",
     {}},
};

class OutputFiles : public ::testing::TestWithParam<Row> {};

TEST_P(OutputFiles, PinsStatusErrorsAndFiles) {
  const Row& row = GetParam();
  ScratchFolder folder("cli");
  fs::create_directory(folder.path / "sub");
  for (const auto& [name, bytes] : row.files) {
    if (name.ends_with('/')) fs::create_directory(folder.path / name);
    else writeFile(folder.path / name, bytes);
  }
  for (const auto& [name, target] : row.links) fs::create_symlink(target, folder.path / name);
  CliRun r = runPas2com(folder.path, row.arguments);
  EXPECT_EQ(row.exitStatus, r.exitStatus);
  EXPECT_EQ(row.errors, r.err);
  if (row.exitStatus != 0) {
    EXPECT_EQ("", r.out);  // refused before anything was written
  }
  for (const auto& [name, bytes] : row.contents) {
    if (bytes.empty()) {
      EXPECT_FALSE(fs::exists(folder.path / name)) << name;
    } else {
      EXPECT_TRUE(sameBytes(bytes, readFile(folder.path / name).value_or(""))) << name;
    }
  }
  for (const auto& [name, target] : row.links) EXPECT_TRUE(fs::is_symlink(folder.path / name)) << name;
  for (const auto& [name, bytes] : row.files) {  // a folder is left as it was
    if (name.ends_with('/')) {
      EXPECT_TRUE(fs::is_directory(folder.path / name) && fs::is_empty(folder.path / name)) << name;
    }
  }
  EXPECT_FALSE(anyTemporaryFile(folder.path));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputFiles, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A source read from standard input is a file too when the shell redirects one there:
// /dev/stdin and /proc/self/fd/0 are links to it, and no output may replace it.
TEST(OutputFilesStreams, AStandardInputThatIsAFileIsNeverWrittenOver) {
  struct Case {
    std::string options;
    int exitStatus;
    std::string named;  // the output the refusal names
  };
  const Case cases[] = {
      {"-q -o /dev/stdin", 2, "/dev/stdin"},
      {"-q -o x.com --map /dev/stdin", 2, "/dev/stdin"},
      {"-q -o /proc/self/fd/0", 2, "/proc/self/fd/0"},
      {"", 1, "res.com"},  // the default run, its standard input being res.com itself
  };
  for (const Case& c : cases) {
    ScratchFolder folder("cli");
    std::string source = c.named == "res.com" ? "res.com" : "victim.txt";
    writeFile(folder.path / source, goodProgram);
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", "exec \"$0\" " + c.options + " - < " + source, compilerPath().string()};
    run.folder = folder.path;
    ChildResult r = runChild(run);
    EXPECT_EQ(c.exitStatus, r.exitStatus) << c.options;
    EXPECT_EQ("pas2com: error: " + c.named + ": input file is the same as output file\n", r.errors) << c.options;
    EXPECT_EQ(goodProgram, readFile(folder.path / source).value_or("")) << c.options;
  }
}

TEST(OutputFilesStreams, DashWritesTheProgramAloneToStandardOutput) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "test.pas", goodProgram);
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"-q", "-o", "-", "test.pas"}, std::vector<std::string>{"-o-", "test.pas"}}) {
    CliRun r = runPas2com(folder.path, arguments);  // without -q the same: the trace goes nowhere
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(sameBytes(program, r.out));
    EXPECT_FALSE(fs::exists(folder.path / "res.com"));
    EXPECT_FALSE(fs::exists(folder.path / "-"));
  }
  writeFile(folder.path / "bad.pas", "VAR A: INTEGER; BEGIN A := 1 END.\n");  // a failed compilation: nothing
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"-q", "-o", "-", "bad.pas"}, std::vector<std::string>{"-o", "-", "bad.pas"}}) {
    CliRun bad = runPas2com(folder.path, arguments);
    EXPECT_EQ(1, bad.exitStatus);
    EXPECT_EQ("", bad.out);
  }
}

// A child whose standard output is the writing end of a pipe the test reads.
struct PipedChild {
  pid_t pid = -1;
  int output = -1;  // the reading end
};

PipedChild startPiped(const fs::path& folder, const std::vector<std::string>& arguments) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  std::string binary = compilerPath().string();
  std::vector<char*> argv{binary.data()};
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0 || ::dup2(ends[1], 1) < 0) ::_exit(127);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  return {pid, ends[0]};
}

std::string readAll(int fd) {
  std::string bytes;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
  return bytes;
}

TEST(OutputFilesStreams, DevStdoutIntoAPipe) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "test.pas", goodProgram);
  PipedChild child = startPiped(folder.path, {"-q", "-o", "/dev/stdout", "test.pas"});
  ASSERT_GE(child.pid, 0);
  std::string bytes = readAll(child.output);
  ::close(child.output);
  int status = 0;
  ASSERT_EQ(child.pid, ::waitpid(child.pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(sameBytes(program, bytes));
  EXPECT_FALSE(anyTemporaryFile(folder.path));
}

// The default run writes its trace while it generates code: a pipe nobody reads holds the
// run there, with the temporary program file open, until the signal comes.
TEST(OutputFilesStreams, ASignalDuringTheCompilationLeavesNoFile) {
  ScratchFolder folder("cli");
  std::string name(60, 'N');  // a long name makes a long trace line for few bytes of code
  std::string source = "VAR " + name + ": INTEGER;\nBEGIN\n";
  for (int i = 0; i < 2000; ++i) source += "  " + name + " := " + name + ";\n";
  writeFile(folder.path / "long.pas", source + "END.\n");
  for (int signal : {SIGINT, SIGTERM}) {
    PipedChild child = startPiped(folder.path, {"long.pas"});
    ASSERT_GE(child.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char block[512];
    while (!anyTemporaryFile(folder.path) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{child.output, POLLIN, 0};  // the trace before code generation is let through
      if (::poll(&ready, 1, 5) > 0 && ::read(child.output, block, sizeof block) <= 0) break;
    }
    EXPECT_TRUE(anyTemporaryFile(folder.path));
    ::kill(child.pid, signal);
    int status = 0;
    ASSERT_EQ(child.pid, ::waitpid(child.pid, &status, 0));
    ::close(child.output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(anyTemporaryFile(folder.path));
    EXPECT_FALSE(fs::exists(folder.path / "res.com"));
  }
}

// The code map goes through a temporary file as the program does: a write that fails (here
// beyond the file size limit) leaves no part of a map behind.
TEST(OutputFilesStreams, AMapThatCannotBeWrittenLeavesNoFile) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "test.pas", goodProgram);
  ChildRun run;
  run.arguments = {"-q", "-o", "/dev/null", "--map", "map.json", "test.pas"};
  run.folder = folder.path;
  run.limits = {{RLIMIT_FSIZE, 64}};
  ChildResult r = runChild(run);
  EXPECT_EQ(1, r.exitStatus) << describe(r);
  EXPECT_EQ("pas2com: cannot write the code map map.json: File too large\n", r.errors);
  EXPECT_FALSE(fs::exists(folder.path / "map.json"));
  EXPECT_FALSE(anyTemporaryFile(folder.path));
}
}  // namespace
