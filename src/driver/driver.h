// Compiler driver: the whole run of the compiler. `compile` is the typed entry point for
// callers in the same process (the explorer, the tests, a language server): a request in,
// a record out. `runCompiler` runs it for a command line (the thin main). Every run
// creates its own Compilation (expressions/compilation.h) and nothing of one run survives
// into the next, so any number of runs may go on at once on different threads.
//
// Two modes. The default run (`pas2com SOURCE`, no option) writes the trace on standard
// output in CP866 with CR LF, res.com as it stands at every stop, and exits 0 at every
// orderly end. Compiler mode (-q or --diagnostics) adds diagnostics with their places on
// standard error, warnings, exit status 1 on an error, and leaves no program file behind
// a failed compilation. --help lists every option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/code_map_json.h"
#include "support/events.h"

struct RunOptions {
  // Where standard output goes: a file descriptor (written through one buffer),
  // or, when captureOutput is set, the string `output` of the result.
  int outputFd = 1;
  bool captureOutput = false;
  int errorFd = 2;  // diagnostics, and the one-line report of an I/O or memory failure
  bool captureErrors = false;
  bool releaseMemory = true;    // free the run's tables before returning (off when the process ends next)
  bool sourceFromText = false;  // compile `sourceText`; the source argument only names it
  std::string sourceText;
  bool captureProgram = false;  // the program's bytes go to RunResult::program; no file is written
  bool captureMap = false;      // the code map's JSON goes to RunResult::map (docs/map.md)
};

// A diagnostic of compiler mode, with its place in the source (both counted from 1).
struct Diagnostic {
  int line = 0;
  int column = 0;
  std::string severity;  // "error" or "warning"
  std::string message;   // UTF-8, as written: "ENGLISH [OWN]" for a stop, the text alone otherwise
  std::string english;   // a stop's English text (empty for a warning or a note)
  std::string own;       // a stop's own line as the trace writes it, in UTF-8 (empty when it has none)
};

struct RunResult {
  int exitStatus = 0;                   // 0 for every orderly end of the default run; see --help
  std::string output;                   // captured standard output bytes
  std::string errors;                   // captured standard error bytes
  bool compiled = false;                // the compilation succeeded
  std::string program;                  // with captureProgram: the program's bytes as they stand at the stop
  std::string map;                      // with captureMap: the code map
  std::vector<Diagnostic> diagnostics;  // errors and warnings of compiler mode, in order
};

// Runs one compilation. `arguments` are the command-line arguments after the
// program name. The program goes to "res.com" in the current directory unless -o says.
RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options);

enum class CompileMode {
  trace,        // the default run: the trace, and the program at every stop
  quiet,        // -q: compiler mode without the trace
  diagnostics,  // --diagnostics: compiler mode with the trace
};

struct CompileRequest {
  std::string sourceName =
      "program.pas";     // in the trace's first line and the diagnostics; the file read unless fromText
  bool fromText = true;  // compile `text` rather than reading the file `sourceName`
  std::string text;      // the source's bytes (UTF-8 with `utf8`, CP866 otherwise)
  CompileMode mode = CompileMode::trace;
  bool utf8 = false;        // the source is UTF-8 and the trace is written as UTF-8 with LF
  std::string programPath;  // where the program file goes; empty: no file, the bytes are in the result only
  int traceFd = -1;         // the trace is written to this descriptor as it goes; -1: into the result
  bool map = false;         // the code map, as a record (codeMapJson writes its document)
  bool events = false;      // the compile events (what the pass did after each token)
};

// A compile event with its token's place: the token's text (CP866 as in the source) and
// its line and column (from 1; both 0 when there are no tokens). `bytes` holds the bytes
// written at `at`, or for a trace event the trace's text as written (CP866, CR LF).
struct ReplayEvent {
  EventKind kind = EventKind::emit;
  std::size_t token = 0;
  std::string tokenText;
  int line = 0;
  int column = 0;
  std::uint16_t at = 0;
  std::string bytes;
  std::string waitsFor;  // a placeholder: "jump", or "call NAME"
};

struct CompileResult {
  int exitStatus = 0;     // as the command line's (see --help)
  bool compiled = false;  // the compilation ran to its end without an error
  std::string program;    // the program's bytes as they stand at the stop
  std::string trace;      // the trace, unless it went to traceFd
  std::string errors;     // what the command line writes on standard error (diagnostics, a failure's line)
  std::vector<Diagnostic> diagnostics;  // compiler mode: errors and warnings, in order
  std::optional<CodeMapRecord> map;     // with `map`: codeMapJson writes its document
  std::vector<ReplayEvent> events;      // with `events`, in the order they happened
};

// One compilation. Safe to call from any number of threads at once.
CompileResult compile(const CompileRequest& request);
