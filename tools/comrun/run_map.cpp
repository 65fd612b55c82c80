// Reading the code map with nlohmann::json.
#include "run_map.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::json;

int endOf(const Json& value) {  // null for what the compilation did not finish
  return value.is_null() ? 0x10000 : value.get<int>();
}

int lineOf(const Json& place) {  // null for what the compilation did not finish
  return place.is_null() ? 0 : place.at("line").get<int>();
}

void readStatements(const Json& list, int depth, RunMap& map) {
  for (const Json& s : list) {
    map.statements.push_back({s.at("routine").get<int>(), s.at("from").at("line").get<int>(), s.at("start").get<int>(),
                              endOf(s.at("end")), depth});
    readStatements(s.at("children"), depth + 1, map);
  }
}

}  // namespace

RunMap readRunMap(const std::string& json) {
  try {
    Json doc = Json::parse(json);
    RunMap map;
    map.source = doc.at("source").get<std::string>();
    for (const Json& r : doc.at("routines")) {
      map.routines.push_back({r.at("id").get<int>(), r.at("name").get<std::string>(), r.at("kind") == "program",
                              r.at("start").get<int>(), endOf(r.at("end")), endOf(r.at("exit")), lineOf(r.at("from")),
                              lineOf(r.value("begin", Json())), lineOf(r.at("to"))});
      if (r.at("kind") != "program") continue;
      for (const Json& v : r.at("variables")) {
        FrameVariable variable;
        variable.name = v.at("name").get<std::string>();
        variable.type = v.at("type").get<std::string>();
        variable.offset = v.at("offset").get<int>();
        variable.size = v.at("size").get<int>();
        if (variable.type == "ARRAY") {
          variable.element = v.at("element").get<std::string>();
          for (const Json& b : v.at("bounds")) variable.bounds.emplace_back(b.at(0).get<int>(), b.at(1).get<int>());
        }
        map.mainVariables.push_back(variable);
      }
    }
    readStatements(doc.at("statements"), 0, map);
    return map;
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("not a code map: ") + e.what());
  }
}

namespace {

const RunMapRoutine* routineAt(const RunMap& map, int address) {
  const RunMapRoutine* inside = nullptr;
  for (const RunMapRoutine& r : map.routines)  // the innermost: the one with the shortest range
    if (r.start <= address && address < r.end && (!inside || r.end - r.start < inside->end - inside->start))
      inside = &r;
  return inside;
}

}  // namespace

int lineAt(const RunMap& map, int address) {
  int line = 0, depth = -1;
  for (const RunMapStatement& s : map.statements)
    if (s.start <= address && address < s.end && s.depth > depth) {
      line = s.line;
      depth = s.depth;
    }
  if (depth >= 0) return line;
  const RunMapRoutine* routine = routineAt(map, address);
  if (!routine) return 0;
  if (address >= routine->exit) return routine->toLine;
  for (const RunMapStatement& s : map.statements)
    if (s.routine == routine->id && s.depth == 0 && s.start <= address) return 0;  // between its statements
  if (routine->beginLine > 0) return routine->beginLine;
  return routine->program ? 0 : routine->fromLine;
}

std::string placeAt(const RunMap& map, int address) {
  const RunMapRoutine* routine = routineAt(map, address);
  if (!routine) return "";
  std::string text = " in " + (routine->name.empty() ? std::string("main program") : routine->name);
  int line = lineAt(map, address);
  return line ? text + ", line " + std::to_string(line) : text;
}
