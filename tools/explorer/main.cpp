// pas2com-explorer: the annotated listing of a program in the terminal, or a web page that
// shows source, trace, machine code and the running program side by side.
#include "codemap.h"
#include "comemu.h"
#include "compile.h"
#include "events.h"
#include "listing.h"
#include "server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace explorer;

namespace {

const char usage[] =
    "usage: pas2com-explorer listing [--utf8] SOURCE\n"
    "       pas2com-explorer serve [--port N] [--listen ADDRESS] [--allow-host NAME]...\n"
    "       pas2com-explorer --help | --version\n"
    "\n"
    "listing  compiles SOURCE (CP866 as pas2com reads it, UTF-8 with --utf8; - for standard\n"
    "         input) in memory and prints each source line followed by the instructions\n"
    "         compiled from it: address in hex and decimal, bytes, disassembly; constants as\n"
    "         data with their values, calls with the routine they reach. Nothing is written\n"
    "         to disk.\n"
    "serve    serves the explorer page on http://ADDRESS:N/ (default 127.0.0.1, port 8080;\n"
    "         port 0 takes any free port). The page compiles as you type and runs the program.\n"
    "         Requests are answered only for the host names localhost, 127.0.0.1, [::1], the\n"
    "         listen address and each NAME of --allow-host, and only from the page's own origin.\n"
    "\n"
    "Exit status: 0 listed or served; 1 the source did not compile (the listing shows what was\n"
    "compiled, or the source up to the stop when no code was made, and the diagnostics go to\n"
    "standard error), or the address cannot be listened on;\n"
    "2 wrong arguments or an unreadable source.\n";

// A bad command line: one line that says what is wrong and where to look.
int badUsage(const std::string& what) {
  std::fprintf(stderr, "pas2com-explorer: %s; try 'pas2com-explorer --help'\n", what.c_str());
  return 2;
}

// The most of a source the listing reads: far more than any program's text (a program has at
// most 65,280 bytes of code), and a bound for an endless input such as /dev/zero.
constexpr std::size_t maxListingSource = std::size_t{64} << 20;

// The bytes of `path`, or of standard input for "-"; nullopt with the system's reason in `error`.
std::optional<std::string> readSource(const std::string& path, std::string& error) {
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    if (bytes.size() + got > maxListingSource) {
      if (file != stdin) std::fclose(file);
      error = "larger than " + std::to_string(maxListingSource) + " bytes";
      return std::nullopt;
    }
    bytes.append(block, got);
  }
  bool failed = std::ferror(file);
  int reason = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    error = std::strerror(reason == 0 ? EIO : reason);
    return std::nullopt;
  }
  return bytes;
}

// A compilation stopped before its first byte of code (by an error in the blocks' structure,
// found before code is made): the listing is the source up to the line of the stop, under a
// label that says so.
std::string sourceBeforeTheStop(const std::string& source, const std::vector<SourceDiagnostic>& diagnostics) {
  int stopLine = 0, stopColumn = 0;
  for (const SourceDiagnostic& d : diagnostics)
    if (d.severity == "error") {
      stopLine = d.line;
      stopColumn = d.column;
      break;
    }
  std::vector<ListingLine> lines(1);
  lines[0].kind = "label";
  lines[0].text = stopLine > 0 ? "<no code>: the compilation stopped at line " + std::to_string(stopLine) +
                                     ", column " + std::to_string(stopColumn) + ", before making any code"
                               : "<no code>: the compilation stopped before making any code";
  int number = 1;
  for (std::size_t at = 0; at < source.size() && number <= stopLine; ++number) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    ListingLine line;
    line.kind = "source";
    line.line = number;
    line.text = source.substr(at, end - at);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return formatListing(lines);
}

int listSource(const std::string& path, bool utf8) {
  std::string error;
  std::optional<std::string> bytes = readSource(path, error);
  if (!bytes) {
    std::fprintf(stderr, "pas2com-explorer: cannot read %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  std::string source = utf8 ? std::move(*bytes) : cp866ToUtf8(*bytes);
  CompileOutcome outcome = compileText(source);
  codemap::Map map;
  if (!outcome.map.empty()) {
    try {
      map = codemap::read(outcome.map);
    } catch (const codemap::Error& e) {
      std::fprintf(stderr, "pas2com-explorer: %s\n", e.what());
    }
  }
  // a compilation that stopped left placeholders its events show unpatched
  std::vector<OpenPlaceholder> open;
  if (!outcome.compiled) open = replayOf(source).open;
  std::string text = outcome.program.empty() && !outcome.compiled
                         ? sourceBeforeTheStop(source, outcome.diagnostics)
                         : formatListing(buildListing(outcome.program, map, source, open));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::string name = path == "-" ? "<stdin>" : path;
  for (const SourceDiagnostic& d : outcome.diagnostics)
    std::fprintf(stderr, "%s:%d:%d: %s: %s\n", name.c_str(), d.line, d.column, d.severity.c_str(), d.message.c_str());
  if (!outcome.failure.empty()) std::fprintf(stderr, "%s", outcome.failure.c_str());
  return outcome.compiled ? 0 : 1;
}

bool readPort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(text);
  return port <= 65535;
}

int listing(const std::vector<std::string>& args) {
  bool utf8 = false;
  std::optional<std::string> path;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--utf8") utf8 = true;
    else if (args[i].starts_with("-") && args[i] != "-") return badUsage("unknown option " + args[i]);
    else if (path) return badUsage("listing takes one SOURCE, not also " + args[i]);
    else path = args[i];
  }
  if (!path) return badUsage("listing needs a SOURCE (- for standard input)");
  return listSource(*path, utf8);
}

int serveCommand(const std::vector<std::string>& args) {
  ServeOptions options;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option != "--port" && option != "--listen" && option != "--allow-host")
      return badUsage("unknown option " + option);
    if (i + 1 >= args.size()) return badUsage(option + " needs a value");
    const std::string& value = args[i + 1];
    if (option == "--port" && !readPort(value, options.port))
      return badUsage("--port takes a number from 0 to 65535, not " + value);
    if (option == "--listen" || option == "--allow-host") {
      if (value.empty() || value.find_first_of(" /\t") != std::string::npos)
        return badUsage(option + " takes an address or host name, not '" + value + "'");
      if (option == "--listen") options.listen = value;
      else options.allowedHosts.push_back(value);
    }
  }
  return serve(options);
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
  if (args.empty()) return badUsage("say listing or serve");
  if (args[0] == "listing") return listing(args);
  if (args[0] == "serve") return serveCommand(args);
  return badUsage("unknown command " + args[0] + " (listing or serve)");
}
