// comrun: runs a DOS .COM program with the comemu library, isolated in a child process, and
// writes what it prints to standard output as it prints it; stops other than a normal end get
// one line on standard error and their own exit status, and --status-file records which stop
// it was. With the compiler's code map (--map) the frame shows variables by name and a stop
// names its routine and line; --trace writes every instruction, --dump the registers and the
// last instructions at a stop.
#include "comemu.h"
#include "debugger.h"
#include "run_map.h"

#include "support/cp866.h"
#include "support/files.h"

#include <fcntl.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Exit statuses of comrun itself; any other status is the program's own exit code.
constexpr int statusUsage = 2;
constexpr int statusEmulatorFailure = 119;
constexpr int statusUnsupported = 120;
constexpr int statusDivideError = 121;
constexpr int statusLimit = 122;
constexpr int statusFault = 123;
constexpr int statusBadFile = 124;
constexpr int statusTimeLimit = 125;
constexpr int statusStackOverflow = 126;
constexpr int statusInterrupted = 130;  // Ctrl-C in an interactive run, as a shell counts SIGINT

constexpr std::size_t maxProgramSize = comMaxProgramSize;
constexpr std::size_t maxInputSize = 1 << 20;
constexpr std::size_t maxMapSize = 64 << 20;

constexpr const char* usageLine =
    "usage: comrun [--utf8] [--frame] [--map FILE] [--trace[=FILE]] [--dump]\n"
    "              [--at N | --break LINE[:K]] [--limit N] [--time-limit S]\n"
    "              [--cpu-limit S] [--status-file FILE]\n"
    "              [--input TEXT | --input-file FILE] PROGRAM.COM";

struct Command {
  std::string program;     // the .COM file, '-' for standard input
  bool utf8 = false;       // translate the output from CP866
  bool frame = false;      // print the main frame after the output
  std::string statusFile;  // where to write the stop, if anywhere
  std::string inputFile;   // --input-file, read once the command line is known
  bool haveInputFile = false;
  bool haveInput = false;      // --input or --input-file
  bool haveTimeLimit = false;  // --time-limit
  std::string mapFile;         // --map, empty without it
  bool trace = false;          // --trace
  std::string traceFile;       // its file, empty for standard error
  bool dump = false;           // --dump
  bool haveAt = false;         // --at N: the state after N instructions
  std::uint64_t at = 0;
  int breakLine = 0;  // --break LINE[:K]: the state at the K-th start of LINE
  int breakCount = 1;
  ComRunOptions options;
};

Command command;
void restoreTerminal();
RunMap programMap;  // read from command.mapFile
bool haveMap = false;

void printHelp() {
  std::cout << usageLine
            << "\n"
               "Runs a DOS .COM program in an emulated 16-bit real-mode PC, in a child process of its\n"
               "own, and writes its output to standard output as raw bytes as it is written.\n"
               "\n"
               "Options:\n"
               "  --utf8              translate the output from CP866 to UTF-8, and the input\n"
               "                      (--input, --input-file, the keys) from UTF-8 to CP866\n"
               "  --frame             after the output, print the main program's stack frame as rows\n"
               "                      of bytes headed bp-N, from BP-L up to BP-1; with --map, its\n"
               "                      variables by name, type and value\n"
               "  --map FILE          the code map that pas2com --map wrote for the program: a stop\n"
               "                      names its routine and source line, the trace its lines\n"
               "  --trace[=FILE]      write every instruction as it runs (CS:IP, bytes, disassembly,\n"
               "                      the registers it changed) to standard error or FILE\n"
               "  --dump              at a stop other than the program's end, write the registers and\n"
               "                      the last instructions that ran to standard error\n"
               "  --at N              after N instructions, stop and print the machine's state after\n"
               "                      the output: registers, flags, the next instruction; with --map\n"
               "                      the call stack with every frame's variables\n"
               "  --break LINE[:K]    the same at the K-th time (default 1) line LINE starts; needs\n"
               "                      --map. With --map, any other stop writes a backtrace after\n"
               "                      its line on standard error\n"
               "  --limit N           stop after N instructions (default 100000000, 0: no limit)\n"
               "  --time-limit S      stop after S seconds of wall-clock time (default 10, 0: none)\n"
               "  --cpu-limit S       stop after S seconds of CPU time (default 10, 0: none)\n"
               "  --input TEXT        bytes for the program's keyboard reads (INT 21h AH=01h, 06h, 08h)\n"
               "  --input-file FILE   the same bytes from FILE ('-': standard input), at most 1 MiB\n"
               "  --status-file FILE  write how the run ended to FILE: one line of the stop's name,\n"
               "                      the exit status and the message, separated by tabs\n"
               "  --help              show this help and exit\n"
               "  --version           show the version and exit\n"
               "Once the input is used up (at once without --input or --input-file), AH=01h and\n"
               "08h return 1Ah (Ctrl-Z) and AH=06h returns AL = 0 with ZF set. Without either\n"
               "option and with standard input a terminal, the program reads the keyboard: each\n"
               "key as it is typed, Enter as CR, Ctrl-C ends the run (status 130); the wall-clock\n"
               "limit is then off unless --time-limit is given. The program file is read up to\n"
               "65280 bytes, the most a .COM program may have.\n"
               "\n"
               "Exit status: the program's own exit code (AL of INT 21h AH=4Ch, 0 for INT 20h), or\n"
               "    2  bad command line\n"
               "  119  emulator failure: the emulator's process died or could not start\n"
               "  120  unsupported interrupt, DOS or BIOS service, port I/O, or a write to a\n"
               "       control register\n"
               "  121  divide error (\"Divide overflow\")\n"
               "  122  instruction limit reached\n"
               "  123  processor fault: an exception (invalid opcode and the others, named),\n"
               "       memory outside the 1 MiB, an offset beyond FFFF, HLT, running past the\n"
               "       end of a segment\n"
               "  124  the program, the input file or the map cannot be read, is a directory or a\n"
               "       device, or is too large, or the output, the trace or the status file\n"
               "       cannot be written\n"
               "  125  time limit (wall-clock or CPU time) reached\n"
               "  126  stack overflow: SP fell into the program or wrapped below offset 0\n"
               "  130  Ctrl-C at the keyboard\n"
               "A program may end with one of these codes itself; --status-file tells the two apart.\n";
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The status file's line: the stop's name, the status and the message, tab-separated. Returns
// the error of a file that cannot be written, 0 when it was.
int writeStatusFile(const std::string& name, int status, const std::string& message) {
  int fd = open(command.statusFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::string line = name + "\t" + std::to_string(status) + "\t" + message + "\n";
  bool written = writeAll(fd, line.data(), line.size());
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  return written ? 0 : error;
}

std::string dumpText;  // --dump: the lines after the stop's message

[[noreturn]] void finish(const std::string& name, int status, const std::string& message) {
  restoreTerminal();
  if (!message.empty()) std::cerr << "comrun: " << message << "\n" << dumpText;
  if (!command.statusFile.empty()) {
    if (int error = writeStatusFile(name, status, message)) {
      std::cerr << "comrun: cannot write " << command.statusFile << ": " << std::strerror(error) << "\n";
      status = statusBadFile;
    }
  }
  std::cout.flush();
  std::exit(status);
}

[[noreturn]] void failUsage(const std::string& problem) {
  std::cerr << "comrun: " << problem << "\n" << usageLine << "\n";
  std::exit(statusUsage);
}

[[noreturn]] void failFile(const std::string& name, const std::string& problem) {
  finish("badFile", statusBadFile, "cannot read " + name + ": " + problem);
}

// Reads at most `limit` + 1 bytes of a regular file, a pipe or a terminal ('-': standard
// input), so that a file one byte too long is known as such; directories and other devices
// are refused. Without `fifoAllowed` a named pipe is refused too, and opening one does not
// wait for a writer that may never come.
std::string readBounded(const std::string& name, std::size_t limit, bool fifoAllowed = false) {
  int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC | (fifoAllowed ? 0 : O_NONBLOCK));
  if (fd < 0) failFile(name, std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) failFile(name, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) failFile(name, std::strerror(EISDIR));
  if ((S_ISCHR(info.st_mode) && !isatty(fd)) || S_ISBLK(info.st_mode))
    failFile(name, "a device, not a file");  // a terminal is read, up to the end of file it types
  if (fd != 0 && S_ISFIFO(info.st_mode) && !fifoAllowed) failFile(name, "a FIFO, not a file");
  if (fd != 0 && !fifoAllowed) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a terminal waits for keys
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, limit + 1 - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failFile(name, std::strerror(errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (fd != 0) close(fd);
  return bytes;
}

std::uint64_t parseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
    failUsage("--limit needs a number of instructions, not '" + text + "'");
  return std::stoull(text);
}

// Seconds with up to three decimals, at most a day, as milliseconds.
std::uint32_t parseSeconds(const std::string& option, const std::string& text) {
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  bool digits = !whole.empty() && whole.size() <= 5 && fraction.size() <= 3 &&
                whole.find_first_not_of("0123456789") == std::string::npos &&
                fraction.find_first_not_of("0123456789") == std::string::npos &&
                (point == std::string::npos || !fraction.empty());
  if (!digits || std::stoul(whole) > 86400)
    failUsage(option + " needs a number of seconds up to 86400, not '" + text + "'");
  fraction.resize(3, '0');
  return static_cast<std::uint32_t>(std::stoul(whole) * 1000 + std::stoul(fraction));
}

// A trace or status file that would replace a file the run reads, or each other, is refused
// before anything is read or written.
void refuseOverwrites() {
  struct Written {
    std::string option, path;
  };
  std::vector<Written> written;
  if (!command.traceFile.empty()) written.push_back({"--trace=" + command.traceFile, command.traceFile});
  if (!command.statusFile.empty()) written.push_back({"--status-file " + command.statusFile, command.statusFile});
  struct Read {
    std::string what, path;
  };
  std::vector<Read> read = {{"the program", command.program}};
  if (!command.mapFile.empty()) read.push_back({"the map", command.mapFile});
  if (command.haveInputFile) read.push_back({"the input file", command.inputFile});
  for (const Written& out : written) {
    for (const Read& in : read) {
      bool same = in.path == "-" ? isStandardInputFile(out.path) : sameRegularFile(in.path, out.path);
      if (same) failUsage(out.option + " is " + in.what + " " + in.path + ", which it would overwrite");
    }
  }
  if (written.size() == 2 && sameRegularFile(written[0].path, written[1].path))
    failUsage(written[1].option + " is the trace file " + written[0].path + " too");
}

// The name a file option gives, which must not be empty.
std::string fileName(const std::string& option, bool inlineValue, std::string name) {
  if (name.empty()) failUsage(option + (inlineValue ? "=" : "") + " needs a file name");
  return name;
}

void parseCommandLine(int argc, char** argv) {
  bool& haveInput = command.haveInput;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    if (!optionsEnd && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inlineValue = true;
    }
    auto takeValue = [&]() {
      if (inlineValue) return value;
      if (i + 1 >= argc) failUsage("option " + arg + " needs a value");
      return std::string(argv[++i]);
    };
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!command.program.empty()) failUsage("more than one program: " + command.program + ", " + arg);
      command.program = arg;
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      printHelp();
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "comrun " COMRUN_VERSION "\n";
      std::exit(0);
    } else if ((arg == "--utf8" || arg == "--frame" || arg == "--dump") && !inlineValue) {
      (arg == "--utf8" ? command.utf8 : arg == "--frame" ? command.frame : command.dump) = true;
    } else if (arg == "--trace") {
      command.trace = true;
      command.traceFile = inlineValue ? fileName(arg, true, value) : "";
    } else if (arg == "--map") {
      command.mapFile = fileName(arg, inlineValue, takeValue());
    } else if (arg == "--at") {
      std::string text = takeValue();
      if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        failUsage("--at needs a number of instructions, not '" + text + "'");
      command.at = std::stoull(text);
      command.haveAt = true;
    } else if (arg == "--break") {
      std::string text = takeValue();
      std::size_t colon = text.find(':');
      std::string line = text.substr(0, colon), count = colon == std::string::npos ? "1" : text.substr(colon + 1);
      auto number = [](const std::string& t) {
        return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos ? std::stoi(t) : 0;
      };
      command.breakLine = number(line);
      command.breakCount = number(count);
      if (command.breakLine == 0 || command.breakCount == 0)
        failUsage("--break needs LINE or LINE:K, numbers from 1, not '" + text + "'");
    } else if (arg == "--limit") {
      command.options.instructionLimit = parseCount(takeValue());
    } else if (arg == "--time-limit") {
      command.options.timeLimitMs = parseSeconds(arg, takeValue());
      command.haveTimeLimit = true;
    } else if (arg == "--cpu-limit") {
      command.options.cpuLimitMs = parseSeconds(arg, takeValue());
    } else if (arg == "--status-file") {
      command.statusFile = fileName(arg, inlineValue, takeValue());
    } else if (arg == "--input" || arg == "--input-file") {
      if (haveInput) failUsage("only one of --input and --input-file may be given, once");
      haveInput = true;
      if (arg == "--input") {
        command.options.input = takeValue();
      } else {
        command.inputFile = fileName(arg, inlineValue, takeValue());
        command.haveInputFile = true;
      }
    } else {
      failUsage("unknown option " + std::string(argv[i]));
    }
  }
  if (command.program.empty()) failUsage("no program given");
  if (command.breakLine != 0 && command.mapFile.empty()) failUsage("--break needs the code map (--map)");
  if (command.breakLine != 0 && command.haveAt) failUsage("only one of --at and --break may be given");
  if (command.program == "-" && command.haveInputFile && command.inputFile == "-")
    failUsage("the program and the input cannot both come from standard input");
  refuseOverwrites();
}

bool writeStandardOutput(const char* bytes, std::size_t size) { return writeAll(1, bytes, size); }

// The output as it arrives, translated when asked; remembers whether it ended a line.
bool lastWasNewline = true;
bool anyOutput = false;

bool writeProgramOutput(const char* bytes, std::size_t size) {
  if (size == 0) return true;
  anyOutput = true;
  lastWasNewline = bytes[size - 1] == '\n';
  if (!command.utf8) return writeStandardOutput(bytes, size);
  std::string text = cp866ToUtf8(std::string_view(bytes, size));
  return writeStandardOutput(text.data(), text.size());
}

int statusOf(ComStop stop) {
  switch (stop) {
    case ComStop::exited:
      return 0;
    case ComStop::unsupported:
      return statusUnsupported;
    case ComStop::divideError:
      return statusDivideError;
    case ComStop::instructionLimit:
      return statusLimit;
    case ComStop::stackOverflow:
      return statusStackOverflow;
    case ComStop::fault:
      return statusFault;
    case ComStop::badImage:
      return statusBadFile;
    case ComStop::timeLimit:
      return statusTimeLimit;
    case ComStop::emulatorFailure:
      return statusEmulatorFailure;
    case ComStop::paused:
      return 0;
    case ComStop::interrupted:
      return statusInterrupted;
  }
  return statusFault;
}

std::string location(std::uint16_t cs, std::uint16_t ip) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", cs, ip);
  return text;
}

// The trace as it arrives, to standard error or its file, with a "; line N" before the first
// instruction of each new source line when there is a map.
int traceDescriptor = 2;
int lastTraceLine = 0;

bool writeTrace(const char* text, std::size_t size) {
  if (!haveMap) return writeAll(traceDescriptor, text, size);
  std::string out;
  for (std::size_t at = 0; at < size;) {
    std::size_t end = std::string_view(text + at, size - at).find('\n');
    end = end == std::string_view::npos ? size : at + end + 1;
    std::string_view line(text + at, end - at);
    if (line.size() > 9 && line.substr(0, 5) == "1000:") {
      int ip = std::stoi(std::string(line.substr(5, 4)), nullptr, 16);
      int sourceLine = lineAt(programMap, ip);
      if (sourceLine != 0 && sourceLine != lastTraceLine) out += "; line " + std::to_string(sourceLine) + "\n";
      lastTraceLine = sourceLine ? sourceLine : lastTraceLine;
    }
    out += line;
    at = end;
  }
  return writeAll(traceDescriptor, out.data(), out.size());
}

// The frame's variables by name, type and value, after its first line.
std::string namedFrame(const ComRunResult& result) {
  std::string text = formatFrame(result);
  if (!result.frameBuilt) return text;
  text.erase(text.find('\n') + 1);
  for (const FrameVariable& v : mainVariables(programMap))
    text += v.name + ": " + frameTypeName(v) + " = " + formatFrameVariable(v, result.frame) + "\n";
  return text;
}

// ---- Interactive runs ----------------------------------------------------------------------
//
// With standard input a terminal and no input given, the program reads the keyboard: the
// terminal in raw mode (each key as it is typed, Enter as CR, no echo but the program's own, no
// signal keys), Ctrl-C ending the run. The terminal's settings come back on every way out:
// the run's end, whatever it was, and a signal to comrun.

termios savedTerminal;
volatile std::sig_atomic_t terminalRaw = 0;

void restoreTerminal() {
  if (terminalRaw) tcsetattr(0, TCSAFLUSH, &savedTerminal);
  terminalRaw = 0;
}

// The status file's name for a signal that ends comrun: the handler may only use what is
// there already. Empty without --status-file.
char statusFileForSignals[4096];

// Writes "interrupted\t128+N\tended by signal N" to the status file with nothing but system
// calls, so that a supervisor never reads an earlier run's line after killing this one.
void writeSignalStatus(int number) {
  if (statusFileForSignals[0] == '\0') return;
  char line[64];
  std::size_t n = 0;
  auto put = [&](const char* text) {
    while (*text && n < sizeof line) line[n++] = *text++;
  };
  auto putNumber = [&](int value) {
    char digits[12];
    int k = 0;
    do digits[k++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) > 0 && k < 11);
    while (k > 0 && n < sizeof line) line[n++] = digits[--k];
  };
  put("interrupted\t");
  putNumber(128 + number);
  put("\tended by signal ");
  putNumber(number);
  put("\n");
  int fd = open(statusFileForSignals, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!write(fd, line, n);
  close(fd);
}

extern "C" void onEndingSignal(int number) {
  if (terminalRaw) tcsetattr(0, TCSAFLUSH, &savedTerminal);
  terminalRaw = 0;
  writeSignalStatus(number);
  std::signal(number, SIG_DFL);
  raise(number);
}

// A signal that ends comrun (SIGINT, SIGTERM, SIGHUP) still leaves its status file.
void watchEndingSignals() {
  if (command.statusFile.empty() || command.statusFile.size() >= sizeof statusFileForSignals) return;
  std::memcpy(statusFileForSignals, command.statusFile.c_str(), command.statusFile.size() + 1);
  for (int number : {SIGINT, SIGTERM, SIGHUP})
    if (std::signal(number, onEndingSignal) == SIG_IGN) std::signal(number, SIG_IGN);  // left ignored, as started
}

bool enterRawMode() {
  if (tcgetattr(0, &savedTerminal) != 0) return false;
  termios raw = savedTerminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the program writes its own CR LF
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS}) std::signal(number, onEndingSignal);
  terminalRaw = 1;
  if (tcsetattr(0, TCSANOW, &raw) == 0) return true;  // keys typed ahead are kept
  terminalRaw = 0;
  return false;
}

// UTF-8 as CP866, a character that CP866 lacks (or bytes that are not UTF-8) as '?'. An
// incomplete sequence at the end is kept in `pending` for the next piece.
std::string keysAsCp866(std::string text, std::string& pending) {
  text.insert(0, pending);
  pending.clear();
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  pending = text.substr(end);
  std::string out;
  for (std::size_t i = 0; i < end;) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::string one, converted;
    std::size_t bad = 0;
    one = text.substr(i, std::min(length, end - i));
    out += utf8AsCp866(one, converted, bad) ? converted : "?";
    i += one.size();
  }
  return out;
}

std::string utf8KeysPending;

bool filterKeys(std::string& keys) {
  if (keys.find('\x03') != std::string::npos) return false;  // Ctrl-C
  if (command.utf8) keys = keysAsCp866(keys, utf8KeysPending);
  return true;
}

// --input and --input-file with --utf8: the text as CP866.
std::string inputAsCp866(const std::string& text, const std::string& from) {
  std::string out;
  std::size_t bad = 0;
  if (utf8AsCp866(text, out, bad)) return out;
  std::string problem = "byte " + std::to_string(bad) + " starts a character that CP866 lacks, or is not UTF-8";
  if (from == "--input") failUsage("--input with --utf8: " + problem);
  failFile(from, problem);
}

// --break: a first run, its output dropped, finds the instruction count at which the line
// starts for the K-th time; the run that is shown pauses there. A line that does not start
// that often is said on standard error, and the state shown is that at the run's end.
void findBreak(const std::vector<std::uint8_t>& image) {
  int address = lineStartAddress(programMap, command.breakLine);
  if (address < 0) failUsage("--break: no statement begins on line " + std::to_string(command.breakLine));
  ComRunOptions timeline = command.options;
  timeline.watch = {{static_cast<std::uint16_t>(address), ComStepKind::statement}};
  timeline.stepLimit = static_cast<std::size_t>(command.breakCount);
  timeline.outputLimit = 0;
  timeline.traceWriter = nullptr;
  ComRunResult steps = runComImageIsolated(image, timeline);
  std::uint64_t at = 0;
  int count = 0;
  if (findLineStart(steps.steps, address, command.breakCount, at, count)) {
    command.options.pauseAt = at;
    return;
  }
  std::cerr << "comrun: line " << command.breakLine << " starts " << count << (count == 1 ? " time" : " times")
            << " in this run, not " << command.breakCount << ": the state at its end\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is an output error, not our death
  parseCommandLine(argc, argv);
  watchEndingSignals();
  std::string bytes = readBounded(command.program, maxProgramSize);
  if (command.haveInputFile) {
    command.options.input = readBounded(command.inputFile, maxInputSize, true);  // a named pipe is fine
    if (command.options.input.size() > maxInputSize)
      finish("badFile", statusBadFile,
             "cannot read " + command.inputFile + ": input of more than " + std::to_string(maxInputSize) + " bytes");
  }
  if (bytes.size() > maxProgramSize) {
    struct stat info {};
    bool regular = command.program != "-" && stat(command.program.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    finish("badImage", statusBadFile,
           command.program + ": image of " +
               (regular ? std::to_string(info.st_size) : "more than " + std::to_string(maxProgramSize)) +
               " bytes is larger than the 65280 bytes a .COM program may have");
  }
  if (!command.mapFile.empty()) {
    std::string json = readBounded(command.mapFile, maxMapSize);
    if (json.size() > maxMapSize)
      failFile(command.mapFile, "a code map of more than " + std::to_string(maxMapSize) + " bytes");
    try {
      programMap = readRunMap(json);
      haveMap = true;
    } catch (const std::exception& e) {
      failFile(command.mapFile, e.what());
    }
    // a map of another program (a stale one, say) would name the wrong routines and lines
    if (std::string why = codemap::mismatch(programMap, bytes.size()); !why.empty())
      failFile(command.mapFile, "the code map does not describe the program: " + why);
  }
  if (command.trace) {
    if (!command.traceFile.empty()) {
      traceDescriptor = open(command.traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (traceDescriptor < 0)
        finish("badFile", statusBadFile, "cannot write " + command.traceFile + ": " + std::strerror(errno));
    }
    command.options.traceWriter = writeTrace;
  }
  if (command.utf8 && !command.options.input.empty())
    command.options.input = inputAsCp866(command.options.input, command.haveInputFile ? command.inputFile : "--input");
  bool stateWanted = command.haveAt || command.breakLine != 0;  // runs that are repeated must be alike
  bool interactive = !stateWanted && !command.haveInput && command.program != "-" && isatty(0) && enterRawMode();
  if (interactive) {
    command.options.keyboard = 0;
    command.options.keyFilter = filterKeys;
    if (!command.haveTimeLimit) command.options.timeLimitMs = 0;  // waiting for keys takes no CPU time
  }
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  command.options.fromZygote = false;  // one run at a time, from a process with one thread
  if (command.breakLine != 0) findBreak(image);
  command.options.outputWriter = writeProgramOutput;
  command.options.captureState = haveMap || stateWanted;  // for the backtrace of a stop
  if (command.haveAt) command.options.pauseAt = command.at;
  ComRunResult result = runComImageIsolated(image, command.options);
  restoreTerminal();
  if (result.outputFailed)
    finish("outputError", statusBadFile, std::string("cannot write the output: ") + std::strerror(result.outputError));
  if (result.traceFailed)
    finish("outputError", statusBadFile,
           "cannot write the trace to " + (command.traceFile.empty() ? "standard error" : command.traceFile) + ": " +
               std::strerror(result.traceError));

  if (command.frame) {
    std::string frame =
        (anyOutput && !lastWasNewline ? "\n" : "") + (haveMap ? namedFrame(result) : formatFrame(result));
    if (!writeStandardOutput(frame.data(), frame.size()))
      finish("outputError", statusBadFile, std::string("cannot write the output: ") + std::strerror(errno));
  }
  if (stateWanted) {
    std::string state =
        (anyOutput && !lastWasNewline ? "\n" : "") + formatState(result, haveMap ? &programMap : nullptr);
    if (!writeStandardOutput(state.data(), state.size()))
      finish("outputError", statusBadFile, std::string("cannot write the output: ") + std::strerror(errno));
  }
  if (result.stop == ComStop::exited) finish("exited", result.exitCode, "");
  if (result.stop == ComStop::paused) finish("paused", 0, "");
  std::string line = result.message;
  if (result.stop == ComStop::divideError) line += " at " + location(result.stopCs, result.stopIp);
  if (haveMap && result.stopCs == comProgramSegment && result.stop != ComStop::badImage)
    line += placeAt(programMap, result.stopIp);
  if (haveMap && !stateWanted) dumpText = formatBacktrace(programMap, result.state);
  if (command.dump && !result.registers.empty()) {
    dumpText += "registers: " + result.registers + "\nlast instructions:\n";
    for (const std::string& recent : result.recent) dumpText += "  " + recent + "\n";
  }
  finish(std::string(comStopName(result.stop)), statusOf(result.stop), line);
}
