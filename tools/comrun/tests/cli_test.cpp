// Runs the comrun command on the fixtures and checks its standard output, standard error and
// exit status as a whole.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const std::string usage =
    "usage: comrun [--utf8] [--frame] [--limit N] [--time-limit S] [--cpu-limit S] [--status-file FILE]\n"
    "              [--input TEXT | --input-file FILE] PROGRAM.COM\n";

struct CommandRun {
  std::string out;
  std::string err;
  int status;
};

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ComrunCommand : public testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/comrun_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    writeText(dir + "/in.txt", "xyz");
    writeText(dir + "/big.com", std::string(65281, '\x90'));
    writeText(dir + "/bigin.txt", std::string((1 << 20) + 1, 'x'));
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  // args: @/ stands for the fixture folder, %/ for this test's folder. They may hold
  // redirections and a pipe; the output and the status are then those of the pipeline.
  CommandRun run(std::string args, const std::string& input = "") {
    for (auto [mark, folder] : {std::pair{"@/", std::string(COMRUN_FIXTURES) + "/"}, std::pair{"%/", dir + "/"}})
      for (std::size_t at; (at = args.find(mark)) != std::string::npos;)
        args.replace(at, 2, folder);
    writeText(dir + "/stdin", input);
    std::string command = "(" + std::string(COMRUN_BINARY) + " " + args + ") <" + dir + "/stdin >" + dir +
                          "/stdout 2>" + dir + "/stderr";
    int status = std::system(command.c_str());
    return {readText(dir + "/stdout"), readText(dir + "/stderr"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  std::string dir;
};

TEST_F(ComrunCommand, OutputErrorsAndStatus) {
  const std::string inputFrame = "x\nmain frame: 8 bytes\nbp-8: 78 79 7A 00 00 40 1A 00\n";
  struct { const char* args; const char* input; std::string out, err; int status; } cases[] = {
    {"@/exit4c.com", "", "x", "", 42},
    {"@/output.com", "", "abcdefgh", "", 0},
    {"@/cp866.com", "", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0\r\n", "", 0},
    {"--utf8 @/cp866.com", "", "Привет, мир\r\n", "", 0},
    {"--frame @/frame.com", "", "main frame: 8 bytes\nbp-8: 01 5A 00 80 01 00 FE FF\n", "", 0},
    {"--frame @/exit4c.com", "",
     "x\nmain frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n", "", 42},
    {"--input xyz --frame @/input.com", "", inputFrame, "", 0},
    {"--frame --input-file %/in.txt @/input.com", "", inputFrame, "", 0},
    {"--frame --input-file - @/input.com", "xyz", inputFrame, "", 0},
    {"--frame @/input.com", "xyz", "main frame: 8 bytes\nbp-8: 1A 1A 00 40 00 40 1A 00\n", "", 0},
    {"@/int16.com", "", "s", "comrun: unsupported interrupt 16h at 1000:0120\n", 120},
    {"@/divzero.com", "", "s", "comrun: Divide overflow at 1000:0120\n", 121},
    {"--limit 3 @/limit.com", "", "A", "comrun: instruction limit of 3 reached at 1000:0106\n", 122},
    {"--limit=7 @/limit.com", "", "AA", "comrun: instruction limit of 7 reached at 1000:0106\n", 122},
    {"--limit 0 @/count.com", "", "", "", 3},
    {"@/invalid.com", "", "s", "comrun: invalid opcode (exception 6) at 1000:0120\n", 123},
    {"@/smcud.com", "", "s", "comrun: invalid opcode (exception 6) at 1000:0126\n", 123},
    {"@/bound.com", "", "s", "comrun: BOUND range exceeded (exception 5) at 1000:0120\n", 123},
    {"@/crwrite.com", "", "s", "comrun: unsupported instruction MOV to a control register at 1000:0120\n", 120},
    {"/nonexistent/x.com", "", "", "comrun: cannot read /nonexistent/x.com: No such file or directory\n", 124},
    {"%/big.com", "", "", "comrun: " + dir + "/big.com: image of 65281 bytes is larger than the 65280 bytes a "
     ".COM program may have\n", 124},
    {"--input-file /nonexistent/in.txt @/input.com", "", "",
     "comrun: cannot read /nonexistent/in.txt: No such file or directory\n", 124},
    {".", "", "", "comrun: cannot read .: Is a directory\n", 124},
    {"/dev/zero", "", "", "comrun: cannot read /dev/zero: a device, not a file\n", 124},
    {"--input-file . @/input.com", "", "", "comrun: cannot read .: Is a directory\n", 124},
    {"--input-file /dev/zero @/input.com", "", "", "comrun: cannot read /dev/zero: a device, not a file\n", 124},
    {"- <%/big.com", "", "", "comrun: -: image of more than 65280 bytes is larger than the 65280 bytes a .COM "
     "program may have\n", 124},
    {"--input-file - @/input.com <%/bigin.txt", "", "", "comrun: cannot read -: input of more than 1048576 "
     "bytes\n", 124},
    {"--time-limit 0.3 --limit 0 @/smcloop.com 2>&1 | cut -c1-46", "", "comrun: time limit of 0.3 s reached at 1000:01\n",
     "", 0},
    {"--time-limit 1.2345 @/int20.com", "", "", "comrun: --time-limit needs a number of seconds up to 86400, "
     "not '1.2345'\n" + usage, 2},
    {"--cpu-limit=x @/int20.com", "", "", "comrun: --cpu-limit needs a number of seconds up to 86400, not 'x'\n" +
     usage, 2},
    {"-- @/int20.com", "", "z", "", 0},
    {"", "", "", "comrun: no program given\n" + usage, 2},
    {"--bogus @/int20.com", "", "", "comrun: unknown option --bogus\n" + usage, 2},
    {"--limit x @/int20.com", "", "", "comrun: --limit needs a number of instructions, not 'x'\n" + usage, 2},
    {"@/int20.com --limit", "", "", "comrun: option --limit needs a value\n" + usage, 2},
    {"--frame=1 @/int20.com", "", "", "comrun: unknown option --frame=1\n" + usage, 2},
    {"@/int20.com @/exit4c.com", "", "", "comrun: more than one program: " COMRUN_FIXTURES "/int20.com, "
     COMRUN_FIXTURES "/exit4c.com\n" + usage, 2},
    {"--input a --input-file %/in.txt @/input.com", "", "",
     "comrun: only one of --input and --input-file may be given, once\n" + usage, 2},
    {"--version", "", "comrun " COMRUN_VERSION "\n", "", 0},
  };
  for (const auto& c : cases) {
    CommandRun r = run(c.args, c.input);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.status, c.status) << c.args;
  }
}

TEST_F(ComrunCommand, HelpNamesEveryOptionAndStatus) {
  CommandRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, usage.size()), usage);
  for (const char* word : {"--utf8", "--frame", "--limit", "--time-limit", "--cpu-limit", "--status-file", "--input",
                           "--input-file", "--version", "  119", "  120", "  121", "  122", "  123", "  124", "  125",
                           "    2"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(ComrunCommand, StatusFileTellsTheProgramsOwnCodeFromComruns) {
  // exit122 ends with its own code 122, the instruction limit with comrun's.
  struct { const char* args; int status; const char* line; } cases[] = {
    {"@/exit122.com", 122, "exited\t122\t\n"},
    {"--limit 3 @/limit.com", 122, "instructionLimit\t122\tinstruction limit of 3 reached at 1000:0106\n"},
    {"@/divzero.com", 121, "divideError\t121\tDivide overflow at 1000:0120\n"},
    {"/nonexistent.com", 124, "badFile\t124\tcannot read /nonexistent.com: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    CommandRun r = run("--status-file %/status " + std::string(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(readText(dir + "/status"), c.line) << c.args;
  }
}

TEST_F(ComrunCommand, AFloodStreamsAndEndsWhenItsReaderGoes) {
  // head takes ten bytes and leaves; comrun sees the broken pipe and ends at once, with the
  // status and the one line of an output error.
  CommandRun r = run("--limit 0 --status-file %/status @/flood.com | head -c 10");
  EXPECT_EQ(r.out, "ABC\rABC\rAB");
  EXPECT_EQ(readText(dir + "/status"), "outputError\t124\tcannot write the output: Broken pipe\n");
}

}  // namespace
