// Tests of the comemu library on small programs assembled from tests/*.asm: every service,
// every way a run stops, the main frame, and the CP866 table.
#include "comemu.h"

#include "fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

ComRunResult runFixture(const std::string& name, const ComRunOptions& options = {}) {
  return runComImage(loadFixture(name), options);
}

// What the run ended with, as one line, so that a failure shows everything at once.
std::string summary(const ComRunResult& r) {
  return std::string(comStopName(r.stop)) + " exit " + std::to_string(r.exitCode) + " [" + r.message + "]";
}

TEST(ComemuServices, OutputServicesWriteAndSetRegisters) {
  ComRunResult r = runFixture("output");
  EXPECT_EQ(summary(r), "exited exit 0 []");
  EXPECT_EQ(r.output, "abcdefgh");  // 02, 06, 09, 40h to handles 1 and 2, not 5, 10h/0Eh
  ASSERT_TRUE(r.frameFound);
  EXPECT_EQ(r.frameSize, 14);
  struct {
    int n, size;
    std::int32_t value;
    const char* what;
  } values[] = {
      {2, 1, 'a', "AL after AH=02h"},
      {1, 1, 'b', "AL after AH=06h"},
      {14, 1, '$', "AL after AH=09h"},
      {4, 2, 2, "AX after AH=40h"},
      {6, 2, 0, "CF after AH=40h (set before)"},
      {8, 2, 6, "AX after AH=40h to handle 5"},
      {10, 2, -1, "CF after AH=40h to handle 5 (clear before)"},
      {12, 2, 0x0005, "AX after AH=30h"},
  };
  for (const auto& v : values) EXPECT_EQ(frameValue(r, v.n, v.size), v.value) << v.what;
}

TEST(ComemuServices, InputServicesServeTheInputThenEndOfInput) {
  // Frame from bp-8: AL of 01h, AL of 08h, AL and ZF of 06h (ZF set before), AL and ZF of 06h
  // (ZF clear before), AL of a last 01h, an unused byte.
  struct {
    const char* input;
    const char* output;
    const char* frame;
  } cases[] = {
      {"xyzw", "x", "78 79 7A 00 77 00 1A 00"},
      {"xyz", "x", "78 79 7A 00 00 40 1A 00"},
      {"", "", "1A 1A 00 40 00 40 1A 00"},
      {"\rA\n", "\r", "0D 41 0A 00 00 40 1A 00"},
  };
  for (const auto& c : cases) {
    ComRunOptions options;
    options.input = c.input;
    ComRunResult r = runFixture("input", options);
    EXPECT_EQ(summary(r), "exited exit 0 []") << c.input;
    EXPECT_EQ(r.output, c.output) << c.input;
    EXPECT_EQ(showHex(r.frame), c.frame) << c.input;
  }
}

TEST(ComemuServices, ExitCodes) {
  struct {
    const char* fixture;
    const char* output;
    int exitCode;
  } cases[] = {
      {"exit4c", "x", 42},        // AL of AH=4Ch
      {"int20", "z", 0},          // INT 20h ignores AL
      {"output", "abcdefgh", 0},  // ret 0 to the PSP with AL = 5
      {"segend", "", 7},          // int 21h at 1000:FFFE
  };
  for (const auto& c : cases) {
    ComRunResult r = runFixture(c.fixture);
    EXPECT_EQ(r.stop, ComStop::exited) << c.fixture;
    EXPECT_EQ(r.output, c.output) << c.fixture;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.fixture;
  }
}

TEST(ComemuStops, EachStopNamesItsCauseAndPlace) {
  struct {
    const char* fixture;
    ComStop stop;
    const char* message;
    std::uint16_t cs, ip;
  } cases[] = {
      {"unsupported21", ComStop::unsupported, "unsupported interrupt 21h AH=3Dh at 1000:0120", 0x1000, 0x0120},
      {"unsupported10", ComStop::unsupported, "unsupported interrupt 10h AH=00h at 1000:0120", 0x1000, 0x0120},
      {"int16", ComStop::unsupported, "unsupported interrupt 16h at 1000:0120", 0x1000, 0x0120},
      {"int3", ComStop::unsupported, "unsupported interrupt 03h at 1000:0120", 0x1000, 0x0120},
      {"int6", ComStop::unsupported, "unsupported interrupt 06h at 1000:0120", 0x1000, 0x0120},
      {"port", ComStop::unsupported, "unsupported instruction OUT to port 0060h at 1000:0120", 0x1000, 0x0120},
      {"crwrite", ComStop::unsupported, "unsupported instruction MOV to a control register at 1000:0120", 0x1000,
       0x0120},
      {"divzero", ComStop::divideError, "Divide overflow", 0x1000, 0x0120},
      {"idivover", ComStop::divideError, "Divide overflow", 0x1000, 0x0120},
      {"div32", ComStop::divideError, "Divide overflow", 0x1000, 0x0120},
      {"int0", ComStop::divideError, "Divide overflow", 0x1000, 0x0120},  // at the INT, not after it
      {"readhigh", ComStop::fault, "memory read outside the 1 MiB at 1000:0120", 0x1000, 0x0120},
      {"writehigh", ComStop::fault, "memory write outside the 1 MiB at 1000:0120", 0x1000, 0x0120},
      {"fetchhigh", ComStop::fault, "instruction fetch outside the 1 MiB at FFFF:0010", 0xFFFF, 0x0010},
      {"memend", ComStop::fault, "instruction fetch outside the 1 MiB at FFFF:0010", 0xFFFF, 0x0010},
      {"call32", ComStop::fault,
       "general protection fault (exception 13): IP 1234579E lies beyond FFFF in segment 1000 at 1000:0120", 0x1000,
       0x0120},
      {"invalid", ComStop::fault, "invalid opcode (exception 6) at 1000:0120", 0x1000, 0x0120},
      // The encodings on which the emulator library aborts: in the image, reached by a jump
      // into the middle of an instruction, and written by the program just before they run.
      {"ffd8", ComStop::fault, "invalid opcode (exception 6) at 1000:0120", 0x1000, 0x0120},
      {"midjump", ComStop::fault, "invalid opcode (exception 6) at 1000:0121", 0x1000, 0x0121},
      {"farud", ComStop::fault, "invalid opcode (exception 6) at 1010:0020", 0x1010, 0x0020},
      {"smcud", ComStop::fault, "invalid opcode (exception 6) at 1000:0126", 0x1000, 0x0126},
      {"bound", ComStop::fault, "BOUND range exceeded (exception 5) at 1000:0120", 0x1000, 0x0120},
      {"trapflag", ComStop::fault, "debug exception (exception 1) at 1000:0120", 0x1000, 0x0120},
      {"offset32", ComStop::fault,
       "general protection fault (exception 13): offset 00010000 lies beyond FFFF in "
       "segment DS at 1000:0120",
       0x1000, 0x0120},
      {"pastend", ComStop::fault, "execution ran past offset FFFF, the end of segment 1000", 0x1000, 0x0000},
      {"farpastend", ComStop::fault, "execution ran past offset FFFF, the end of segment 2000", 0x2000, 0x0000},
      {"halt", ComStop::fault, "processor halted (HLT) at 1000:0120", 0x1000, 0x0120},
      {"recurse", ComStop::stackOverflow, "stack overflow (SP 0122 falls into the program, 0100..0123) at 1000:0121",
       0x1000, 0x0121},
      {"stackwrap", ComStop::stackOverflow, "stack overflow (SP 0002 wraps below offset 0) at 1000:0120", 0x1000,
       0x0120},
      {"nodollar", ComStop::fault, "INT 21h AH=09h: no '$' in the segment after DS:DX 1000:0200 at 1000:0120", 0x1000,
       0x0120},
  };
  // In this process (catching the library's abort, as only a one-thread process may) and in
  // a child process: the same result.
  ComRunOptions inProcess;
  inProcess.recoverEngineAborts = true;
  for (const auto& c : cases) {
    for (bool isolated : {false, true}) {
      std::vector<std::uint8_t> image = loadFixture(c.fixture);
      ComRunResult r = isolated ? runComImageIsolated(image, {}) : runComImage(image, inProcess);
      std::string where = std::string(c.fixture) + (isolated ? " isolated" : " in-process");
      EXPECT_EQ(r.stop, c.stop) << where << ": " << summary(r);
      EXPECT_EQ(r.message, c.message) << where;
      EXPECT_EQ(r.stopCs, c.cs) << where;
      EXPECT_EQ(r.stopIp, c.ip) << where;
      EXPECT_EQ(r.output, "s") << where;  // what was written before the stop is kept
    }
  }
}

TEST(ComemuStops, InstructionLimitCountsExactly) {
  // limit: 0100 mov dl,'A'; 0102 mov ah,2; 0104 int 21h; 0106 jmp 0100, for ever.
  // count: 131,075 instructions, the last one INT 21h AH=4Ch at 0108 with exit code 3.
  struct {
    const char* fixture;
    std::uint64_t limit;
    const char* output;
    const char* result;
  } cases[] = {
      {"limit", 2, "", "instructionLimit exit 0 [instruction limit of 2 reached at 1000:0104]"},
      {"limit", 3, "A", "instructionLimit exit 0 [instruction limit of 3 reached at 1000:0106]"},
      {"limit", 6, "A", "instructionLimit exit 0 [instruction limit of 6 reached at 1000:0104]"},
      {"limit", 7, "AA", "instructionLimit exit 0 [instruction limit of 7 reached at 1000:0106]"},
      {"count", 131074, "", "instructionLimit exit 0 [instruction limit of 131074 reached at 1000:0108]"},
      {"count", 131075, "", "exited exit 3 []"},
      {"count", 0, "", "exited exit 3 []"},  // no limit
  };
  for (const auto& c : cases) {
    ComRunOptions options;
    options.instructionLimit = c.limit;
    ComRunResult r = runFixture(c.fixture, options);
    EXPECT_EQ(summary(r), c.result) << c.fixture << " " << c.limit;
    EXPECT_EQ(r.output, c.output) << c.fixture << " " << c.limit;
  }
  EXPECT_EQ(summary(runFixture("count")), "exited exit 3 []");  // the default limit is far above
}

TEST(ComemuFrame, MainVariablesOfACompiledShapeProgram) {
  ComRunResult r = runFixture("frame");
  EXPECT_EQ(summary(r), "exited exit 0 []");
  ASSERT_TRUE(r.frameFound);
  EXPECT_TRUE(r.frameBuilt);
  EXPECT_EQ(r.frameSize, 8);
  EXPECT_EQ(showHex(r.frame), "01 5A 00 80 01 00 FE FF");
  EXPECT_EQ(frameValue(r, 2, 2), -2);       // A: INTEGER, set by P through its static link
  EXPECT_EQ(frameValue(r, 6, 4), 0x18000);  // R: REAL 1.5
  EXPECT_EQ(frameValue(r, 7, 1), 'Z');      // C: CHAR
  EXPECT_EQ(frameValue(r, 8, 1), 1);        // B: BOOLEAN
  EXPECT_EQ(formatFrame(r), "main frame: 8 bytes\nbp-8: 01 5A 00 80 01 00 FE FF\n");
}

TEST(ComemuFrame, TakenAtTheMainReturnOrElseAtTheEnd) {
  ComRunResult atReturn = runFixture("clobber");  // overwritten after the ret 0
  EXPECT_EQ(summary(atReturn), "exited exit 0 []");
  EXPECT_EQ(showHex(atReturn.frame), "07 00");
  ComRunResult atEnd = runFixture("noreturn");  // AH=4Ch inside the main program
  EXPECT_EQ(summary(atEnd), "exited exit 1 []");
  EXPECT_EQ(showHex(atEnd.frame), "EF BE 01 00");
  ComRunResult atStop = runFixture("frame", {20, ""});  // the limit stops the run inside P
  EXPECT_EQ(atStop.stop, ComStop::instructionLimit);
  EXPECT_EQ(showHex(atStop.frame), "00 00 00 80 01 00 FE FF");  // R and A set, C and B not yet
}

TEST(ComemuFrame, FoundOnlyThroughTheHeadJumpToTheEntryCode) {
  struct {
    const char* what;
    std::vector<std::uint8_t> image;
    bool found;
    std::uint16_t size;
    const char* report;
  } cases[] = {
      {"L = 0",
       {0xE9, 0x00, 0x00, 0x55, 0x89, 0xE5, 0x81, 0xEC, 0x00, 0x00, 0x89, 0xEC, 0x5D, 0xC2, 0x00, 0x00},
       true,
       0,
       "main frame: 0 bytes\n"},
      {"short jump",
       {0xEB, 0x01, 0x90, 0x55, 0x89, 0xE5, 0x81, 0xEC, 0x02, 0x00, 0xCD, 0x20},
       false,
       0,
       "main frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n"},
      {"jump to other code", {0xE9, 0x00, 0x00, 0xB4, 0x4C, 0xCD, 0x21}, false, 0, nullptr},
      {"entry code cut short", {0xE9, 0x00, 0x00, 0x55, 0x89, 0xE5, 0x81, 0xEC, 0x02}, false, 0, nullptr},
      {"jump beyond the image", {0xE9, 0xF0, 0x00, 0xCD, 0x20}, false, 0, nullptr},
      {"jump to itself", {0xE9, 0xFD, 0xFF}, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    ComRunResult r = runComImage(c.image, {100, ""});
    EXPECT_EQ(r.frameFound, c.found) << c.what;
    EXPECT_EQ(r.frameSize, c.size) << c.what;
    EXPECT_TRUE(r.frame.empty()) << c.what;
    if (c.report) {
      EXPECT_EQ(formatFrame(r), c.report) << c.what;
    }
  }
}

TEST(ComemuImage, AtMost65280Bytes) {
  std::vector<std::uint8_t> image(65280, 0x00);
  image[0] = 0xCD;  // int 20h
  image[1] = 0x20;
  EXPECT_EQ(summary(runComImage(image, {})), "exited exit 0 []");
  image.push_back(0);
  ComRunResult r = runComImage(image, {});
  EXPECT_EQ(summary(r),
            "badImage exit 0 [image of 65281 bytes is larger than the 65280 bytes a .COM program may have]");
  EXPECT_FALSE(r.frameFound);
}

TEST(ComemuFrame, FrameValueReadsLittleEndianSignExtended) {
  ComRunResult r;
  r.frameFound = r.frameBuilt = true;
  r.frameSize = 6;
  r.frame = {0xFE, 0xFF, 0x34, 0x12, 0x80, 0x7F};  // bp-6 .. bp-1
  struct {
    int n, size;
    std::int32_t value;
  } cases[] = {
      {6, 2, -2},   {6, 1, -2},   {5, 1, -1},     {4, 2, 0x1234},     {6, 4, 0x1234FFFE},
      {2, 1, -128}, {1, 1, 0x7F}, {2, 2, 0x7F80}, {4, 4, 0x7F801234},
  };
  for (const auto& c : cases) EXPECT_EQ(frameValue(r, c.n, c.size), c.value) << "bp-" << c.n << " size " << c.size;
  EXPECT_THROW(frameValue(r, 7, 1), std::out_of_range);  // below the frame
  EXPECT_THROW(frameValue(r, 1, 2), std::out_of_range);  // runs into the saved BP
  EXPECT_THROW(frameValue(r, 0, 1), std::out_of_range);
  EXPECT_THROW(frameValue(r, 4, 3), std::invalid_argument);
}

TEST(ComemuFrame, ReportRowsOfSixteenHeadedByTheirOffset) {
  ComRunResult r;
  r.frameFound = r.frameBuilt = true;
  r.frameSize = 20;
  for (int i = 0; i < 20; ++i) r.frame.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(formatFrame(r),
            "main frame: 20 bytes\n"
            "bp-20: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
            "bp-4: 10 11 12 13\n");
  r.frameBuilt = false;
  r.frame.clear();
  EXPECT_EQ(formatFrame(r), "main frame: 20 bytes, never built (the entry code did not run)\n");
}

TEST(ComemuText, Cp866MatchesTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-8", "CP866");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int byte = 1; byte < 256; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPointer = in;
    char* outPointer = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1)) << byte;
    EXPECT_EQ(cp866ToUtf8(std::string(1, static_cast<char>(byte))), std::string(out, outPointer)) << "byte " << byte;
  }
  iconv_close(converter);
  EXPECT_EQ(cp866ToUtf8(std::string("\x8F\xE0\xA8\xA2\xA5\xE2\0!", 8)), std::string("Привет\0!", 14));
}

}  // namespace

namespace {

std::string hex4(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// story as its map places it: the main program's entry code at 0130 and exit at 017C, its
// statements at 0137 (line 6) and 0176 (the call of D, line 7); D's entry at 0118, its
// statement at 011F, its exit at 012A.
ComRunOptions watchingStory() {
  ComRunOptions options;
  options.watch = {{0x0130, ComStepKind::enter},     {0x017C, ComStepKind::leave}, {0x0137, ComStepKind::statement},
                   {0x0176, ComStepKind::statement}, {0x0118, ComStepKind::enter}, {0x011F, ComStepKind::statement},
                   {0x012A, ComStepKind::leave}};
  return options;
}

std::string showSteps(const std::vector<ComStep>& steps) {
  std::string text;
  const char* kinds[] = {"statement", "enter", "leave"};
  for (const ComStep& s : steps)
    text += std::to_string(s.at) + " " + hex4(s.ip) + " " + kinds[static_cast<int>(s.kind)] + " " +
            std::to_string(s.depth) + "; ";
  return text;
}

TEST(ComemuSteps, EachWatchPointReachedIsAStepWithItsCountAndDepth) {
  // The head's jump is instruction 0; the main entry code (3 instructions), the 11 moves of
  // line 6, mov di,bp / push di / call d, D's entry code; then D's statement divides by zero.
  const std::string expected =
      "1 0130 enter 0; 4 0137 statement 0; 15 0176 statement 0; 18 0118 enter 1; 21 011F statement 1; ";
  for (bool isolated : {false, true}) {
    ComRunOptions options = watchingStory();
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("story"), options) : runComImage(loadFixture("story"), options);
    EXPECT_EQ(showSteps(r.steps), expected) << isolated;
    EXPECT_FALSE(r.stepsCut);
    EXPECT_EQ(r.stop, ComStop::divideError);
    EXPECT_EQ(r.executed, 25u);  // the DIV that faulted counts
    options.stepLimit = 2;       // the rest are cut, and the run goes on to its end all the same
    r = isolated ? runComImageIsolated(loadFixture("story"), options) : runComImage(loadFixture("story"), options);
    EXPECT_EQ(showSteps(r.steps), "1 0130 enter 0; 4 0137 statement 0; ") << isolated;
    EXPECT_TRUE(r.stepsCut);
    EXPECT_EQ(r.stop, ComStop::divideError);
  }
}

TEST(ComemuState, PausedAfterNInstructionsWithRegistersNextInstructionAndStack) {
  for (bool isolated : {false, true}) {
    ComRunOptions options;
    options.pauseAt = 21;  // D's statement is next
    options.captureState = true;
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("story"), options) : runComImage(loadFixture("story"), options);
    EXPECT_EQ(summary(r), "paused exit 0 [paused after 21 instructions at 1000:011F]") << isolated;
    const ComState& s = r.state;
    ASSERT_TRUE(s.captured);
    EXPECT_EQ(hex4(s.cs) + ":" + hex4(s.eip), "1000:011F");
    EXPECT_EQ(showHex(s.next), "31 DB");
    EXPECT_EQ(s.nextText, "xor bx, bx");
    EXPECT_EQ(hex4(s.ebp) + " " + hex4(s.esp) + " " + hex4(s.ss), "FEE0 FEDE 1000");
    ASSERT_EQ(s.stack.size(), 65536u);
    // D's frame: its local X, the saved BP (the main program's FFFC), the return address
    // 017C, and the static link that mov di,bp / push di passed (FFFC again).
    EXPECT_EQ(showHex({s.stack.begin() + 0xFEE0, s.stack.begin() + 0xFEE6}), "FC FF 7C 01 FC FF");
    std::vector<std::pair<std::string, std::uint32_t>> registers = comRegisters(s);
    EXPECT_EQ(registers[6], (std::pair<std::string, std::uint32_t>{"BP", 0xFEE0}));
    EXPECT_EQ(registers[16].first, "EAX");
  }
  // Pausing before the first instruction, and past the end: the end's state, and its stop.
  ComRunOptions options;
  options.captureState = true;
  options.pauseAt = 0;
  ComRunResult r = runComImage(loadFixture("story"), options);
  EXPECT_EQ(summary(r), "paused exit 0 [paused after 0 instructions at 1000:0100]");
  EXPECT_EQ(r.state.nextText, "jmp 0x130");
  options.pauseAt = 1000;
  r = runComImage(loadFixture("story"), options);
  EXPECT_EQ(r.stop, ComStop::divideError);
  EXPECT_EQ(r.state.nextText, "div bx");
  // The output so far is the output up to the pause.
  options.pauseAt = 8;
  EXPECT_EQ(runComImageIsolated(loadFixture("output"), options).output, "a");
}

TEST(ComemuState, FlagNamesInTheOrderOfTheirBits) {
  EXPECT_EQ(comFlagNames(0x0246), "PF ZF IF");
  EXPECT_EQ(comFlagNames(0x0ED5), "CF PF AF ZF SF IF DF OF");
  EXPECT_EQ(comFlagNames(0x0002), "");
}

}  // namespace
