// pas2com-explorer: the annotated listing of a program in the terminal, or a web page that
// shows source, trace, machine code and the running program side by side.
#include "codemap.h"
#include "comemu.h"
#include "compile.h"
#include "listing.h"
#include "server.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace explorer;

namespace {

const char usage[] =
    "usage: pas2com-explorer listing SOURCE\n"
    "       pas2com-explorer serve [--port N] [--listen ADDRESS]\n"
    "       pas2com-explorer --help | --version\n"
    "\n"
    "listing  compiles SOURCE (UTF-8) in memory and prints each source line followed by the\n"
    "         instructions compiled from it: address in hex and decimal, bytes, disassembly;\n"
    "         constants as data with their values, calls with the routine they reach.\n"
    "         Nothing is written to disk.\n"
    "serve    serves the explorer page on http://ADDRESS:N/ (default 127.0.0.1, port 8080;\n"
    "         port 0 takes any free port). The page compiles as you type and runs the program.\n"
    "\n"
    "Exit status: 0 listed or served; 1 the source did not compile (the listing shows what was\n"
    "compiled and the diagnostics go to standard error), or the port cannot be bound;\n"
    "2 wrong arguments or an unreadable source.\n";

int listSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pas2com-explorer: cannot read %s\n", path.c_str());
    return 2;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CompileOutcome outcome = compileText(source);
  CodeMap map;
  if (!outcome.map.empty()) {
    try {
      map = readCodeMap(outcome.map);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pas2com-explorer: %s\n", e.what());
    }
  }
  std::string text = formatListing(buildListing(outcome.program, map, source));
  std::fwrite(text.data(), 1, text.size(), stdout);
  for (const SourceDiagnostic& d : outcome.diagnostics)
    std::fprintf(stderr, "%s:%d:%d: %s: %s\n", path.c_str(), d.line, d.column, d.severity.c_str(), d.message.c_str());
  if (!outcome.failure.empty()) std::fprintf(stderr, "%s", outcome.failure.c_str());
  return outcome.compiled ? 0 : 1;
}

bool readPort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  startIsolatedRunner();  // the zygote of the page's runs starts as this program anew
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("pas2com-explorer %s\n", PAS2COM_VERSION);
    return 0;
  }
  if (args.size() == 2 && args[0] == "listing") return listSource(args[1]);
  if (!args.empty() && args[0] == "serve") {
    ServeOptions options;
    for (std::size_t i = 1; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) break;
      if (args[i] == "--port" && readPort(args[i + 1], options.port)) continue;
      if (args[i] == "--listen" && !args[i + 1].empty()) {
        options.listen = args[i + 1];
        continue;
      }
      std::fprintf(stderr, "pas2com-explorer: bad option %s %s\n%s", args[i].c_str(), args[i + 1].c_str(), usage);
      return 2;
    }
    if (args.size() % 2 == 0) {
      std::fprintf(stderr, "pas2com-explorer: %s needs a value\n%s", args.back().c_str(), usage);
      return 2;
    }
    return serve(options);
  }
  std::fputs(usage, stderr);
  return 2;
}
