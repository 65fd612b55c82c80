// Tests of the JSON API called directly: compile and run on good programs and on requests
// that must be refused with a clear error.
#include "api.h"
#include "stepping.h"
#include "events.h"
#include "listing.h"
#include "codemap.h"
#include "compile.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace explorer;

namespace {

using nlohmann::json;

std::string example(const std::string& name) {
  return readFile(std::filesystem::path(EXAMPLES_DIR) / name).value_or("");
}

json compile(const std::string& source) {
  ApiReply reply = handleCompile(json{{"source", source}}.dump());
  EXPECT_EQ(reply.status, 200) << reply.body;
  return json::parse(reply.body);
}

// The compile answer's compact listing as one object per row, as the page expands it: kind,
// text (a source row's from `source`), line, repeated, address, bytes, statement.
json expandedListing(const json& compiled, const std::string& source) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : source) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  lines.push_back(line);
  std::vector<std::uint8_t> image;
  const json& listing = compiled["listing"];
  decodeBase64(
      compiled["program"].is_string() ? compiled["program"].get<std::string>() : listing.value("image", std::string()),
      image);
  std::vector<int> owner(65536, -1);
  const json& statements = compiled["statements"]["rows"];
  for (std::size_t i = 0; i < statements.size(); ++i)
    for (int a = statements[i][6]; a < std::min(65536, statements[i][7].get<int>()); ++a)
      owner[a] = static_cast<int>(i);
  json rows = json::array();
  for (const json& r : listing["rows"]) {
    int kind = r[0];
    if (kind == 0) rows.push_back({{"kind", "label"}, {"text", listing["texts"][r[1].get<int>()]}});
    if (kind == 1)
      rows.push_back(
          {{"kind", "source"}, {"line", r[1]}, {"repeated", r.size() > 2}, {"text", lines.at(r[1].get<int>() - 1)}});
    if (kind < 2) continue;
    int address = r[1], size = r[2];
    std::string bytes;
    for (int i = 0; i < size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", image.at(address - 256 + i));
      if (i > 0) bytes += ' ';
      bytes.append(hex, 2);
    }
    rows.push_back({{"kind", kind == 2 ? "code" : "data"},
                    {"address", address},
                    {"bytes", bytes},
                    {"text", listing["texts"][r[3].get<int>()]},
                    {"statement", kind == 2 ? owner[address] : -1}});
  }
  return rows;
}

json run(const json& compiled, const std::string& input = "") {
  EXPECT_TRUE(compiled["program"].is_string());
  ApiReply reply = handleRun(json{{"program", compiled["program"]}, {"input", input}}.dump());
  EXPECT_EQ(reply.status, 200) << reply.body;
  return json::parse(reply.body);
}

// A function that reads one key without echo into its result word at BP+8 (one parameter):
// mov ah,8; int 21h; mov ah,0; mov [bp+8],ax
const char readKeyProgram[] =
    "VAR K: INTEGER;\n"
    "FUNCTION GETC(X: INTEGER);\n"
    "BEGIN\n"
    "  INLINE(180/8/205/33/180/0/137/70/8);\n"
    "END;\n"
    "BEGIN\n"
    "  K := GETC(0);\n"
    "END.\n";

TEST(Api, HelloCompilesAndRuns) {
  json compiled = compile(example("hello.pas"));
  EXPECT_TRUE(compiled["compiled"].get<bool>());
  std::vector<std::uint8_t> program;
  ASSERT_TRUE(decodeBase64(compiled["program"].get<std::string>(), program));
  ASSERT_GT(program.size(), 3u);
  EXPECT_EQ(program[0], 0xE9);  // the head's jmp rel16
  EXPECT_NE(compiled["trace"].get<std::string>().find("calling PUTC"), std::string::npos);
  EXPECT_EQ(compiled["trace"].get<std::string>().find('\r'), std::string::npos);

  json result = run(compiled);
  EXPECT_EQ(result["output"], "Hello, world!\r\n");
  EXPECT_EQ(result["exit"], 0);
  EXPECT_TRUE(result["stop"].is_null());
  EXPECT_EQ(result["frame"], json::array());
}

TEST(Api, RunShowsTheMainVariablesByName) {
  json compiled = compile(example("factorial.pas"));
  ASSERT_TRUE(compiled["map"].is_object());
  json result = run(compiled);
  EXPECT_EQ(result["output"], example("factorial.out"));
  // the loop ends when N reaches 8
  EXPECT_EQ(result["frame"], json::parse(R"([{"name": "N", "type": "INTEGER", "offset": -2, "value": "8"}])"));
}

// Every type of variable, as the run leaves it. Offsets are the running sums of the sizes in
// declaration order (bp-2, bp-4, bp-8, ...); WORD and BYTE read as signed.
TEST(Api, FrameShowsEveryType) {
  json compiled = compile(
      "VAR I: INTEGER;\nVAR W: WORD;\nVAR R: REAL;\nVAR C: CHAR;\nVAR B: BOOLEAN;\nVAR Y: BYTE;\n"
      "VAR S: STRING;\nVAR A: ARRAY [1=3] OF INTEGER;\n"
      "BEGIN\n"
      "  I := -5; W := -1; R := 1.5; C := 'Q'; B := 1; Y := 200;\n"
      "  S[0] := 2; S[1] := 'o'; S[2] := 'k';\n"
      "  A[1] := 10; A[2] := 20; A[3] := -30;\n"
      "END.\n");
  ASSERT_TRUE(compiled["compiled"].get<bool>()) << compiled["diagnostics"];
  json frame = run(compiled)["frame"];
  const json expected = json::parse(R"json([
      {"name": "I", "type": "INTEGER", "offset": -2, "value": "-5"},
      {"name": "W", "type": "INTEGER", "offset": -4, "value": "-1"},
      {"name": "R", "type": "REAL", "offset": -8, "value": "1.5"},
      {"name": "C", "type": "CHAR", "offset": -9, "value": "'Q' (81)"},
      {"name": "B", "type": "BOOLEAN", "offset": -10, "value": "TRUE"},
      {"name": "Y", "type": "BYTE", "offset": -11, "value": "-56"},
      {"name": "S", "type": "STRING", "offset": -267, "value": "'ok'"},
      {"name": "A", "type": "ARRAY [1=3] OF INTEGER", "offset": -273, "value": "[10, 20, -30]"}])json");
  EXPECT_EQ(frame, expected);
}

TEST(Api, RunReadsItsInputAsCp866) {
  json compiled = compile(readKeyProgram);
  ASSERT_TRUE(compiled["map"].is_object());
  EXPECT_EQ(run(compiled, "A")["frame"][0]["value"], "65");
  EXPECT_EQ(run(compiled, "Ж")["frame"][0]["value"], "134");  // CP866 86h
  EXPECT_EQ(run(compiled, "")["frame"][0]["value"], "26");    // Ctrl-Z once the input is used up
}

TEST(Api, RunStopsAreReported) {
  struct Case {
    const char* source;
    const char* stopKind;     // empty: the instruction or the time limit, whichever comes first
    const char* stopText;     // a part of the stop message
    std::vector<int> lines;   // the lines the stop may be on
    const char* instruction;  // the start of the stopped instruction's disassembly, if known
  };
  const Case cases[] = {
      {"VAR A: INTEGER;\nBEGIN\n  A := 0;\n  A := 1 DIV A;\nEND.\n",
       "divideError",
       "Divide overflow in main program, line 4",
       {4},
       "idiv"},
      {"VAR A: INTEGER;\nBEGIN\n  A := 0;\n  WHILE A = 0 DO A := 0;\nEND.\n", "", "in main program, line 4", {4}, ""},
      // each call pushes X, the static link and the return address, then BP: the stack runs
      // down into the program on the push of a call in R (line 3), or of R's entry code (its
      // BEGIN, line 2)
      {"PROCEDURE R(X: INTEGER);\nBEGIN\n  R(X);\nEND;\nBEGIN\n  R(1);\nEND.\n",
       "stackOverflow",
       "in R, line ",
       {2, 3},
       "push"},
  };
  for (const Case& c : cases) {
    json compiled = compile(c.source);
    ASSERT_TRUE(compiled["compiled"].get<bool>()) << c.source;
    json result = run(compiled);
    EXPECT_TRUE(result["exit"].is_null()) << c.source;
    ASSERT_TRUE(result["stop"].is_string()) << c.source;
    if (*c.stopKind) {
      EXPECT_EQ(result["stopKind"], c.stopKind);
    } else {
      EXPECT_TRUE(result["stopKind"] == "instructionLimit" || result["stopKind"] == "timeLimit") << result;
    }
    EXPECT_NE(result["stop"].get<std::string>().find(c.stopText), std::string::npos) << result["stop"];
    ASSERT_TRUE(result["stopLine"].is_number()) << result;
    EXPECT_NE(std::find(c.lines.begin(), c.lines.end(), result["stopLine"].get<int>()), c.lines.end()) << result;
    // the stop's address is an instruction of the listing
    const json* stopped = nullptr;
    json listing = expandedListing(compiled, c.source);
    for (const json& row : listing)
      if (row["kind"] == "code" && row["address"] == result["stopAddress"]) stopped = &row;
    ASSERT_NE(stopped, nullptr) << result;
    EXPECT_EQ((*stopped)["text"].get<std::string>().rfind(c.instruction, 0), 0u) << *stopped;
  }
}

// A run may carry its source, which the server compiles; a map sent with a program is read as
// the outside input it is, and refused unless it describes that program.
TEST(Api, RunCompilesItsSourceAndRefusesMapsThatDoNotFit) {
  json result = json::parse(handleRun(json{{"source", example("factorial.pas")}}.dump()).body);
  EXPECT_EQ(result["output"], example("factorial.out"));
  EXPECT_EQ(result["frame"][0]["value"], "8");
  ApiReply bad = handleRun(json{{"source", "BEGIN\n  X := 1;\nEND.\n"}}.dump());
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("does not compile: line 2"), std::string::npos) << bad.body;

  json compiled = compile("VAR S: STRING;\nBEGIN\n  S[0] := 0;\nEND.\n");
  ASSERT_TRUE(compiled["map"].is_object());
  json overflowing = compiled["map"];
  json& s = overflowing["routines"][0]["variables"][0];
  s["type"] = "ARRAY";
  s["element"] = "STRING";
  s["bounds"] = json::parse("[[-2147483648, 2147483647], [-2147483648, 2147483647], [0, 63]]");
  json resized = compiled["map"];
  resized["size"] = 60000;
  json outside = compiled["map"];
  outside["routines"][0]["variables"][0]["offset"] = -60000;
  json manyBounds = compiled["map"];
  manyBounds["routines"][0]["variables"][0]["type"] = "ARRAY";
  manyBounds["routines"][0]["variables"][0]["element"] = "CHAR";
  manyBounds["routines"][0]["variables"][0]["bounds"] = json::array();
  for (int i = 0; i < 150000; ++i) manyBounds["routines"][0]["variables"][0]["bounds"].push_back({0, 0});
  std::string deepChildren = R"({"program": "zSA=", "map": {"statements": [)";
  for (int i = 0; i < 69000; ++i) deepChildren += R"({"children":[)";
  for (int i = 0; i < 69000; ++i) deepChildren += "]}";
  deepChildren += "]}}";
  const std::pair<json, const char*> maps[] = {{overflowing, "bounds[0].low"},
                                               {resized, "of 60000 bytes"},
                                               {outside, "outside its frame"},
                                               {manyBounds, "1 to 8 indices"}};
  for (const auto& [map, reason] : maps) {
    ApiReply reply = handleRun(json{{"program", compiled["program"]}, {"map", map}}.dump());
    EXPECT_EQ(reply.status, 400) << reason;
    EXPECT_NE(reply.body.find(reason), std::string::npos) << reply.body.substr(0, 300);
  }
  ApiReply deep = handleRun(deepChildren);
  EXPECT_EQ(deep.status, 400);
  EXPECT_NE(deep.body.find("nested deeper"), std::string::npos) << deep.body;
}

TEST(Api, OutputIsCapped) {
  json compiled = compile(
      "VAR A: INTEGER;\n"
      "PROCEDURE PUTC(C: INTEGER);\nBEGIN\n  INLINE(139/86/6/180/2/205/33);\nEND;\n"
      "BEGIN\n  A := 0;\n  WHILE A = 0 DO PUTC(88);\nEND.\n");
  json result = run(compiled);
  EXPECT_TRUE(result["outputCut"].get<bool>());
  std::string output = result["output"];
  EXPECT_EQ(output.size(), 64u * 1024);
  EXPECT_EQ(output.find_first_not_of('X'), std::string::npos);
}

// The compile answer is written as text: every character of the source comes back intact in
// the listing's source lines, quotes, backslashes, tabs, control characters and Cyrillic among them.
TEST(Api, SourceTextSurvivesTheAnswer) {
  const std::string lines[] = {
      "{ \"quoted\" \\ back\tslash \x01\x1f Привет }",
      "VAR A: INTEGER;",
      "BEGIN A := 1; END.",
  };
  json compiled = compile(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
  ASSERT_TRUE(compiled["compiled"].get<bool>()) << compiled["diagnostics"];
  std::vector<std::string> shown;
  for (const json& row : expandedListing(compiled, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"))
    if (row["kind"] == "source") shown.push_back(row["text"]);
  ASSERT_EQ(shown.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i], lines[i]);
  EXPECT_EQ(compiled["map"]["routines"][0]["variables"][0]["name"], "A");
}

// The compact answer loses nothing: its rows expand into the very listing the terminal shows,
// statements and all, and the map goes out once, without the statements the answer flattens.
TEST(Api, CompileAnswerIsCompactAndComplete) {
  for (const char* name : {"nested.pas", "strings.pas", "fixed.pas"}) {
    std::string source = example(name);
    json compiled = compile(source);
    ASSERT_TRUE(compiled["compiled"].get<bool>()) << name;
    EXPECT_TRUE(compiled["map"]["statements"].is_null()) << name;
    EXPECT_FALSE(compiled["listing"].contains("image")) << name;
    CompileOutcome outcome = compileText(source);
    codemap::Map map = codemap::read(outcome.map);
    std::vector<ListingLine> lines = buildListing(outcome.program, map, source);
    json rows = expandedListing(compiled, source);
    ASSERT_EQ(rows.size(), lines.size()) << name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ListingLine& l = lines[i];
      const json& r = rows[i];
      EXPECT_EQ(r["kind"], l.kind) << name << " row " << i;
      EXPECT_EQ(r["text"], l.text) << name << " row " << i;
      if (l.kind == "code" || l.kind == "data") {
        EXPECT_EQ(r["address"], l.address) << name << " row " << i;
        EXPECT_EQ(r["bytes"].get<std::string>().size(), l.bytes.size() * 3 - 1) << name << " row " << i;
      }
      if (l.kind == "code") {
        EXPECT_EQ(r["statement"], l.statement) << name << " row " << i;
      }
      if (l.kind == "source") {
        EXPECT_EQ(r["repeated"], l.repeated) << name << " row " << i;
      }
    }
    ASSERT_EQ(compiled["statements"]["rows"].size(), map.statements.size()) << name;
    for (std::size_t i = 0; i < map.statements.size(); ++i) {
      const json& r = compiled["statements"]["rows"][i];
      EXPECT_EQ(compiled["statements"]["kinds"][r[0].get<int>()], map.statements[i].kind);
      EXPECT_EQ(r[6], map.statements[i].start);
      EXPECT_EQ(r[10], map.statements[i].parent);
    }
  }
}

// Replaying the events on an empty image gives the program, and their trace texts the trace.
TEST(Api, EventsReplayIntoTheProgramAndTheTrace) {
  const std::string table[] = {
      example("nested.pas"),
      example("factorial.pas"),
      "VAR A: INTEGER;\nPROCEDURE P;\nBEGIN\n  IF A = 1 THEN BEGIN WHILE A < 5 DO A := A + 1; END;\nEND;\n"
      "BEGIN\n  A := 1;\n  P;\n  INLINE(144/144);\nEND.\n",
  };
  for (const std::string& source : table) {
    ApiReply reply = handleCompile(json{{"source", source}, {"events", true}}.dump());
    ASSERT_EQ(reply.status, 200);
    json compiled = json::parse(reply.body);
    ASSERT_TRUE(compiled["events"].is_array());
    std::vector<std::uint8_t> program, image;
    ASSERT_TRUE(decodeBase64(compiled["program"], program));
    std::string trace;
    for (const json& e : compiled["events"]) {
      if (e["kind"] == "trace") {
        trace += e["text"].get<std::string>();
        continue;
      }
      std::string hex = e["bytes"];
      std::size_t at = e["at"].get<std::size_t>() - 256;
      for (std::size_t i = 0; i < hex.size(); i += 3, ++at) {
        if (image.size() <= at) image.resize(at + 1);
        image[at] = static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
    }
    EXPECT_EQ(image, program) << source.substr(0, 40);
    EXPECT_EQ(trace, compiled["trace"]) << source.substr(0, 40);
    // a jump to the very next instruction needs no patch event; a finished compilation shows no placeholder
    CompileOutcome outcome = compileText(source);
    for (const ListingLine& l :
         buildListing(outcome.program, codemap::read(outcome.map), source, replayOf(source).open))
      EXPECT_EQ(l.text.find("placeholder"), std::string::npos) << l.text;
  }
  EXPECT_FALSE(compile(example("hello.pas")).contains("events"));  // only when asked for
}

// A compilation that stopped shows its unpatched placeholders as such: the head's jump to the
// main program and a WHILE's jump out, both still waiting.
TEST(Api, UnpatchedPlaceholdersAreMarked) {
  const std::string source = "VAR A: INTEGER;\nBEGIN\n  WHILE A = 1 DO BEGIN\n    A := 3 +;\nEND.\n";
  json compiled = compile(source);
  ASSERT_FALSE(compiled["compiled"].get<bool>());
  int marked = 0;
  for (const json& row : expandedListing(compiled, source)) {
    std::string text = row.value("text", "");
    EXPECT_EQ(text.find("0xaaaa"), std::string::npos) << text;
    if (text.find("placeholder") != std::string::npos) {
      ++marked;
      EXPECT_EQ(text.rfind("jmp <placeholder (", 0), 0u) << text;
      EXPECT_NE(text.find("never patched"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(marked, 2);
  for (const json& row : expandedListing(compile(example("factorial.pas")), example("factorial.pas")))
    EXPECT_EQ(row.value("text", "").find("placeholder"), std::string::npos) << row;
}

TEST(Api, CompileErrorComesWithItsLine) {
  json compiled = compile("VAR A: INTEGER;\nBEGIN\n  A := B;\nEND.\n");
  EXPECT_FALSE(compiled["compiled"].get<bool>());
  EXPECT_TRUE(compiled["program"].is_null());
  // B is the 8th character of its line; the message is English, then the compiler's own text
  EXPECT_EQ(compiled["diagnostics"], json::parse(R"json([{"line": 3, "column": 8, "severity": "error",
      "message": "undeclared identifier B [Ошибка :8 -> после:B]"}])json"));
  // the map of a stop in the scan: the stop, and nothing compiled
  EXPECT_EQ(compiled["map"]["stop"], json::parse(R"json({"line": 3, "column": 8,
      "message": "undeclared identifier B [Ошибка :8 -> после:B]"})json"));
  EXPECT_EQ(compiled["map"]["routines"], json::array());
}

// Compiles and runs, good and bad, leave the current folder (where the compiler would put
// res.com) and the temporary folder (TMPDIR, for anything that asks the system for one) empty.
TEST(Api, NothingIsWrittenToDisk) {
  ScratchFolder current("explorer");
  ScratchFolder temporary("explorer-tmp");
  CurrentFolder inside(current.path);
  const char* previous = std::getenv("TMPDIR");
  std::string previousTmpdir = previous ? previous : "";
  setenv("TMPDIR", temporary.path.c_str(), 1);
  json good = compile(example("hello.pas"));
  run(good);
  compile("VAR A: INTEGER;\nBEGIN\n  A := 1 DIV ;\nEND.\n");
  compile("BEGIN END");
  if (previous) setenv("TMPDIR", previousTmpdir.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(current.path));
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path));
}

TEST(Api, BadRequestsAreRefused) {
  struct Case {
    const char* what;
    std::string body;
    ApiReply (*handler)(const std::string&);
    int status;
    const char* error;
  };
  const std::string bigSource(maxSourceBytes + 1, ' ');
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string nested =
      "VAR A: INTEGER;\nBEGIN\n A := " + std::string(120000, '(') + "1" + std::string(120000, ')') + ";\nEND.\n";
  const Case cases[] = {
      {"not JSON", "{\"source\": ", handleCompile, 400, "not valid JSON"},
      {"empty body", "", handleCompile, 400, "not valid JSON"},
      {"an array", "[1, 2]", handleCompile, 400, "JSON object"},
      {"deeply nested", deep, handleCompile, 400, "nested deeper than 512"},
      {"no source", "{}", handleCompile, 400, "\\\"source\\\""},
      {"source a number", "{\"source\": 5}", handleCompile, 400, "\\\"source\\\""},
      {"source too large", json{{"source", bigSource}}.dump(), handleCompile, 413, "larger than"},
      {"body too large", std::string(maxRequestBytes + 1, ' '), handleCompile, 413, "larger than"},
      {"no program", "{\"input\": \"\"}", handleRun, 400, "\\\"program\\\""},
      {"program not base64", "{\"program\": \"6Q!!\"}", handleRun, 400, "base64"},
      {"empty program", "{\"program\": \"\"}", handleRun, 400, "1 to 65280 bytes"},
      {"program too large", json{{"program", encodeBase64(std::vector<std::uint8_t>(65281, 0x90))}}.dump(), handleRun,
       400, "1 to 65280 bytes"},
      {"input a number", "{\"program\": \"zSA=\", \"input\": 1}", handleRun, 400, "\\\"input\\\""},
      {"input too long", json{{"program", "zSA="}, {"input", std::string(maxInputBytes + 1, 'x')}}.dump(), handleRun,
       413, "input"},
      {"map not a code map", "{\"program\": \"zSA=\", \"map\": {\"routines\": 5}}", handleRun, 400, "code map"},
      // 240 KB of nested parentheses: a trace of 20 MB, and twice that with the events
      {"answer too large", json{{"source", nested}, {"events", true}}.dump(), handleCompile, 413,
       "the answer would be larger than 33554432 bytes"},
  };
  for (const Case& c : cases) {
    ApiReply reply = c.handler(c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.error), std::string::npos) << c.what << ": " << reply.body;
  }
  // the smallest program, int 20h, still runs after all that
  json result = json::parse(handleRun("{\"program\": \"zSA=\"}").body);
  EXPECT_EQ(result["exit"], 0);
}

TEST(Api, Base64BothWays) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{0xFF, 0xEF, 0xBE}, "/+++"},
      {{0xCD, 0x20}, "zSA="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    std::vector<std::uint8_t> back;
    EXPECT_TRUE(decodeBase64(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(decodeBase64("zSA", bytes));  // padding may be left out
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xCD, 0x20}));
  for (const char* bad : {"Z", "Zm9v!", "Zm 9v", "Zg===", "=Zg="}) EXPECT_FALSE(decodeBase64(bad, bytes)) << bad;
}

}  // namespace

namespace {

json debuggerAnswer(ApiReply (*handler)(const std::string&), const json& request) {
  ApiReply reply = handler(request.dump());
  EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
  return json::parse(reply.body);
}

json timeline(const std::string& source, const std::string& input = "") {
  return debuggerAnswer(handleTimeline, {{"source", source}, {"input", input}});
}

json state(const std::string& source, std::uint64_t at, const std::string& input = "") {
  return debuggerAnswer(handleState, {{"source", source}, {"input", input}, {"at", at}});
}

// The first step of the timeline at which `routine` is entered the deepest.
json deepestEntry(const json& steps, const std::string& routine) {
  json deepest;
  for (const json& s : steps)
    if (s["routine"] == routine && s["kind"] == "statement" && (deepest.is_null() || s["depth"] > deepest["depth"]))
      deepest = s;
  return deepest;
}

std::string valueOf(const json& frame, const std::string& name) {
  for (const json& v : frame["variables"])
    if (v["name"] == name) return v["value"];
  return "";
}

}  // namespace

// The deepest call of a recursion: a frame for each call, innermost first, each with its own
// parameter, its return into the caller, and its static link to the main program's frame.
TEST(Debugger, RecursionShowsEveryFrame) {
  std::string source = example("factorial.pas");
  json t = timeline(source);
  EXPECT_EQ(t["stop"], "exited");
  EXPECT_EQ(t["cut"], false);
  json deepest = deepestEntry(t["steps"], "FACT");
  ASSERT_FALSE(deepest.is_null());
  json s = state(source, deepest["at"]);
  EXPECT_EQ(s["final"], false);
  EXPECT_EQ(s["routine"], "FACT");
  EXPECT_EQ(s["line"], deepest["line"]);
  const json& frames = s["frames"];
  ASSERT_EQ(frames.size(), 8u) << frames;  // FACT(1) .. FACT(7), then the main program
  json mainFrame = frames.back();
  EXPECT_EQ(mainFrame["routine"], "main program");
  EXPECT_EQ(valueOf(mainFrame, "N"), "7");
  for (int k = 1; k <= 7; ++k) {
    const json& f = frames[k - 1];
    EXPECT_EQ(f["routine"], "FACT");
    EXPECT_EQ(valueOf(f, "K"), std::to_string(k));
    EXPECT_EQ(f["staticLink"], mainFrame["bp"]);
    EXPECT_EQ(f["staticLinkTo"], "main program");
    EXPECT_EQ(f["calledFrom"]["routine"], k < 7 ? "FACT" : "main program");
    if (k < 7) {
      EXPECT_EQ(f["bp"].get<int>() + 14, frames[k]["bp"].get<int>());  // BP, return, link, K, result, 2 temps
    }
  }
  // the stack words of the innermost complete frame are labelled
  bool sawLink = false, sawParameter = false;
  for (const json& w : s["stack"]) {
    sawLink = sawLink || w["label"] == "static link of FACT";
    sawParameter = sawParameter || w["label"] == "K of FACT";
  }
  EXPECT_TRUE(sawLink && sawParameter);

  // at the entry of the deepest call its frame is not built yet: no BP, but its parameter and
  // static link are already on the stack
  json entry;
  for (const json& step : t["steps"])
    if (step["kind"] == "enter" && step["routine"] == "FACT" && step["at"] < deepest["at"]) entry = step;
  json entered = state(source, entry["at"])["frames"];
  ASSERT_EQ(entered.size(), 8u);
  EXPECT_TRUE(entered[0]["bp"].is_null());
  EXPECT_EQ(valueOf(entered[0], "K"), "1");
  EXPECT_EQ(entered[0]["staticLinkTo"], "main program");
  EXPECT_EQ(valueOf(entered[1], "K"), "2");
}

// A nested routine's static link reaches the frame of the routine that declares it, not the
// one that called it.
TEST(Debugger, StaticLinkPointsToTheDeclaringFrame) {
  const std::string source =
      "VAR G: INTEGER;\n"
      "PROCEDURE OUTER(X: INTEGER);\n"
      "  PROCEDURE INNER(Y: INTEGER);\n"
      "  BEGIN\n"
      "    G := X + Y;\n"
      "  END;\n"
      "  PROCEDURE CALLER(Z: INTEGER);\n"
      "  BEGIN\n"
      "    INNER(Z + 1);\n"
      "  END;\n"
      "BEGIN\n"
      "  CALLER(10);\n"
      "END;\n"
      "BEGIN\n"
      "  OUTER(5);\n"
      "END.\n";
  json t = timeline(source);
  json inner = deepestEntry(t["steps"], "INNER");
  ASSERT_FALSE(inner.is_null()) << t;
  EXPECT_EQ(inner["line"], 5);
  json frames = state(source, inner["at"])["frames"];
  ASSERT_EQ(frames.size(), 4u) << frames;
  EXPECT_EQ(frames[0]["routine"], "INNER");
  EXPECT_EQ(frames[1]["routine"], "CALLER");
  EXPECT_EQ(frames[2]["routine"], "OUTER");
  EXPECT_EQ(valueOf(frames[0], "Y"), "11");
  EXPECT_EQ(frames[0]["calledFrom"]["routine"], "CALLER");
  EXPECT_EQ(frames[0]["calledFrom"]["line"], 9);
  EXPECT_EQ(frames[0]["staticLink"], frames[2]["bp"]);
  EXPECT_EQ(frames[0]["staticLinkTo"], "OUTER");
  EXPECT_EQ(frames[1]["staticLinkTo"], "OUTER");
  EXPECT_EQ(frames[2]["staticLinkTo"], "main program");
}

// Same request, same answer; a step back is a fresh request for N-1; the output so far is a
// prefix of the final output; past the end comes the final state, said so.
TEST(Debugger, StatesAreRecomputedAlike) {
  std::string source = example("hello.pas");
  json t = timeline(source);
  std::uint64_t total = t["total"];
  ASSERT_GT(total, 10u);
  std::string finalOutput = json::parse(handleRun(json{{"source", source}}.dump()).body)["output"];
  for (std::uint64_t at : {std::uint64_t{0}, total / 3, total / 2}) {
    std::string body = json{{"source", source}, {"at", at}}.dump();
    EXPECT_EQ(handleState(body).body, handleState(body).body) << at;
    std::string output = state(source, at)["output"];
    EXPECT_EQ(finalOutput.rfind(output, 0), 0u) << at << ": " << output;
  }
  json forward = state(source, total / 2);
  json back = state(source, total / 2 - 1);
  EXPECT_EQ(back, state(source, total / 2 - 1));
  EXPECT_NE(back["registers"], forward["registers"]);
  json end = state(source, total + 1000);
  EXPECT_EQ(end["final"], true);
  EXPECT_EQ(end["stop"], "exited");
  EXPECT_EQ(end["output"], finalOutput);
}

TEST(Debugger, StopsAndEndlessRuns) {
  const std::string divide =
      "VAR A: INTEGER;\nPROCEDURE P;\nBEGIN\n  A := 1 DIV A;\nEND;\nBEGIN\n  A := 0;\n  P;\nEND.\n";
  json end = state(divide, 1000000);
  EXPECT_EQ(end["final"], true);
  EXPECT_EQ(end["stop"], "divideError");
  EXPECT_EQ(end["routine"], "P");
  EXPECT_EQ(end["line"], 4);
  EXPECT_EQ(end["frames"][0]["routine"], "P");
  EXPECT_EQ(end["frames"][0]["calledFrom"]["line"], 8);

  json endless = timeline("VAR A: INTEGER;\nBEGIN\n  A := 0;\n  WHILE A = 0 DO A := 0;\nEND.\n");
  EXPECT_EQ(endless["cut"], true);
  EXPECT_EQ(endless["steps"].size(), maxTimelineSteps);
  EXPECT_NE(endless["stop"], "exited");
}

TEST(Debugger, BadRequestsAreRefused) {
  const std::string hello = example("hello.pas");
  const std::pair<std::string, const char*> stateCases[] = {
      {json{{"source", hello}}.dump(), "\"at\\\""},
      {json{{"source", hello}, {"at", -1}}.dump(), "\\\"at\\\""},
      {json{{"source", hello}, {"at", "5"}}.dump(), "\\\"at\\\""},
      {json{{"source", hello}, {"at", 1.5}}.dump(), "\\\"at\\\""},
      {json{{"program", "zSA="}, {"at", 1}}.dump(), "\\\"source\\\""},
      {json{{"source", "BEGIN X END."}, {"at", 1}}.dump(), "does not compile"},
      {json{{"source", hello}, {"at", 1}, {"input", 5}}.dump(), "\\\"input\\\""},
      {"[1]", "JSON object"},
  };
  for (const auto& [body, error] : stateCases) {
    ApiReply reply = handleState(body);
    EXPECT_EQ(reply.status, 400) << body.substr(0, 100);
    EXPECT_NE(reply.body.find(error), std::string::npos) << body.substr(0, 100) << ": " << reply.body;
  }
  for (const std::string& body : {std::string("{}"), json{{"program", "zSA="}}.dump(), std::string("nope")})
    EXPECT_EQ(handleTimeline(body).status, 400) << body;
}
