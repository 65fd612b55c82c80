// Reading the code map with nlohmann::json.
#include "run_map.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::json;

int endOf(const Json& value) {   // null for what the compilation did not finish
  return value.is_null() ? 0x10000 : value.get<int>();
}

void readStatements(const Json& list, int depth, RunMap& map) {
  for (const Json& s : list) {
    map.statements.push_back({s.at("from").at("line").get<int>(), s.at("start").get<int>(), endOf(s.at("end")),
                              depth});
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
      map.routines.push_back({r.at("name").get<std::string>(), r.at("start").get<int>(), endOf(r.at("end"))});
      if (r.at("kind") != "program")
        continue;
      for (const Json& v : r.at("variables")) {
        FrameVariable variable;
        variable.name = v.at("name").get<std::string>();
        variable.type = v.at("type").get<std::string>();
        variable.offset = v.at("offset").get<int>();
        variable.size = v.at("size").get<int>();
        if (variable.type == "ARRAY") {
          variable.element = v.at("element").get<std::string>();
          for (const Json& b : v.at("bounds"))
            variable.bounds.emplace_back(b.at(0).get<int>(), b.at(1).get<int>());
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

int lineAt(const RunMap& map, int address) {
  int line = 0, depth = -1;
  for (const RunMapStatement& s : map.statements)
    if (s.start <= address && address < s.end && s.depth > depth) {
      line = s.line;
      depth = s.depth;
    }
  return line;
}

std::string placeAt(const RunMap& map, int address) {
  const RunMapRoutine* inside = nullptr;
  for (const RunMapRoutine& r : map.routines)   // the innermost: the one with the shortest range
    if (r.start <= address && address < r.end && (!inside || r.end - r.start < inside->end - inside->start))
      inside = &r;
  if (!inside)
    return "";
  std::string text = " in " + (inside->name.empty() ? std::string("the main program") : inside->name);
  int line = lineAt(map, address);
  return line ? text + ", line " + std::to_string(line) : text;
}
