// compiler_adapter: the compiler's typed entry point with the source held in memory, the
// trace left out (quiet mode) and the code map as a record. The map names places by token;
// a token's offset is one in the CP866 text the compiler read, which has one byte for each
// character of the document, so it is turned into the document's UTF-8 offset through the
// characters' starts.
#include "compiler_adapter.h"

#include <algorithm>

#include "driver/driver.h"

namespace lsp {

namespace {

std::vector<MapVariable> variables(const std::vector<MappedVariable>& list) {
  std::vector<MapVariable> out;
  for (const MappedVariable& v : list) out.push_back(MapVariable{v.name, v.offset, v.size});
  return out;
}

void readMap(const CodeMapRecord& record, std::string_view source, Compiled& out) {
  // The UTF-8 offset of every character, by its index (its offset in the CP866 text).
  std::vector<std::size_t> starts;
  starts.reserve(source.size() + 1);
  for (std::size_t i = 0; i < source.size(); ++i)
    if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(source.size());
  auto offsetOfToken = [&](std::size_t token) -> std::size_t {
    if (token >= record.tokenOffsets.size()) return source.size();
    return starts[std::min<std::size_t>(record.tokenOffsets[token], starts.size() - 1)];
  };
  const CodeMap& map = record.map;
  for (std::size_t r = 0; r < map.routines.size(); ++r) {
    const MappedRoutine& m = map.routines[r];
    out.routines.push_back(MapRoutine{static_cast<int>(r), r == 0 ? 0 : offsetOfToken(m.fromToken), m.level, m.entry,
                                      m.exit == 0 ? -1 : m.exit, m.end == 0 ? -1 : m.end, m.frameSize,
                                      variables(m.parameters), variables(m.variables)});
  }
  for (const MappedStatement& s : map.statements) {
    int depth = 0;
    for (std::size_t p = s.parent; p != noMapEntry && p < map.statements.size(); p = map.statements[p].parent) ++depth;
    bool finished = s.toToken != noMapEntry;
    out.statements.push_back(MapStatement{std::string(s.kind), offsetOfToken(s.fromToken),
                                          finished ? offsetOfToken(s.toToken) : source.size(), s.start,
                                          finished ? s.end : -1, depth});
  }
}

}  // namespace

Compiled compileDocument(std::string_view source) {
  CompileRequest request;
  request.sourceName = "document.pas";
  request.text = std::string(source);
  request.mode = CompileMode::quiet;
  request.utf8 = true;
  request.map = true;
  CompileResult result = compile(request);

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
    c.english = d.english.empty() ? d.message : d.english;  // a stop carries both texts; a warning its own
    c.own = d.own;
    out.diagnostics.push_back(std::move(c));
  }
  if (!out.compiled && out.diagnostics.empty())
    out.failure = result.errors.empty() ? "the compiler failed" : result.errors;
  if (result.map) readMap(*result.map, source, out);
  return out;
}

}  // namespace lsp
