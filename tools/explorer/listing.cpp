// listing: walks the program region by region, disassembling code and decoding constants, and
// puts each source line before the first instruction compiled from it.
#include "listing.h"

#include "disasm.h"
#include "frame_values.h"

#include <algorithm>
#include <unordered_map>
#include <cstdio>

namespace explorer {

namespace {

constexpr int loadAddress = 0x100;
constexpr std::size_t bytesPerRow = 7;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// What the rows of one listing look things up in.
struct Context {
  const codemap::Map& map;
  std::unordered_map<int, const codemap::Call*> callAt;             // by the address of its operand
  std::unordered_map<int, const codemap::Routine*> firstEnteredAt;  // the first routine with each entry
  std::vector<const OpenPlaceholder*> open;                         // by address
  std::unordered_map<int, std::vector<DisasmInstruction>> code;     // the instructions of each range, by its start
};

// The routine a call or jump at `address` reaches: the map's call record for its operand, or
// the routine whose entry code is the target (as codemap::routineEnteredAt finds it).
std::string targetName(const Context& context, const DisasmInstruction& in) {
  if (in.size != 3 || (in.bytes[0] != 0xE8 && in.bytes[0] != 0xE9)) return "";
  if (in.bytes[0] == 0xE8)
    if (auto call = context.callAt.find(in.address + 1); call != context.callAt.end() && !call->second->name.empty())
      return call->second->name == "MainProgram" ? "main program" : call->second->name;
  auto target = static_cast<std::uint16_t>(in.address + 3 + (in.bytes[1] | in.bytes[2] << 8));
  const codemap::Routine* r = routineAt(context.map, target);
  if (!r || r->entry != target) {
    auto entered = context.firstEnteredAt.find(target);
    r = entered != context.firstEnteredAt.end() ? entered->second : nullptr;
  }
  return r ? routineName(*r) : "";
}

std::string labelOf(const codemap::Map& map, const codemap::Region& region) {
  if (region.kind == "jump") return "<start>: jump to the main program";
  if (region.kind == "copyBytes") return "<copyBytes>: copies CX bytes from SI to DI";
  if (region.kind == "constant") return "<constants>";
  for (const codemap::Routine& r : map.routines)
    if (r.id == region.routine) {
      std::string label = "<";
      label += routineName(r);
      label += ">: ";
      label += r.kind;
      label += ", level ";
      label += std::to_string(r.level);
      label += ", frame ";
      label += std::to_string(r.frameSize);
      label += " bytes";
      return label;
    }
  return "<code>";
}

// Whether a constant's source text says no more than its value: the character itself, the
// digits of the number, a REAL written with trailing zeros (10.0 for 10).
bool textShownByValue(const std::string& type, const std::string& text, const std::string& value) {
  if (text == value) return true;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32) return true;  // a control character: the value shows it as #N
  if (type == "CHAR" || type == "STRING") return value.rfind("'" + text + "'", 0) == 0;
  if (type == "REAL" && text.find('.') != std::string::npos) {
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    return digits == value;
  }
  return false;
}

// A constant as data: its type and value, and its source text where that reads otherwise
// (a REAL that 16.16 cannot hold exactly, a number in hex).
std::string constantText(const codemap::Region& region, const std::uint8_t* bytes, std::size_t size) {
  std::string type = region.type.empty() ? "INTEGER" : region.type;
  std::string value = formatFrameValue(type, bytes, size);
  std::string text = type;
  text += ' ';
  text += value;
  if (!region.text.empty() && !textShownByValue(type, region.text, value)) {
    text += "    { ";
    text += region.text;
    text += " }";
  }
  return text;
}

struct SourceCursor {
  std::vector<std::string> lines;
  int printed = 0;  // the last line printed
  int current = 0;  // the line of the instruction before
};

void addSourceUpTo(SourceCursor& cursor, int line, std::vector<ListingLine>& out) {
  if (line <= 0 || line == cursor.current) return;
  auto add = [&](int n, bool repeated) {
    ListingLine s;
    s.kind = "source";
    s.line = n;
    if (n <= static_cast<int>(cursor.lines.size())) s.text = cursor.lines[n - 1];
    s.repeated = repeated;
    out.push_back(s);
  };
  if (line > cursor.printed) {
    for (int n = cursor.printed + 1; n <= line; ++n) add(n, false);
    cursor.printed = line;
  } else {
    add(line, true);
  }
  cursor.current = line;
}

// "jmp <placeholder (jump), never patched: ...>" for an instruction that holds an open placeholder
// (`open` in the order of their addresses). A jump whose target is the next instruction needs
// no patch, so a jump counts as open only within a statement the compilation did not finish;
// a call's fix-up comes only at the end.
std::string placeholderText(const codemap::Map& map, const DisasmInstruction& in,
                            const std::vector<const OpenPlaceholder*>& open) {
  auto p = std::lower_bound(open.begin(), open.end(), in.address,
                            [](const OpenPlaceholder* o, int address) { return o->at < address; });
  for (; p != open.end() && (*p)->at < in.address + static_cast<int>(in.size); ++p) {
    int statement = statementAt(map, (*p)->at);
    if ((*p)->waitsFor == "jump" && (statement < 0 || map.statements[statement].end != codemap::unfinished)) continue;
    std::string mnemonic = in.text.substr(0, in.text.find(' '));
    return mnemonic + " <placeholder (" + (*p)->waitsFor + "), never patched: the compilation stopped first>";
  }
  return "";
}

// The ranges [start, end) of code the listing shows: the regions but constants, and the bytes
// between regions; decoded in one go, so that an instruction that occurs again is decoded once.
void disassembleRanges(const std::vector<std::uint8_t>& program, const std::vector<std::pair<int, int>>& ranges,
                       Context& context) {
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  offsets.reserve(ranges.size());
  for (auto [start, end] : ranges)
    offsets.emplace_back(static_cast<std::size_t>(start - loadAddress), static_cast<std::size_t>(end - loadAddress));
  std::vector<std::vector<DisasmInstruction>> code =
      ::disassembleRanges(program.data(), static_cast<std::uint16_t>(loadAddress), offsets);
  for (std::size_t i = 0; i < ranges.size(); ++i) context.code.emplace(ranges[i].first, std::move(code[i]));
}

// The rows of the code range that starts at `start`, disassembled before.
void addCode(int start, Context& context, const std::string& region, SourceCursor* cursor,
             std::vector<ListingLine>& out) {
  const codemap::Map& map = context.map;
  for (DisasmInstruction& in : context.code.at(start)) {
    ListingLine l;
    l.kind = "code";
    l.address = in.address;
    l.bytes.assign(in.bytes, in.bytes + in.size);
    if (std::string placeholder = placeholderText(map, in, context.open); !placeholder.empty()) {
      l.text = std::move(placeholder);
    } else {
      std::string target = targetName(context, in);
      l.text = std::move(in.text);
      if (!target.empty()) {
        l.text += " <";
        l.text += target;
        l.text += '>';
      }
    }
    l.region = region;
    if (region == "code") {
      l.statement = statementAt(map, in.address);
      const codemap::Routine* routine = routineAt(map, in.address);
      l.routine = routine ? routine->id : -1;
      if (cursor) addSourceUpTo(*cursor, sourceLineAt(map, in.address), out);
    }
    out.push_back(std::move(l));
  }
}

}  // namespace

std::vector<ListingLine> buildListing(const std::vector<std::uint8_t>& program, const codemap::Map& map,
                                      const std::string& source, const std::vector<OpenPlaceholder>& open) {
  std::vector<ListingLine> out;
  Context context{map, {}, {}, {}, {}};
  for (const codemap::Call& call : map.calls) context.callAt.emplace(call.site, &call);
  for (const codemap::Routine& r : map.routines) context.firstEnteredAt.emplace(r.entry, &r);
  for (const OpenPlaceholder& p : open) context.open.push_back(&p);
  std::stable_sort(context.open.begin(), context.open.end(),
                   [](const OpenPlaceholder* a, const OpenPlaceholder* b) { return a->at < b->at; });
  SourceCursor cursor;
  cursor.lines = splitLines(source);
  const int programEnd = loadAddress + static_cast<int>(program.size());

  std::vector<codemap::Region> regions = map.regions;
  std::sort(regions.begin(), regions.end(),
            [](const codemap::Region& a, const codemap::Region& b) { return a.start < b.start; });

  // the code ranges the loop below lists, in the same walk
  std::vector<std::pair<int, int>> ranges;
  int next = loadAddress;
  for (const codemap::Region& region : regions) {
    int start = std::max(region.start, next), end = std::min(region.end, programEnd);
    if (start >= end) continue;
    if (next < start) ranges.emplace_back(next, start);
    if (region.kind != "constant") ranges.emplace_back(start, end);
    next = end;
  }
  if (next < programEnd) ranges.emplace_back(next, programEnd);
  disassembleRanges(program, ranges, context);
  // about a row for each instruction, source line and label, room made at once
  std::size_t rows = cursor.lines.size() + 2 * regions.size() + 2;
  for (const auto& [start, instructions] : context.code) rows += instructions.size() + 1;
  out.reserve(rows);

  int at = loadAddress;
  bool constantsLabelled = false;
  auto addGap = [&](int upTo) {  // bytes no region describes
    if (upTo <= at) return;
    out.push_back({"label", -1, {}, "<unmapped bytes>", 0, false, -1, -1, ""});
    addCode(at, context, "", nullptr, out);
    at = upTo;
  };
  for (const codemap::Region& region : regions) {
    int start = std::max(region.start, at);
    int end = std::min(region.end, programEnd);
    if (start >= end) continue;
    addGap(start);
    if (region.kind != "constant" || !constantsLabelled)
      out.push_back({"label", -1, {}, labelOf(map, region), 0, false, -1, region.routine, ""});
    if (region.kind == "constant") {
      constantsLabelled = true;
      ListingLine d;
      d.kind = "data";
      d.address = start;
      d.bytes.assign(program.begin() + (start - loadAddress), program.begin() + (end - loadAddress));
      d.text = constantText(region, d.bytes.data(), d.bytes.size());
      d.region = "constant";
      out.push_back(std::move(d));
    } else {
      addCode(start, context, region.kind, region.kind == "code" ? &cursor : nullptr, out);
    }
    at = end;
  }
  addGap(programEnd);
  return out;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string formatListing(const std::vector<ListingLine>& lines) {
  std::string out;
  char head[64];
  for (const ListingLine& l : lines) {
    if (l.kind == "label") {
      out += "\n" + l.text + "\n";
      continue;
    }
    if (l.kind == "source") {
      std::snprintf(head, sizeof head, "%5d %c ", l.line, l.repeated ? ':' : '|');
      out += head + l.text + "\n";
      continue;
    }
    // Rows up to the last byte that is not zero; a run of zeros after it (the unused room of a
    // STRING constant) is one line that counts them.
    std::size_t shown = l.bytes.size();
    while (shown > 0 && l.bytes[shown - 1] == 0) --shown;
    shown = (shown + bytesPerRow - 1) / bytesPerRow * bytesPerRow;
    if (shown + bytesPerRow >= l.bytes.size()) shown = l.bytes.size();
    for (std::size_t row = 0; row == 0 || row * bytesPerRow < l.bytes.size(); ++row) {
      std::snprintf(head, sizeof head, "  %04x %5d  ", static_cast<unsigned>(l.address + row * bytesPerRow),
                    static_cast<int>(l.address + row * bytesPerRow));
      if (row * bytesPerRow >= shown && row > 0) {
        out += head;
        out += "... " + std::to_string(l.bytes.size() - shown) + " bytes of 00\n";
        break;
      }
      std::string line = head;
      for (std::size_t i = row * bytesPerRow; i < l.bytes.size() && i < (row + 1) * bytesPerRow; ++i) {
        std::snprintf(head, sizeof head, "%02x ", l.bytes[i]);
        line += head;
      }
      if (row == 0) {
        line.resize(std::max<std::size_t>(line.size(), 14 + bytesPerRow * 3), ' ');
        line += l.text;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace explorer
