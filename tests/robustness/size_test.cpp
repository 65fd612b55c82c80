// Large input through the real binary: huge comments, over a million tokens, token
// numbers past 65,535, and identifiers, numbers and quoted literals far beyond their
// length limits. Each compiles, or stops where and as the compiler must.
#include <fstream>

#include "checks.h"

namespace {
namespace fs = std::filesystem;

// BEGIN END. as the whole program: the head's jump to position 24, then the main
// program's entry and exit code.
const std::string emptyProgramCom = hexBytes("{head 15 00}  55 89 E5 81 EC 00 00 89 EC 5D C2 00 00");

TEST(Size, FiftyMegabytesOfCommentsCompile) {
  // Neither kind of comment closes the other, and a star not followed by ")" ends nothing.
  std::string braceFiller = repeated("(* 'x' *) BEGIN END. * \r\n", 1000000);
  std::string starFiller = repeated("{ 'y' } BEGIN END. *( ** \r\n", 1000000);
  CompilerRun c(joined({"{", braceFiller, "}(*", starFiller, "*)BEGIN END."}));
  ASSERT_GT(std::filesystem::file_size(c.folder.path / "test.pas"), 50000000u);
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(sameBytes(emptyProgramCom, c.com()));
  EXPECT_NE(r.output.find("calling MainProgram at 280 from 257\r\n"), std::string::npos) << tail(r.output);
  EXPECT_TRUE(r.output.ends_with(cp866(u8" MainProgram уровень:0 начало:1 конец описания:1 конец блока:2\r\n")));
}

TEST(Size, ACommentPast4GiBCompiles) {
  // A sparse file: a brace, 4.5 GB of zero bytes, and the program after the brace
  // that closes the comment. Positions past 2^32 must not wrap anywhere.
  CompilerRun c("{");
  fs::path source = c.folder.path / "test.pas";
  fs::resize_file(source, 4500000000u);
  {
    std::ofstream out(source, std::ios::binary | std::ios::app);
    out << "}BEGIN END.";
  }
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(sameBytes(emptyProgramCom, c.com()));
}

TEST(Size, OverAMillionTokensCompile) {
  // One array of 250,000 dimensions 0=0: VAR A : ARRAY [ are tokens 1..5, each
  // dimension 4 tokens less the last comma, so "]" is token 1000005, OF BYTE ";"
  // follow, and BEGIN, END and "." are tokens 1000009..1000011.
  std::string dimensions = "0=0";
  dimensions += repeated(",0=0", 249999);
  CompilerRun c(joined({"VAR A: ARRAY [", dimensions, "] OF BYTE; BEGIN END."}));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  // The constant 0 at position 24, the main program at 26 with a frame of 1 byte.
  EXPECT_TRUE(sameBytes(hexBytes("{head 17 00}  00 00  55 89 E5 81 EC 01 00  89 EC 5D C2 00 00"), c.com()));
  EXPECT_TRUE(
      r.output.ends_with(cp866(u8"\r\n1000010[      4. Разделители,                   3,   символ \".\" ]\r\n"
                               u8"---------------------------------\r\n"
                               u8" MainProgram уровень:0 начало:1 конец описания:1000009 конец блока:1000010\r\n"
                               u8" Идентификатор:A\r\n")))
      << tail(r.output);
}

TEST(Size, OverAMillionTokensStopExactlyAtTheProgramSizeLimit) {
  // 200,000 assignments of 17 bytes each: after the 33 bytes of head, constant and
  // entry code, 3,838 whole assignments fit, and the first byte of the next one
  // is the 65,280th byte.
  CompilerRun c(joined({"VAR A: INTEGER; BEGIN ", repeated("A:=1;", 200000), " END."}));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\n65535 :Push -Aпрограмма слишком велика\r\n"))) << tail(r.output);
  std::string expected =
      joined({unpatchedHead, hexBytes("01 00  55 89 E5 81 EC 02 00"), repeated(assignA1, 3838), "\x89"});
  ASSERT_EQ(expected.size(), 65280u);
  EXPECT_TRUE(sameBytes(expected, c.com()));
}

// A program whose PROCEDURE P stands at token `keyword`: an array of `d` dimensions
// fills tokens 1..4d+8, and `k` more VAR keywords follow it.
std::string procedureAtToken(std::size_t keyword) {
  std::size_t d = (keyword - 10) / 4;
  std::size_t k = keyword - 9 - 4 * d;
  std::string dimensions = "0=0";
  dimensions += repeated(",0=0", d - 1);
  return joined(
      {"VAR A: ARRAY [", dimensions, "] OF BYTE; ", repeated("VAR ", k), "PROCEDURE P; BEGIN END; BEGIN P; END."});
}

TEST(Size, AHeadingWhoseNameIsToken65535Compiles) {
  CompilerRun c(procedureAtToken(65534));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_NE(r.output.find("\r\nok:65534\r\n1\r\n"), std::string::npos);
  // P's code follows the constant 0, at position 26.
  EXPECT_NE(r.output.find("\r\ncalling P at 282 from "), std::string::npos) << tail(r.output);
  std::string com = c.com();
  EXPECT_TRUE(sameBytes(hexBytes("00 00  55 89 E5 81 EC 00 00  89 EC 5D C2 02 00"), com.substr(24, 15)));
}

TEST(Size, AHeadingWhoseNameIsToken65536StopsWithTheBlockTableMessage) {
  CompilerRun c(procedureAtToken(65535));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_NE(r.output.find("\r\nok:65535\r\n1\r\n"), std::string::npos);
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\nнеполноценная таблица блоков\r\n"))) << tail(r.output);
  EXPECT_TRUE(sameBytes(unpatchedHead + hexBytes("00 00"), c.com()));
}

TEST(Size, ConstantsAloneFillTheProgramAndStopAtTheSizeLimit) {
  // The literals 1..40000, each an Integer of 2 bytes from position 24 on: 32,628 fit,
  // and the first byte of the next one would be the 65,281st. Addresses are listed
  // as signed 16-bit numbers: constant 16245 sits at 32768 and shows as -32768.
  std::string source = "VAR A: INTEGER; BEGIN ";
  for (int k = 1; k <= 40000; ++k) source.append("A:=").append(std::to_string(k)).append(";");
  CompilerRun c(source.append(" END."));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_NE(r.output.find("\r\n16244|32766|2|1\r\n16245|-32768|2|1\r\n"), std::string::npos);
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\n32627|-4|2|1\r\n32628|-2|2|1\r\nпрограмма слишком велика\r\n")))
      << tail(r.output);
  std::string expected = unpatchedHead;
  for (int k = 1; k <= 32628; ++k) expected.append({static_cast<char>(k & 0xFF), static_cast<char>(k >> 8)});
  EXPECT_TRUE(sameBytes(expected, c.com()));
}

// `count` one-byte variables in the main program.
std::string byteVariables(std::size_t count) {
  std::string source = "VAR ";
  for (std::size_t k = 1; k <= count; ++k) source.append("X").append(std::to_string(k)).append(": BYTE; ");
  return source.append("BEGIN END.");
}

TEST(Size, A65535thNameInOneBlockCompiles) {
  CompilerRun c(byteVariables(65535));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  // A frame of 65,535 bytes.
  EXPECT_TRUE(sameBytes(hexBytes("{head 15 00}  55 89 E5 81 EC FF FF 89 EC 5D C2 00 00"), c.com()));
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\n Идентификатор:X65535\r\n"))) << tail(r.output);
  // X65535 is token 2 + 4 * 65534 and refers to entry 65535, in the dump and the table.
  EXPECT_NE(r.output.find("\r\n[ 1,0,65535 ]\r\n"), std::string::npos);
  EXPECT_NE(r.output.find(cp866(u8"\r\n262137[     1.Идентификатор,0,      имя: 65535  ]\r\n")), std::string::npos);
}

TEST(Size, A65536thNameInOneBlockHasIndex0AndStopsTheDeclarations) {
  // Table indices are 16 bits: the 65,536th name's token refers to entry 0, which
  // does not exist.
  CompilerRun c(byteVariables(65536));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(r.output.ends_with("\r\ninternal error1\r\n")) << tail(r.output);
  EXPECT_TRUE(sameBytes(unpatchedHead, c.com()));
}

TEST(Size, A65536thLiteralHasIndex0AndTheConstantsStopAtTheSizeLimit) {
  // The pool's indices are 16 bits as well: the 65,536th distinct literal's token refers to
  // entry 0, which the scan leaves alone. The constants are written first, two bytes each
  // from position 24, so the 32,628th fills the program to 65,280 bytes (its address 65,534
  // shown signed) and the next one stops the run.
  std::string numbers;
  for (int i = 1; i <= 65536; ++i) numbers += std::to_string(i) + " ";
  CompilerRun c("BEGIN " + numbers + "END.");
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(r.output.ends_with(cp866(u8"\r\n32628|-2|2|1\r\nпрограмма слишком велика\r\n"))) << tail(r.output);
  EXPECT_EQ(c.com().size(), 65280u);
}

// Code that meets the end of the room part way: the run stops at the first byte that would
// lie at 65,280, with everything before it written and traced as the code's own order has it.
// INLINE items of 1 pad the code; the only constant is that 1, at 24, and the code starts at 26.
std::string inlineOnes(std::size_t count) {
  std::string items = "INLINE(1";
  for (std::size_t i = 1; i < count; ++i) items += "/1";
  return items + ");";
}

struct EndOfRoom {
  const char* name;
  std::string source;
  std::string comTail;       // the last bytes of the 65,280 bytes of res.com
  std::u8string outputTail;  // the end of the trace
  bool endwhileTraced;
};

class ReachingTheEndOfTheRoom : public ::testing::TestWithParam<EndOfRoom> {};

TEST_P(ReachingTheEndOfTheRoom, StopsAtTheFirstByteThatDoesNotFit) {
  const EndOfRoom& e = GetParam();
  CompilerRun c(e.source);
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  std::string com = c.com();
  ASSERT_EQ(com.size(), 65280u);
  std::string last = hexBytes(e.comTail);
  EXPECT_TRUE(sameBytes(last, com.substr(com.size() - last.size())));
  EXPECT_TRUE(r.output.ends_with(encodeCp866(e.outputTail))) << tail(r.output);
  EXPECT_EQ(r.output.find("endwhile") != std::string::npos, e.endwhileTraced);
}

// A WHILE at 33 (frame 2): the condition's 8 bytes and the test's 8, the body from 49. Its
// jump back is E9, then the trace names the operand's address, then the operand. A
// function's own result: 89 EF, ">", and the static-link step (8B 7D 04) whose place the
// result's address (8D 85 06 00 50: the word above no parameters) takes; F's code starts at 26,
// its INLINE at 33.
INSTANTIATE_TEST_SUITE_P(
    Size, ReachingTheEndOfTheRoom,
    ::testing::Values(EndOfRoom{"jump_back_opcode_at_the_end",
                                "VAR A: INTEGER; BEGIN WHILE A DO BEGIN " + inlineOnes(65231) + " END; END.", "01 01",
                                u8"\r\nпрограмма слишком велика\r\n", false},
                      EndOfRoom{"jump_back_operand_at_the_end",
                                "VAR A: INTEGER; BEGIN WHILE A DO BEGIN " + inlineOnes(65230) + " END; END.", "01 E9",
                                u8"\r\nendwhile 0\r\nпрограмма слишком велика\r\n", true},
                      EndOfRoom{"result_step_cut_by_the_end",
                                "FUNCTION F; BEGIN " + inlineOnes(65243) + " F := 1; END; BEGIN END.", "01 89 EF 8B 7D",
                                u8"Push -F>программа слишком велика\r\n", false},
                      EndOfRoom{"result_address_cut_by_the_end",
                                "FUNCTION F; BEGIN " + inlineOnes(65242) + " F := 1; END; BEGIN END.",
                                "01 89 EF 8D 85 06", u8"Push -F>программа слишком велика\r\n", false}),
    [](const ::testing::TestParamInfo<EndOfRoom>& info) { return std::string(info.param.name); });

// Texts far past their limits: an identifier keeps 255 characters, a number stops
// at its 21st character, a quoted literal at its 201st.
TEST(Size, AMillionCharacterIdentifierIsItsFirst255) {
  std::string longName = repeated("A", 1000000);
  CompilerRun c(joined({"VAR ", longName, ": INTEGER; BEGIN ", repeated("A", 255), "B := 1; END."}));
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_TRUE(sameBytes(smallProgramCom, c.com()));
  EXPECT_NE(r.output.find(joined({"289 :Push -", repeated("A", 255), ":= \"1\" ;\r\n"})), std::string::npos);
}

struct ScanStop {
  const char* name;
  std::string source;
  std::string report;  // the whole standard output after the opening lines
};

class FarPastTheLimit : public ::testing::TestWithParam<ScanStop> {};

TEST_P(FarPastTheLimit, StopsTheScanWithItsCodeAndContext) {
  CompilerRun c(GetParam().source);
  ChildResult r = c.start();
  ASSERT_TRUE(orderlyEnd(r));
  EXPECT_EQ(showCp866(openingLines("test.pas") + GetParam().report), showCp866(r.output));
  EXPECT_FALSE(c.hasCom());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FarPastTheLimit,
    ::testing::Values(
        // The 22nd digit ends the number and is consumed; the context starts at the 23rd.
        ScanStop{"number", joined({"BEGIN IF ", repeated("1", 1000000), " THEN END."}),
                 joined({cp866(u8"Ошибка :6 -> после:"), repeated("1", 21), "\r\n", repeated("1", 40)})},
        // The 201st character ends the literal; the context starts after it.
        ScanStop{"literal", joined({"VAR S: STRING; BEGIN S := '", repeated("x", 1000000), "'; END."}),
                 joined({cp866(u8"Ошибка :4 -> после:"), repeated("x", 200), "\r\n", repeated("x", 40)})}),
    [](const ::testing::TestParamInfo<ScanStop>& info) { return std::string(info.param.name); });
}  // namespace
