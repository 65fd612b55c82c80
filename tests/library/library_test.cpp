// compile() as a library: threads compiling different programs at once get, every time,
// exactly what each program gives compiled alone; and the compile events, replayed on an
// empty image and concatenated, give exactly the program and the trace.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "test_support.h"

namespace {

struct Program {
  std::string name;
  std::string text;
};

// Nested IFs and WHILEs, calls before and after their target, INLINE, a function's result,
// and two stops: the shapes whose placeholders and fix-ups the events must get right.
const Program table[] = {
    {"nested",
     "VAR I: INTEGER; J: INTEGER;\nBEGIN I := 0;\nWHILE I < 3 DO BEGIN J := 0;\n"
     "WHILE J < 2 DO BEGIN IF I = J THEN J := J + 1 ELSE IF I > J THEN J := J + 2 ELSE J := 5; END;\n"
     "IF J = 5 THEN I := 9; I := I + 1; END; END.\n"},
    {"calls",
     "PROCEDURE A; BEGIN INLINE('$90'); END;\nPROCEDURE B(X: INTEGER); BEGIN A; END;\n"
     "FUNCTION F(N: INTEGER); BEGIN IF N < 1 THEN BEGIN F := 1; END ELSE F := N * F(N - 1); END;\n"
     "VAR R: INTEGER; BEGIN B(1); A; R := F(5); END.\n"},
    {"inline", "BEGIN INLINE('$B4'/76/205/'$21'); END.\n"},
    {"nested routines",
     "PROCEDURE OUTER; VAR V: INTEGER; PROCEDURE INNER; BEGIN V := 2; END;\n"
     "BEGIN INNER; END;\nBEGIN OUTER; END.\n"},
    {"stop in code", "VAR A: INTEGER; BEGIN A := ; END.\n"},
    {"scan stop", "BEGIN X := 1; END.\n"},
};

std::vector<Program> programs() {
  std::vector<Program> all(std::begin(table), std::end(table));
  for (const auto& file : std::filesystem::directory_iterator(PAS2COM_EXAMPLES))
    if (file.path().extension() == ".pas")
      all.push_back({file.path().filename().string(), readFile(file.path()).value_or("")});
  std::sort(all.begin(), all.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
  return all;
}

CompileRequest requestFor(const Program& program, bool events = false) {
  CompileRequest request;
  request.sourceName = program.name;
  request.text = program.text;
  request.map = true;
  request.events = events;
  return request;
}

// What one compilation gives, as one text to compare.
std::string outcome(const CompileResult& r) {
  std::string all = std::to_string(r.exitStatus) + (r.compiled ? " compiled\n" : " stopped\n");
  all += showHex(r.program) + "\n" + r.trace + "\n" + r.errors;
  for (const Diagnostic& d : r.diagnostics) all += d.message + "\n";
  if (r.map) all += codeMapJson(*r.map);
  return all;
}

TEST(Library, threadsCompilingAtOnceGetWhatEachProgramGivesAlone) {
  std::vector<Program> all = programs();
  ASSERT_GE(all.size(), 10u);
  std::vector<std::string> alone;
  for (const Program& p : all) alone.push_back(outcome(compile(requestFor(p))));

  constexpr int threads = 4;
  constexpr int rounds = 600;  // per thread: 2,400 compilations in all
  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        std::size_t k = static_cast<std::size_t>(i * 7 + t * 3) % all.size();  // each thread its own order
        CompileRequest request = requestFor(all[k]);
        request.mode = i % 3 == 0 ? CompileMode::diagnostics : CompileMode::trace;
        std::string expected = request.mode == CompileMode::trace ? alone[k] : std::string();
        std::string got = outcome(compile(request));
        if (request.mode == CompileMode::trace && got != expected) ++mismatches;
      }
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(0, mismatches.load());
}

// `length` bytes of `source` from its line and column (both from 1).
std::string textAt(const std::string& source, int line, int column, std::size_t length) {
  std::size_t at = 0;
  for (int l = 1; l < line && at != std::string::npos; ++l) {
    at = source.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return source.substr(at + static_cast<std::size_t>(column - 1), length);
}

// Replays the events: each write at its address on an empty image, the trace in order.
void replay(const CompileResult& r, std::string& image, std::string& trace) {
  for (const ReplayEvent& e : r.events) {
    if (e.kind == EventKind::trace) {
      trace += e.bytes;
      continue;
    }
    ASSERT_GE(e.at, 256) << e.tokenText;
    std::size_t at = e.at - 256u;
    if (image.size() < at + e.bytes.size()) image.resize(at + e.bytes.size(), '\0');
    image.replace(at, e.bytes.size(), e.bytes);
  }
}

// Every placeholder of a compiled program is followed by exactly one patch or fix-up of its
// operand (the two bytes after the opcode), even where the operand's 00 00 already reach
// the target, and every patch or fix-up is of an operand some placeholder left waiting.
void expectEveryPlaceholderPatchedOnce(const CompileResult& r) {
  std::map<std::uint16_t, int> waiting;  // operand address -> patches seen after its placeholder
  for (const ReplayEvent& e : r.events) {
    if (e.kind == EventKind::placeholder) {
      ASSERT_EQ(3u, e.bytes.size()) << std::hex << e.at;
      EXPECT_TRUE(waiting.emplace(static_cast<std::uint16_t>(e.at + 1), 0).second) << std::hex << e.at;
    }
    if (e.kind == EventKind::patch || e.kind == EventKind::fixup) {
      EXPECT_EQ(2u, e.bytes.size()) << std::hex << e.at;
      auto placeholder = waiting.find(e.at);
      if (placeholder == waiting.end()) ADD_FAILURE() << "a patch at " << std::hex << e.at << " with no placeholder";
      else ++placeholder->second;
    }
  }
  for (const auto& [operand, patches] : waiting)
    EXPECT_EQ(1, patches) << "the placeholder with its operand at " << std::hex << operand;
}

TEST(Library, replayingTheEventsGivesTheProgramAndTheTrace) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    CompileResult plain = compile(requestFor(p));
    CompileResult r = compile(requestFor(p, true));
    EXPECT_EQ(plain.program, r.program);  // recording changes nothing
    EXPECT_EQ(plain.trace, r.trace);
    ASSERT_FALSE(r.events.empty());
    std::string image, trace;
    replay(r, image, trace);
    EXPECT_EQ(showHex(r.program), showHex(image));
    EXPECT_EQ(r.trace, trace);
    for (const ReplayEvent& e : r.events) {  // the token's text stands at its line and column
      ASSERT_GE(e.line, 1);
      ASSERT_GE(e.column, 1);
      EXPECT_EQ(e.tokenText, textAt(p.text, e.line, e.column, e.tokenText.size()));
    }
    if (r.compiled) expectEveryPlaceholderPatchedOnce(r);
  }
}

// IF's jump is written as a placeholder E9 00 00 and later patched at its operand; a call
// waits for its routine and is fixed up at the end, at the same operand.
TEST(Library, anIfsPlaceholderIsPatchedAndACallFixedUp) {
  CompileResult r = compile(requestFor(table[1], true));
  const ReplayEvent* jump = nullptr;
  const ReplayEvent* call = nullptr;
  for (const ReplayEvent& e : r.events) {
    if (e.kind == EventKind::placeholder && e.waitsFor == "jump" && !jump) jump = &e;
    if (e.kind == EventKind::placeholder && e.waitsFor == "call F" && !call) call = &e;
  }
  ASSERT_TRUE(jump && call);
  EXPECT_EQ("E9 00 00", showHex(jump->bytes));
  EXPECT_EQ("BEGIN", jump->tokenText);  // written once THEN is read, with the parser on the next token
  EXPECT_EQ("E8 00 00", showHex(call->bytes));
  int patches = 0, fixups = 0;
  for (const ReplayEvent& e : r.events) {
    if (e.kind == EventKind::patch && e.at == jump->at + 1) ++patches;
    if (e.kind == EventKind::fixup && e.at == call->at + 1) ++fixups;
  }
  EXPECT_EQ(1, patches);
  EXPECT_EQ(1, fixups);
}

}  // namespace
