// compile: runs the compiler library on a text held in memory. Every call is a compilation
// of its own, so any number may run at once. Source, trace, program, map and diagnostics
// all stay in memory: nothing touches the disk.
#include "compile.h"

#include <algorithm>

#include "codegen/runtime.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "support/cp866.h"

namespace explorer {

namespace {

// Builds a compiler request for a source text, runs it and converts the compiler's result into the
// explorer's own records. compileText starts from explorerRequest, switches the map on, and passes
// the returned CodeMapRecord to mapOf. There the compiler's forms are translated: token numbers
// become line and column through Places, CP866 names become UTF-8, and noMapEntry becomes -1
// through indexOrNone. Addresses still 0 become fallbacks through addressOr. mapOf indexes the map
// last, once its lists are full.
int indexOrNone(std::size_t index) { return index == noMapEntry ? -1 : static_cast<int>(index); }

// The record's token numbers as source places, as the map's document gives them.
struct Places {
  const CodeMapRecord& record;
  // Must stay declared after record: members are initialized in declaration order, and this one
  // reads record.
  LineStarts lines = lineStarts(record.sourceText);

  codemap::Place at(std::uint64_t offset) const {
    SourcePlace place = lineAndColumn(lines, offset);
    return {place.line, place.column};
  }
  codemap::Place first(std::size_t token) const {
    return token < record.tokenOffsets.size() ? at(record.tokenOffsets[token]) : codemap::Place{};
  }
  // The last character of the token.
  codemap::Place last(std::size_t token) const {
    if (token >= record.tokenOffsets.size()) return {};
    std::uint64_t start = record.tokenOffsets[token];
    std::uint64_t end = tokenEnd(record.sourceText, start);
    // tokenEnd is taken as exclusive, so a token spanning offsets 10 to 13 ends at character 12;
    // an empty one falls back to its start.
    return at(end > start ? end - 1 : end);
  }
};

std::string typeName(std::int16_t kind) { return std::string(languageType(kind).mapName); }

std::vector<codemap::Variable> variablesOf(const std::vector<MappedVariable>& mapped) {
  std::vector<codemap::Variable> variables;
  for (const MappedVariable& v : mapped) {
    codemap::Variable variable{cp866AsUtf8(v.name), typeName(v.kind), v.offset, v.size, {}, {}};
    // Only arrays carry an element type and bounds; for other kinds both stay empty.
    if (v.kind == typeArray) {
      variable.element = typeName(v.element);
      variable.bounds = v.bounds;
    }
    variables.push_back(std::move(variable));
  }
  return variables;
}

// An address that the document leaves null while it is 0, read back as `fallback`.
int addressOr(unsigned address, int fallback) { return address ? static_cast<int>(address) : fallback; }

}  // namespace

codemap::Map mapOf(const CodeMapRecord& record) {
  const CodeMap& m = record.map;
  Places places{record};
  codemap::Map map;
  map.source = record.sourceName;
  map.size = static_cast<int>(record.programSize);
  int programEnd = programOrigin + static_cast<int>(record.programSize);
  // A head region is listed only when the program reaches its end, so a compilation stopped very
  // early yields neither.
  if (programEnd >= programOrigin + headJumpSize)
    map.regions.push_back({"jump", programOrigin, programOrigin + headJumpSize, "", "", -1});
  if (programEnd >= programOrigin + headSize)
    map.regions.push_back({"copyBytes", programOrigin + headJumpSize, programOrigin + headSize, "", "", -1});
  for (const MappedConstant& c : m.constants)
    map.regions.push_back({"constant", c.start, c.end, typeName(c.kind), cp866AsUtf8(c.text), -1});
  for (std::size_t i = 0; i < m.routines.size(); ++i) {
    const MappedRoutine& r = m.routines[i];
    // A routine with no entry address gets no region. One without an end is cut at the last
    // program byte here, whereas its routine record below gets codemap::unfinished.
    if (r.entry) map.regions.push_back({"code", r.entry, r.end ? r.end : programEnd, "", "", static_cast<int>(i)});
  }
  // Stable, so regions with equal starts keep their insertion order: head, constants, code.
  std::stable_sort(map.regions.begin(), map.regions.end(),
                   [](const codemap::Region& a, const codemap::Region& b) { return a.start < b.start; });

  // Indexed by the numeric value of r.kind, so this order is tied to that enum's.
  static constexpr const char* kindNames[] = {"program", "procedure", "function"};
  for (std::size_t i = 0; i < m.routines.size(); ++i) {
    const MappedRoutine& r = m.routines[i];
    codemap::Routine routine;
    routine.id = static_cast<int>(i);
    routine.name = cp866AsUtf8(r.name);
    routine.kind = kindNames[static_cast<int>(r.kind)];
    routine.level = r.level;
    routine.parent = indexOrNone(r.parent);
    routine.start = r.entry;
    // Three cases: a recorded end is kept, a started routine without one gets unfinished, and one
    // never started gets 0. The exit below falls back to unfinished even without an entry.
    routine.end = addressOr(r.end, routine.start > 0 ? codemap::unfinished : 0);
    routine.entry = r.entry;
    routine.exit = addressOr(r.exit, codemap::unfinished);
    routine.frameSize = r.frameSize;
    routine.from = places.first(r.fromToken);
    routine.to = places.last(r.toToken);
    routine.begin = places.first(r.bodyToken);
    routine.parameters = variablesOf(r.parameters);
    routine.variables = variablesOf(r.variables);
    map.routines.push_back(std::move(routine));
  }

  // In the order they start, which is the document's: each after its parent, before its
  // parent's next child.
  std::vector<int> depth(m.statements.size(), 0);
  for (std::size_t i = 0; i < m.statements.size(); ++i) {
    const MappedStatement& s = m.statements[i];
    bool finished = s.toToken != noMapEntry;
    codemap::Statement statement;
    statement.kind = std::string(s.kind);
    statement.routine = static_cast<int>(s.routine);
    statement.from = places.first(s.fromToken);
    statement.to = places.last(s.toToken);
    statement.start = s.start;
    // An unfinished statement's recorded end is ignored: with start 0x120 it becomes unfinished,
    // with start 0 it stays 0.
    statement.end = addressOr(finished ? s.end : 0, statement.start > 0 ? codemap::unfinished : 0);
    if (!finished || s.traced) {
      statement.traceFirst = static_cast<int>(s.firstLine);
      statement.traceLast = finished ? static_cast<int>(s.lastLine) : 0;
    }
    statement.parent = indexOrNone(s.parent);
    // Relies on parents preceding their children, so the parent's depth is already final: a child
    // of a depth 1 statement gets 2.
    if (s.parent != noMapEntry) depth[i] = depth[s.parent] + 1;
    statement.depth = depth[i];
    map.statements.push_back(std::move(statement));
  }
  for (const MappedCall& c : m.calls) map.calls.push_back({c.site, indexOrNone(c.routine), cp866AsUtf8(c.name)});
  if (record.stop.stopped) {
    map.stopped = true;
    map.stopPlace = {record.stop.line, record.stop.column};
    map.stopMessage = record.stop.message;
  }
  codemap::index(map);
  return map;
}

// Shared with replayOf, so both compile under the same settings; each caller then turns on only
// the extra it needs, map or events.
CompileRequest explorerRequest(const std::string& source) {
  CompileRequest request;
  request.sourceName = "program.pas";
  request.text = source;
  request.mode = CompileMode::diagnostics;
  request.utf8 = true;
  return request;
}

CompileOutcome compileText(const std::string& source, bool mapText) {
  CompileRequest request = explorerRequest(source);
  request.map = true;
  CompileResult result = compile(request);

  CompileOutcome outcome;
  outcome.compiled = result.compiled && result.exitStatus == 0;
  outcome.trace = std::move(result.trace);
  outcome.program.assign(result.program.begin(), result.program.end());
  if (result.map) {
    if (mapText) outcome.map = codeMapJson(*result.map);
    outcome.mapRecord = mapOf(*result.map);
    outcome.haveMapRecord = true;
  }
  for (const Diagnostic& d : result.diagnostics)
    outcome.diagnostics.push_back({d.line, d.column, d.severity, d.message});
  // The raw error text is passed on only when a failed compilation left no diagnostics to explain
  // it.
  if (!outcome.compiled && outcome.diagnostics.empty()) outcome.failure = result.errors;
  return outcome;
}

}  // namespace explorer
