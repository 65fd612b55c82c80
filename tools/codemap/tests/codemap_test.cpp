// Tests of the code-map reader: maps that must be refused with their reason, nesting read
// without recursion, and the look-ups by address.
#include "codemap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// A map of one main program of `size` bytes whose variable is `variable` (JSON text).
std::string mainWith(const std::string& variable, int size = 8) {
  // `size` changes only the program's stated size. The routine stays at 256..264 with a frame of
  // 2048 bytes.
  return R"({"source": "a.pas", "regions": [], "statements": [], "calls": [], "size": )" + std::to_string(size) +
         R"(, "routines": [{"id": 0, "name": "", "kind": "program", "start": 256, "end": 264,
             "entry": 256, "exit": 260, "frameSize": 2048, "variables": [)" +
         variable + "]}]}";
}

// The members every map has, around `members`.
std::string mapOf(const std::string& members) {
  // `members` comes last because the parser keeps the last of two equal keys, so a case can
  // replace one of the empty lists. It must not be empty, since a comma stands before it.
  return R"({"source": "a.pas", "size": 0, "regions": [], "routines": [], "statements": [], "calls": [], )" + members +
         "}";
}

// Gives "" for a map that is accepted, in which no expected reason is found. An exception of
// another type escapes and fails the test.
std::string refusal(const std::string& json, const codemap::Limits& limits = codemap::Limits()) {
  try {
    codemap::read(json, limits);
  } catch (const codemap::Error& e) {
    return e.what();
  }
  return "";
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Each case must pass the checks that come before the one it is aimed at, or another reason turns
// up.
TEST(CodeMap, HostileMapsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::string json;
    const char* reason;
  };
  // JSON allows no comma after the last item, so the final one is dropped.
  std::string manyBounds = repeat("[0, 1],", 150000);
  manyBounds.pop_back();
  // The reasons are parts of the messages. The two bounds of 1000 fail at the first, where 2 *
  // 1000 is already above 4. The huge address does not fit 64 bits and is parsed as a float, so
  // only its path is expected. The deep children open two levels each, about 138,000 against a
  // limit of 2000.
  const Case cases[] = {
      // bounds whose element count overflows any integer multiplication
      {"overflowing bounds",
       mainWith(R"({"name": "S", "type": "ARRAY", "element": "STRING", "offset": -256, "size": 256,
                    "bounds": [[-2147483648, 2147483647], [-2147483648, 2147483647], [0, 63]]})"),
       "bounds[0].low: -2147483648 is outside"},
      {"bounds that fit a number but not the size",
       mainWith(R"({"name": "A", "type": "ARRAY", "element": "INTEGER", "offset": -4, "size": 4,
                    "bounds": [[1, 1000], [1, 1000]]})"),
       "smaller than its elements"},
      {"a float bound", mainWith(R"({"name": "A", "type": "ARRAY", "element": "INTEGER", "offset": -4, "size": 4,
                                     "bounds": [[1, 1e300]]})"),
       "not a whole number"},
      {"150,000 bounds",
       mainWith(R"({"name": "A", "type": "ARRAY", "element": "CHAR", "offset": -2, "size": 2, "bounds": [)" +
                manyBounds + "]}"),
       "1 to 8 indices"},
      {"a scalar of the wrong size", mainWith(R"({"name": "I", "type": "INTEGER", "offset": -2, "size": 4000})"),
       "not the size of INTEGER"},
      {"an unknown type", mainWith(R"({"name": "I", "type": "POINTER", "offset": -2, "size": 2})"),
       "not a type of the language"},
      {"a huge address", mapOf(R"("regions": [{"kind": "code", "start": 256, "end": 99999999999999999999}])"),
       "regions[0].end"},
      {"an end before its start", mapOf(R"("statements": [{"start": 300, "end": 290}])"), "statements[0].end: before"},
      {"children 69,000 deep",
       mapOf(R"("statements": [{"start": 256, "children": [)" + repeat(R"({"children": [)", 69000) +
             repeat("]}", 69000) + "]}]"),
       "nested deeper than"},
      {"a string as a number", mapOf(R"("size": "8")"), "size: not a whole number"},
      {"a member missing", R"({"version": 1})", "source: missing"},
      {"not JSON", "{\"size\": ", "not valid JSON"},
      {"not an object", "[]", "not a JSON object"},
  };
  for (const Case& c : cases)
    EXPECT_NE(refusal(c.json).find(c.reason), std::string::npos) << c.what << ": " << refusal(c.json);
  // The map is well formed, so only its length can be the reason.
  codemap::Limits small;
  small.textBytes = 10;
  EXPECT_NE(refusal(mainWith(""), small).find("larger than 10 bytes"), std::string::npos);
  small = codemap::Limits();
  // The four calls are counted as a list before any of them is read, and the empty lists before
  // them take nothing.
  small.items = 3;
  EXPECT_NE(refusal(mapOf(R"("calls": [{}, {}, {}, {}])"), small).find("more items"), std::string::npos);
}

TEST(CodeMap, NestedStatementsAreReadInOrderWithoutRecursion) {
  // 900 statements each inside the one before, then a sibling of the outermost
  const int deep = 900;
  // Each statement opens an object and an array, so 900 of them with the two levels around them
  // make 1802, still under the default limit of 2000.
  std::string json = mapOf(R"("statements": [)" + repeat(R"({"start": 256, "end": 264, "children": [)", deep) +
                           repeat("]}", deep) + R"(, {"start": 264, "end": 266}])");
  codemap::Map map = codemap::read(json);
  ASSERT_EQ(map.statements.size(), static_cast<std::size_t>(deep + 1));
  EXPECT_EQ(map.statements[0].parent, -1);
  // Index 899 is the innermost statement, since each one is stored before its children. Its
  // sibling at 900 shows that reading returns to the top list afterwards.
  EXPECT_EQ(map.statements[deep - 1].parent, deep - 2);
  EXPECT_EQ(map.statements[deep - 1].depth, deep - 1);
  EXPECT_EQ(map.statements[deep].parent, -1);
  EXPECT_EQ(map.statements[deep].depth, 0);
  // All 900 cover 256..264, so neither start nor length tells them apart, and the last given wins,
  // which is the deepest.
  EXPECT_EQ(codemap::statementAt(map, 260), deep - 1);  // the innermost
  EXPECT_EQ(codemap::statementAt(map, 265), deep);
  // Ends are exclusive, so 266 no longer belongs to the last statement.
  EXPECT_EQ(codemap::statementAt(map, 266), -1);
}

// The source line of an address: statement code by its innermost statement, entry code by the
// BEGIN, exit code by the routine's last line, nothing between statements or outside routines.
TEST(CodeMap, SourceLineAtAnAddress) {
  // The program runs from 256 to 296, P first and the main program from 280. Only P has a "begin",
  // which lets the test see entry code with and without it.
  codemap::Map map = codemap::read(R"({"source": "a.pas", "size": 40, "regions": [], "calls": [],
      "routines": [{"id": 1, "name": "P", "kind": "procedure", "start": 256, "end": 280, "entry": 256, "exit": 276,
                    "from": {"line": 2}, "begin": {"line": 4}, "to": {"line": 7}},
                   {"id": 0, "name": "", "kind": "program", "start": 280, "end": 296, "entry": 280, "exit": 292,
                    "from": {"line": 1}, "to": {"line": 9}}],
      "statements": [{"routine": 1, "from": {"line": 5}, "start": 260, "end": 268,
                      "children": [{"routine": 1, "from": {"line": 6}, "start": 262, "end": 266}]},
                     {"routine": 1, "from": {"line": 6}, "start": 270, "end": 276},
                     {"routine": 0, "from": {"line": 8}, "start": 284, "end": 292}]})");
  // Address 268 lies in the gap before the statement at 270, and 276 is both that statement's end
  // and the start of P's exit code. 280 is the main program's entry code, which has no BEGIN to
  // name. The last three lie outside every routine, two of them outside the table as well.
  const std::pair<int, int> cases[] = {{256, 4}, {259, 4}, {260, 5}, {262, 6}, {266, 5}, {268, 0},    {276, 7},
                                       {280, 0}, {284, 8}, {292, 9}, {296, 0}, {255, 0}, {0x10000, 0}};
  for (auto [address, line] : cases) EXPECT_EQ(codemap::sourceLineAt(map, address), line) << address;
  EXPECT_EQ(codemap::placeText(map, 262), " in P, line 6");
  EXPECT_EQ(codemap::placeText(map, 282), " in main program");
  EXPECT_EQ(codemap::placeText(map, 300), "");
  EXPECT_EQ(codemap::mismatch(map, 40), "");
  EXPECT_NE(codemap::mismatch(map, 41).find("40 bytes, not 41"), std::string::npos);
  // The sizes now agree, so the ranges themselves must be checked: the program would end at 286,
  // but the main program's statement runs to 292.
  map.size = 30;
  EXPECT_NE(codemap::mismatch(map, 30).find("outside the program"), std::string::npos);
}

// 100,000 routines that each cover the whole segment are indexed in linear time.
TEST(CodeMap, IndexingCostsTheSameForAnyRanges) {
  // The ranges are all equal, the worst case for a search that tries every routine at every
  // address: 100,000 times 65,280 is over six billion steps.
  std::string routines = repeat(R"({"start": 256, "end": 65536},)", 100000);
  routines.pop_back();
  std::string json =
      R"({"source": "a.pas", "size": 0, "regions": [], "statements": [], "calls": [], "routines": [)" + routines + "]}";
  // The time includes parsing the JSON, so the limit is a wide one that only a far slower method
  // would miss.
  auto began = std::chrono::steady_clock::now();
  codemap::Map map = codemap::read(json);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  // Among equal ranges the last given wins.
  EXPECT_EQ(codemap::routineAt(map, 0x8000), &map.routines.back());
}

// The first variable lies 4000 bytes down in a frame of 2048, and the second is above BP, where no
// variable may be. read() must accept both, because only mismatch() compares variables with their
// frame.
TEST(CodeMap, VariablesThatDoNotFitTheirFrameAreRefusedAgainstTheProgram) {
  for (const char* variable : {R"({"name": "X", "type": "INTEGER", "offset": -4000, "size": 2})",
                               R"({"name": "X", "type": "INTEGER", "offset": 2, "size": 2})"}) {
    codemap::Map map = codemap::read(mainWith(variable));
    EXPECT_NE(codemap::mismatch(map, 8).find("outside its frame"), std::string::npos) << variable;
  }
}

}  // namespace
