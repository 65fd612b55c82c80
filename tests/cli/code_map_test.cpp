// The code map (--map FILE) of the real binary. For a table of programs every part of the
// map is checked against what the same run writes elsewhere: the constants section, the
// declaration listing and the call lines of the trace, the trace line where each
// statement starts, the entry and exit code in res.com, and the source text at each place.
// One small program is pinned whole, worked out by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "run_pas2com.h"
#include "test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// The lines of a CP866 trace with CR LF, without their line ends.
std::vector<std::string> traceLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(separator, at)) != std::string::npos; at = hit + separator.size())
    parts.push_back(text.substr(at, hit - at));
  parts.push_back(text.substr(at));
  return parts;
}

// The source text from a map place {"line", "column"} on.
std::string textAt(const std::string& source, const json& place) {
  auto lines = split(source, "\n");
  int line = place.at("line"), column = place.at("column");
  if (line < 1 || line > static_cast<int>(lines.size())) return "<no line " + std::to_string(line) + ">";
  const std::string& text = lines[line - 1];
  if (column < 1 || column > static_cast<int>(text.size())) return "<no column " + std::to_string(column) + ">";
  return text.substr(column - 1);
}

struct MapRun {
  CliRun run;
  std::string program;  // res.com
  json map;
};

MapRun compileWithMap(const ScratchFolder& folder, const std::string& source, std::vector<std::string> options = {}) {
  writeFile(folder.path / "test.pas", source);
  options.insert(options.end(), {"--map", "map.json", "test.pas"});
  MapRun r;
  r.run = runPas2com(folder.path, options);
  r.program = readFile(folder.path / "res.com").value_or("");
  r.map = json::parse(readFile(folder.path / "map.json").value_or("null"));
  return r;
}

struct Program {
  const char* name;
  const char* source;
};

const Program programs[] = {
    {"OneAssignment", "VAR A: INTEGER;\nBEGIN A := 1; END.\n"},
    {"ProcedureCalls",
     "PROCEDURE PUTC(C: INTEGER);\nBEGIN\n  INLINE(139/86/6/180/2/205/33);\nEND;\n\n"
     "BEGIN\n  PUTC('H'); PUTC('i');\n  PUTC(13); PUTC(10);\nEND.\n"},
    {"NestedStatements",
     "VAR A: INTEGER; B: ARRAY [1=3, 0=1] OF CHAR; S: STRING; R: REAL;\n"
     "FUNCTION F(X: INTEGER; Y: REAL);\nVAR Z: INTEGER;\nBEGIN\n  Z := X;\n  F := Z;\nEND;\n"
     "BEGIN\n  A := 0;\n  WHILE A < 3 DO\n    BEGIN\n"
     "      IF A = 1 THEN BEGIN A := F(A, 1.5); END ELSE BEGIN A := A + 1; END;\n"
     "      B[1, 0] := 'x';\n    END;\n  R := 2.5;\nEND.\n"},
    {"NestedRoutines",
     "VAR T: INTEGER;\nPROCEDURE OUTER(N: INTEGER);\n  VAR K: BYTE;\n  PROCEDURE INNER;\n  BEGIN\n"
     "    T := T + 1;\n  END;\nBEGIN\n  K := 2;\n  INNER;\n  IF N > 0 THEN OUTER(N - 1);\nEND;\n"
     "BEGIN\n  T := 0;\n  OUTER(3);\nEND.\n"},
};

class CodeMapOf : public ::testing::TestWithParam<Program> {};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

TEST_P(CodeMapOf, AgreesWithTheTraceTheProgramAndTheSource) {
  const Program& p = GetParam();
  ScratchFolder folder("map");
  writeFile(folder.path / "test.pas", p.source);
  CliRun plain = runPas2com(folder.path, {"test.pas"});
  std::string plainProgram = readFile(folder.path / "res.com").value_or("");
  fs::remove(folder.path / "res.com");
  MapRun r = compileWithMap(folder, p.source);
  ASSERT_EQ(0, r.run.exitStatus);
  // The map changes nothing else the run writes.
  EXPECT_TRUE(sameBytes(plain.out, r.run.out));
  EXPECT_TRUE(sameBytes(plainProgram, r.program));
  EXPECT_EQ("", r.run.err);

  const json& map = r.map;
  EXPECT_EQ(1, map.at("version"));
  EXPECT_EQ("test.pas", map.at("source"));
  EXPECT_EQ(r.program.size(), map.at("size"));
  EXPECT_TRUE(map.at("stop").is_null());
  std::vector<std::string> trace = traceLines(r.run.out);

  // Regions: the whole program, in address order, without gaps; constants as the trace lists them.
  unsigned next = 256;
  std::vector<std::string> constantLines;
  for (const json& region : map.at("regions")) {
    EXPECT_EQ(next, region.at("start")) << region;
    next = region.at("end");
    if (region.at("kind") == "constant") {
      static const std::map<std::string, int> codes{{"INTEGER", 1}, {"REAL", 2}, {"CHAR", 3}, {"STRING", 4}};
      unsigned start = region.at("start");
      constantLines.push_back(region.at("text").get<std::string>() + "|" + std::to_string(start) + "|" +
                              std::to_string(next - start) + "|" + std::to_string(codes.at(region.at("type"))));
    }
  }
  EXPECT_EQ(256 + r.program.size(), next);
  auto constants = std::find(trace.begin(), trace.end(), "---------- \xAA\xAE\xAD\xE1\xE2\xA0\xAD\xE2\xEB -----------");
  ASSERT_NE(trace.end(), constants);
  EXPECT_EQ(constantLines, std::vector<std::string>(constants + 1, constants + 1 + constantLines.size()));

  // Routines: entry and exit code where the map says, frame sizes, variables as the declaration listing has them.
  const json& routines = map.at("routines");
  std::vector<std::string> listed, mapped;
  for (const std::string& line : trace) {
    auto parts = split(line, " | ");
    if (parts.size() == 4 && parts[2].starts_with("bp-")) listed.push_back(parts[0] + " " + parts[2] + " " + parts[3]);
  }
  for (std::size_t id = 0; id < routines.size(); ++id) {
    const json& routine = routines[id];
    EXPECT_EQ(id, routine.at("id"));
    EXPECT_EQ(id == 0 ? "program" : routine.at("kind").get<std::string>(), routine.at("kind"));
    if (id > 0) {
      EXPECT_LT(routine.at("parent").get<int>(), static_cast<int>(id));
    }
    unsigned entry = routine.at("entry"), exit = routine.at("exit"), frame = routine.at("frameSize");
    EXPECT_EQ(entry, routine.at("start"));
    EXPECT_EQ(exit + 6, routine.at("end"));
    EXPECT_EQ(showHex(std::string{'\x55', '\x89', '\xE5', '\x81', '\xEC', static_cast<char>(frame & 0xFF),
                                  static_cast<char>(frame >> 8)}),
              showHex(r.program.substr(entry - 256, 7)));
    EXPECT_EQ("89 EC 5D C2", showHex(r.program.substr(exit - 256, 4)));
    std::string heading = id == 0 ? "" : routine.at("kind") == "function" ? "FUNCTION" : "PROCEDURE";
    if (id > 0) {
      EXPECT_TRUE(textAt(p.source, routine.at("from")).starts_with(heading)) << routine;
    }
    EXPECT_TRUE(textAt(p.source, routine.at("to")).starts_with(id == 0 ? "." : "D")) << routine;
    EXPECT_TRUE(textAt(p.source, routine.at("begin")).starts_with("BEGIN")) << routine;
    for (const json& v : routine.at("variables"))
      mapped.push_back(v.at("name").get<std::string>() + " bp-" + std::to_string(-v.at("offset").get<int>()) + " " +
                       std::to_string(v.at("size").get<int>()));
  }
  std::sort(listed.begin(), listed.end());
  std::sort(mapped.begin(), mapped.end());
  EXPECT_EQ(listed, mapped);

  // Calls: as the trace's "calling NAME at ENTRY from SITE" lines give them.
  std::multiset<std::string> callLines, mappedCalls;
  for (const std::string& line : trace)
    if (line.starts_with("calling ")) callLines.insert(line);
  for (const json& call : map.at("calls")) {
    const json& target = routines.at(call.at("target").get<std::size_t>());
    mappedCalls.insert("calling " + call.at("name").get<std::string>() + " at " +
                       std::to_string(target.at("entry").get<int>()) + " from " +
                       std::to_string(call.at("site").get<int>()));
  }
  EXPECT_EQ(callLines, mappedCalls);

  // Statements: each starts at the trace line that names its address and at its first token,
  // and lies within its parent and its routine.
  std::vector<std::pair<const json*, const json*>> pending;  // statement, parent
  for (const json& s : map.at("statements")) pending.push_back({&s, nullptr});
  while (!pending.empty()) {
    auto [s, parent] = pending.back();
    pending.pop_back();
    const json& statement = *s;
    std::string kind = statement.at("kind");
    unsigned start = statement.at("start"), end = statement.at("end");
    const json& routine = routines.at(statement.at("routine").get<std::size_t>());
    EXPECT_LE(routine.at("entry").get<unsigned>() + 7, start) << statement;
    EXPECT_LE(end, routine.at("exit").get<unsigned>()) << statement;
    if (parent) {
      EXPECT_LE(parent->at("start").get<unsigned>(), start);
      EXPECT_LE(end, parent->at("end").get<unsigned>());
    }
    std::string first = textAt(p.source, statement.at("from"));
    static const std::map<std::string, std::string> keywords{
        {"if", "IF"}, {"while", "WHILE"}, {"inline", "INLINE"}, {"compound", "BEGIN"}};
    if (keywords.count(kind)) {
      EXPECT_TRUE(first.starts_with(keywords.at(kind))) << statement;
    }
    if (kind == "compound") {
      EXPECT_TRUE(textAt(p.source, statement.at("to")).starts_with("D")) << statement;
    }
    if (!statement.at("trace").is_null()) {
      std::size_t line = statement.at("trace").at("first"), last = statement.at("trace").at("last");
      ASSERT_LE(last, trace.size());
      EXPECT_LE(line, last);
      const std::string& text = trace[line - 1];
      if (kind == "assignment" || kind == "call") {
        EXPECT_TRUE(text.starts_with(std::to_string(start) + " :")) << text;
      }
      if (kind == "while") {
        EXPECT_EQ("while " + std::to_string(start), text);
      }
      if (kind == "if") {
        EXPECT_TRUE(text.starts_with("if ")) << text;
      }
    } else {
      EXPECT_EQ("inline", kind);  // the only statement that writes no trace
    }
    for (const json& child : statement.at("children")) pending.push_back({&child, &statement});
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CodeMapOf, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// VAR A: INTEGER; BEGIN A := 1; END. by hand: the head's jump and block-copy routine
// (256..280), the constant 1 (280..282), the main program's entry code push bp; mov bp,sp;
// sub sp,2 (282..289), the assignment (289..306), the exit code mov sp,bp; pop bp; ret 0
// (306..312). The trace writes the assignment's "289 :" line as its 7th line and its ";"
// as the 8th.
TEST(CodeMap, SmallProgramWorkedOutByHand) {
  ScratchFolder folder("map");
  MapRun r = compileWithMap(folder, "VAR A: INTEGER;\nBEGIN A := 1; END.\n");
  json expected = json::parse(R"({
    "version": 1, "source": "test.pas", "size": 56,
    "regions": [
      {"kind": "jump", "start": 256, "end": 259},
      {"kind": "copyBytes", "start": 259, "end": 280},
      {"kind": "constant", "start": 280, "end": 282, "type": "INTEGER", "text": "1"},
      {"kind": "code", "start": 282, "end": 312, "routine": 0}],
    "routines": [
      {"id": 0, "name": "", "kind": "program", "level": 0, "parent": null,
       "start": 282, "end": 312, "entry": 282, "exit": 306, "frameSize": 2,
       "from": {"line": 1, "column": 1}, "to": {"line": 2, "column": 18}, "begin": {"line": 2, "column": 1},
       "parameters": [],
       "variables": [{"name": "A", "type": "INTEGER", "offset": -2, "size": 2}]}],
    "statements": [
      {"kind": "assignment", "routine": 0, "from": {"line": 2, "column": 7}, "to": {"line": 2, "column": 12},
       "start": 289, "end": 306, "trace": {"first": 7, "last": 8}, "children": []}],
    "calls": [{"site": 257, "target": 0, "name": "MainProgram"}],
    "stop": null})");
  EXPECT_EQ(expected.dump(1), r.map.dump(1));
}

// Parameters lie above BP (the last one at BP+6), arrays carry their element and bounds.
TEST(CodeMap, ParametersAndArrays) {
  ScratchFolder folder("map");
  MapRun r = compileWithMap(folder,
                            "VAR M: ARRAY [1=3, 0=1] OF STRING;\nPROCEDURE P(A: INTEGER; B: REAL; C: CHAR);\n"
                            "BEGIN END;\nBEGIN END.\n");
  ASSERT_EQ(0, r.run.exitStatus);
  const json& p = r.map.at("routines").at(1);
  EXPECT_EQ("P", p.at("name"));
  EXPECT_EQ(json::parse(R"([{"name": "A", "type": "INTEGER", "offset": 12, "size": 2},
                            {"name": "B", "type": "REAL", "offset": 8, "size": 4},
                            {"name": "C", "type": "INTEGER", "offset": 6, "size": 2}])"),
            p.at("parameters"));
  EXPECT_EQ(json::parse(R"([{"name": "M", "type": "ARRAY", "offset": -1536, "size": 1536, "element": "STRING",
                             "bounds": [[1, 3], [0, 1]]}])"),
            r.map.at("routines").at(0).at("variables"));
}

// A stopped compilation still writes its map: what was compiled, and the stop at the place
// the diagnostics give; the default run keeps its exit status.
TEST(CodeMap, AStopIsWrittenWithItsPlace) {
  ScratchFolder folder("map");
  const char* source = "VAR A: INTEGER;\nBEGIN\n  A := 1;\n  A := 2\nEND.\n";
  MapRun plain = compileWithMap(folder, source);
  EXPECT_EQ(0, plain.run.exitStatus);
  EXPECT_EQ(json::parse(R"j({"line": 4, "column": 9, "message": "expected ';', found END [2ожидалась ;]"})j"),
            plain.map.at("stop"));
  ASSERT_EQ(2u, plain.map.at("statements").size());
  EXPECT_FALSE(plain.map.at("statements")[0].at("end").is_null());
  EXPECT_TRUE(plain.map.at("statements")[1].at("end").is_null());  // stopped inside it
  EXPECT_TRUE(plain.map.at("routines")[0].at("exit").is_null());

  MapRun quiet = compileWithMap(folder, source, {"-q"});
  EXPECT_EQ(1, quiet.run.exitStatus);
  EXPECT_TRUE(quiet.run.err.starts_with("test.pas:4:9: error: expected ';', found END [2ожидалась ;]\n"))
      << quiet.run.err;
  EXPECT_EQ(plain.map, quiet.map);

  MapRun scan = compileWithMap(folder, "BEGIN\n  X := 1;\nEND.\n", {"-q"});
  EXPECT_EQ(json::parse(R"j({"line": 2, "column": 3,
                            "message": "undeclared identifier X [Ошибка :8 -> после:X]"})j"),
            scan.map.at("stop"));
}

TEST(CodeMap, StandardOutputAndAnUnwritableFile) {
  ScratchFolder folder("map");
  writeFile(folder.path / "test.pas", "VAR A: INTEGER;\nBEGIN A := 1; END.\n");
  CliRun toStdout = runPas2com(folder.path, {"-q", "--map", "-", "test.pas"});
  EXPECT_EQ(0, toStdout.exitStatus);
  EXPECT_EQ(56, json::parse(toStdout.out).at("size"));  // the map alone
  CliRun unwritable = runPas2com(folder.path, {"--map", "no/such/folder/map.json", "test.pas"});
  EXPECT_EQ(1, unwritable.exitStatus);
  EXPECT_EQ("pas2com: cannot write the code map no/such/folder/map.json: No such file or directory\n", unwritable.err);
}
// Statements nested 40 deep: each is indented two blanks a level beyond the four of the list,
// but no more than 16 levels' worth, so that the map of a deep chain grows with its length.
TEST(CodeMap, DeepNestingIsIndentedSixteenLevelsAtMost) {
  ScratchFolder folder("map");
  std::string source = "VAR G: INTEGER;\nBEGIN\n";
  for (int i = 0; i < 40; ++i) source += "WHILE G > 0 DO BEGIN\n";
  source += "G := 1;\n";
  for (int i = 0; i < 40; ++i) source += "END;\n";
  writeFile(folder.path / "test.pas", source + "END.\n");
  CliRun r = runPas2com(folder.path, {"-q", "--map", "-", "test.pas"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  auto indented = [](std::size_t blanks) {  // a new line and its blanks
    std::string text(1, '\n');
    text.append(blanks, ' ');
    return text;
  };
  EXPECT_NE(std::string::npos, r.out.find(indented(4 + 2 * 15) + "{\"kind\""));  // level 15
  EXPECT_NE(std::string::npos, r.out.find(indented(4 + 2 * 16) + "{\"kind\""));  // 16 and deeper
  EXPECT_EQ(std::string::npos, r.out.find(indented(4 + 2 * 16 + 1)));
}
// A file name may hold any bytes, a map is JSON: a byte that is not UTF-8 is U+FFFD there.
TEST(CodeMap, ASourceNameThatIsNotUtf8StaysJson) {
  ScratchFolder folder("map");
  writeFile(folder.path / "bad\xff.pas", "VAR A: INTEGER;\nBEGIN A := 1; END.\n");
  CliRun r = runPas2com(folder.path, {"-q", "--map", "-", "bad\xff.pas"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  EXPECT_EQ("bad\uFFFD.pas", json::parse(r.out).at("source").get<std::string>());
}
}  // namespace
