// Runs the comrun command on the fixtures and checks its standard output, standard error and
// exit status as a whole.
#include <gtest/gtest.h>

#include "fixture.h"
#include "test_support.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstdlib>

namespace {

const std::string usage =
    "usage: comrun [--utf8] [--frame] [--map FILE] [--trace[=FILE]] [--dump]\n"
    "              [--at N | --break LINE[:K]] [--limit N] [--time-limit S]\n"
    "              [--cpu-limit S] [--status-file FILE]\n"
    "              [--input TEXT | --input-file FILE] PROGRAM.COM\n";
const std::string storyMap = std::string(COMRUN_SOURCES) + "/story.map";

struct CommandRun {
  std::string out;
  std::string err;
  int status;
};

std::string readText(const std::string& path) { return readFile(path).value_or(""); }

class ComrunCommand : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir + "/in.txt", "xyz");
    writeFile(dir + "/big.com", std::string(65281, '\x90'));
    writeFile(dir + "/bigin.txt", std::string((1 << 20) + 1, 'x'));
    writeFile(dir + "/bad.map", "{\"version\": 1}");
    mkfifo((dir + "/fifo").c_str(), 0600);
  }

  // args: @/ stands for the fixture folder, %/ for this test's folder. They may hold
  // redirections and a pipe; the output and the status are then those of the pipeline.
  CommandRun run(std::string args, const std::string& input = "") {
    for (auto [mark, folder] : {std::pair{"@/", std::string(COMRUN_FIXTURES) + "/"}, std::pair{"%/", dir + "/"}})
      for (std::size_t at; (at = args.find(mark)) != std::string::npos;) args.replace(at, 2, folder);
    writeFile(dir + "/stdin", input);
    std::string command =
        "(" + std::string(COMRUN_BINARY) + " " + args + ") <" + dir + "/stdin >" + dir + "/stdout 2>" + dir + "/stderr";
    int status = std::system(command.c_str());
    return {readText(dir + "/stdout"), readText(dir + "/stderr"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  ScratchFolder scratch{"comrun"};
  std::string dir = scratch.path.string();
};

TEST_F(ComrunCommand, OutputErrorsAndStatus) {
  const std::string inputFrame = "x\nmain frame: 8 bytes\nbp-8: 78 79 7A 00 00 40 1A 00\n";
  struct {
    std::string args;
    const char* input;
    std::string out, err;
    int status;
  } cases[] = {
      {"@/exit4c.com", "", "x", "", 42},
      {"@/output.com", "", "abcdefgh", "", 0},
      {"@/cp866.com", "", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0\r\n", "", 0},
      {"--utf8 @/cp866.com", "", "Привет, мир\r\n", "", 0},
      {"--frame @/frame.com", "", "main frame: 8 bytes\nbp-8: 01 5A 00 80 01 00 FE FF\n", "", 0},
      {"--frame @/exit4c.com", "", "x\nmain frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n", "",
       42},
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
      {"@/recurse.com", "", "s", "comrun: stack overflow (SP 0122 falls into the program, 0100..0123) at 1000:0121\n",
       126},
      {"@/stackwrap.com", "", "s", "comrun: stack overflow (SP 0002 wraps below offset 0) at 1000:0120\n", 126},
      {"@/ownstack.com", "", "ok", "", 0},
      // With the map, a stop's line names its place, and the backtrace follows.
      {"--map " + storyMap + " @/story.com", "", "",
       "comrun: Divide overflow at 1000:0125 in D, line 4\n"
       "backtrace:\n  #0 D, line 4, called from main program, line 7\n  #1 main program, line 7\n",
       121},
      {"--map " + storyMap + " --limit 4 @/story.com", "", "",
       "comrun: instruction limit of 4 reached at 1000:0137 in main program, line 6\n"
       "backtrace:\n  #0 main program, line 6\n",
       122},
      {"--map " + storyMap + " --limit 3 @/story.com", "", "",  // the entry code: BEGIN
       "comrun: instruction limit of 3 reached at 1000:0133 in main program, line 5\n"
       "backtrace:\n  #0 main program, line 5\n",
       122},
      {"--map %/none.map @/int20.com", "", "", "comrun: cannot read " + dir + "/none.map: No such file or directory\n",
       124},
      {"--map %/bad.map @/int20.com", "", "",
       "comrun: cannot read " + dir + "/bad.map: the code map cannot be read: source: missing\n", 124},
      // a map of another program (story.com has 130 bytes, int20.com 17) is refused
      {"--map " + storyMap + " @/int20.com", "", "",
       "comrun: cannot read " + storyMap +
           ": the code map does not describe the program: the code map is of a program of 130 bytes, not 17\n",
       124},
      {"--trace= @/int20.com", "", "", "comrun: --trace= needs a file name\n" + usage, 2},
      {"--map= @/int20.com", "", "", "comrun: --map= needs a file name\n" + usage, 2},
      {"--status-file '' @/int20.com", "", "", "comrun: --status-file needs a file name\n" + usage, 2},
      {"--input-file= @/input.com", "", "", "comrun: --input-file= needs a file name\n" + usage, 2},
      // A named pipe without a writer would block the open for ever; as the input it is read.
      {"%/fifo", "", "", "comrun: cannot read " + dir + "/fifo: a FIFO, not a file\n", 124},
      {"--map %/fifo @/int20.com", "", "", "comrun: cannot read " + dir + "/fifo: a FIFO, not a file\n", 124},
      {"--frame --input-file %/fifo @/input.com & printf xyz >%/fifo; wait $!", "", inputFrame, "", 0},
      {"/nonexistent/x.com", "", "", "comrun: cannot read /nonexistent/x.com: No such file or directory\n", 124},
      {"%/big.com", "", "",
       "comrun: " + dir +
           "/big.com: image of 65281 bytes is larger than the 65280 bytes a "
           ".COM program may have\n",
       124},
      {"--input-file /nonexistent/in.txt @/input.com", "", "",
       "comrun: cannot read /nonexistent/in.txt: No such file or directory\n", 124},
      {".", "", "", "comrun: cannot read .: Is a directory\n", 124},
      {"/dev/zero", "", "", "comrun: cannot read /dev/zero: a device, not a file\n", 124},
      {"--input-file . @/input.com", "", "", "comrun: cannot read .: Is a directory\n", 124},
      {"--input-file /dev/zero @/input.com", "", "", "comrun: cannot read /dev/zero: a device, not a file\n", 124},
      {"- <%/big.com", "", "",
       "comrun: -: image of more than 65280 bytes is larger than the 65280 bytes a .COM "
       "program may have\n",
       124},
      {"--input-file - @/input.com <%/bigin.txt", "", "",
       "comrun: cannot read -: input of more than 1048576 "
       "bytes\n",
       124},
      {"--time-limit 0.3 --limit 0 @/smcloop.com 2>&1 | cut -c1-46", "",
       "comrun: time limit of 0.3 s reached at 1000:01\n", "", 0},
      {"--time-limit 1.2345 @/int20.com", "", "",
       "comrun: --time-limit needs a number of seconds up to 86400, "
       "not '1.2345'\n" +
           usage,
       2},
      {"--cpu-limit=x @/int20.com", "", "",
       "comrun: --cpu-limit needs a number of seconds up to 86400, not 'x'\n" + usage, 2},
      {"-- @/int20.com", "", "z", "", 0},
      {"", "", "", "comrun: no program given\n" + usage, 2},
      {"--bogus @/int20.com", "", "", "comrun: unknown option --bogus\n" + usage, 2},
      {"--limit x @/int20.com", "", "", "comrun: --limit needs a number of instructions, not 'x'\n" + usage, 2},
      {"@/int20.com --limit", "", "", "comrun: option --limit needs a value\n" + usage, 2},
      {"--frame=1 @/int20.com", "", "", "comrun: unknown option --frame=1\n" + usage, 2},
      {"@/int20.com @/exit4c.com", "", "",
       "comrun: more than one program: " COMRUN_FIXTURES "/int20.com, " COMRUN_FIXTURES "/exit4c.com\n" + usage, 2},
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

TEST_F(ComrunCommand, ATraceOrStatusFileIsNeverAFileTheRunReads) {
  const std::string program = dir + "/p.com", map = dir + "/p.map";
  const std::string programBytes = readText(std::string(COMRUN_FIXTURES) + "/int20.com");
  const std::string mapText = readText(storyMap);
  ASSERT_FALSE(programBytes.empty());
  struct {
    std::string args, message;
  } cases[] = {
      {"--trace=%/p.com %/p.com", "--trace=" + program + " is the program " + program},
      {"--status-file %/./p.com %/p.com", "--status-file " + dir + "/./p.com is the program " + program},
      {"--trace=%/link.com %/p.com", "--trace=" + dir + "/link.com is the program " + program},
      {"--status-file=%/hard.com %/p.com", "--status-file " + dir + "/hard.com is the program " + program},
      {"--trace=%/p.com - <%/p.com", "--trace=" + program + " is the program -"},
      {"--map %/p.map --trace=%/p.map %/p.com", "--trace=" + map + " is the map " + map},
      {"--input-file %/p.map --status-file %/p.map %/p.com", "--status-file " + map + " is the input file " + map},
  };
  for (const auto& c : cases) {
    writeFile(program, programBytes);
    writeFile(map, mapText);
    std::filesystem::remove(dir + "/link.com");
    std::filesystem::remove(dir + "/hard.com");
    std::filesystem::create_symlink(program, dir + "/link.com");
    std::filesystem::create_hard_link(program, dir + "/hard.com");
    CommandRun r = run(c.args);
    EXPECT_EQ(r.err, "comrun: " + c.message + ", which it would overwrite\n" + usage) << c.args;
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(readText(program), programBytes) << c.args;
    EXPECT_EQ(readText(map), mapText) << c.args;
  }
  // The trace and the status file as one file, existing or not yet.
  for (const std::string& name : {std::string("ts"), std::string("p.map")}) {
    CommandRun r = run("--trace=%/" + name + " --status-file %/../" + std::filesystem::path(dir).filename().string() +
                       "/" + name + " %/p.com");
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("is the trace file " + dir + "/" + name + " too"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/ts"));
  EXPECT_EQ(readText(map), mapText);
}

TEST_F(ComrunCommand, HelpNamesEveryOptionAndStatus) {
  CommandRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, usage.size()), usage);
  for (const char* word :
       {"--utf8",        "--frame", "--map",        "--trace",   "--dump", "--limit", "--time-limit", "--cpu-limit",
        "--status-file", "--input", "--input-file", "--version", "  119",  "  120",   "  121",        "  122",
        "  123",         "  124",   "  125",        "  126",     "  130",  "    2",   "--at",         "--break"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(ComrunCommand, StatusFileTellsTheProgramsOwnCodeFromComruns) {
  // exit122 ends with its own code 122, the instruction limit with comrun's.
  struct {
    const char* args;
    int status;
    const char* line;
  } cases[] = {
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

TEST_F(ComrunCommand, AStatusFileOrTraceThatCannotBeWrittenIsAnOutputError) {
  // /dev/full takes the open and refuses the write; the endless loop shows that the run stops
  // at the trace's first failed write instead of going on to its limits.
  struct {
    std::string args, err;
  } cases[] = {
      {"--status-file /dev/full @/int20.com", "comrun: cannot write /dev/full: No space left on device\n"},
      {"--status-file /nonexistent/status @/exit4c.com",
       "comrun: cannot write /nonexistent/status: No such file or directory\n"},
      {"--trace=/dev/full --limit 0 --time-limit 0 @/limit.com",
       "comrun: cannot write the trace to /dev/full: No space left on device\n"},
      {"--trace --limit 0 --time-limit 0 @/limit.com 2>/dev/full; echo $? >&2", "124\n"},
  };
  for (const auto& c : cases) {
    CommandRun r = run(c.args);
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.status, c.args.find("echo") == std::string::npos ? 124 : 0) << c.args;
  }
  CommandRun r = run("--trace=/dev/full --limit 0 --time-limit 0 --status-file %/status @/limit.com");
  EXPECT_EQ(readText(dir + "/status"),
            "outputError\t124\tcannot write the trace to /dev/full: No space left on device\n");
}

TEST_F(ComrunCommand, TheEmulatorsProcessEndsWithComrunKilled) {
  // A loop without limits; comrun is killed with SIGKILL, which it cannot catch: its child,
  // the emulator, must be gone (or a zombie nobody reaps) soon after.
  TestChild comrun;
  if (comrun.inChild()) {
    execl(COMRUN_BINARY, "comrun", "--limit", "0", "--time-limit", "0", "--cpu-limit", "0",
          (std::string(COMRUN_FIXTURES) + "/smcloop.com").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(comrun.pid, 0);
  auto childOf = [](pid_t parent) {
    std::string children =
        procText("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    return children.empty() ? 0 : std::stoi(children);
  };
  pid_t emulator = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       emulator == 0 && std::chrono::steady_clock::now() < until;) {
    emulator = childOf(comrun.pid);
    if (emulator == 0) usleep(10'000);
  }
  comrun.end();
  ASSERT_NE(emulator, 0);
  auto running = [&] {
    std::string status = procText("/proc/" + std::to_string(emulator) + "/status");
    return !status.empty() && status.find("State:\tZ") == std::string::npos;
  };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       running() && std::chrono::steady_clock::now() < until;)
    usleep(10'000);
  EXPECT_FALSE(running());
  if (running()) kill(emulator, SIGKILL);
}

// A signal that ends comrun still writes its status file: a supervisor that killed the run
// (a timeout, say) reads "interrupted", never the line an earlier run left there.
TEST_F(ComrunCommand, ASignalLeavesItsStatusFile) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    writeFile(dir + "/status", "exited\t0\t\n");
    pid_t pid = fork();
    if (pid == 0) {
      execl(COMRUN_BINARY, "comrun", "--limit", "0", "--time-limit", "0", "--cpu-limit", "0", "--status-file",
            (dir + "/status").c_str(), (std::string(COMRUN_FIXTURES) + "/smcloop.com").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // once the emulator's process is there, comrun is running the program (its signals taken)
    std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         procText(children).empty() && std::chrono::steady_clock::now() < until;)
      usleep(10'000);
    kill(pid, number);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
    EXPECT_EQ(readText(dir + "/status"),
              "interrupted\t" + std::to_string(128 + number) + "\tended by signal " + std::to_string(number) + "\n");
  }
}

// comrun on a pseudo-terminal: standard input, output and error are its slave side.
struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open here, to read the terminal's settings after comrun has ended
  std::string seen;

  explicit TerminalRun(const std::vector<std::string>& args) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      std::vector<char*> argv{const_cast<char*>(COMRUN_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(COMRUN_BINARY, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    close(master);
    close(slave);
  }
  // Types once comrun has put the terminal in raw mode (before, the terminal would echo).
  void type(const std::string& keys) {
    for (int i = 0; i < 200 && canonical(); ++i) usleep(10'000);
    EXPECT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Reads what comrun writes for up to `ms` milliseconds; true when something came.
  bool readSome(int ms) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return false;
    char buffer[256];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    return got > 0;
  }
  // Reads until `text` has come, or two seconds have passed.
  bool waitFor(const std::string& text) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end;)
      readSome(50);
    return seen.find(text) != std::string::npos;
  }
  int status() {
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) readSome(10);
    while (readSome(20)) {}  // whatever else came
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool canonical() {
    termios settings{};
    tcgetattr(slave, &settings);
    return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO) && (settings.c_iflag & ICRNL);
  }
};

TEST_F(ComrunCommand, FromATerminalTheProgramGetsEachKeyAsItIsTyped) {
  // keys writes the code of each key it reads and ends after Enter, with the count as its
  // status. The second key is typed only once the first one's code has come back: the keys
  // are not held until a line is complete. Enter arrives as CR; with --utf8 a Cyrillic
  // letter as its CP866 byte, and one that CP866 lacks as '?'.
  const std::string keys = std::string(COMRUN_FIXTURES) + "/keys.com";
  {
    TerminalRun run({keys});
    run.type("a");
    EXPECT_TRUE(run.waitFor("61 "));
    run.type("\r");
    EXPECT_EQ(run.status(), 2);
    EXPECT_EQ(run.seen, "61 0D ");
    EXPECT_TRUE(run.canonical());
  }
  {
    TerminalRun run({"--utf8", keys});
    run.type("Я");
    EXPECT_TRUE(run.waitFor("9F "));
    run.type("\xE2\x82");  // the euro sign in two pieces
    run.type("\xAC\r");
    EXPECT_EQ(run.status(), 3);
    EXPECT_EQ(run.seen, "9F 3F 0D ");
  }
}

TEST_F(ComrunCommand, FromATerminalAH06hTakesAKeyOnlyOnceOneHasCome) {
  // poll asks until a key is there; the key typed after a while arrives, and 'w' shows that
  // the answers before it were "none" (ZF set), not a wait.
  TerminalRun run({std::string(COMRUN_FIXTURES) + "/poll.com"});
  for (int i = 0; i < 200 && run.canonical(); ++i) usleep(10'000);
  usleep(100'000);
  run.type("x");
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.seen, "xw");
}

TEST_F(ComrunCommand, FromATerminalCtrlCEndsTheRunAndEveryEndRestoresTheTerminal) {
  const std::string keys = std::string(COMRUN_FIXTURES) + "/keys.com";
  {
    TerminalRun run({"--status-file", dir + "/status", keys});
    run.type("a");
    EXPECT_TRUE(run.waitFor("61 "));
    run.type("\x03");
    EXPECT_EQ(run.status(), 130);
    EXPECT_EQ(run.seen, "61 comrun: interrupted from the keyboard\r\n");
    EXPECT_EQ(readText(dir + "/status"), "interrupted\t130\tinterrupted from the keyboard\n");
    EXPECT_TRUE(run.canonical());
  }
  {  // the time limit, while the program waits for a key
    TerminalRun run({"--time-limit", "0.2", keys});
    EXPECT_EQ(run.status(), 125);
    EXPECT_TRUE(run.canonical());
  }
  {  // a fault
    TerminalRun run({std::string(COMRUN_FIXTURES) + "/divzero.com"});
    EXPECT_EQ(run.status(), 121);
    EXPECT_TRUE(run.canonical());
  }
  {  // a signal to comrun
    TerminalRun run({keys});
    run.type("a");
    EXPECT_TRUE(run.waitFor("61 "));
    kill(run.pid, SIGTERM);
    int status = 0;
    waitpid(run.pid, &status, 0);
    run.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(run.canonical());
  }
}

TEST_F(ComrunCommand, Utf8ConvertsTheGivenInputToo) {
  writeFile(dir + "/keys.txt", "Яa\r");
  writeFile(dir + "/euro.txt", "a€\r");
  struct {
    std::string args, out, err;
    int status;
  } cases[] = {
      {"--utf8 --input 'Яa\r' @/keys.com", "9F 61 0D ", "", 3},
      {"--utf8 --input-file %/keys.txt @/keys.com", "9F 61 0D ", "", 3},
      {"--input-file %/keys.txt @/keys.com", "D0 AF 61 0D ", "", 4},  // without it, the bytes
      {"--utf8 --input-file %/euro.txt @/keys.com", "",
       "comrun: cannot read " + dir + "/euro.txt: byte 1 starts a character that CP866 lacks, or is not UTF-8\n", 124},
  };
  for (const auto& c : cases) {
    CommandRun r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.status, c.status) << c.args;
  }
}

TEST_F(ComrunCommand, AtAndBreakPrintTheStateWithTheCallStack) {
  // story after 21 instructions: D's entry code has run (push bp, mov bp,sp, sub sp,2 after
  // the call from the main program's line 7), its statement is next. The registers are
  // those of the dump at the DIV four instructions later, before xor bx,bx and mov ax,1.
  const std::string story =
      "paused after 21 instructions at 1000:011F in D, line 4\n"
      "next: 1000:011F  31 DB  xor bx, bx\n"
      "AX=0000 BX=0000 CX=00FF DX=1000 SI=0100 DI=FFFC BP=FEE0 SP=FEDE IP=011F FLAGS=0296 (PF AF SF IF)\n"
      "CS=1000 DS=1000 ES=1000 SS=1000 FS=0000 GS=0000\n"
      "EAX=00000000 EBX=00000000 ECX=000000FF EDX=00001000 ESI=00000100 EDI=0000FFFC EBP=0000FEE0 ESP=0000FEDE\n"
      "call stack:\n"
      "  #0 D, line 4, BP=FEE0, called from main program, line 7 (returns to 017C), static link FFFC (the frame of "
      "main program)\n"
      "       X: INTEGER = 0\n"
      "  #1 main program, line 7, BP=FFFC\n"
      "       A: INTEGER = -5\n"
      "       W: INTEGER = -25536\n"
      "       C: CHAR = 'Q' (81)\n"
      "       B: BOOLEAN = FALSE\n"
      "       Y: BYTE = -56\n"
      "       R: REAL = -0.25\n"
      "       V: ARRAY [1=3] OF INTEGER = [10, -1, 300]\n"
      "       S: STRING = 'Hi'#13\n"
      "       M: ARRAY [0=1, 1=2] OF CHAR = [['a' (97), 'b' (98)], ['c' (99), 'd' (100)]]\n";
  CommandRun r = run("--map " + storyMap + " --at 21 --status-file %/status @/story.com");
  EXPECT_EQ(r.out, story);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readText(dir + "/status"), "paused\t0\t\n");
  // Line 4 starts once, at the same place; a second start never comes: the state at the end.
  EXPECT_EQ(run("--map " + storyMap + " --break 4 @/story.com").out, story);
  r = run("--map " + storyMap + " --break 4:2 @/story.com");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "stopped after 25 instructions: Divide overflow at 1000:0125 in D, line 4");
  EXPECT_EQ(r.err,
            "comrun: line 4 starts 1 time in this run, not 2: the state at its end\n"
            "comrun: Divide overflow at 1000:0125 in D, line 4\n");
  EXPECT_EQ(r.status, 121);
  // Without the map: the machine alone, after the output so far.
  r = run("--at 3 @/output.com");
  EXPECT_EQ(r.out,
            "paused after 3 instructions at 1000:010C\n"
            "next: 1000:010C  81 EC 0E 00  sub sp, 0xe\n"
            "AX=0000 BX=0000 CX=00FF DX=1000 SI=0100 DI=FFFE BP=FFFC SP=FFFC IP=010C FLAGS=0202 (IF)\n"
            "CS=1000 DS=1000 ES=1000 SS=1000 FS=0000 GS=0000\n"
            "EAX=00000000 EBX=00000000 ECX=000000FF EDX=00001000 ESI=00000100 EDI=0000FFFE EBP=0000FFFC "
            "ESP=0000FFFC\n");
  EXPECT_EQ(run("--at 9 @/output.com").out.substr(0, 30), "a\npaused after 9 instructions ");
  struct {
    std::string args, err;
  } refused[] = {
      {"--break 4 @/story.com", "comrun: --break needs the code map (--map)\n"},
      {"--map " + storyMap + " --break 2 @/story.com", "comrun: --break: no statement begins on line 2\n"},
      {"--map " + storyMap + " --break 4:0 @/story.com",
       "comrun: --break needs LINE or LINE:K, numbers from 1, not '4:0'\n"},
      {"--at x @/story.com", "comrun: --at needs a number of instructions, not 'x'\n"},
      {"--map " + storyMap + " --at 1 --break 4 @/story.com", "comrun: only one of --at and --break may be given\n"},
  };
  for (const auto& c : refused) {
    r = run(c.args);
    EXPECT_EQ(r.err, c.err + usage) << c.args;
    EXPECT_EQ(r.status, 2) << c.args;
  }
}

TEST_F(ComrunCommand, TheCallStackFollowsStaticLinksAndRecursion) {
  // nested, at the second start of PUTNUM's first line (line 22): TABLE(5) -> LINE -> CELL
  // for ROW 1, COL 2 -> PUTNUM(2). PUTNUM and TABLE are declared in the main program, LINE in
  // TABLE, CELL in LINE: each static link is the BP of the declaring block's frame, whoever
  // called. The BPs: the main program's FFFC and 2 bytes of locals; each call pushes its
  // arguments, the static link, the return address and BP.
  CommandRun r = run("--map @/nested.map --break 22:2 @/nested.com");
  std::string stack = r.out.substr(r.out.find("call stack:"));
  EXPECT_EQ(stack,
            "call stack:\n"
            "  #0 PUTNUM, line 22, BP=FFD8, called from CELL, line 42 (returns to 02FC), static link FFFC (the frame "
            "of main program)\n"
            "       N: INTEGER = 2\n"
            "  #1 CELL, line 42, BP=FFE2, called from LINE, line 48 (returns to 037E), static link FFEA (the frame of "
            "LINE)\n"
            "       P: INTEGER = 2\n"
            "  #2 LINE, line 48, BP=FFEA, called from TABLE, line 55 (returns to 042A), static link FFF2 (the frame "
            "of TABLE)\n"
            "       COL: INTEGER = 2\n"
            "  #3 TABLE, line 55, BP=FFF2, called from main program, line 60 (returns to 0477), static link FFFC (the "
            "frame of main program)\n"
            "       N: INTEGER = 5\n"
            "       ROW: INTEGER = 1\n"
            "  #4 main program, line 60, BP=FFFC\n"
            "       LINES: INTEGER = 0\n");
  // factorial, at the 7th start of FACT's line 32: N = 3 called FACT(3), which called
  // FACT(2) and FACT(1) from its line 33; each frame has its own K.
  r = run("--map @/factorial.map --break 32:7 @/factorial.com");
  std::vector<std::string> frames;
  for (std::size_t at = r.out.find("  #"); at != std::string::npos; at = r.out.find("  #", at + 1))
    frames.push_back(r.out.substr(at, r.out.find(", BP=", at) - at));
  EXPECT_EQ(frames, (std::vector<std::string>{"  #0 FACT, line 32", "  #1 FACT, line 33", "  #2 FACT, line 33",
                                              "  #3 main program, line 40"}));
  for (const char* k : {"K: INTEGER = 1", "K: INTEGER = 2", "K: INTEGER = 3", "N: INTEGER = 3"})
    EXPECT_NE(r.out.find(k), std::string::npos) << k;
}

TEST_F(ComrunCommand, ADeepBacktraceShowsItsEndsAndCountsTheRest) {
  // deep: P calls itself (line 4), 8 bytes a call (N, the static link, the return address, BP), from
  // the main program's BP FFFC until the next P's push bp would take SP below 015E, the end
  // of the image: P frames at BP FFF4 down to 0164 (8,147), the one caught in its entry code,
  // and the main program's: 8,149 frames, 20 of them shown.
  CommandRun r = run("--map @/deep.map @/deep.com");
  EXPECT_EQ(r.status, 126);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
    lines.push_back(r.err.substr(at, r.err.find('\n', at) - at));
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], "comrun: stack overflow (SP 015C falls into the program, 0100..015D) at 1000:011A in P, line 3");
  EXPECT_EQ(lines[2], "  #0 P, line 3, called from P, line 4");
  EXPECT_EQ(lines[12], "  ... 8129 more frames ...");
  EXPECT_EQ(lines[21], "  #8147 P, line 4, called from main program, line 8");
  EXPECT_EQ(lines[22], "  #8148 main program, line 8");
}

TEST_F(ComrunCommand, AFloodStreamsAndEndsWhenItsReaderGoes) {
  // head takes ten bytes and leaves; comrun sees the broken pipe and ends at once, with the
  // status and the one line of an output error.
  CommandRun r = run("--limit 0 --status-file %/status @/flood.com | head -c 10");
  EXPECT_EQ(r.out, "ABC\rABC\rAB");
  EXPECT_EQ(readText(dir + "/status"), "outputError\t124\tcannot write the output: Broken pipe\n");
}

TEST_F(ComrunCommand, WithTheMapTheFrameShowsVariablesByNameAndType) {
  // story sets one variable of each type the map names, then stops in D.
  CommandRun r = run("--frame --map " + storyMap + " @/story.com");
  EXPECT_EQ(r.out,
            "main frame: 278 bytes\n"
            "A: INTEGER = -5\n"
            "W: INTEGER = -25536\n"  // 40000, a WORD, read signed
            "C: CHAR = 'Q' (81)\n"
            "B: BOOLEAN = FALSE\n"
            "Y: BYTE = -56\n"                              // 200, read signed
            "R: REAL = -0.25\n"                            // FFFFC000
            "V: ARRAY [1=3] OF INTEGER = [10, -1, 300]\n"  // V[1] at the lowest address
            "S: STRING = 'Hi'#13\n"                        // the length byte, 3
            "M: ARRAY [0=1, 1=2] OF CHAR = [['a' (97), 'b' (98)], ['c' (99), 'd' (100)]]\n");
  EXPECT_EQ(r.status, 121);
}

TEST_F(ComrunCommand, DumpShowsTheRegistersAndTheLastInstructions) {
  // The main program's frame is FFFC - 278 = FEE6; the call to D and its entry code take
  // SP to FEDE, BP to FEE0. The last eight instructions end with the DIV that faulted.
  CommandRun r = run("--dump --map " + storyMap + " @/story.com");
  EXPECT_EQ(r.err,
            "comrun: Divide overflow at 1000:0125 in D, line 4\n"
            "backtrace:\n"
            "  #0 D, line 4, called from main program, line 7\n"
            "  #1 main program, line 7\n"
            "registers: AX=0001 BX=0000 CX=00FF DX=0000 SI=0100 DI=FFFC BP=FEE0 SP=FEDE DS=1000 ES=1000 SS=1000 "
            "CS=1000 IP=0125 FLAGS=0246\n"
            "last instructions:\n"
            "  1000:0179  E8 9C FF            call 0x118\n"
            "  1000:0118  55                  push bp\n"
            "  1000:0119  89 E5               mov bp, sp\n"
            "  1000:011B  81 EC 02 00         sub sp, 2\n"
            "  1000:011F  31 DB               xor bx, bx\n"
            "  1000:0121  B8 01 00            mov ax, 1\n"
            "  1000:0124  99                  cwd\n"
            "  1000:0125  F7 F3               div bx\n");
  EXPECT_EQ(r.status, 121);
  // Without the map, the one line.
  EXPECT_EQ(run("@/story.com").err, "comrun: Divide overflow at 1000:0125\n");
}

TEST_F(ComrunCommand, TraceWritesEachInstructionWithTheRegistersItChanged) {
  // limit: mov dl,'A' (DX was 1000); mov ah,2 (AX was 0); int 21h writes 'A' and sets AL;
  // jmp back; mov dl,'A' again changes nothing. The fifth instruction is the last.
  const std::string trace =
      "1000:0100  B2 41               mov dl, 0x41                DX=1041\n"
      "1000:0102  B4 02               mov ah, 2                   AX=0200\n"
      "1000:0104  CD 21               int 0x21                    AX=0241\n"
      "1000:0106  EB F8               jmp 0x100\n"
      "1000:0100  B2 41               mov dl, 0x41\n";
  CommandRun r = run("--trace --limit 5 @/limit.com");
  EXPECT_EQ(r.out, "A");
  EXPECT_EQ(r.err, trace + "comrun: instruction limit of 5 reached at 1000:0102\n");
  EXPECT_EQ(r.status, 122);
  r = run("--trace=%/trace.txt --limit 5 @/limit.com");
  EXPECT_EQ(readText(dir + "/trace.txt"), trace);
  EXPECT_EQ(r.err, "comrun: instruction limit of 5 reached at 1000:0102\n");
}

TEST_F(ComrunCommand, WithTheMapTheTraceMarksEachNewSourceLine) {
  CommandRun r = run("--trace --map " + storyMap + " @/story.com");
  std::vector<std::string> marks;
  std::string before;  // the line after each mark
  for (std::size_t at = 0; at < r.err.size();) {
    std::size_t end = r.err.find('\n', at);
    std::string line = r.err.substr(at, end - at);
    if (line.rfind("; ", 0) == 0) marks.push_back(line + " before " + r.err.substr(end + 1, 9));
    at = end + 1;
  }
  // Nothing for the head's jump; the main program's BEGIN (line 5) for its entry code; line 6
  // from the first assignment on; line 7 at the call; D's BEGIN and its statement are both on
  // line 4, from its entry code on; the run stops there.
  EXPECT_EQ(marks, (std::vector<std::string>{"; line 5 before 1000:0130", "; line 6 before 1000:0137",
                                             "; line 7 before 1000:0176", "; line 4 before 1000:0118"}));
}

}  // namespace
