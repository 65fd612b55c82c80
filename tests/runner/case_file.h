// Case files: tables of compiler runs with their expected results, in the format
// that tests/cases/README.md describes. readCaseFile turns one file into records, one
// per case and one per row of a stop table; a case that is not well formed keeps its
// problem in `error`, so that it shows as a failing test instead of vanishing.
//
// Two readings of the format that the README leaves open:
// - Blank lines at the end of a section (before the next "---" or "===" line, or the
//   end of the file) are not part of it, so cases may be separated by blank lines.
//   A section that must end with an empty line writes it as "\r\n\c" or "\n\c".
// - A line is a section header only when it starts with "--- " and a known section
//   name follows; any other "--- " line is a format error. Output lines such as the
//   hyphen separators of the listings never start with "--- ".
// - Arguments take the escapes and the CP866 conversion of the text sections; a
//   "dir" folder name is used as written.
// - A stdout-has run whose last line ends in \c must end where an output line ends
//   (before a CR LF, or at the end of the output).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

struct ComAt {
  long position;      // offset in res.com
  std::string bytes;  // the bytes expected there
};

struct CaseRecord {
  std::string name;                              // the text after "=== "
  int line = 0;                                  // line of the "===" in the case file
  std::optional<std::vector<std::string>> args;  // none: the single argument test.pas
  std::optional<std::string> source;             // bytes of test.pas; none: no file
  std::vector<std::string> dirs;                 // folders made before the run
  std::optional<std::string> stdoutWhole;        // the whole standard output
  std::vector<std::string> stdoutHas;            // runs of lines, to be found in order
  std::optional<std::string> com;                // the whole of res.com
  std::vector<std::string> comHas;               // byte runs, to be found in order
  std::vector<ComAt> comAt;
  bool noCom = false;  // res.com must not exist
  int exitStatus = 0;
  std::optional<std::string> stderrWhole;  // none: standard error must be empty
  std::string error;                       // format problem; empty when well formed
};

struct CaseFile {
  std::string suite;  // the file's name without ".case"
  std::vector<CaseRecord> cases;
};

// Reads the case file at `path`; a file that cannot be read gives one case whose
// `error` says so.
CaseFile readCaseFile(const std::string& path);

// Parses the text of a case file; `suite` names it in the records.
CaseFile parseCaseFile(std::string_view suite, std::string_view text);

// One line of a text section in its bytes: \xHH escapes are raw bytes, everything
// else is UTF-8 turned into CP866. Sets `lineEnd` to false when the line ends in
// \c. Returns false and sets `error` for a bad escape or a letter outside CP866.
bool decodeTextLine(std::string_view line, std::string& bytes, bool& lineEnd, std::string& error);

// Bytes written as hexadecimal pairs, white space between them free. {head LOW HIGH}
// stands for the standard head of res.com: E9 LOW HIGH and the 21 bytes of the
// block-copy routine.
bool decodeHexBytes(std::string_view text, std::string& bytes, std::string& error);
