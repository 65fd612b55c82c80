// The explorer's code map without a JSON round trip: the records mapOf makes from the
// compiler's own are those codemap::read makes of the map's document, for every example and
// for compilations that stop part way (null ends, unfinished statements, a stop's place).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "codemap.h"
#include "compile.h"
#include "driver/driver.h"
#include "test_support.h"

namespace {

std::string placeText(const codemap::Place& p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

std::string variablesText(const std::vector<codemap::Variable>& variables) {
  std::ostringstream out;
  for (const codemap::Variable& v : variables) {
    out << " [" << v.name << " " << v.type << " " << v.offset << " " << v.size << " " << v.element;
    for (auto [low, high] : v.bounds) out << " " << low << ".." << high;
    out << "]";
  }
  return out.str();
}

// Every member of the map, one line per item.
std::string mapText(const codemap::Map& m) {
  std::ostringstream out;
  out << m.source << " " << m.size << " stopped " << m.stopped << " " << placeText(m.stopPlace) << " " << m.stopMessage
      << "\n";
  for (const codemap::Region& r : m.regions)
    out << "region " << r.kind << " " << r.start << " " << r.end << " " << r.type << " " << r.text << " " << r.routine
        << "\n";
  for (const codemap::Routine& r : m.routines)
    out << "routine " << r.id << " " << r.name << " " << r.kind << " " << r.level << " " << r.parent << " " << r.start
        << "-" << r.end << " " << r.entry << " " << r.exit << " " << r.frameSize << " " << placeText(r.from) << " "
        << placeText(r.to) << " " << placeText(r.begin) << variablesText(r.parameters) << " |"
        << variablesText(r.variables) << "\n";
  for (const codemap::Statement& s : m.statements)
    out << "statement " << s.kind << " " << s.routine << " " << placeText(s.from) << " " << placeText(s.to) << " "
        << s.start << "-" << s.end << " " << s.traceFirst << " " << s.traceLast << " " << s.parent << " " << s.depth
        << "\n";
  for (const codemap::Call& c : m.calls) out << "call " << c.site << " " << c.target << " " << c.name << "\n";
  for (std::vector<int> table : {m.statementOfAddress, m.routineOfAddress, m.firstStatementOf}) {
    out << "index";
    for (int i : table) out << " " << i;
    out << "\n";
  }
  return out.str();
}

TEST(CompileMap, theRecordsAreThoseTheDocumentReadsAs) {
  std::vector<std::string> sources = {
      "VAR A: ARRAY [1 = 3, 0 = 1] OF INTEGER; S: STRING;\nBEGIN A[1, 0] := 2; END.\n",
      "PROCEDURE P(X: INTEGER; Y: REAL); VAR Z: BYTE; BEGIN IF X > 1 THEN BEGIN Z := 1; END; END;\nBEGIN P(1, 2.5); "
      "END.\n",
      "PROCEDURE P; BEGIN WHILE 1 = 1 DO BEGIN X := 1; END; END;\nBEGIN END.\n",  // a scan stop: no routine compiled
      "VAR A: INTEGER;\nBEGIN IF A = 1 THEN BEGIN A := ; END; END.\n",            // a stop inside nested statements
      "FUNCTION F(N: INTEGER); BEGIN F := N; END;\nBEGIN F(1); Q; END.\n",        // a stop at an unknown name
  };
  for (const auto& file : std::filesystem::directory_iterator(EXAMPLES_DIR))
    if (file.path().extension() == ".pas") sources.push_back(readFile(file.path()).value_or(""));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 60));
    CompileRequest request;
    request.text = source;
    request.mode = CompileMode::diagnostics;
    request.utf8 = true;
    request.map = true;
    CompileResult result = compile(request);
    ASSERT_TRUE(result.map);
    EXPECT_EQ(mapText(codemap::read(codeMapJson(*result.map))), mapText(explorer::mapOf(*result.map)));
  }
}

}  // namespace
