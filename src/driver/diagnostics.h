// Diagnostics of compiler mode: where in the source a stop or a warning is, written as
// editors and make read them:
//   SOURCE:LINE:COLUMN: error: ENGLISH [the compiler's own text]
//   the source line
//   a caret under the column
//   SOURCE:LINE:COLUMN: note: a hint, where the cause is a habit from other Pascals
// Places are found only when a diagnostic is written: from the token offsets the scanner
// records and the source text kept in compiler mode. Lines count from 1 at each line
// feed; columns count bytes from 1 (characters of a UTF-8 source), a tab counting one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/tokens.h"
#include "support/fatal.h"

struct SourcePlace {
  int line = 1;
  int column = 1;
  std::string_view text;  // the whole line, without its line end
};

// The offsets at which the lines of a source start, for finding many places in it.
struct LineStarts {
  std::vector<std::uint64_t> offsets;  // 0, then the offset after each line feed
};
LineStarts lineStarts(std::string_view source);

// The line and column of a source offset, without the line's text: for many places at once.
SourcePlace lineAndColumn(const LineStarts& lines, std::uint64_t offset);

// The place of a source offset in `source`, whose lines start at `lines` (an offset at the
// end is after the last character).
SourcePlace placeAt(std::string_view source, const LineStarts& lines, std::uint64_t offset);
inline SourcePlace placeAt(std::string_view source, std::uint64_t offset) {
  return placeAt(source, lineStarts(source), offset);
}

// The offset just after the token that starts at `start`.
std::uint64_t tokenEnd(std::string_view source, std::uint64_t start);

// Where a stop of code generation raised at `tokenIndex` points, by its table's rule: the
// token itself, or just after the token before it when the stop is about something missing
// there; the end of the last token when the source has been read to its end.
std::uint64_t stopOffset(const TokenStore& tokens, std::string_view source, Stop stop, std::size_t tokenIndex);

// The English text of a stop of code generation: the table's, made precise with what the
// stop names (the token expected, the token found instead, the routine, the statement).
std::string stopEnglish(const TokenStore& tokens, std::string_view source, const StopMessage& stop,
                        std::size_t tokenIndex);

// The English text of a scan error with code `code` at the token text `text`.
std::string scanEnglish(int code, std::string_view text);

// A note for a stop whose cause is a known habit from other Pascals, or empty. `offset` is
// where the diagnostic points.
std::string hintFor(const TokenStore& tokens, std::string_view source, Stop stop, std::size_t tokenIndex);
std::string scanHintFor(std::string_view source, int code, std::string_view text, std::uint64_t offset);

// What stops a UTF-8 source at `offset`: "the character U+20AC EURO SIGN is not in CP866",
// or "bytes that are not UTF-8 (FF)".
std::string encodingProblem(std::string_view text, std::size_t offset);

// UTF-8 text with its control characters but tab shown as the characters that picture them
// (U+2400 and on: NUL as U+2400, ESC as U+241B, DEL as U+2421), one column each: a source
// cannot send a terminal its escape sequences through a diagnostic.
std::string visibleControls(std::string_view text);

// The diagnostic's lines: the heading line, the source line and its caret line. The source
// line is shown as UTF-8, its control characters pictured; one longer than echoWidth characters only in part, echoWidth of them
// around the column with "..." where it is cut.
constexpr std::size_t echoWidth = 160;
std::string formatDiagnostic(std::string_view sourceName, const SourcePlace& place, std::string_view severity,
                             std::string_view message);
