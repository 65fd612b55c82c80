// codemap: the code map's JSON read into records with every value checked, and the look-ups
// by address over it.
#include "codemap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace codemap {

namespace {

using nlohmann::json;

// The ranges a number of the map must lie in.
struct Range {
  // Both ends are included.
  long low, high;
};
// Starts at 0 and not at firstAddress, because an address the map leaves out reads as 0.
// mismatch() later holds the addresses to the program itself.
constexpr Range addressRange{0, endAddress};
constexpr Range placeRange{0, 1 << 30};
// -1 is let in because it stands for no routine, as in the parent of the main program.
constexpr Range idRange{-1, 1 << 30};
constexpr Range levelRange{0, 1 << 20};
constexpr Range offsetRange{-endAddress, endAddress};
constexpr Range sizeRange{0, endAddress};
constexpr Range boundRange{-(1 << 20), 1 << 20};

// A path within the document for an error message, made only when one is thrown.
struct Where {
  // A link of a chain that lives on the callers' stacks. Nothing is copied, so `list` and `outer`
  // must outlive the link.
  const char* list;
  std::size_t index;
  const Where* outer = nullptr;
};

// Joins the chain from the outside in: the third routine's first variable becomes
// "routines[2].variables[0]".
std::string pathOf(const Where* where) {
  if (!where) return "";
  std::string outer = pathOf(where->outer);  // a fixed few levels: the reader's own nesting
  return (outer.empty() ? "" : outer + ".") + where->list + "[" + std::to_string(where->index) + "]";
}

// A null `where` means a member of the document itself, and a null `key` means the item and not
// one of its members. With {"regions", 0} and "end" the message names "regions[0].end".
[[noreturn]] void refuse(const Where* where, const char* key, const std::string& why) {
  std::string path = pathOf(where);
  if (key) path += (path.empty() ? "" : ".") + std::string(key);
  throw Error("the code map cannot be read: " + (path.empty() ? std::string() : path + ": ") + why);
}

// The result points into the document, so it is good only while that stays alive and unchanged.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A whole number in `range`, or `fallback` where the member is missing or null (the parts a
// stopped compilation did not finish).
int number(const json* value, const char* key, Range range, int fallback, const Where* where) {
  // The fallback is returned without a range check, so it may be a marker such as `unfinished`.
  if (!value || value->is_null()) return fallback;
  long n = 0;
  // This case must come before the next one, since is_number_integer() is also true for unsigned
  // values.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    // Compared while still unsigned: 2^63 or more would turn negative in the cast. The cast of
    // range.high is sound because no range ends below 0.
    if (u > static_cast<std::uint64_t>(range.high)) refuse(where, key, "out of range");
    n = static_cast<long>(u);
  } else if (value->is_number_integer()) {
    n = value->get<std::int64_t>();
  } else {
    // Floats end here too, and so does an integer too long for 64 bits, which the parser stores as
    // a float.
    refuse(where, key, "not a whole number");
  }
  if (n < range.low || n > range.high)
    refuse(where, key,
           std::to_string(n) + " is outside " + std::to_string(range.low) + ".." + std::to_string(range.high));
  // The narrowing loses nothing, since each range above lies within an int.
  return static_cast<int>(n);
}

int number(const json& object, const char* key, Range range, int fallback, const Where* where) {
  return number(member(object, key), key, range, fallback, where);
}

std::string text(const json& object, const char* key, const Where* where) {
  const json* value = member(object, key);
  if (!value || value->is_null()) return "";
  if (!value->is_string()) refuse(where, key, "not a string");
  return value->get<std::string>();
}

// The members of an array member; none where it is missing or null.
const json::array_t& list(const json& object, const char* key, const Where* where) {
  // Static because the function returns a reference, which must outlive the call.
  static const json::array_t none;
  const json* value = member(object, key);
  if (!value || value->is_null()) return none;
  if (!value->is_array()) refuse(where, key, "not an array");
  return value->get_ref<const json::array_t&>();
}

// Hands the value back so that a caller can check it and bind it in one step.
const json& object(const json& value, const Where& where) {
  if (!value.is_object()) refuse(&where, nullptr, "not an object");
  return value;
}

Place place(const json& object, const char* key, const Where* where) {
  const json* value = member(object, key);
  if (!value || value->is_null()) return {};
  if (!value->is_object()) refuse(where, key, "not a source place");
  return {number(*value, "line", placeRange, 0, where), number(*value, "column", placeRange, 0, where)};
}

// Counts what the map holds, against the limit.
struct Budget {
  // One count for the whole document, passed by reference through the readers. It is taken before
  // a list is read or reserved for, so a refused list costs no records.
  std::size_t left;
  void take(std::size_t n) {
    // Tested before the subtraction, because an unsigned count would wrap round below 0.
    if (n > left) throw Error("the code map cannot be read: it holds more items than are read");
    left -= n;
  }
};

// A scalar must have exactly the size of its type, and an array exactly its element size times the
// length of each index.
Variable variable(const json& j, const Where& where, const Limits& limits) {
  object(j, where);
  Variable v;
  v.name = text(j, "name", &where);
  v.type = text(j, "type", &where);
  v.offset = number(j, "offset", offsetRange, 0, &where);
  v.size = number(j, "size", sizeRange, 0, &where);
  if (v.type != "ARRAY") {
    // A missing type reads as an empty string, has size 0 and is refused here as well.
    if (typeSize(v.type) == 0) refuse(&where, "type", "not a type of the language: " + v.type);
    if (v.size != typeSize(v.type)) refuse(&where, "size", "not the size of " + v.type);
    return v;
  }
  v.element = text(j, "element", &where);
  long elementSize = typeSize(v.element);
  // "ARRAY" has size 0 too, so an array cannot be the element of another.
  if (elementSize == 0) refuse(&where, "element", "not a type of the language: " + v.element);
  const json::array_t& bounds = list(j, "bounds", &where);
  // Checked before the loop, so a list of thousands of bounds is refused without being walked.
  if (bounds.empty() || bounds.size() > static_cast<std::size_t>(limits.dimensions))
    refuse(&where, "bounds", "an array has 1 to " + std::to_string(limits.dimensions) + " indices");
  long bytes = elementSize;  // stays within the size: checked after every factor
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    Where at{"bounds", i, &where};
    const json& b = bounds[i];
    if (!b.is_array() || b.size() != 2) refuse(&at, nullptr, "not a pair [low, high]");
    // A null bound reads as 0, like other missing numbers.
    int low = number(&b[0], "low", boundRange, 0, &at), high = number(&b[1], "high", boundRange, 0, &at);
    if (high < low) refuse(&at, nullptr, "the high bound is below the low one");
    // For INTEGER with bounds [1, 10] and [0, 4] this goes 2, 20, 100, and the size must be 100.
    // Before the next check the product can reach about 2^37, from 2^16 bytes and an index of 2^21
    // + 1 values, which takes a 64-bit long.
    bytes *= long{high} - low + 1;
    if (bytes > v.size) refuse(&where, "size", "smaller than its elements");
    v.bounds.emplace_back(low, high);
  }
  if (bytes != v.size) refuse(&where, "size", "not the size of its elements");
  return v;
}

// Checks only what the routine can show by itself. Whether its addresses lie in the program and
// its variables in the frame is left to mismatch().
Routine routine(const json& j, const Where& where, const Limits& limits, Budget& budget) {
  object(j, where);
  Routine r;
  r.id = number(j, "id", idRange, 0, &where);
  r.name = text(j, "name", &where);
  r.kind = text(j, "kind", &where);
  r.level = number(j, "level", levelRange, 0, &where);
  r.parent = number(j, "parent", idRange, -1, &where);
  r.start = number(j, "start", addressRange, 0, &where);
  // A routine with a start but no end was cut short and gets `unfinished`. With neither, both are
  // 0 and the range is empty. Either way the check of end against start holds.
  r.end = number(j, "end", addressRange, r.start > 0 ? unfinished : 0, &where);
  r.entry = number(j, "entry", addressRange, 0, &where);
  r.exit = number(j, "exit", addressRange, unfinished, &where);
  r.frameSize = number(j, "frameSize", sizeRange, 0, &where);
  r.from = place(j, "from", &where);
  r.to = place(j, "to", &where);
  r.begin = place(j, "begin", &where);
  if (r.end < r.start) refuse(&where, "end", "before its start");
  // Both lists are read by the same code, and `key` also names the list in an error path.
  for (auto [key, into] : {std::pair{"parameters", &r.parameters}, std::pair{"variables", &r.variables}}) {
    const json::array_t& items = list(j, key, &where);
    budget.take(items.size());
    into->reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) into->push_back(variable(items[i], {key, i, &where}, limits));
  }
  return r;
}

// The statements in pre-order (each before its children), read with a stack of its own: the
// nesting of a map is its document's, which comes from outside.
void statements(const json::array_t& top, Map& map, Budget& budget) {
  // One list being read: `next` is the item to read when the loop comes back to it, and `parent`
  // the index in map.statements of the statement that owns the list, -1 for the top one.
  struct Open {
    const json::array_t* items;
    std::size_t next;
    int parent;
  };
  std::vector<Open> stack{{&top, 0, -1}};
  budget.take(top.size());
  while (!stack.empty()) {
    Open& open = stack.back();
    // The list is used up, so reading goes on in the list around it, at the sibling after the
    // statement just finished.
    if (open.next == open.items->size()) {
      stack.pop_back();
      continue;
    }
    // The index in an error path is the pre-order number, the one this statement gets in
    // map.statements, and not its position among its siblings.
    Where where{"statements", map.statements.size()};
    // `next` moves on before any children are pushed. Otherwise the same statement would be read
    // again on the way back.
    const json& j = object((*open.items)[open.next++], where);
    Statement s;
    s.kind = text(j, "kind", &where);
    s.routine = number(j, "routine", idRange, 0, &where);
    s.from = place(j, "from", &where);
    s.to = place(j, "to", &where);
    s.start = number(j, "start", addressRange, 0, &where);
    s.end = number(j, "end", addressRange, s.start > 0 ? unfinished : 0, &where);
    if (s.end < s.start) refuse(&where, "end", "before its start");
    if (const json* trace = member(j, "trace"); trace && trace->is_object()) {
      s.traceFirst = number(*trace, "first", placeRange, 0, &where);
      s.traceLast = number(*trace, "last", placeRange, 0, &where);
    }
    s.parent = open.parent;
    // The stack holds one list for each level, so the top list gives depth 0.
    s.depth = static_cast<int>(stack.size()) - 1;
    // Stored before its children are read, so a parent's index is always lower than its child's,
    // and the last index is this statement's when the children are pushed.
    map.statements.push_back(std::move(s));
    const json::array_t& children = list(j, "children", &where);
    if (!children.empty()) {
      budget.take(children.size());
      // The push may move the stack's storage, after which `open` dangles. It must not be used
      // below this line.
      stack.push_back({&children, 0, static_cast<int>(map.statements.size()) - 1});
    }
  }
}

// Fills table[a - firstAddress] with the innermost of `ranges` that holds a: among those that
// hold it, the one that starts last, and of those that start together the shortest (then the
// last given). Linear in the addresses and n log n in the ranges, whatever they are.
template <typename Item>
void fillInnermost(std::vector<int>& table, const std::vector<Item>& items) {
  // Sorts indices and leaves the items in place, since the table must hold positions in `items`.
  std::vector<int> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  // With equal starts the longer range comes first, so the shorter is pushed later and lies on
  // top. The stable sort keeps equal ranges in the order given, which lets the last of them win.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return items[a].start != items[b].start ? items[a].start < items[b].start : items[a].end > items[b].end;
  });
  // The ranges begun so far, the latest start on top. Only the top is ever popped: a range that
  // ended under a longer one stays until it surfaces. With 256..264 and 260..270, address 265
  // finds the second on top, and both go at 270.
  std::vector<int> open;
  std::size_t next = 0;
  for (int a = firstAddress; a < endAddress; ++a) {
    // Ranges that start below firstAddress are all taken up at the first address.
    while (next < order.size() && items[order[next]].start <= a) {
      // Skips empty ranges and those that ended before the table begins.
      if (items[order[next]].end > a) open.push_back(order[next]);
      ++next;
    }
    while (!open.empty() && items[open.back()].end <= a) open.pop_back();
    table[a - firstAddress] = open.empty() ? -1 : open.back();
  }
}

// The end is exclusive and may equal programEnd. An empty range passes, but a start left at 0 does
// not.
bool inside(int start, int end, int programEnd) { return firstAddress <= start && start <= end && end <= programEnd; }

}  // namespace

// Both kinds of bracket share one count, and those inside strings are skipped: [{"a": "]"}] gives
// 2. One pass without recursion, so it can run on text of any nesting.
int jsonNesting(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The 0 for other names is what variable() takes as its sign to refuse them.
int typeSize(std::string_view type) {
  if (type == "INTEGER") return 2;
  if (type == "REAL") return 4;
  if (type == "CHAR" || type == "BOOLEAN" || type == "BYTE") return 1;
  if (type == "STRING") return 256;
  return 0;
}

// The checks run from cheap to costly: length, nesting, parsing, and then the members. The
// look-ups are built last.
Map read(std::string_view document, const Limits& limits) {
  if (document.size() > limits.textBytes)
    throw Error("the code map cannot be read: it is larger than " + std::to_string(limits.textBytes) + " bytes");
  // The parser keeps its nesting on a stack of its own, but the values it builds are copied
  // and destroyed recursively by the library: a document nested deeper than the limit is
  // refused before it is built.
  if (jsonNesting(document) > limits.depth)
    throw Error("the code map cannot be read: it is nested deeper than " + std::to_string(limits.depth) + " levels");
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  json j = json::parse(document.begin(), document.end(), nullptr, false);
  if (j.is_discarded()) throw Error("the code map cannot be read: it is not valid JSON");
  if (!j.is_object()) throw Error("the code map cannot be read: it is not a JSON object");

  // what every map has, also that of a compilation stopped at its first token
  for (const char* key : {"source", "size", "regions", "routines", "statements", "calls"})
    if (!member(j, key)) refuse(nullptr, key, "missing");
  Map map;
  Budget budget{limits.items};
  // A required member that is present but null passes the check above and reads as empty or 0.
  map.source = text(j, "source", nullptr);
  map.size = number(j, "size", sizeRange, 0, nullptr);
  const json::array_t& regions = list(j, "regions", nullptr);
  budget.take(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) {
    Where where{"regions", i};
    const json& r = object(regions[i], where);
    Region region;
    region.kind = text(r, "kind", &where);
    region.start = number(r, "start", addressRange, 0, &where);
    region.end = number(r, "end", addressRange, 0, &where);
    region.type = text(r, "type", &where);
    region.text = text(r, "text", &where);
    region.routine = number(r, "routine", idRange, -1, &where);
    if (region.end < region.start) refuse(&where, "end", "before its start");
    map.regions.push_back(std::move(region));
  }
  const json::array_t& routines = list(j, "routines", nullptr);
  budget.take(routines.size());
  for (std::size_t i = 0; i < routines.size(); ++i)
    map.routines.push_back(routine(routines[i], {"routines", i}, limits, budget));
  statements(list(j, "statements", nullptr), map, budget);
  const json::array_t& calls = list(j, "calls", nullptr);
  budget.take(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Where where{"calls", i};
    const json& c = object(calls[i], where);
    map.calls.push_back({number(c, "site", addressRange, 0, &where), number(c, "target", idRange, -1, &where),
                         text(c, "name", &where)});
  }
  // A "stop" that is missing, null or not an object means that the compilation ran to its end.
  if (const json* stop = member(j, "stop"); stop && stop->is_object()) {
    map.stopped = true;
    // The line and column are members of "stop" itself, beside its message.
    map.stopPlace = place(j, "stop", nullptr);
    map.stopMessage = text(*stop, "message", nullptr);
  }
  index(map);
  return map;
}

// Returns the first thing that does not fit. read() accepts any address up to endAddress, while
// here the limit is the program's real size.
std::string mismatch(const Map& map, std::size_t programSize) {
  if (map.stopped) return "the code map is of a compilation that stopped";
  if (static_cast<std::size_t>(map.size) != programSize)
    return "the code map is of a program of " + std::to_string(map.size) + " bytes, not " + std::to_string(programSize);
  // A program of 8 bytes ends at 264, the first address after it.
  int end = firstAddress + map.size;
  // Collected once, so that checking the calls needs no search through the routines for each of
  // them.
  std::unordered_set<int> ids;
  for (const Routine& r : map.routines) ids.insert(r.id);
  for (std::size_t i = 0; i < map.regions.size(); ++i)
    if (!inside(map.regions[i].start, map.regions[i].end, end))
      return "regions[" + std::to_string(i) + "] lies outside the program";
  for (std::size_t i = 0; i < map.statements.size(); ++i)
    if (!inside(map.statements[i].start, map.statements[i].end, end))
      return "statements[" + std::to_string(i) + "] lies outside the program";
  for (std::size_t i = 0; i < map.routines.size(); ++i) {
    const Routine& r = map.routines[i];
    std::string name = "routines[" + std::to_string(i) + "]";
    // An exit still at `unfinished` lies past the end of any routine that ends earlier, and fails
    // here.
    if (!inside(r.start, r.end, end) || r.entry < r.start || r.entry > r.end || r.exit < r.start || r.exit > r.end)
      return name + " lies outside the program";
    // Variables lie below BP: with a frame of 2048, an INTEGER at -2 just touches BP and one at
    // -2048 is the lowest that fits.
    for (const Variable& v : r.variables)
      if (v.offset >= 0 || long{v.offset} + v.size > 0 || -long{v.offset} > r.frameSize)
        return name + "'s variable " + v.name + " lies outside its frame";
    // Parameters start at BP+4, above the saved BP and the 2-byte return address.
    for (const Variable& v : r.parameters)
      if (v.offset < 4 || long{v.offset} + v.size > endAddress)
        return name + "'s parameter " + v.name + " lies outside its frame";
  }
  // Both bytes of the operand must lie in the program, and the target must be the id of a routine
  // in the map.
  for (std::size_t i = 0; i < map.calls.size(); ++i)
    if (!inside(map.calls[i].site, map.calls[i].site + 2, end) || !ids.count(map.calls[i].target))
      return "calls[" + std::to_string(i) + "] is not a call of the program";
  return "";
}

// Must run again whenever routines or statements change, because the tables hold indices into
// them. assign() replaces the old contents, so a second call is fine.
void index(Map& map) {
  map.statementOfAddress.assign(endAddress - firstAddress, -1);
  map.routineOfAddress.assign(endAddress - firstAddress, -1);
  fillInnermost(map.routineOfAddress, map.routines);
  fillInnermost(map.statementOfAddress, map.statements);
  // endAddress is above every address in the tables, so a routine without statements counts as
  // entry code up to its exit.
  map.firstStatementOf.assign(map.routines.size(), endAddress);
  std::unordered_map<int, std::size_t> byId;
  // emplace keeps the first of two routines with the same id, the one routineById() finds.
  for (std::size_t r = 0; r < map.routines.size(); ++r) byId.emplace(map.routines[r].id, r);
  for (const Statement& s : map.statements) {
    if (s.depth != 0) continue;
    auto it = byId.find(s.routine);
    // Takes the minimum because the statements need not come in order of address.
    if (it != byId.end()) map.firstStatementOf[it->second] = std::min(map.firstStatementOf[it->second], s.start);
  }
}

// Below firstAddress the cast wraps to a huge number, hence the separate test. In a map not yet
// indexed the table is empty and the result is -1.
int statementAt(const Map& map, int address) {
  std::size_t at = static_cast<std::size_t>(address - firstAddress);
  return address >= firstAddress && at < map.statementOfAddress.size() ? map.statementOfAddress[at] : -1;
}

// The pointer goes into map.routines and is good only until that vector changes.
const Routine* routineAt(const Map& map, int address) {
  std::size_t at = static_cast<std::size_t>(address - firstAddress);
  int index = address >= firstAddress && at < map.routineOfAddress.size() ? map.routineOfAddress[at] : -1;
  return index >= 0 ? &map.routines[index] : nullptr;
}

const Routine* routineEnteredAt(const Map& map, int address) {
  const Routine* routine = routineAt(map, address);  // the entry is the first byte of a routine's code
  if (routine && routine->entry == address) return routine;
  // Reached when the innermost routine at the address is another one, or when a routine's range
  // does not hold its own entry.
  for (const Routine& r : map.routines)
    if (r.entry == address) return &r;
  return nullptr;
}

const Routine* routineById(const Map& map, int id) {
  for (const Routine& r : map.routines)
    if (r.id == id) return &r;
  return nullptr;
}

const Routine* mainProgram(const Map& map) {
  for (const Routine& r : map.routines)
    if (r.kind == "program") return &r;
  return nullptr;
}

// The order of the tests decides: a statement wins over its routine, then comes the exit code,
// then the gaps, and what is left is entry code. With an entry at 256, a first statement at
// 260..268 and an exit at 276, address 257 is entry code and 268 a gap.
int sourceLineAt(const Map& map, int address) {
  int statement = statementAt(map, address);
  if (statement >= 0) return map.statements[statement].from.line;
  const Routine* routine = routineAt(map, address);
  if (!routine) return 0;
  // An exit still at `unfinished` is above every address looked up, so this is then never taken.
  if (address >= routine->exit) return routine->to.line;
  // The pointer difference is the routine's index, which works because routineAt() points into the
  // same vector. firstStatementOf must have been made for the routines as they are now.
  if (address >= map.firstStatementOf[routine - map.routines.data()]) return 0;  // between statements
  if (routine->begin.line > 0) return routine->begin.line;
  return routine->kind == "program" ? 0 : routine->from.line;
}

std::string routineName(const Routine& routine) {
  return routine.name.empty() ? std::string("main program") : routine.name;
}

// Starts with a space so that it can be added straight to the end of a message.
std::string placeText(const Map& map, int address) {
  const Routine* routine = routineAt(map, address);
  if (!routine) return "";
  std::string text = " in " + routineName(*routine);
  int line = sourceLineAt(map, address);
  return line > 0 ? text + ", line " + std::to_string(line) : text;
}

}  // namespace codemap
