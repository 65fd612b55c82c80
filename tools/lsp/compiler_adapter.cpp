// compiler_adapter: today the compiler is reached through the driver's runCompiler with the
// source, the program and the code map all held in memory; the map comes back as its JSON
// text and is read into records here.
#include "compiler_adapter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "driver/driver.h"
#include "scanner/tokens.h"

namespace lsp {

namespace {

using nlohmann::json;

int number(const json& object, const char* key, int otherwise) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int>() : otherwise;
}

std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

MapPlace place(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return {};
  return MapPlace{number(*it, "line", 0), number(*it, "column", 0)};
}

std::vector<MapVariable> variables(const json& routine, const char* key) {
  std::vector<MapVariable> out;
  auto list = routine.find(key);
  if (list == routine.end() || !list->is_array()) return out;
  for (const json& v : *list) {
    MapVariable m{text(v, "name"), text(v, "type"), text(v, "element"), {}, number(v, "offset", 0), number(v, "size", 0)};
    auto bounds = v.find("bounds");
    if (bounds != v.end() && bounds->is_array()) {
      m.bounds = "[";
      for (const json& pair : *bounds) {
        if (!pair.is_array() || pair.size() != 2) continue;
        if (m.bounds.size() > 1) m.bounds += ", ";
        m.bounds += pair[0].dump() + ".." + pair[1].dump();
      }
      m.bounds += "]";
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The statements of the map with their children after each, walked with a stack.
void readStatements(const json& list, std::vector<MapStatement>& out) {
  std::vector<std::pair<const json*, std::size_t>> stack{{&list, 0}};
  while (!stack.empty()) {
    auto& [array, next] = stack.back();
    if (!array->is_array() || next >= array->size()) {
      stack.pop_back();
      continue;
    }
    const json& s = (*array)[next++];
    out.push_back(MapStatement{text(s, "kind"), number(s, "routine", 0), place(s, "from"), place(s, "to"),
                               number(s, "start", 0), number(s, "end", -1), static_cast<int>(stack.size()) - 1});
    auto children = s.find("children");
    if (children != s.end() && children->is_array() && !children->empty()) stack.push_back({&*children, 0});
  }
}

void readMap(const std::string& mapText, Compiled& out) {
  json map = json::parse(mapText, nullptr, false);
  if (!map.is_object()) return;
  if (auto routines = map.find("routines"); routines != map.end() && routines->is_array())
    for (const json& r : *routines)
      out.routines.push_back(MapRoutine{number(r, "id", 0), text(r, "name"), text(r, "kind"), number(r, "level", 0),
                                        number(r, "start", 0), number(r, "end", -1), number(r, "entry", 0),
                                        number(r, "exit", -1), number(r, "frameSize", 0), place(r, "from"),
                                        variables(r, "parameters"), variables(r, "variables")});
  if (auto statements = map.find("statements"); statements != map.end()) readStatements(*statements, out.statements);
}

// A stop's message is its own text followed by the English gloss in parentheses.
void splitMessage(const std::string& message, const std::string& severity, CompilerDiagnostic& d) {
  d.english = message;
  if (severity != "error" || message.empty() || message.back() != ')') return;
  int depth = 0;
  for (std::size_t i = message.size(); i-- > 0;) {
    if (message[i] == ')') ++depth;
    if (message[i] == '(' && --depth == 0) {
      if (i < 2 || message[i - 1] != ' ') return;
      d.own = message.substr(0, i - 1);
      d.english = message.substr(i + 1, message.size() - i - 2);
      return;
    }
  }
}

}  // namespace

Compiled compileDocument(std::string_view source) {
  RunOptions options;
  options.sourceFromText = true;
  options.sourceText = std::string(source);
  options.captureOutput = true;
  options.captureErrors = true;
  options.captureProgram = true;
  options.captureMap = true;
  RunResult result = runCompiler({"-q", "--utf8", "document.pas"}, options);

  Compiled out;
  out.compiled = result.compiled && result.exitStatus == 0;
  out.program = std::move(result.program);
  for (const Diagnostic& d : result.diagnostics) {
    if (d.severity == "note" && !out.diagnostics.empty()) {
      out.diagnostics.back().notes.push_back(CompilerNote{d.line, d.column, d.message});
      continue;
    }
    CompilerDiagnostic c;
    c.line = d.line;
    c.column = d.column;
    c.severity = d.severity == "warning" ? "warning" : "error";
    splitMessage(d.message, c.severity, c);
    out.diagnostics.push_back(std::move(c));
  }
  if (!out.compiled && out.diagnostics.empty()) out.failure = result.errors.empty() ? "the compiler failed" : result.errors;
  readMap(result.map, out);
  return out;
}

const std::vector<std::string>& reservedWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    for (int k = 1; k <= keywordCount; ++k) list.emplace_back(keywordTable[k]);
    std::sort(list.begin(), list.end());
    return list;
  }();
  return words;
}

}  // namespace lsp
