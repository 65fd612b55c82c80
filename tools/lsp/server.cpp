// server: requests are answered from the document's last analysis, made on every change: the
// outline of its names and the compilation (diagnostics, program bytes, code map).
#include "server.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "disasm.h"
#include "reserved_words.h"

#ifndef PAS2COM_VERSION
// Answers the language server's messages and keeps the open documents. A frame goes from
// handleFrame through parseMessage to handleMessage, which checks the server's state and calls a
// handler; every answer or notification is appended to s.outgoing for the caller to send. didOpen
// and didChange store the text, then call analyse and publish in that order, since the diagnostics
// read what analyse stored. The request handlers turn a position into a byte offset and look it up
// in the outline or the compiler's map. Bad parameters are thrown as BadParams and become an error
// answer for a request, a log message for a notification.
#define PAS2COM_VERSION "unknown"
#endif

namespace lsp {

namespace {

using nlohmann::json;

// A request whose params do not say what the method needs.
struct BadParams {
  // Shown to the client as the error or log text.
  std::string what;
};

// The reference points into `object` and lives only as long as it does.
const json& field(const json& object, const char* key) {
  if (!object.is_object()) throw BadParams{"params are an object"};
  auto it = object.find(key);
  if (it == object.end()) throw BadParams{std::string("missing \"") + key + "\""};
  return *it;
}

std::string stringField(const json& object, const char* key) {
  const json& value = field(object, key);
  if (!value.is_string()) throw BadParams{std::string("\"") + key + "\" is a string"};
  return value.get<std::string>();
}

int intField(const json& object, const char* key) {
  const json& value = field(object, key);
  if (!value.is_number_integer()) throw BadParams{std::string("\"") + key + "\" is an integer"};
  auto n = value.get<long long>();
  // Checked as long long before narrowing to int. An unsigned value too large for long long, such
  // as 18446744073709551615, turns negative in the conversion and is refused too.
  if (n < 0 || n > 0x7fffffff) throw BadParams{std::string("\"") + key + "\" is out of range"};
  return static_cast<int>(n);
}

Position positionField(const json& object, const char* key) {
  const json& p = field(object, key);
  return Position{intField(p, "line"), intField(p, "character")};
}

json positionJson(Position p) { return json{{"line", p.line}, {"character", p.character}}; }

json rangeJson(Places& places, std::size_t from, std::size_t to) {
  return json{{"start", positionJson(places.positionOf(from))}, {"end", positionJson(places.positionOf(to))}};
}

// For a single range. Where many ranges follow in text order, one Places is shared through the
// overload above.
json rangeJson(const Document& d, std::size_t from, std::size_t to) {
  Places places(d.text, d.lines);
  return rangeJson(places, from, to);
}

json locationJson(const Document& d, Places& places, std::size_t from, std::size_t to) {
  return json{{"uri", d.uri}, {"range", rangeJson(places, from, to)}};
}

std::string hex(int value, int digits) {
  char buffer[16];
  // The mask keeps the low 16 bits, so a negative value cannot widen the field: hex(256, 4) is
  // 0100 and hex(-1, 4) is FFFF.
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value & 0xFFFF);
  return buffer;
}

void logMessage(Server& s, int type, const std::string& text) {
  s.outgoing.push_back(notificationText("window/logMessage", json{{"type", type}, {"message", text}}));
}

// ---- analysis and diagnostics

// The range a compiler place covers: the token that starts there, or one character.
std::pair<std::size_t, std::size_t> placeRange(const Document& d, Places& places, int line, int column) {
  // A line below 1 means no place; the empty range at the start of the document stands for it.
  if (line < 1) return {0, 0};
  std::size_t from = places.offsetOfColumn(line, column);
  int t = tokenAt(d.outline, from);
  // tokenAt also gives a token that merely holds or ends at the place, so its start is compared
  // before its range is taken.
  if (t >= 0 && d.outline.tokens[static_cast<std::size_t>(t)].offset == from)
    return {from, d.outline.tokens[static_cast<std::size_t>(t)].end};
  std::size_t to = from;
  if (to < d.text.size() && d.text[to] != '\n' && d.text[to] != '\r') {
    // Takes the continuation bytes of a UTF-8 character along, so the range does not end inside
    // it. At a line's end the range stays empty.
    ++to;
    while (to < d.text.size() && (static_cast<unsigned char>(d.text[to]) & 0xC0) == 0x80) ++to;
  }
  return {from, to};
}

// The diagnostics come in the order of the text, so their places are found with one walk of
// each line, however many there are on one line.
json diagnosticsJson(const Document& d) {
  json list = json::array();
  Places places(d.text, d.lines);
  // The returned reference is into `list` and holds only until the next add, so an item is
  // completed before another one is made.
  auto add = [&](std::size_t from, std::size_t to, int severity, const std::string& message) -> json& {
    list.push_back(json{
        {"range", rangeJson(places, from, to)}, {"severity", severity}, {"source", "pas2com"}, {"message", message}});
    return list.back();
  };
  // The text of such a document was dropped, so d.size is the only record of its length, and there
  // is no analysis to report.
  if (d.tooLarge) {
    add(0, 0, 1,
        "the document is " + std::to_string(d.size) + " bytes; it is read up to " + std::to_string(maxDocumentSize) +
            " bytes");
    return list;
  }
  // A failure of the compilation as a whole has no place and is put at the start.
  if (!d.compiled.failure.empty()) add(0, 0, 1, d.compiled.failure);
  for (const CompilerDiagnostic& c : d.compiled.diagnostics) {
    auto [from, to] = placeRange(d, places, c.line, c.column);
    std::string message = c.english;
    if (!c.own.empty()) message += "\n" + c.own;
    // Severity 2 is a warning and 1 an error in the protocol; whatever is not "warning" counts as
    // an error.
    json& item = add(from, to, c.severity == "warning" ? 2 : 1, message);
    if (!c.own.empty()) item["code"] = c.own;
    if (!c.notes.empty()) {
      json related = json::array();
      for (const CompilerNote& n : c.notes) {
        auto [nf, nt] = placeRange(d, places, n.line, n.column);
        related.push_back(json{{"location", locationJson(d, places, nf, nt)}, {"message", n.text}});
      }
      item["relatedInformation"] = std::move(related);
    }
  }
  return list;
}

void keepFrames(Document& d);

// Rebuilds everything derived from d.text, and must run after each change of it. Pointers into the
// old outline or compilation are invalid afterwards. lastFrames is not cleared here, so frames
// from an earlier compilation survive one that yields no routines.
void analyse(Document& d) {
  d.lines = indexLines(d.text);
  // A document over the limit has an empty text; its old results are cleared so that requests find
  // nothing stale.
  if (d.tooLarge) {
    d.outline = Outline{};
    d.compiled = Compiled{};
    d.mapRoutines.clear();
    return;
  }
  d.outline = outlineOf(d.text);
  d.compiled = compileDocument(d.text);
  d.mapRoutines.clear();
  for (std::size_t k = 0; k < d.compiled.routines.size(); ++k) {
    const MapRoutine& m = d.compiled.routines[k];
    // npos keys the main program, since no heading can start there. emplace keeps the first
    // routine if two share a key.
    d.mapRoutines.emplace(m.id == 0 ? std::string::npos : m.from, k);
  }
  // Comes last because it looks routines up through mapRoutines and the new outline.
  keepFrames(d);
}

void publish(Server& s, const Document& d) {
  s.outgoing.push_back(
      notificationText("textDocument/publishDiagnostics",
                       json{{"uri", d.uri}, {"version", d.version}, {"diagnostics", diagnosticsJson(d)}}));
}

// Leaves outline, lines and compilation as they were; the caller must refresh them.
void takeText(Document& d, std::string text) {
  d.tooLarge = text.size() > maxDocumentSize;
  // Read before the move below empties `text`.
  d.size = text.size();
  d.text = d.tooLarge ? std::string() : std::move(text);
}

// ---- the compilation's records for a place of the outline

// The map's routine for a routine of the outline: the main program is id 0, a procedure or
// function the one whose heading starts at the same place.
const MapRoutine* mapRoutineOf(const Document& d, int routine) {
  std::size_t at = routine == 0 ? std::string::npos : d.outline.routines[static_cast<std::size_t>(routine)].start;
  auto found = d.mapRoutines.find(at);
  // The pointer is into d.compiled and lasts until the next analysis. Null means the compiler has
  // no record for the routine.
  return found == d.mapRoutines.end() ? nullptr : &d.compiled.routines[found->second];
}

// What a routine's frame depends on: where it is nested (its node in framePaths), and its
// parameters and variables in order.
std::string frameSignature(const Outline& o, int routine, int path) {
  // For node 1 with parameter N of type INTEGER and variable X of type CHAR this gives "1;P
  // N:INTEGER;V X:CHAR;". Any change of name, type, order or nesting gives another key, so an
  // outdated frame is not found.
  std::string signature = std::to_string(path) + ";";
  for (int n : o.routines[static_cast<std::size_t>(routine)].names) {
    const Declaration& d = o.declarations[static_cast<std::size_t>(n)];
    // Nested routines are left out of the key: adding one does not discard the kept frame.
    if (d.routine < 0) signature += (d.kind == DeclarationKind::parameter ? "P " : "V ") + d.name + ":" + d.type + ";";
  }
  return signature;
}

// A routine's node in the nesting of the kept frames, or -1 if that compilation had no such nesting.
int keptPath(const Document& d, int routine) {
  std::vector<int> chain;
  // Collected from the inside out and walked in reverse below. For Q inside P the steps are {0,
  // "P"} to P's node, then {that node, "Q"}; the main program has an empty chain and node 0.
  for (int r = routine; r > 0; r = d.outline.routines[static_cast<std::size_t>(r)].parent) chain.push_back(r);
  int path = 0;
  for (auto r = chain.rbegin(); r != chain.rend(); ++r) {
    auto found = d.framePaths.find({path, upperCase(d.outline.routines[static_cast<std::size_t>(*r)].name)});
    if (found == d.framePaths.end()) return -1;
    path = found->second;
  }
  return path;
}

// A parent comes before its children in the outline, so each node is made from its parent's.
void keepFrames(Document& d) {
  // A compilation without routines leaves the earlier frames in place for variableHover to fall
  // back on.
  if (d.compiled.routines.empty()) return;
  const Outline& o = d.outline;
  d.lastFrames.clear();
  d.framePaths.clear();
  std::vector<int> path(o.routines.size(), 0);
  for (std::size_t r = 1; r < o.routines.size(); ++r) {
    // Nodes count from 1, as 0 is the main program. With P holding Q, {0, "P"} becomes 1 and {1,
    // "Q"} becomes 2.
    int node = static_cast<int>(d.framePaths.size()) + 1;
    auto key = std::pair{path[static_cast<std::size_t>(o.routines[r].parent)], upperCase(o.routines[r].name)};
    // If the same name occurs twice under one parent, emplace gives back the existing node and
    // both share it.
    path[r] = d.framePaths.emplace(std::move(key), node).first->second;
  }
  for (std::size_t r = 0; r < o.routines.size(); ++r)
    if (const MapRoutine* m = mapRoutineOf(d, static_cast<int>(r)))
      d.lastFrames[frameSignature(o, static_cast<int>(r), path[r])] = *m;
}

std::string routineTitle(const Routine& r) {
  // The main program is the one routine without a parent.
  if (r.parent < 0) return "the main program";
  return std::string(r.kind == DeclarationKind::function ? "function " : "procedure ") + r.name;
}

std::string framePlace(int offset) {
  // The sign is written by hand: -4 gives bp-4 and 4 gives bp+4.
  return offset < 0 ? "bp-" + std::to_string(-offset) : "bp+" + std::to_string(offset);
}

std::string codeRange(int start, int end) {
  // A negative end marks code whose end was not recorded.
  return "0x" + hex(start, 4) + (end < 0 ? "–(unfinished)" : "–0x" + hex(end, 4));
}

std::string variableHover(const Document& d, const Declaration& decl) {
  bool parameter = decl.kind == DeclarationKind::parameter;
  std::string out = "```pascal\n" + decl.spelled + ": " + (decl.type.empty() ? "?" : decl.type) + "\n```\n\n";
  const Routine& owner = d.outline.routines[static_cast<std::size_t>(decl.scope)];
  out += std::string(parameter ? "parameter" : "variable") + " of " + routineTitle(owner);
  const MapRoutine* m = mapRoutineOf(d, decl.scope);
  bool earlier = false;  // the frame of an earlier compilation, the routine's declarations unchanged since
  // Without a record in the current compilation, the kept frame is used if nesting and
  // declarations still match. A path of -1 skips the lookup.
  if (!m) {
    int path = keptPath(d, decl.scope);
    auto kept = path < 0 ? d.lastFrames.end() : d.lastFrames.find(frameSignature(d.outline, decl.scope, path));
    if (kept != d.lastFrames.end()) m = &kept->second, earlier = true;
  }
  const MapVariable* v = nullptr;
  if (m)
    for (const auto* list : {&m->parameters, &m->variables})
      for (const MapVariable& candidate : *list)
        if (candidate.name == decl.name) v = &candidate;  // both upper case
  // Also reached when the routine is known but the map does not list this name.
  if (!v) return out + "\n\n*not compiled: no place in the frame yet*";
  out += "\n\n" + std::to_string(v->size) + (v->size == 1 ? " byte" : " bytes") + " · `" + framePlace(v->offset) + "`";
  if (earlier) out += "\n\n*from the last compilation that reached it*";
  return out;
}

std::string routineHover(const Document& d, int routine) {
  const Routine& r = d.outline.routines[static_cast<std::size_t>(routine)];
  // The subtraction is guarded so that a heading end at or before the start gives an empty string,
  // not a wrapped length.
  std::string heading = d.text.substr(r.start, r.headingEnd > r.start ? r.headingEnd - r.start : 0);
  std::string out =
      "```pascal\n" + foldedBlanks(heading) + "\n```\n\n" + routineTitle(r) + " · level " + std::to_string(r.level);
  const MapRoutine* m = mapRoutineOf(d, routine);
  if (!m) return out + "\n\n*not compiled: no code yet*";
  out += " · frame " + std::to_string(m->frameSize) + (m->frameSize == 1 ? " byte" : " bytes");
  out += "\n\ncode " + codeRange(m->entry, m->end) + " · entry 0x" + hex(m->entry, 4);
  // A negative exit means none was recorded, and it is left out.
  if (m->exit >= 0) out += " · exit 0x" + hex(m->exit, 4);
  return out;
}

// The end of the token that starts at `offset`.
std::size_t tokenEnd(const Document& d, std::size_t offset) {
  int t = tokenAt(d.outline, offset);
  return t >= 0 ? d.outline.tokens[static_cast<std::size_t>(t)].end : offset;
}

// The innermost finished statement whose text holds the offset.
const MapStatement* statementAt(const Document& d, std::size_t offset) {
  const MapStatement* best = nullptr;
  // s.last is the start of the statement's last token, so tokenEnd gives where its text ends.
  // Unfinished statements have a negative end and are passed over. Among those that hold the
  // offset the deepest wins, and the later one on a tie.
  for (const MapStatement& s : d.compiled.statements)
    if (s.end >= 0 && s.from <= offset && offset < tokenEnd(d, s.last) && (!best || s.depth >= best->depth)) best = &s;
  return best;
}

std::string statementHover(const Document& d, const MapStatement& s) {
  std::string out = s.kind + " statement · code " + codeRange(s.start, s.end) + " · " +
                    std::to_string(s.end - s.start) + (s.end - s.start == 1 ? " byte" : " bytes");
  // Statement addresses count from loadAddress, while the program's bytes start at index 0; an
  // address below it is raised to 0.
  std::size_t from = static_cast<std::size_t>(std::max(0, s.start - loadAddress));
  std::size_t to = static_cast<std::size_t>(std::max(0, s.end - loadAddress));
  // A range that is empty or runs past the program gets the summary line without a listing.
  if (to > d.compiled.program.size() || from >= to) return out;
  const auto* code = reinterpret_cast<const std::uint8_t*>(d.compiled.program.data());
  constexpr std::size_t shown = 64;  // instructions listed at most
  auto instructions = disassembleRange(code + from, to - from, static_cast<std::uint16_t>(s.start));
  out += "\n\n```asm\n";
  for (std::size_t k = 0; k < instructions.size() && k < shown; ++k) {
    const DisasmInstruction& in = instructions[k];
    std::string bytes;
    for (int b = 0; b < in.size; ++b) bytes += hex(in.bytes[b], 2) + " ";
    // Each byte takes three characters, so 18 is room for six; a three-byte instruction fills 9
    // and is padded to keep the texts aligned. A longer one is not cut, as the size never goes
    // below its own.
    bytes.resize(std::max<std::size_t>(bytes.size(), 18), ' ');
    out += hex(in.address, 4) + "  " + bytes + in.text + "\n";
  }
  if (instructions.size() > shown) out += "… " + std::to_string(instructions.size() - shown) + " more\n";
  return out + "```";
}

// ---- requests

Document& documentOf(Server& s, const json& params) {
  std::string uri = stringField(field(params, "textDocument"), "uri");
  auto it = s.documents.find(uri);
  if (it == s.documents.end()) throw BadParams{"the document " + uri + " is not open"};
  return it->second;
}

json hover(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  std::size_t at = offsetOf(d.text, d.lines, positionField(params, "position"));
  int decl = declarationAt(d.outline, at);
  // A name takes precedence over the statement it stands in.
  if (decl >= 0) {
    const Declaration& n = d.outline.declarations[static_cast<std::size_t>(decl)];
    int t = tokenAt(d.outline, at);
    // A declaration with a routine index is a procedure or function; the others have a place in a
    // frame.
    std::string value = n.routine >= 0 ? routineHover(d, n.routine) : variableHover(d, n);
    json answer{{"contents", {{"kind", "markdown"}, {"value", value}}}};
    if (t >= 0) {
      const OutlineToken& token = d.outline.tokens[static_cast<std::size_t>(t)];
      answer["range"] = rangeJson(d, token.offset, token.end);
    }
    return answer;
  }
  const MapStatement* st = statementAt(d, at);
  // Null is the protocol's answer for nothing to show here.
  if (!st) return nullptr;
  return json{{"contents", {{"kind", "markdown"}, {"value", statementHover(d, *st)}}},
              {"range", rangeJson(d, st->from, tokenEnd(d, st->last))}};
}

json definition(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  int decl = declarationAt(d.outline, offsetOf(d.text, d.lines, positionField(params, "position")));
  if (decl < 0) return nullptr;
  const Declaration& n = d.outline.declarations[static_cast<std::size_t>(decl)];
  Places places(d.text, d.lines);
  return locationJson(d, places, n.offset, n.end);
}

json references(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  int decl = declarationAt(d.outline, offsetOf(d.text, d.lines, positionField(params, "position")));
  json list = json::array();
  if (decl < 0) return list;
  bool withDeclaration = false;
  if (auto context = params.find("context"); context != params.end() && context->is_object())
    withDeclaration = context->value("includeDeclaration", false);
  const Declaration& n = d.outline.declarations[static_cast<std::size_t>(decl)];
  Places places(d.text, d.lines);  // the uses are in the order of the text
  if (withDeclaration) list.push_back(locationJson(d, places, n.offset, n.end));
  for (const Use& u : d.outline.uses)
    if (u.declaration == decl) list.push_back(locationJson(d, places, u.offset, u.end));
  return list;
}

// Routines nested in routines; built from the last routine to the first, so that every
// child's symbol is made before its parent's, without recursion.
json documentSymbols(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  const Outline& o = d.outline;
  // Symbols that cannot stand at a declaration in the parent's list wait here, by the routine that
  // will hold them.
  std::vector<json> children(o.routines.size(), json::array());
  auto variable = [&](const Declaration& n) {
    return json{{"name", n.spelled},
                {"detail", (n.kind == DeclarationKind::parameter ? "parameter: " : "") + n.type},
                {"kind", 13},
                {"range", rangeJson(d, n.offset, n.end)},
                {"selectionRange", rangeJson(d, n.offset, n.end)}};
  };
  // Where a routine's symbol goes: its parent's list, or, past maxSymbolDepth, the list of
  // the ancestor at that depth.
  // Made from the parent's, which comes first in the outline.
  std::vector<std::size_t> holders(o.routines.size(), 0);
  for (std::size_t r = 1; r < o.routines.size(); ++r) {
    auto p = static_cast<std::size_t>(o.routines[r].parent);
    // A routine whose parent is already past the limit takes the parent's holder, so all deeper
    // levels collapse into the ancestor at maxSymbolDepth.
    holders[r] = p > 0 && o.routines[p].level > maxSymbolDepth ? holders[p] : p;
  }
  auto holder = [&](std::size_t r) { return holders[r]; };
  // Null until the routine's symbol is made, and still null if the symbol went to `children`; the
  // test below relies on it.
  std::vector<json> own(o.routines.size());
  // The test decrements, so r runs from the last index down to 0 without an unsigned value going
  // below zero.
  for (std::size_t r = o.routines.size(); r-- > 0;) {
    json list = json::array();
    // The names are in source order, so a nested routine's symbol lands among the variables where
    // it was declared.
    for (int n : o.routines[r].names) {
      const Declaration& decl = o.declarations[static_cast<std::size_t>(n)];
      if (decl.routine >= 0) {
        if (!own[static_cast<std::size_t>(decl.routine)].is_null())
          list.push_back(std::move(own[static_cast<std::size_t>(decl.routine)]));
      } else list.push_back(variable(decl));
    }
    for (json& deeper : children[r]) list.push_back(std::move(deeper));
    // The main program gets no symbol of its own; its list is the answer.
    if (r == 0) return list;
    const Routine& routine = o.routines[r];
    // A heading still being typed (PROCEDURE with no name after it yet) has no declaration:
    // its symbol is the heading's first word, under a name that says so.
    bool named = routine.declaration >= 0;
    std::size_t nameStart =
        named ? o.declarations[static_cast<std::size_t>(routine.declaration)].offset : routine.start;
    std::size_t nameEnd = named ? o.declarations[static_cast<std::size_t>(routine.declaration)].end : routine.start;
    json symbol{{"name", named && !routine.name.empty() ? routine.name : std::string("(no name yet)")},
                {"detail", routine.kind == DeclarationKind::function ? "function" : "procedure"},
                {"kind", 12},
                {"range", rangeJson(d, routine.start, routine.end)},
                {"selectionRange", rangeJson(d, nameStart, nameEnd)},
                {"children", std::move(list)}};
    std::size_t up = holder(r);
    // own[r] is fetched only by the parent, through the declaration. A routine without a name, or
    // one moved to another holder, would be lost there.
    if (named && static_cast<int>(up) == routine.parent) own[r] = std::move(symbol);  // where its name stands
    else children[up].push_back(std::move(symbol));
  }
  // Reached when the outline has no routines at all, as for a document over the size limit.
  return json::array();
}

json completion(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  std::size_t at = offsetOf(d.text, d.lines, positionField(params, "position"));
  json items = json::array();
  bool incomplete = false;
  // False means the list is full; the client then learns from isIncomplete that there is more.
  auto add = [&](json item) {
    if (items.size() >= maxCompletions) {
      incomplete = true;
      return false;
    }
    items.push_back(std::move(item));
    return true;
  };
  std::unordered_set<std::string> seen;
  const Outline& o = d.outline;
  // From the innermost routine outwards, so nearer names come first and are the last to be cut
  // off. An empty outline gives -1, and only the reserved words are offered.
  for (int r = routineAt(o, at); r >= 0 && !incomplete; r = o.routines[static_cast<std::size_t>(r)].parent) {
    const auto& names = o.routines[static_cast<std::size_t>(r)].names;
    // Backwards, so the latest declaration before the cursor stands for a name declared twice.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      const Declaration& n = o.declarations[static_cast<std::size_t>(*it)];
      // The offset is tested first: a declaration after the cursor must not enter `seen`, or it
      // would hide an outer name that is visible here.
      if (n.offset >= at || !seen.insert(n.name).second) continue;
      bool routine = n.routine >= 0;
      std::string detail = routine ? (n.kind == DeclarationKind::function ? "function" : "procedure") : n.type;
      if (!add(json{{"label", n.spelled}, {"kind", routine ? 3 : 6}, {"detail", detail}})) break;
    }
  }
  for (const std::string& word : reservedWords())
    if (!add(json{{"label", word}, {"kind", 14}})) break;
  return json{{"isIncomplete", incomplete}, {"items", std::move(items)}};
}

json initializeResult() {
  return json{{"capabilities",
               {{"positionEncoding", "utf-16"},
                {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
                {"hoverProvider", true},
                {"definitionProvider", true},
                {"referencesProvider", true},
                {"documentSymbolProvider", true},
                {"completionProvider", json::object()}}},
              {"serverInfo", {{"name", "pas2com-lsp"}, {"version", PAS2COM_VERSION}}}};
}

// ---- notifications

void didOpen(Server& s, const json& params) {
  const json& item = field(params, "textDocument");
  std::string uri = stringField(item, "uri");
  int version = intField(item, "version");
  // All fields are read before the document is made, so a refused message leaves no empty entry
  // behind.
  std::string text = stringField(item, "text");
  // Opening a document that is already open replaces it and does not count against the limit.
  if (!s.documents.contains(uri) && s.documents.size() >= maxDocuments)
    throw BadParams{"more than " + std::to_string(maxDocuments) + " documents open"};
  Document& d = s.documents[uri];
  d.uri = uri;
  d.version = version;
  takeText(d, std::move(text));
  analyse(d);
  publish(s, d);
}

// The changes are made on a copy of the text, which the document takes only when all of them
// are good: a change refused halfway leaves the document as it was, and nothing is published.
void didChange(Server& s, const json& params) {
  Document& d = documentOf(s, params);
  const json& changes = field(params, "contentChanges");
  if (!changes.is_array()) throw BadParams{"\"contentChanges\" is an array"};
  if (changes.size() > maxChanges)
    throw BadParams{"more than " + std::to_string(maxChanges) + " changes in one message"};
  Document edited;
  edited.text = d.text;
  edited.tooLarge = d.tooLarge;
  edited.size = d.size;
  edited.lines = d.lines;
  // Each change refers to the text that the one before it left, so they are applied in order.
  for (const json& change : changes) {
    std::string text = stringField(change, "text");
    auto range = change.find("range");
    if (range == change.end()) {
      // Without a range the change is the whole new text. It is also the way a document over the
      // limit becomes readable again; ranged edits on it are ignored, as there is no text to apply
      // them to.
      takeText(edited, std::move(text));
    } else if (!edited.tooLarge) {
      std::size_t from = offsetOf(edited.text, edited.lines, positionField(*range, "start"));
      std::size_t to = offsetOf(edited.text, edited.lines, positionField(*range, "end"));
      if (to < from) throw BadParams{"a range that ends before it starts"};
      if (edited.text.size() - (to - from) + text.size() > maxDocumentSize) {
        // The size is noted before the text is cleared, for the diagnostic that reports it.
        edited.size = edited.text.size() - (to - from) + text.size();
        edited.text.clear();
        edited.tooLarge = true;
      } else {
        replaceText(edited.text, from, to, text);
      }
    }
    // The next change's positions are looked up in these line starts, so they must match the
    // edited text.
    edited.lines = indexLines(edited.text);
  }
  // A missing or null version keeps the previous one.
  if (auto version = field(params, "textDocument").find("version");
      version != field(params, "textDocument").end() && version->is_number_integer())
    d.version = version->get<int>();
  d.text = std::move(edited.text);
  d.tooLarge = edited.tooLarge;
  d.size = edited.size;
  analyse(d);
  publish(s, d);
}

void didClose(Server& s, const json& params) {
  std::string uri = stringField(field(params, "textDocument"), "uri");
  // Closing an unknown document is ignored. Otherwise the empty list below makes the client drop
  // the diagnostics it still shows.
  if (s.documents.erase(uri) == 0) return;
  s.outgoing.push_back(
      notificationText("textDocument/publishDiagnostics", json{{"uri", uri}, {"diagnostics", json::array()}}));
}

}  // namespace

void handleFrame(Server& s, const Frame& frame) {
  if (frame.ok) return handleMessage(s, parseMessage(frame.body));
  // The message could not be read, so its id is unknown and the answer carries null.
  s.outgoing.push_back(errorText(nullptr, parseError, frame.error));
}

void handleMessage(Server& s, const Message& m) {
  if (!m.ok) {
    s.outgoing.push_back(errorText(m.id, m.errorCode, m.error));
    return;
  }
  if (m.isResponse) return;
  // Handled before the state checks, so exit works even without initialize. The exit code is 0
  // only after a shutdown request.
  if (m.method == "exit") {
    s.exited = true;
    s.exitCode = s.shuttingDown ? 0 : 1;
    return;
  }
  if (!m.isRequest) {
    // Notifications have no answer, so one that comes too early or too late is dropped silently,
    // as is one with an unknown method.
    if (!s.initialized || s.shuttingDown) return;
    try {
      if (m.method == "textDocument/didOpen") didOpen(s, m.params);
      if (m.method == "textDocument/didChange") didChange(s, m.params);
      if (m.method == "textDocument/didClose") didClose(s, m.params);
    } catch (const BadParams& e) {
      logMessage(s, 1, m.method + ": " + e.what);
    }
    return;
  }
  if (m.method == "initialize") {
    if (s.initialized) return s.outgoing.push_back(errorText(m.id, invalidRequest, "initialize was already asked"));
    s.initialized = true;
    return s.outgoing.push_back(resultText(m.id, initializeResult()));
  }
  if (!s.initialized) return s.outgoing.push_back(errorText(m.id, serverNotInitialized, "initialize comes first"));
  // After shutdown every further request is refused; only exit, handled above, still has an
  // effect.
  if (s.shuttingDown) return s.outgoing.push_back(errorText(m.id, invalidRequest, "the server is shutting down"));
  if (m.method == "shutdown") {
    s.shuttingDown = true;
    return s.outgoing.push_back(resultText(m.id, nullptr));
  }
  using Handler = json (*)(Server&, const json&);
  static const std::map<std::string, Handler, std::less<>> handlers = {
      {"textDocument/hover", hover},           {"textDocument/definition", definition},
      {"textDocument/references", references}, {"textDocument/documentSymbol", documentSymbols},
      {"textDocument/completion", completion},
  };
  auto handler = handlers.find(m.method);
  if (handler == handlers.end()) return s.outgoing.push_back(errorText(m.id, methodNotFound, "no method " + m.method));
  try {
    // A handler that throws does so before anything is appended, so each request gets exactly one
    // answer.
    s.outgoing.push_back(resultText(m.id, handler->second(s, m.params)));
  } catch (const BadParams& e) {
    s.outgoing.push_back(errorText(m.id, invalidParams, e.what));
  } catch (const nlohmann::json::exception& e) {
    // Covers values of the wrong type that a handler reads straight through the JSON library.
    s.outgoing.push_back(errorText(m.id, invalidParams, e.what()));
  }
}

}  // namespace lsp
