// The command line: `pas2com [OPTION]... SOURCE`. An argument that begins with "-" is an
// option wherever it stands, until "--"; "-" alone is the source read from standard
// input; the first other argument is the source, used unchanged. A later one is an error
// in compiler mode and ignored by the default run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
  bool hasSource = false;
  std::string source;  // as given; "-" is standard input
  bool hasSecondSource = false;
  std::string secondSource;  // the first argument after the source that is no option
  std::string outputPath = "res.com";
  std::string mapPath;       // --map; empty when no map is wanted
  bool quiet = false;        // -q / --quiet: no trace
  bool diagnostics = false;  // --diagnostics: the trace and compiler mode's diagnostics
  bool utf8 = false;         // --utf8: UTF-8 source and texts
  bool help = false;
  bool version = false;
  bool anyOption = false;  // some option was given
  std::string error;       // what is wrong with the command line, or empty
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The program on standard output leaves no room for the trace, the default run's only report:
// `-o -` runs as -q does, with the diagnostics on standard error and their exit status.
inline bool compilerMode(const CommandLine& line) { return line.quiet || line.diagnostics || line.outputPath == "-"; }

std::string_view helpText();     // --help
std::string_view versionText();  // --version
