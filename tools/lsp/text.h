// text: an open document's text (UTF-8, as the protocol sends it) and the two ways of
// naming a place in it: a byte offset, and a protocol position (line, and UTF-16 code units
// in the line, both from 0). Lines end at LF; a CR before it belongs to the line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lsp {

struct Position {
  int line = 0;       // from 0
  int character = 0;  // UTF-16 code units from the line's start
};

struct LineIndex {
  std::vector<std::size_t> starts;  // 0, then the offset after each line feed
};

LineIndex indexLines(std::string_view text);

// The bytes of the UTF-8 character at `at` (< text.size()): 1 for ASCII, and for a byte that
// does not start a whole character.
std::size_t characterBytes(std::string_view text, std::size_t at);

// The byte offset of a position; a place past the end of its line is the line's end, a
// line past the last one the end of the text.
std::size_t offsetOf(std::string_view text, const LineIndex& lines, Position p);

// The position of a byte offset (clamped to the text).
Position positionOf(std::string_view text, const LineIndex& lines, std::size_t offset);

// The offset of the character `column` (counted in characters from 1) of line `line` (from 1),
// as the compiler counts places in a UTF-8 source; clamped to the line's end.
std::size_t offsetOfColumn(std::string_view text, const LineIndex& lines, int line, int column);

// Places in one text for an answer that names many of them. Each line remembers the last
// place reached in it (its offset, UTF-16 units and characters), and a later place on the
// same line is walked to from there: places in increasing order on a line cost the line's
// length once, not once each. The answers are those of positionOf and offsetOfColumn.
class Places {
 public:
  Places(std::string_view text, const LineIndex& lines) : text_(text), lines_(lines) {}
  Position positionOf(std::size_t offset);
  std::size_t offsetOfColumn(int line, int column);

 private:
  struct Mark {
    std::size_t offset = 0;
    int units = 0;   // UTF-16 code units from the line's start
    int column = 1;  // characters from the line's start, from 1
  };
  Mark& markOf(std::size_t line);
  std::string_view text_;
  const LineIndex& lines_;
  std::unordered_map<std::size_t, Mark> marks_;
};

// Replaces the bytes [from, to) of `text` by `replacement`.
void replaceText(std::string& text, std::size_t from, std::size_t to, std::string_view replacement);

}  // namespace lsp
