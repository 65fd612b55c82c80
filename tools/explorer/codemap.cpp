// codemap: reading the code map's JSON with nlohmann-json, and address look-ups over it.
#include "codemap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace explorer {

namespace {

using nlohmann::json;

// The end of a statement or routine that a stopped compilation left unfinished: its code runs
// to the end of what was compiled.
constexpr int unfinished = 0x10000;

// The addresses the look-ups cover: the program's, from 0x100 up to the end of the segment.
constexpr int first = 0x100, last = 0x10000;

// A number of the map, or `fallback` where it is null (the unfinished parts of a stopped
// compilation) or missing.
int intOr(const json& j, const char* key, int fallback) {
  // Null, text and fractional numbers count as absent too, so these fields never make the reading
  // fail by their type.
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

SourcePlace readPlace(const json& j) {
  SourcePlace p;
  if (j.is_object()) {
    p.line = intOr(j, "line", 0);
    p.column = intOr(j, "column", 0);
  }
  return p;
}

// Numbers fall back quietly, but a text field that is present with another type makes value()
// throw, which readCodeMap turns into its own error.
MapVariable readVariable(const json& j) {
  MapVariable v;
  v.name = j.value("name", "");
  v.type = j.value("type", "");
  v.offset = intOr(j, "offset", 0);
  v.size = intOr(j, "size", 0);
  v.element = j.value("element", "");
  if (j.contains("bounds") && j["bounds"].is_array())
    for (const json& b : j["bounds"])
      if (b.is_array() && b.size() == 2) v.bounds.emplace_back(b[0].get<int>(), b[1].get<int>());
  return v;
}

// Appends each statement before its children, so a parent's index is always lower than theirs;
// indexCodeMap relies on that order.
void readStatements(const json& list, int parent, int depth, CodeMap& map) {
  if (!list.is_array()) return;
  for (const json& j : list) {
    MapStatement s;
    s.kind = j.value("kind", "");
    s.routine = intOr(j, "routine", 0);
    s.from = readPlace(j.value("from", json()));
    s.to = readPlace(j.value("to", json()));
    s.start = intOr(j, "start", 0);
    // Without an end, a statement that has a start runs to 0x10000; one with no start either gets
    // the empty range 0 to 0 and covers no address.
    s.end = intOr(j, "end", s.start > 0 ? unfinished : 0);
    if (j.contains("trace") && j["trace"].is_object()) {
      s.traceFirst = intOr(j["trace"], "first", 0);
      s.traceLast = intOr(j["trace"], "last", 0);
    }
    s.parent = parent;
    s.depth = depth;
    map.statements.push_back(s);
    // Children refer to their parent by index, since the vector may move its elements as it grows.
    int self = static_cast<int>(map.statements.size()) - 1;
    if (j.contains("children")) readStatements(j["children"], self, depth + 1, map);
  }
}

}  // namespace

CodeMap readCodeMap(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw std::runtime_error("the code map cannot be read: it is not valid JSON");
  return readCodeMap(j);
}

// A missing list reads as an empty one. Failures leave as std::runtime_error: the library's
// exceptions are converted below, while the one thrown here for a non-object passes the catch
// unchanged.
CodeMap readCodeMap(const json& j) {
  CodeMap map;
  try {
    if (!j.is_object()) throw std::runtime_error("the code map is not a JSON object");
    map.source = j.value("source", "");
    map.size = intOr(j, "size", 0);
    for (const json& r : j.value("regions", json::array())) {
      MapRegion region;
      region.kind = r.value("kind", "");
      region.start = intOr(r, "start", 0);
      region.end = intOr(r, "end", 0);
      region.type = r.value("type", "");
      region.text = r.value("text", "");
      region.routine = intOr(r, "routine", -1);
      map.regions.push_back(region);
    }
    for (const json& r : j.value("routines", json::array())) {
      MapRoutine routine;
      routine.id = intOr(r, "id", 0);
      routine.name = r.value("name", "");
      routine.kind = r.value("kind", "");
      routine.level = intOr(r, "level", 0);
      routine.parent = intOr(r, "parent", -1);
      routine.start = intOr(r, "start", 0);
      routine.end = intOr(r, "end", routine.start > 0 ? unfinished : 0);
      routine.entry = intOr(r, "entry", 0);
      // An unfinished exit lies above every address in the tables, so sourceLineAt never takes
      // code of such a routine for its exit code.
      routine.exit = intOr(r, "exit", unfinished);
      routine.frameSize = intOr(r, "frameSize", 0);
      routine.from = readPlace(r.value("from", json()));
      routine.to = readPlace(r.value("to", json()));
      routine.begin = readPlace(r.value("begin", json()));
      for (const json& v : r.value("parameters", json::array())) routine.parameters.push_back(readVariable(v));
      for (const json& v : r.value("variables", json::array())) routine.variables.push_back(readVariable(v));
      map.routines.push_back(routine);
    }
    readStatements(j.value("statements", json::array()), -1, 0, map);
    for (const json& c : j.value("calls", json::array()))
      map.calls.push_back({intOr(c, "site", 0), intOr(c, "target", -1), c.value("name", "")});
    if (j.contains("stop") && j["stop"].is_object()) {
      map.stopped = true;
      map.stopPlace = readPlace(j["stop"]);
      map.stopMessage = j["stop"].value("message", "");
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("the code map cannot be read: ") + e.what());
  }
  // Needs the complete lists, as the tables hold positions in them.
  indexCodeMap(map);
  return map;
}

// Builds tables with one entry per address, 0xFF00 in all, where -1 means nothing covers it. They
// hold positions in the vectors, so they must be built again after routines or statements change.
void indexCodeMap(CodeMap& map) {
  map.statementOfAddress.assign(last - first, -1);
  map.routineOfAddress.assign(last - first, -1);
  map.firstStatementOf.assign(map.routines.size(), last);
  auto fill = [](std::vector<int>& table, int start, int end, int value) {  // [start, end) within the table
    // Clamping keeps ranges from the map inside the table: 0x80 to 0x110 fills only entries 0 to
    // 15.
    for (int a = std::max(start, first); a < std::min(end, last); ++a) table[a - first] = value;
  };
  for (std::size_t i = 0; i < map.routines.size(); ++i)
    fill(map.routineOfAddress, map.routines[i].start, map.routines[i].end, static_cast<int>(i));
  // parents come before their children, so the innermost statement is written last
  for (std::size_t i = 0; i < map.statements.size(); ++i) {
    const MapStatement& s = map.statements[i];
    fill(map.statementOfAddress, s.start, s.end, static_cast<int>(i));
    // Only outermost statements count here. Their routine is an id, not a position, hence the
    // search.
    if (s.depth != 0) continue;
    for (std::size_t r = 0; r < map.routines.size(); ++r)
      if (map.routines[r].id == s.routine) map.firstStatementOf[r] = std::min(map.firstStatementOf[r], s.start);
  }
}

// Gives the index of the innermost statement, or -1 outside the tables or where no statement lies.
// The test on the address comes first because a lower one wraps to a huge index.
int statementAt(const CodeMap& map, int address) {
  std::size_t at = static_cast<std::size_t>(address - 0x100);
  return address >= 0x100 && at < map.statementOfAddress.size() ? map.statementOfAddress[at] : -1;
}

// The pointer is into map.routines and holds only while that vector is unchanged.
const MapRoutine* routineAt(const CodeMap& map, int address) {
  std::size_t at = static_cast<std::size_t>(address - 0x100);
  int index = address >= 0x100 && at < map.routineOfAddress.size() ? map.routineOfAddress[at] : -1;
  return index >= 0 ? &map.routines[index] : nullptr;
}

// Matches the entry address exactly, unlike routineAt, which accepts any address in the routine's
// range.
const MapRoutine* routineEnteredAt(const CodeMap& map, int address) {
  for (const MapRoutine& r : map.routines)
    if (r.entry == address) return &r;
  return nullptr;
}

// A statement's own line wins; other code is placed by its position in the routine. With the first
// statement at 0x120 and the exit at 0x140, uncovered code at 0x145 gets the line of the routine's
// end, at 0x130 gets 0, and at 0x11A gets the line of its begin.
int sourceLineAt(const CodeMap& map, int address) {
  int statement = statementAt(map, address);
  if (statement >= 0) return map.statements[statement].from.line;
  const MapRoutine* routine = routineAt(map, address);
  if (!routine) return 0;
  if (address >= routine->exit) return routine->to.line;
  // A routine without statements keeps 0x10000 here, so all its code before the exit goes on to
  // the begin line.
  if (address >= map.firstStatementOf[routine - map.routines.data()]) return 0;  // between statements
  if (routine->begin.line > 0) return routine->begin.line;
  // With no begin known, a routine falls back to the line where it starts, but the main program to
  // 0, no line.
  return routine->kind == "program" ? 0 : routine->from.line;
}

std::string routineName(const MapRoutine& routine) {
  return routine.name.empty() ? std::string("main program") : routine.name;
}

}  // namespace explorer
