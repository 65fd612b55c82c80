// compile: one in-process compilation of a source text, for the explorer, through the
// compiler's typed entry point (driver/driver.h). Any number of threads may call compileText at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"

struct CodeMapRecord;
struct CompileRequest;

namespace explorer {

struct SourceDiagnostic {
  int line = 0;          // 1-based
  int column = 0;        // 1-based, in characters
  std::string severity;  // "error" or "warning"
  std::string message;   // UTF-8
};

struct CompileOutcome {
  bool compiled = false;              // the compilation ran to its end without an error
  std::string trace;                  // the compiler's standard output, UTF-8 with LF line ends
  std::vector<std::uint8_t> program;  // the program's bytes (of a stopped compilation: so far)
  std::string map;                    // the code map's JSON text (when asked for); empty when there is none
  codemap::Map mapRecord;             // the same map as records, read from the compiler's own (no JSON between)
  bool haveMapRecord = false;
  std::vector<SourceDiagnostic> diagnostics;
  std::string failure;  // the compiler's own report of an I/O or memory failure
};

// The compiler's code map record as codemap's records: what codemap::read gives for its
// document, without writing and parsing the document.
codemap::Map mapOf(const CodeMapRecord& record);

// The explorer's request for `source` (UTF-8) as the file "program.pas": compiler mode with
// the trace, in UTF-8.
CompileRequest explorerRequest(const std::string& source);

// Compiles `source` (UTF-8) as the file "program.pas". Writes nothing to disk. Without
// `mapText` the map comes as records alone (its JSON text takes a tenth of the compile answer).
CompileOutcome compileText(const std::string& source, bool mapText = true);

}  // namespace explorer
