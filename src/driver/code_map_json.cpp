// The code map as JSON.
#include "driver/code_map_json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codegen/code_map.h"
#include "codegen/runtime.h"
#include "driver/diagnostics.h"
#include "scanner/tokens.h"
#include "support/cp866.h"

namespace {
// With the program loaded at 256, the jump fills 256 to 258 and ends at 259; copyBytes then runs
// to 280. Ends here and in the regions are exclusive, the address of the first byte after.
constexpr unsigned headJumpEnd = programOrigin + headJumpSize;  // jmp rel16 at 256
constexpr unsigned copyBytesEnd = programOrigin + headSize;     // the block-copy routine after it

std::string_view typeName(std::int16_t kind) { return languageType(kind).mapName; }

std::string_view routineKindName(RoutineKind kind) {
  switch (kind) {
    case RoutineKind::program:
      return "program";
    case RoutineKind::procedure:
      return "procedure";
    case RoutineKind::function:
      return "function";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so the
  // compiler can warn when a new kind is left out.
  return "";
}

// The JSON text being built.
struct JsonText {
  std::string out;
};

void raw(JsonText& json, std::string_view text) { json.out += text; }
void number(JsonText& json, std::int64_t n) { json.out += std::to_string(n); }
// A JSON string; a byte that is not part of valid UTF-8 (a file name can hold any bytes)
// becomes U+FFFD, so that the document stays JSON whatever the names are.
void quoted(JsonText& json, std::string_view utf8) {
  static const char hex[] = "0123456789abcdef";
  std::string& out = json.out;
  out += '"';
  for (std::size_t i = 0; i < utf8.size();) {
    char c = utf8[i];
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
      // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte standing alone gives 0 and
      // is replaced.
      std::size_t length = u >> 5 == 6 ? 2 : u >> 4 == 14 ? 3 : u >> 3 == 30 ? 4 : 0;
      // The length is checked against the end first, so that the loop below does not read past a
      // sequence cut off by the end of the string.
      bool valid = length > 0 && i + length <= utf8.size();
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
      if (valid) {
        out.append(utf8, i, length);
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        // Only one byte is skipped after a bad sequence, so the bytes behind it are examined
        // afresh: E2 followed by "A" becomes U+FFFD and then "A".
        ++i;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
}
// For texts the map holds in CP866: names and string constants. The source name and the stop
// message are UTF-8 already and go to quoted() directly; sent through here they would be converted
// twice.
void cp866String(JsonText& json, std::string_view bytes) { quoted(json, cp866AsUtf8(bytes)); }
void key(JsonText& json, std::string_view name) {
  quoted(json, name);
  json.out += ": ";
}
// The separator and the name of a member that follows another.
void next(JsonText& json, std::string_view name) {
  raw(json, ", ");
  key(json, name);
}
// An address member that is null while it is unknown (0: nothing written there yet).
void address(JsonText& json, std::string_view name, unsigned value) {
  // Zero can stand for "unknown" because program addresses start at 256.
  key(json, name);
  if (value) number(json, value);
  else raw(json, "null");
}

// The source with its line starts, for the places of token offsets.
struct SourceLines {
  // A reference, and `text` views the record's own source text, so the record must stay alive and
  // unchanged while the document is built.
  const CodeMapRecord& record;
  std::string_view text;
  LineStarts starts;
};

// Line and column both count from 1. The column counts bytes of the CP866 source, which is the
// same as characters there.
void place(JsonText& json, const SourceLines& lines, std::uint64_t offset) {
  SourcePlace place = lineAndColumn(lines.starts, offset);
  raw(json, "{\"line\": ");
  number(json, place.line);
  raw(json, ", \"column\": ");
  number(json, place.column);
  raw(json, "}");
}

// "from" at the first character of token `first`, "to" at the last character of token `last`.
void range(JsonText& json, const SourceLines& lines, std::size_t first, std::size_t last) {
  key(json, "from");
  const std::vector<std::uint64_t>& offsets = lines.record.tokenOffsets;
  // A token index outside the offset list is written as null and not looked up; a construct the
  // run stopped in may have no last token.
  if (first < offsets.size()) place(json, lines, offsets[first]);
  else raw(json, "null");
  next(json, "to");
  if (last < offsets.size()) {
    std::uint64_t end = tokenEnd(lines.text, offsets[last]);
    // tokenEnd gives the offset after the token, so one is taken off: a BEGIN at offset 10 ends at
    // 15 and "to" is the place of 14. When the token has no length, because its offset lies at the
    // end of the source, the offset is used as it is.
    place(json, lines, end > offsets[last] ? end - 1 : end);
  } else {
    raw(json, "null");
  }
}

void writeIndex(JsonText& json, std::size_t index) {
  if (index == noMapEntry) raw(json, "null");
  else number(json, static_cast<std::int64_t>(index));
}

void writeVariables(JsonText& json, const std::vector<MappedVariable>& variables) {
  raw(json, "[");
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const MappedVariable& v = variables[i];
    // The comma goes before each element but the first, so none is left hanging after the last,
    // and an empty list becomes [].
    raw(json, i ? ",\n       {" : "\n       {");
    key(json, "name");
    cp866String(json, v.name);
    next(json, "type");
    quoted(json, typeName(v.kind));
    next(json, "offset");
    number(json, v.offset);
    next(json, "size");
    number(json, v.size);
    // "element" and "bounds" are present for arrays only. Bounds form a list of pairs, one per
    // dimension, so ARRAY [1 = 10] gives [[1, 10]].
    if (v.kind == typeArray) {
      next(json, "element");
      quoted(json, typeName(v.element));
      next(json, "bounds");
      raw(json, "[");
      for (std::size_t b = 0; b < v.bounds.size(); ++b) {
        if (b) raw(json, ", ");
        raw(json, "[");
        number(json, v.bounds[b].first);
        raw(json, ", ");
        number(json, v.bounds[b].second);
        raw(json, "]");
      }
      raw(json, "]");
    }
    raw(json, "}");
  }
  raw(json, "]");
}

// One stretch of the program, from `start` up to but not including `end`. `constant` is set for
// string and other constants only and points into the code map; `routine` is an index for code and
// noMapEntry for the rest.
struct Region {
  unsigned start;
  unsigned end;
  std::string_view kind;
  const MappedConstant* constant;
  std::size_t routine;
};

void writeRegions(JsonText& json, const CodeMap& codeMap, unsigned programEnd) {
  std::vector<Region> regions;
  // The head's parts are listed only when they were written whole. A run stopped after 10 bytes
  // has programEnd 266: the jump is listed (259), copyBytes is not (280).
  if (programEnd >= headJumpEnd) regions.push_back({256, headJumpEnd, "jump", nullptr, noMapEntry});
  if (programEnd >= copyBytesEnd) regions.push_back({headJumpEnd, copyBytesEnd, "copyBytes", nullptr, noMapEntry});
  for (const MappedConstant& c : codeMap.constants) regions.push_back({c.start, c.end, "constant", &c, noMapEntry});
  for (std::size_t i = 0; i < codeMap.routines.size(); ++i) {
    const MappedRoutine& r = codeMap.routines[i];
    // A routine with no entry address has no code yet and gets no region. One whose end is still
    // unknown was being compiled when the run stopped, so its code reaches to the end of what was
    // written.
    if (r.entry) regions.push_back({r.entry, r.end ? r.end : programEnd, "code", nullptr, i});
  }
  // The regions were gathered by kind and are put in address order here. The sort is stable, so
  // regions with equal starts keep the order they were added in and the document is the same from
  // run to run.
  std::stable_sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
  raw(json, "[");
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    raw(json, i ? ",\n    {" : "\n    {");
    key(json, "kind");
    quoted(json, r.kind);
    next(json, "start");
    number(json, r.start);
    next(json, "end");
    number(json, r.end);
    if (r.constant) {
      next(json, "type");
      quoted(json, typeName(r.constant->kind));
      next(json, "text");
      cp866String(json, r.constant->text);
    }
    if (r.routine != noMapEntry) {
      next(json, "routine");
      // The same number as the routine's "id" in the list of routines.
      number(json, static_cast<std::int64_t>(r.routine));
    }
    raw(json, "}");
  }
  raw(json, "]");
}

void writeRoutines(JsonText& json, const SourceLines& lines) {
  const CodeMap& codeMap = lines.record.map;
  raw(json, "[");
  for (std::size_t i = 0; i < codeMap.routines.size(); ++i) {
    const MappedRoutine& r = codeMap.routines[i];
    raw(json, i ? ",\n    {" : "\n    {");
    key(json, "id");
    // The id is the position in the map's list. Parents, code regions, statements and calls all
    // refer to routines by this number, so the list must be written in its own order with nothing
    // left out.
    number(json, static_cast<std::int64_t>(i));
    next(json, "name");
    cp866String(json, r.name);
    next(json, "kind");
    quoted(json, routineKindName(r.kind));
    next(json, "level");
    number(json, r.level);
    next(json, "parent");
    writeIndex(json, r.parent);
    raw(json, ",\n     ");
    // "start" and "entry" carry the same address, since a routine's code begins at its entry.
    address(json, "start", r.entry);
    raw(json, ", ");
    address(json, "end", r.end);
    raw(json, ", ");
    address(json, "entry", r.entry);
    raw(json, ", ");
    address(json, "exit", r.exit);
    next(json, "frameSize");
    number(json, r.frameSize);
    raw(json, ",\n     ");
    range(json, lines, r.fromToken, r.toToken);
    next(json, "begin");
    // The place of the routine's body, or null when the map has no token for it, as for a routine
    // whose body was not reached.
    if (r.bodyToken < lines.record.tokenOffsets.size()) place(json, lines, lines.record.tokenOffsets[r.bodyToken]);
    else raw(json, "null");
    raw(json, ",\n     ");
    key(json, "parameters");
    writeVariables(json, r.parameters);
    raw(json, ",\n     ");
    key(json, "variables");
    writeVariables(json, r.variables);
    raw(json, "}");
  }
  raw(json, "]");
}

// The statements as a tree, written without recursion: nesting may be as deep as the
// compiler allows.
void writeStatements(JsonText& json, const SourceLines& lines) {
  // The map keeps statements as a flat list with parent indices. A first pass collects the
  // children of each statement, then an explicit stack walks the tree depth first, opening an
  // object on the way down and closing it when its children are used up.
  const std::vector<MappedStatement>& all = lines.record.map.statements;
  // Sized once and not resized afterwards, because the stack holds pointers to these inner lists.
  std::vector<std::vector<std::size_t>> children(all.size());
  std::vector<std::size_t> top;
  // Going by ascending index keeps siblings in the map's order. A parent must be noMapEntry or an
  // index in the list, since it is used as a subscript unchecked.
  for (std::size_t i = 0; i < all.size(); ++i)
    (all[i].parent == noMapEntry ? top : children[all[i].parent]).push_back(i);

  // One open "children" list and the position of the next statement to write from it.
  struct Level {
    const std::vector<std::size_t>* list;
    std::size_t next;
  };
  std::vector<Level> stack{{&top, 0}};
  raw(json, "[");
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.list->size()) {
      stack.pop_back();
      // The outermost list closes with its bracket alone; any other also closes the statement
      // object that holds it, whose brace was left open when its children began.
      raw(json, stack.empty() ? "]" : "]}");
      continue;
    }
    std::size_t index = (*level.list)[level.next];
    // The test sees the value before the increment, so the first child gets no comma. The
    // increment must also come before the push at the end of the loop, which can move the stack's
    // elements and leave `level` dangling.
    raw(json, level.next++ ? ",\n    " : "\n    ");
    // two blanks a level, up to 16 levels: a chain of thousands of nested statements (an ELSE IF
    // ladder) would otherwise make the map's size grow with the square of its depth
    constexpr std::string_view indent = "                                ";
    raw(json, indent.substr(0, std::min(2 * (stack.size() - 1), indent.size())));
    const MappedStatement& s = all[index];
    raw(json, "{");
    key(json, "kind");
    quoted(json, s.kind);
    next(json, "routine");
    number(json, static_cast<std::int64_t>(s.routine));
    raw(json, ", ");
    range(json, lines, s.fromToken, s.toToken);
    next(json, "start");
    number(json, s.start);
    raw(json, ", ");
    // A statement without a last token was still open when the run stopped, so its end is written
    // as null whatever `end` holds.
    address(json, "end", s.toToken == noMapEntry ? 0 : s.end);
    next(json, "trace");
    // An open statement shows its first trace line with "last" null; a finished one shows both, or
    // null for the whole member if it left no trace.
    if (s.toToken == noMapEntry || s.traced) {
      raw(json, "{\"first\": ");
      number(json, static_cast<std::int64_t>(s.firstLine));
      raw(json, ", \"last\": ");
      if (s.toToken == noMapEntry) raw(json, "null");
      else number(json, static_cast<std::int64_t>(s.lastLine));
      raw(json, "}, ");
    } else {
      raw(json, "null, ");
    }
    key(json, "children");
    raw(json, "[");
    // Pushed even when there are no children: the next round finds the list used up and writes the
    // closing "]}".
    stack.push_back({&children[index], 0});
  }
}

void writeCalls(JsonText& json, const CodeMap& codeMap) {
  raw(json, "[");
  for (std::size_t i = 0; i < codeMap.calls.size(); ++i) {
    const MappedCall& c = codeMap.calls[i];
    raw(json, i ? ",\n    {" : "\n    {");
    key(json, "site");
    number(json, c.site);
    next(json, "target");
    // Null when the call has no routine in the map; the name beside it still tells what was
    // called.
    writeIndex(json, c.routine);
    next(json, "name");
    cp866String(json, c.name);
    raw(json, "}");
  }
  raw(json, "]");
}
}  // namespace

// Builds the document in one string, member by member in a fixed order. The writers share the
// JsonText they append to, and those that need source places share one SourceLines, so line starts
// are computed once and each offset is then found by binary search. A stopped run still gives a
// complete document, with null for what was not reached.
std::string codeMapJson(const CodeMapRecord& record) {
  SourceLines lines{record, record.sourceText, lineStarts(record.sourceText)};
  const MapStop& stop = record.stop;
  unsigned programSize = record.programSize;
  JsonText json;
  raw(json, "{\n  \"version\": 1,\n  ");
  key(json, "source");
  quoted(json, record.sourceName);
  raw(json, ",\n  ");
  key(json, "size");
  number(json, programSize);
  raw(json, ",\n  ");
  key(json, "regions");
  // The first address after the program: 100 bytes end at 356.
  writeRegions(json, record.map, 256 + programSize);
  raw(json, ",\n  ");
  key(json, "routines");
  writeRoutines(json, lines);
  raw(json, ",\n  ");
  key(json, "statements");
  writeStatements(json, lines);
  raw(json, ",\n  ");
  key(json, "calls");
  writeCalls(json, record.map);
  raw(json, ",\n  ");
  key(json, "stop");
  if (stop.stopped) {
    raw(json, "{\"line\": ");
    number(json, stop.line);
    raw(json, ", \"column\": ");
    number(json, stop.column);
    raw(json, ", \"message\": ");
    quoted(json, stop.message);
    raw(json, "}");
  } else {
    raw(json, "null");
  }
  raw(json, "\n}\n");
  return json.out;
}
