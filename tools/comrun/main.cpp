// comrun: runs a DOS .COM program with the comemu library and writes what it printed to
// standard output; stops other than a normal end get one line on standard error and their
// own exit status.
#include "comemu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Exit statuses of comrun itself; any other status is the program's own exit code.
constexpr int statusUsage = 2;
constexpr int statusUnsupported = 120;
constexpr int statusDivideError = 121;
constexpr int statusLimit = 122;
constexpr int statusFault = 123;
constexpr int statusBadFile = 124;

constexpr const char* usageLine = "usage: comrun [--utf8] [--frame] [--limit N] [--input TEXT | --input-file FILE] PROGRAM.COM";

struct Command {
  std::string program;          // the .COM file
  bool utf8;                    // translate the output from CP866
  bool frame;                   // print the main frame after the output
  ComRunOptions options;
};

void printHelp() {
  std::cout << usageLine << "\n"
    "Runs a DOS .COM program in an emulated 16-bit real-mode PC and writes its output to\n"
    "standard output as raw bytes.\n"
    "\n"
    "Options:\n"
    "  --utf8             translate the output from CP866 to UTF-8\n"
    "  --frame            after the output, print the main program's stack frame as rows\n"
    "                     of bytes headed bp-N, from BP-L up to BP-1\n"
    "  --limit N          stop after N instructions (default 100000000, 0: no limit)\n"
    "  --input TEXT       bytes for the program's keyboard reads (INT 21h AH=01h, 06h, 08h)\n"
    "  --input-file FILE  the same bytes from FILE ('-': standard input)\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "Once the input is used up (at once without --input or --input-file), AH=01h and\n"
    "08h return 1Ah (Ctrl-Z) and AH=06h returns AL = 0 with ZF set.\n"
    "\n"
    "Exit status: the program's own exit code (AL of INT 21h AH=4Ch, 0 for INT 20h), or\n"
    "    2  bad command line\n"
    "  120  unsupported interrupt, DOS or BIOS service, or port I/O\n"
    "  121  divide error (\"Divide overflow\")\n"
    "  122  instruction limit reached\n"
    "  123  emulator fault: memory outside the 1 MiB, invalid opcode, HLT, running\n"
    "       past the end of the segment\n"
    "  124  the program cannot be read or is too large for a .COM file, or the\n"
    "       output cannot be written\n";
}

[[noreturn]] void failUsage(const std::string& problem) {
  std::cerr << "comrun: " << problem << "\n" << usageLine << "\n";
  std::exit(statusUsage);
}

bool readFile(const std::string& name, std::string& bytes) {
  if (name == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    return !std::cin.bad();
  }
  std::ifstream file(name, std::ios::binary);
  if (!file)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(file), {});
  return !file.bad();
}

[[noreturn]] void failFile(const std::string& name) {
  std::cerr << "comrun: cannot read " << name << ": " << std::strerror(errno) << "\n";
  std::exit(statusBadFile);
}

std::uint64_t parseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
    failUsage("--limit needs a number of instructions, not '" + text + "'");
  return std::stoull(text);
}

Command parseCommandLine(int argc, char** argv) {
  Command command{"", false, false, {}};
  bool haveInput = false;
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
      if (inlineValue)
        return value;
      if (i + 1 >= argc)
        failUsage("option " + arg + " needs a value");
      return std::string(argv[++i]);
    };
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!command.program.empty())
        failUsage("more than one program: " + command.program + ", " + arg);
      command.program = arg;
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      printHelp();
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "comrun " COMRUN_VERSION "\n";
      std::exit(0);
    } else if ((arg == "--utf8" || arg == "--frame") && !inlineValue) {
      (arg == "--utf8" ? command.utf8 : command.frame) = true;
    } else if (arg == "--limit") {
      command.options.instructionLimit = parseCount(takeValue());
    } else if (arg == "--input" || arg == "--input-file") {
      if (haveInput)
        failUsage("only one of --input and --input-file may be given, once");
      haveInput = true;
      std::string text = takeValue();
      if (arg == "--input")
        command.options.input = text;
      else if (!readFile(text, command.options.input))
        failFile(text);
    } else {
      failUsage("unknown option " + std::string(argv[i]));
    }
  }
  if (command.program.empty())
    failUsage("no program given");
  return command;
}

void writeOut(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "comrun: cannot write the output: %s\n", std::strerror(errno));
    std::exit(statusBadFile);
  }
}

int statusOf(ComStop stop) {
  switch (stop) {
  case ComStop::exited:           return 0;
  case ComStop::unsupported:      return statusUnsupported;
  case ComStop::divideError:      return statusDivideError;
  case ComStop::instructionLimit: return statusLimit;
  case ComStop::fault:            return statusFault;
  case ComStop::badImage:         return statusBadFile;
  case ComStop::timeLimit:        return statusFault;
  case ComStop::emulatorFailure:  return statusFault;
  }
  return statusFault;
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

std::string location(std::uint16_t cs, std::uint16_t ip) {
  std::string text;
  for (std::uint16_t word : {cs, ip}) {
    if (!text.empty())
      text += ':';
    for (int shift = 12; shift >= 0; shift -= 4)
      text += hexDigit(word >> shift);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Command command = parseCommandLine(argc, argv);
  std::string bytes;
  if (!readFile(command.program, bytes))
    failFile(command.program);
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  ComRunResult result = runComImage(image, command.options);

  std::string output = command.utf8 ? cp866ToUtf8(result.output) : result.output;
  if (command.frame) {
    if (!output.empty() && output.back() != '\n')
      output += '\n';
    output += formatFrame(result);
  }
  writeOut(output);
  if (result.stop == ComStop::exited)
    return result.exitCode;
  std::string line = result.message;
  if (result.stop == ComStop::divideError)
    line += " at " + location(result.stopCs, result.stopIp);
  if (result.stop == ComStop::badImage)
    line = command.program + ": " + line;
  std::cerr << "comrun: " << line << "\n";
  return statusOf(result.stop);
}
