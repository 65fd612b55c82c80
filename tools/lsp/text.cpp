// text: UTF-8 is decoded only as far as the lengths of its characters go; the protocol's
// texts are valid UTF-8, and a byte that starts no whole character counts as one unit.
#include "text.h"

#include <algorithm>

namespace lsp {

namespace {

std::size_t lineEnd(std::string_view text, const LineIndex& lines, std::size_t line) {
  std::size_t end = line + 1 < lines.starts.size() ? lines.starts[line + 1] - 1 : text.size();
  // The first test keeps an empty line from reading the byte before its start. A CR with no LF
  // after it stays content.
  if (end > lines.starts[line] && text[end - 1] == '\r' && end < text.size() && text[end] == '\n') --end;
  return end;
}

}  // namespace

std::size_t characterBytes(std::string_view text, std::size_t at) {
  // Where char is signed, bytes from 0x80 up would compare as negative and all count as one byte
  // without this cast.
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  if (at + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  return n;
}

LineIndex indexLines(std::string_view text) {
  LineIndex lines;
  lines.starts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') lines.starts.push_back(i + 1);
  return lines;
}

std::size_t offsetOf(std::string_view text, const LineIndex& lines, Position p) {
  if (p.line < 0) return 0;
  if (static_cast<std::size_t>(p.line) >= lines.starts.size()) return text.size();
  std::size_t at = lines.starts[static_cast<std::size_t>(p.line)];
  std::size_t end = lineEnd(text, lines, static_cast<std::size_t>(p.line));
  // A four-byte character takes two UTF-16 units, a surrogate pair. A position between the two
  // lands after the character: `character` 1 on such a first character gives offset 4.
  for (int units = 0; units < p.character && at < end;) {
    std::size_t n = characterBytes(text, at);
    units += n == 4 ? 2 : 1;
    at = std::min(at + n, end);
  }
  return at;
}

Position positionOf(std::string_view text, const LineIndex& lines, std::size_t offset) {
  offset = std::min(offset, text.size());
  auto next = std::upper_bound(lines.starts.begin(), lines.starts.end(), offset);
  std::size_t line = static_cast<std::size_t>(next - lines.starts.begin()) - 1;
  int units = 0;
  for (std::size_t at = lines.starts[line]; at < offset;) {
    std::size_t n = characterBytes(text, at);
    if (at + n > offset) break;  // an offset inside a character names the character
    units += n == 4 ? 2 : 1;
    at += n;
  }
  return Position{static_cast<int>(line), units};
}

std::size_t offsetOfColumn(std::string_view text, const LineIndex& lines, int line, int column) {
  if (line < 1) return 0;
  if (static_cast<std::size_t>(line) > lines.starts.size()) return text.size();
  std::size_t at = lines.starts[static_cast<std::size_t>(line - 1)];
  std::size_t end = lineEnd(text, lines, static_cast<std::size_t>(line - 1));
  // Counts characters, not UTF-16 units, so a four-byte character is one step here but two in
  // `offsetOf`.
  for (int c = 1; c < column && at < end; ++c) at = std::min(at + characterBytes(text, at), end);
  return at;
}

Places::Mark& Places::markOf(std::size_t line) {
  // `try_emplace` leaves an existing mark untouched; only a line's first lookup creates one at its
  // start.
  return marks_.try_emplace(line, Mark{lines_.starts[line], 0, 1}).first->second;
}

Position Places::positionOf(std::size_t offset) {
  offset = std::min(offset, text_.size());
  auto next = std::upper_bound(lines_.starts.begin(), lines_.starts.end(), offset);
  std::size_t line = static_cast<std::size_t>(next - lines_.starts.begin()) - 1;
  Mark& mark = markOf(line);
  if (offset < mark.offset) mark = Mark{lines_.starts[line], 0, 1};  // behind it: from the line's start
  while (mark.offset < offset) {
    std::size_t n = characterBytes(text_, mark.offset);
    if (mark.offset + n > offset) break;  // an offset inside a character names the character
    mark.units += n == 4 ? 2 : 1;
    ++mark.column;
    mark.offset += n;
  }
  return Position{static_cast<int>(line), mark.units};
}

std::size_t Places::offsetOfColumn(int line, int column) {
  if (line < 1) return 0;
  if (static_cast<std::size_t>(line) > lines_.starts.size()) return text_.size();
  auto at = static_cast<std::size_t>(line - 1);
  std::size_t end = lineEnd(text_, lines_, at);
  Mark& mark = markOf(at);
  if (column < mark.column) mark = Mark{lines_.starts[at], 0, 1};
  // After `positionOf(3)` on "ab\r\n" the mark is at 3, past the line end 2.
  if (mark.offset > end) return end;  // a position asked for in the line's CR or LF
  while (mark.column < column && mark.offset < end) {
    std::size_t n = characterBytes(text_, mark.offset);
    // `positionOf` resumes from this same mark, so units must advance here too.
    mark.units += n == 4 ? 2 : 1;
    ++mark.column;
    mark.offset = std::min(mark.offset + n, end);
  }
  return mark.offset;
}

void replaceText(std::string& text, std::size_t from, std::size_t to, std::string_view replacement) {
  from = std::min(from, text.size());
  // `from` is limited first because `clamp` needs its low bound no higher than its high one. A
  // `to` before `from` becomes a plain insertion at `from`.
  to = std::clamp(to, from, text.size());
  text.replace(from, to - from, replacement);
}

}  // namespace lsp
