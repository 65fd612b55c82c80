// Deeply nested input through the real binary: it compiles, or stops with the
// program size limit or the block-table message, and nesting deeper than the
// compiler's stack allows ends with the memory-failure line. Never a signal.
#include "checks.h"

namespace {
constexpr std::size_t depth = 100000;

TEST(Depth, HundredThousandNestedParenthesesCompile) {
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN A := ", repeated("(", depth), "1", repeated(")", depth), "; END."}));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  // Parentheses emit nothing: the code is that of A := 1.
  EXPECT_TRUE(sameBytes(smallProgramCom, c.com()));
  EXPECT_NE(r.output.find("289 :Push -A:= \"1\" ;\r\n;\r\ncalling MainProgram at 282 from 257\r\n"), std::string::npos)
      << tail(r.output);
  // VAR A : INTEGER ; BEGIN is tokens 1..6, then A : = and the parentheses around 1,
  // so ";" is token 200011 and END token 200012.
  EXPECT_TRUE(r.output.ends_with(
      cp866(u8" MainProgram уровень:0 начало:1 конец описания:6 конец блока:200012\r\n Идентификатор:A\r\n")))
      << tail(r.output);
}

// Each level of these emits code before the next one starts, so the output reaches
// its limit of 65,280 bytes long before the nesting ends.
struct SizeStop {
  const char* name;
  std::string source;
};

class DepthToSizeLimit : public ::testing::TestWithParam<SizeStop> {};

TEST_P(DepthToSizeLimit, StopsWithTheProgramSizeMessage) {
  CompilerRun c(GetParam().source);
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(r.output.ends_with(cp866(u8"программа слишком велика\r\n"))) << tail(r.output);
  std::string com = c.com();
  EXPECT_EQ(com.size(), 65280u);
  EXPECT_TRUE(sameBytes(unpatchedHead, com.substr(0, 24)));  // stopped before the calls were patched
}

INSTANTIATE_TEST_SUITE_P(
    HundredThousandLevels, DepthToSizeLimit,
    ::testing::Values(
        SizeStop{"index", joined({"VAR A: ARRAY [0=1] OF INTEGER; BEGIN A[0] := ", repeated("A[", depth), "0",
                                  repeated("]", depth), "; END."})},
        SizeStop{"if", joined({"VAR A: INTEGER; BEGIN ", repeated("IF A = 0 THEN ", depth), "A := 1; END."})},
        SizeStop{"while", joined({"VAR A: INTEGER; BEGIN ", repeated("WHILE A = 0 DO ", depth), "A := 1; END."})},
        SizeStop{"if_begin_bodies", joined({"VAR A: INTEGER; BEGIN ", repeated("IF A = 0 THEN BEGIN ", depth),
                                            repeated("END ELSE A := 1; ", depth), "END."})}),
    [](const ::testing::TestParamInfo<SizeStop>& info) { return std::string(info.param.name); });

TEST(Depth, HundredThousandNestedRoutinesStopAtTheFirstHeadingPastToken65535) {
  // PROCEDURE Pk is token 3k+1 and its name token 3k+2: the heading of P21845 is the
  // first whose name lies past token 65535, where the parser's token number wraps.
  std::string source;
  for (std::size_t k = 0; k < depth; ++k) source.append("PROCEDURE P").append(std::to_string(k)).append("; ");
  source.append(repeated("BEGIN END; ", depth)).append("BEGIN END.");
  CompilerRun c(source);
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  // Every routine is the first child of the one around it, so each writes its "ok:"
  // pair. Levels are 16-bit signed: Pk has level k + 1, which shows as -32768 for
  // P32767 and as 100000 - 2 * 65536 = -31072 for P99999.
  EXPECT_NE(r.output.find("\r\nok:1\r\n1\r\nok:4\r\n2\r\n"), std::string::npos);
  EXPECT_NE(r.output.find("\r\nok:98299\r\n32767\r\nok:98302\r\n-32768\r\n"), std::string::npos);
  EXPECT_NE(r.output.find("\r\nok:299998\r\n-31072\r\n"), std::string::npos);
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\nпрограмма\r\nнеполноценная таблица блоков\r\n"))) << tail(r.output);
  EXPECT_TRUE(sameBytes(unpatchedHead, c.com()));  // no constants, no code
}

TEST(Depth, TwentyMillionParenthesesEndWithTheMemoryFailureLine) {
  constexpr std::size_t deep = 20000000;
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN A := ", repeated("(", deep), "1", repeated(")", deep), "; END."}));
  ChildResult r = c.start();
  ASSERT_TRUE(memoryFailure(r));
  EXPECT_TRUE(r.output.starts_with(openingLines("test.pas")));
  // res.com holds what was emitted before the expression: the head with its jump
  // unpatched, the constant, the entry code and the push of A's address.
  EXPECT_TRUE(sameBytes(unpatchedHead + hexBytes("01 00  55 89 E5 81 EC 02 00  89 EF 8D 85 FE FF 50"), c.com()));
}
// With 400 MiB of address space the run's 512 MiB stack cannot be had, and the run
// goes on the main thread's stack, which an unlimited stack limit lets grow until
// the address space runs out. The depth must still end with the memory-failure line.
TEST(Depth, NestingOnTheMainStackWithAnUnlimitedStackLimitEndsWithTheMemoryFailureLine) {
  if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit";
  constexpr std::size_t deep = 5000000;
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN A := ", repeated("(", deep), "1", repeated(")", deep), "; END."}));
  c.run.limits = {{RLIMIT_AS, rlim_t{400} << 20}, {RLIMIT_STACK, RLIM_INFINITY}};
  ChildResult r = c.start();
  ASSERT_TRUE(memoryFailure(r));
  EXPECT_TRUE(sameBytes(unpatchedHead + hexBytes("01 00  55 89 E5 81 EC 02 00  89 EF 8D 85 FE FF 50"), c.com()));
}
}  // namespace
