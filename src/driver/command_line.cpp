// The command line.
#include "driver/command_line.h"

namespace {
// The value of an option given as "--name=VALUE" or "--name VALUE" / "-o VALUE".
void takeValue(const std::vector<std::string>& arguments, std::size_t& i, std::string_view inlineValue, bool hasInline,
               std::string& value, std::string& error, std::string_view name) {
  // The value comes from the argument itself or from the next one. Advancing `i` consumes that
  // next argument, so the caller's loop does not take it for a source. It is taken even if it
  // begins with "-", which is what lets "-o -" name standard output.
  if (hasInline) value = std::string(inlineValue);
  else if (i + 1 < arguments.size()) value = arguments[++i];
  else value.clear();
  // Catches both "--output=" and an option standing last with nothing after it.
  if (value.empty()) error = "option '" + std::string(name) + "' needs a file name";
}
}  // namespace

// Goes through the arguments once and stops at the first error, which is left in `error` for the
// caller to test. What depends on several options together is checked after the loop, when the
// order they were given in no longer matters.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
    const std::string& a = arguments[i];
    // After "--" everything is a source, even "-q". An empty argument is one too, and testing for
    // it first keeps a[0] from being asked of an empty string.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      if (!line.hasSource) {
        line.hasSource = true;
        line.source = a;
      } else if (!line.hasSecondSource) {
        // A second source is only noted here, as whether it is an error depends on options that
        // may still follow. Later ones are dropped.
        line.hasSecondSource = true;
        line.secondSource = a;
      }
      continue;
    }
    // "--" by itself counts as an option given.
    line.anyOption = true;
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = a;
    std::string_view value;
    bool hasValue = false;
    if (a.starts_with("--")) {
      // Split at the first "=", so "--map=a=b" has the value "a=b".
      if (std::size_t eq = a.find('='); eq != std::string::npos) {
        name = std::string_view(a).substr(0, eq);
        value = std::string_view(a).substr(eq + 1);
        hasValue = true;
      }
    } else if (a.size() > 2 && a[1] == 'o') {  // -oFILE
      // All that follows the "o" is the file name, an equals sign included: "-o=x" names the file
      // "=x".
      name = "-o";
      value = std::string_view(a).substr(2);
      hasValue = true;
    }
    bool takesValue = name == "-o" || name == "--output" || name == "--map";
    bool known = takesValue || name == "-q" || name == "--quiet" || name == "--diagnostics" || name == "--utf8" ||
                 name == "-h" || name == "--help" || name == "--version";
    if (!known) {
      // Quotes the whole argument, value and all, while the errors below give the name alone.
      line.error = "unknown option '" + a + "'";
    } else if (hasValue && !takesValue) {
      line.error = "option '" + std::string(name) + "' takes no value";
    } else if (takesValue) {
      // The conditional picks the member itself, not a copy, so takeValue writes straight into the
      // command line. A repeated option overwrites the earlier value: the last one wins.
      takeValue(arguments, i, value, hasValue, name == "--map" ? line.mapPath : line.outputPath, line.error, name);
    } else if (name == "-q" || name == "--quiet") {
      line.quiet = true;
    } else if (name == "--diagnostics") {
      line.diagnostics = true;
    } else if (name == "--utf8") {
      line.utf8 = true;
    } else if (name == "-h" || name == "--help") {
      line.help = true;
    } else if (name == "--version") {
      line.version = true;
    }
  }
  // An error from the loop is kept and not replaced by one about a combination of options.
  if (!line.error.empty()) return line;
  // compilerMode looks at the output path as well as the flags, so it gives its final answer only
  // now: in "a.pas b.pas -q" the second source becomes an error through the option after it.
  if (line.hasSecondSource && compilerMode(line)) line.error = "a second source file '" + line.secondSource + "'";
  else if (line.outputPath == "-" && line.mapPath == "-")
    line.error = "the program and the code map cannot both go to standard output";
  else if (line.outputPath == "-" && line.diagnostics)
    line.error = "--diagnostics writes the trace to standard output, where -o - writes the program";
  return line;
}

// A literal, so the view stays valid for the whole run. The options listed here are not derived
// from parseCommandLine; a change to one needs the same change in the other.
std::string_view helpText() {
  return "usage: pas2com [OPTION]... SOURCE\n"
         "Compiles SOURCE (\"-\": standard input) into a DOS .COM program, res.com unless -o says.\n"
         "\n"
         "Without options the run is the reference one: the compiler's trace on standard output\n"
         "in CP866 with CR LF line ends, res.com as it stands at every stop of code generation,\n"
         "exit status 0.\n"
         "\n"
         "Options (recognised wherever they stand; \"--\" ends them):\n"
         "  -o FILE, --output=FILE  write the program to FILE instead of res.com (\"-\": standard\n"
         "                          output, and then no trace: compiler mode as with -q); a link\n"
         "                          is followed\n"
         "  -q, --quiet             compiler mode without the trace: silent on success\n"
         "      --diagnostics       compiler mode with the trace\n"
         "      --utf8              the source is UTF-8 (converted to CP866; a character CP866\n"
         "                          lacks is an error); every text is written as UTF-8 with LF\n"
         "      --map FILE          write the code map (JSON) to FILE (\"-\": standard output)\n"
         "  -h, --help              show this help and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Compiler mode: every stop is reported on standard error as\n"
         "  SOURCE:LINE:COLUMN: error: ENGLISH [the compiler's own text]\n"
         "with the source line and a caret under the column; warnings for silent traps take\n"
         "the same form. A failed compilation leaves no program file. An output that is the\n"
         "source, or whose name ends in .pas, is refused before anything is written.\n"
         "\n"
         "Exit status:\n"
         "  0  the run ended in order (compiler mode: the program was compiled)\n"
         "  1  compiler mode: the compilation stopped with an error; any mode: standard output,\n"
         "     the source, the program file or the code map could not be read or written,\n"
         "     or no memory\n"
         "  2  bad command line (a second source in compiler mode, an output that is the source)\n"
         "\n"
         "Example:\n"
         "  pas2com -q -o gcd.com gcd.pas && comrun gcd.com\n";
}

std::string_view versionText() { return "pas2com 1.0.0\n"; }
