// Reading case files into CaseRecord records, and the byte helpers that the runner
// uses to show results. The format is the one of tests/cases/README.md.
#include "case_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/cp866.h"

namespace {

using namespace std::string_view_literals;

// Turns the text of a case file into records, line by line. parseCaseFile gathers the lines under
// each section header, and closeSection decodes them into the current case when the next header or
// the end of the text comes. Rows of a stop table take a shorter path through parseStopRow,
// continueStopRow and closeStopRow, but fill the same kind of record. Both paths decode through
// decodeTextLine, and hex sections go through decodeHexBytes. Problems do not stop the reading:
// setError stores them in the record concerned.
enum class SectionKind {
  args,
  source,
  dir,
  stdoutWhole,
  stdoutHas,
  com,
  comHas,
  comAt,
  noCom,
  exitStatus,
  stderrWhole
};

// The two flags are checked when a header is read, in openSection. A new section needs a row in
// the table below, an enumerator and a branch in closeSection.
struct SectionName {
  std::string_view name;
  SectionKind kind;
  bool takesArgument;  // "dir NAME", "com-at N"
  bool repeatable;     // may stand more than once in a case
};

constexpr SectionName sectionNames[] = {
    {"args", SectionKind::args, false, false},
    {"source", SectionKind::source, false, false},
    {"dir", SectionKind::dir, true, true},
    {"stdout", SectionKind::stdoutWhole, false, false},
    {"stdout-has", SectionKind::stdoutHas, false, true},
    {"com", SectionKind::com, false, false},
    {"com-has", SectionKind::comHas, false, true},
    {"com-at", SectionKind::comAt, true, true},
    {"no-com", SectionKind::noCom, false, false},
    {"exit", SectionKind::exitStatus, false, false},
    {"stderr", SectionKind::stderrWhole, false, false},
};

// The lines are views into the text given to parseCaseFile, so a section must not outlive that
// text. The argument is a copy. A null name also follows an unknown header, and then no lines are
// gathered.
struct OpenSection {
  const SectionName* name;  // none before the case's first section
  std::string argument;     // the word after the name
  int line;                 // line of the "---" header
  std::vector<std::string_view> lines;
};

// substr cuts the prefix length down to the text's size, so a text shorter than the prefix
// compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gives -1 for any other character, which callers test before they combine two digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 21 bytes of the block-copy routine that follow the head's jump: push bp; mov bp,sp;
// mov di,[bp+6]; mov si,[bp+8]; mov cx,[bp+4]; cld; rep movsb; mov sp,bp; pop bp; ret 6.
// The literal's own length counts, so that its last byte, a zero, is one of them.
constexpr std::string_view copyRoutine =
    "\x55\x89\xE5\x8B\x7E\x06\x8B\x76\x08\x8B\x4E\x04\xFC\xF3\xA4\x89\xEC\x5D\xC2\x06\x00"sv;

// The bytes of the placeholder written between braces in a hex section. The only one is
// "head LOW HIGH": the standard head, jmp rel16 (E9) with the operand bytes LOW HIGH
// followed by the block-copy routine, 24 bytes in all.
bool appendPlaceholder(std::string_view text, std::string& bytes, std::string& error) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    // The last word has no white space after it, so the search gives npos and min turns that into
    // the end of the text.
    std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  auto isByte = [](std::string_view word) {
    return word.size() == 2 && hexDigit(word[0]) >= 0 && hexDigit(word[1]) >= 0;
  };
  // All checks come before the first append, so a refused placeholder leaves the bytes as they
  // were.
  if (words.size() != 3 || words[0] != "head" || !isByte(words[1]) || !isByte(words[2])) {
    error = "unknown placeholder {" + std::string(text) + "} (the head is {head LOW HIGH}, e.g. {head 17 00})";
    return false;
  }
  bytes += '\xE9';
  // The operand bytes go out in the order written: {head 17 00} gives E9 17 00, which is the
  // operand 0017h with its low byte first.
  for (std::string_view word : {words[1], words[2]})
    bytes += static_cast<char>(hexDigit(word[0]) * 16 + hexDigit(word[1]));
  bytes += copyRoutine;
  return true;
}

// Only the first problem of a case is kept. Callers may therefore go on after an error, and what
// follows from it does not hide the cause.
void setError(CaseRecord& entry, int line, const std::string& message) {
  if (entry.error.empty()) entry.error = "line " + std::to_string(line) + ": " + message;
}

// The bytes of a text section: every line with its line end, unless it ends in \c.
bool decodeTextSection(const OpenSection& section, std::string_view lineEnd, std::string& bytes, CaseRecord& entry) {
  bytes.clear();
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    std::string lineBytes, error;
    bool hasLineEnd = true;
    if (!decodeTextLine(section.lines[i], lineBytes, hasLineEnd, error)) {
      setError(entry, section.line + 1 + static_cast<int>(i), error);
      return false;
    }
    bytes += lineBytes;
    // A line ending in \c is joined to the next one: "one\c" and "two" give "onetwo" and one line
    // end.
    if (hasLineEnd) bytes += lineEnd;
  }
  return true;
}

// The lines are joined before decoding, so a placeholder may run over a line break. The place
// within the section is lost by this, and an error names the header's line.
bool decodeHexSection(const OpenSection& section, std::string& bytes, CaseRecord& entry) {
  std::string text;
  for (std::string_view line : section.lines) {
    text += line;
    text += ' ';
  }
  std::string error;
  if (!decodeHexBytes(text, bytes, error)) {
    setError(entry, section.line, error);
    return false;
  }
  return true;
}

// Stores what a finished section says in the case record.
void closeSection(OpenSection& section, CaseRecord& entry) {
  // Nothing is open at the start of a case or after an unknown header, so callers need not check
  // before they close.
  if (section.name == nullptr) return;
  while (!section.lines.empty() && section.lines.back().empty()) section.lines.pop_back();
  // The blank lines at the end are gone by now. Only lines without any character count as blank;
  // one that holds a space stays.
  std::string bytes;
  switch (section.name->kind) {
    case SectionKind::args: {
      std::vector<std::string> args;
      for (std::size_t i = 0; i < section.lines.size(); ++i) {
        std::string arg, error;
        bool hasLineEnd = true;
        // The line-end flag is not used here. A last argument that is empty can be written as \c,
        // since a plain blank line would have been dropped.
        if (!decodeTextLine(section.lines[i], arg, hasLineEnd, error)) {
          setError(entry, section.line + 1 + static_cast<int>(i), error);
          return;
        }
        // The search goes on 8 characters further, past the "test.pas" just put in: in
        // "{src}{src}" the first is found at 0 and the second then starts at 8.
        for (std::size_t at = arg.find("{src}"); at != std::string::npos; at = arg.find("{src}", at + 8))
          arg.replace(at, 5, "test.pas");
        args.push_back(arg);
      }
      // A section without lines stores an empty list, which differs from no args section at all.
      entry.args = args;
      break;
    }
    case SectionKind::source:
      // The source gets LF line ends, while the expected outputs below get CR LF. A section
      // without lines still stores an empty string, which is not the same as an absent section.
      if (decodeTextSection(section, "\n", bytes, entry)) entry.source = bytes;
      break;
    case SectionKind::stdoutWhole:
      if (decodeTextSection(section, "\r\n", bytes, entry)) entry.stdoutWhole = bytes;
      break;
    case SectionKind::stdoutHas:
      if (section.lines.empty()) setError(entry, section.line, "empty stdout-has section");
      else if (decodeTextSection(section, "\r\n", bytes, entry)) entry.stdoutHas.push_back(bytes);
      break;
    case SectionKind::stderrWhole:
      if (decodeTextSection(section, "\r\n", bytes, entry)) entry.stderrWhole = bytes;
      break;
    case SectionKind::dir:
      if (!section.lines.empty()) setError(entry, section.line + 1, "a dir section has no lines");
      entry.dirs.push_back(section.argument);
      break;
    case SectionKind::noCom:
      if (!section.lines.empty()) setError(entry, section.line + 1, "a no-com section has no lines");
      entry.noCom = true;
      break;
    case SectionKind::com:
      if (decodeHexSection(section, bytes, entry)) entry.com = bytes;
      break;
    case SectionKind::comAt: {
      char* end = nullptr;
      // Base 0 lets the prefix choose the number system: 24, 0x18 and 030 all give 24.
      long position = std::strtol(section.argument.c_str(), &end, 0);
      // An empty argument needs its own test, because strtol then stops at the closing zero just
      // as it does after a whole number.
      if (section.argument.empty() || *end != '\0' || position < 0) {
        setError(entry, section.line, "com-at needs a position, not \"" + section.argument + "\"");
        return;
      }
      if (decodeHexSection(section, bytes, entry)) {
        if (bytes.empty()) setError(entry, section.line, "empty com-at section");
        entry.comAt.push_back({position, bytes});
      }
      break;
    }
    case SectionKind::comHas:
      // Unlike in a com section, each line is a run of its own, so a pair of digits or a
      // placeholder must be complete within its line.
      for (std::size_t i = 0; i < section.lines.size(); ++i) {
        if (trim(section.lines[i]).empty()) continue;
        std::string error;
        if (!decodeHexBytes(section.lines[i], bytes, error)) {
          setError(entry, section.line + 1 + static_cast<int>(i), error);
          return;
        }
        entry.comHas.push_back(bytes);
      }
      break;
    case SectionKind::exitStatus: {
      // With no line or more than one the text stays empty, so the test below reports these cases
      // too. Trimming matters because strtol skips blanks before a number but stops at those after
      // it.
      std::string text = section.lines.size() == 1 ? std::string(trim(section.lines[0])) : "";
      char* end = nullptr;
      long status = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0') setError(entry, section.line, "an exit section holds one number");
      else entry.exitStatus = static_cast<int>(status);
      break;
    }
  }
  // Marks the section as closed, so that closing it again does nothing.
  section.name = nullptr;
}

// Starts the section of a "--- " header line, or records why it cannot.
void openSection(std::string_view header, int line, OpenSection& section, CaseRecord& entry,
                 std::vector<SectionKind>& seen) {
  // The caller has checked for "--- ", so there are at least four characters to skip.
  std::string_view rest = trim(header.substr(4));
  // Without a space find gives npos and the word is the whole rest. "com-at 0x18" splits into
  // "com-at" and "0x18".
  std::string_view word = rest.substr(0, rest.find(' '));
  std::string_view argument = word.size() < rest.size() ? trim(rest.substr(word.size())) : "";
  // The old section is overwritten here, so it must have been closed before. The name stays null
  // until a table row matches.
  section = OpenSection{nullptr, std::string(argument), line, {}};
  for (const SectionName& name : sectionNames) {
    if (name.name != word) continue;
    if (name.takesArgument && argument.empty()) {
      setError(entry, line, "section " + std::string(word) + " needs an argument");
    } else if (!name.takesArgument && !argument.empty()) {
      setError(entry, line, "section " + std::string(word) + " takes no argument");
    } else if (!name.repeatable && std::find(seen.begin(), seen.end(), name.kind) != seen.end()) {
      setError(entry, line, "section " + std::string(word) + " given twice");
    }
    // A known section is opened even after one of the errors above, so that its lines are gathered
    // and not taken for stray text.
    seen.push_back(name.kind);
    section.name = &name;
    return;
  }
  setError(entry, line, "unknown section \"" + std::string(rest) + "\"");
}

// One row of a stop table: a case whose source is the one line SOURCE and whose output
// must hold a run of lines, as a source section of one line and a stdout-has section
// would give them. "NAME | SOURCE | LINE" starts the run with LINE; "NAME | SOURCE"
// leaves it to the lines "| TEXT" after the row, which add to it in both forms.
CaseRecord parseStopRow(std::string_view row, int line) {
  CaseRecord entry;
  entry.line = line;
  std::size_t first = row.find(" | ");
  // The search starts after the first separator. Later ones belong to LINE, so "n | s | a | b" has
  // the line "a | b".
  std::size_t second = first == std::string_view::npos ? first : row.find(" | ", first + 3);
  entry.name = std::string(trim(row.substr(0, first)));
  if (entry.name.empty()) entry.name = "row";
  if (first == std::string_view::npos) {
    setError(entry, line, "a row of a stop table is NAME | SOURCE | LINE or NAME | SOURCE");
    return entry;
  }
  // The row itself is tested again, because entry.name has already been filled in.
  if (trim(row.substr(0, first)).empty()) setError(entry, line, "a case needs a name");
  std::string bytes, error;
  bool hasLineEnd = true;
  // The source keeps its outer blanks. In "n |  BEGIN  | a" the separators are at 1 and 11, so 11
  // - 1 - 3 = 7 characters are taken from position 4: " BEGIN ".
  std::string_view source = row.substr(first + 3, second == std::string_view::npos ? second : second - first - 3);
  if (!decodeTextLine(source, bytes, hasLineEnd, error)) {
    setError(entry, line, error);
    return entry;
  }
  entry.source = bytes + (hasLineEnd ? "\n" : "");
  // Adds the one run that continued lines extend. A row that failed before this point has none,
  // and that is how the two functions below recognize it.
  entry.stdoutHas.emplace_back();
  if (second == std::string_view::npos) return entry;
  // Only the end is trimmed, since leading blanks are part of the output. This happens before
  // decoding, so a blank written as \x20 at the end is kept.
  std::string_view text = row.substr(second + 3);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) setError(entry, line, "an empty LINE in a row of a stop table (leave out its \" | \")");
  if (!decodeTextLine(text, bytes, hasLineEnd, error)) {
    setError(entry, line, error);
    return entry;
  }
  entry.stdoutHas[0] = bytes + (hasLineEnd ? "\r\n" : "");
  return entry;
}

// A line "| TEXT" right after a row or another such line: one more line of the row's
// run of output lines. One space after the bar is dropped, as is white space at the end.
void continueStopRow(std::string_view line, int lineNumber, CaseRecord& entry) {
  std::string_view text = line.substr(1);
  // Dropping just one space keeps the indentation: "|   x" adds "  x", and a bare "|" adds an
  // empty line.
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string bytes, error;
  bool hasLineEnd = true;
  if (!decodeTextLine(text, bytes, hasLineEnd, error)) {
    setError(entry, lineNumber, error);
    return;
  }
  // A row that could not be read has no run to extend, and its error is already recorded.
  if (entry.stdoutHas.size() == 1) entry.stdoutHas[0] += bytes + (hasLineEnd ? "\r\n" : "");
}

// At the end of a row and its continued lines: the run must hold something.
void closeStopRow(CaseRecord& entry) {
  if (entry.stdoutHas.size() == 1 && entry.stdoutHas[0].empty())
    setError(entry, entry.line, "a row of a stop table without a line of output");
}

// Must run after the last section is closed, since no-com and the com sections may come in either
// order.
void checkCase(CaseRecord& entry) {
  if (entry.noCom && (entry.com || !entry.comHas.empty() || !entry.comAt.empty()))
    setError(entry, entry.line, "no-com together with expected bytes of res.com");
}

}  // namespace

bool decodeTextLine(std::string_view line, std::string& bytes, bool& lineEnd, std::string& error) {
  bytes.clear();
  lineEnd = true;
  // Collects letters until a raw byte or the end of the line, because only this part may go
  // through the conversion.
  std::string text;  // UTF-8 waiting for conversion
  auto flush = [&]() {
    std::string converted = encodeCp866(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    // The check relies on a letter that cannot be converted coming out as '?'. Counting on both
    // sides lets real question marks pass: "a?" has one before and one after, while "€" has none
    // before and one after.
    if (std::count(converted.begin(), converted.end(), '?') != std::count(text.begin(), text.end(), '?')) {
      error = "a letter outside CP866 in \"" + std::string(line) + "\" (write it as \\xHH)";
      return false;
    }
    bytes += converted;
    text.clear();
    return true;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Looking at single bytes is enough, because in UTF-8 a backslash byte is never part of a
    // longer letter.
    if (line[i] != '\\') {
      text += line[i];
      continue;
    }
    // A backslash at the very end gives the zero character, which the default branch reports as an
    // unknown escape.
    char escape = i + 1 < line.size() ? line[i + 1] : '\0';
    ++i;
    switch (escape) {
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case '\\':
        text += '\\';
        break;
      case 'c':
        if (i + 1 != line.size()) {
          error = "\\c stands only at the end of a line";
          return false;
        }
        lineEnd = false;
        break;
      case 'x': {
        int high = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
        int low = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
        if (high < 0 || low < 0) {
          error = "\\x needs two hexadecimal digits";
          return false;
        }
        // The waiting letters must go out first, or the raw byte would land in front of them.
        if (!flush()) return false;
        bytes += static_cast<char>(high * 16 + low);
        // Steps over the two digits; the loop's own step then moves on to the next character.
        i += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + (escape == '\0' ? std::string() : std::string(1, escape));
        return false;
    }
  }
  // The last letters are converted here, so a letter outside CP866 may be found only now. After a
  // failure the bytes may hold part of the line.
  return flush();
}

bool decodeHexBytes(std::string_view text, std::string& bytes, std::string& error) {
  bytes.clear();
  // The first digit of a pair, or -1 between pairs. White space does not reset it, so "E 9" is the
  // same as "E9".
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // Inside a half-finished pair a brace is not a placeholder; it falls through and is refused as
    // a digit.
    if (c == '{' && high < 0) {
      std::size_t end = text.find('}', i);
      if (end == std::string_view::npos) {
        error = "a placeholder without its '}'";
        return false;
      }
      if (!appendPlaceholder(text.substr(i + 1, end - i - 1), bytes, error)) return false;
      i = end;
      continue;
    }
    int digit = hexDigit(c);
    if (digit < 0) {
      error = std::string("not a hexadecimal digit: '") + c + "'";
      return false;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) {
    error = "an odd number of hexadecimal digits";
    return false;
  }
  return true;
}

CaseFile parseCaseFile(std::string_view suite, std::string_view text) {
  CaseFile file;
  file.suite = std::string(suite);
  OpenSection section{nullptr, {}, 0, {}};
  std::vector<SectionKind> seen;
  // Points into file.cases, whose growth can move the records. It is therefore set to null at each
  // "===" or "+++" line, before anything is added, and stays null within a stop table.
  CaseRecord* entry = nullptr;
  bool inStopTable = false;
  bool rowOpen = false;  // the last line was a row of a stop table, or one of its continued lines
  int lineNumber = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line feed. Without this test npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (startsWith(line, "=== ") || startsWith(line, "+++ ")) {
      if (entry != nullptr) {
        // The section is closed first, since it may be the one that conflicts with no-com.
        closeSection(section, *entry);
        checkCase(*entry);
      }
      if (rowOpen) closeStopRow(file.cases.back());
      entry = nullptr;
      inStopTable = false;
      rowOpen = false;
    }
    if (startsWith(line, "+++ ")) {
      inStopTable = trim(line.substr(4)) == "stops";
      // The bad table is reported once. Its rows are then skipped, as no case is open until the
      // next "===" line.
      if (!inStopTable) {
        file.cases.push_back(CaseRecord{});
        file.cases.back().name = "table";
        file.cases.back().line = lineNumber;
        setError(file.cases.back(), lineNumber, "unknown table \"" + std::string(trim(line.substr(4))) + "\"");
      }
      continue;
    }
    if (inStopTable) {
      if (startsWith(line, "|")) {
        if (rowOpen) {
          continueStopRow(line, lineNumber, file.cases.back());
        } else {
          // An orphan line gets a record of its own, so that the mistake shows up as a case.
          file.cases.push_back(CaseRecord{});
          file.cases.back().name = "row";
          file.cases.back().line = lineNumber;
          setError(file.cases.back(), lineNumber, "a continued line of output without its row");
        }
        continue;
      }
      // Any line without a leading bar ends the row, even a blank line or a comment, so continued
      // lines must follow their row directly.
      if (rowOpen) closeStopRow(file.cases.back());
      rowOpen = !trim(line).empty() && line.front() != '#';
      if (rowOpen) file.cases.push_back(parseStopRow(line, lineNumber));
      continue;
    }
    if (startsWith(line, "=== ")) {
      file.cases.push_back(CaseRecord{});
      entry = &file.cases.back();
      entry->name = std::string(trim(line.substr(4)));
      entry->line = lineNumber;
      section = OpenSection{nullptr, {}, lineNumber, {}};
      seen.clear();
      if (entry->name.empty()) setError(*entry, lineNumber, "a case needs a name");
      continue;
    }
    if (entry == nullptr) continue;  // comments before the first case
    if (startsWith(line, "--- ")) {
      closeSection(section, *entry);
      openSection(line, lineNumber, section, *entry, seen);
      continue;
    }
    // Within a section a line starting with '#' is content; it is a comment only before the case's
    // first section.
    if (section.name != nullptr) {
      section.lines.push_back(line);
    } else if (!line.empty() && line.front() != '#') {
      setError(*entry, lineNumber, "text before the case's first section");
    }
  }
  // The last case has no header after it to close it.
  if (entry != nullptr) {
    closeSection(section, *entry);
    checkCase(*entry);
  }
  if (rowOpen) closeStopRow(file.cases.back());
  return file;
}

CaseFile readCaseFile(const std::string& path) {
  // Without a slash npos + 1 wraps to 0, so the whole path is taken.
  std::string suite = path.substr(path.find_last_of('/') + 1);
  if (suite.size() > 5 && suite.ends_with(".case")) suite.resize(suite.size() - 5);
  // Binary mode leaves the bytes as they are; parseCaseFile removes the CR itself.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The test is on the input and not on `text`: inserting an empty file sets the fail bit of
  // `text`, yet such a file is merely one without cases.
  if (!in) {
    CaseFile file;
    file.suite = suite;
    file.cases.push_back(CaseRecord{});
    file.cases.back().name = "unreadable";
    file.cases.back().error = "cannot read " + path;
    return file;
  }
  // The temporary string lives until the call returns, which is as long as the parser's views need
  // it; the records hold copies.
  return parseCaseFile(suite, text.str());
}
