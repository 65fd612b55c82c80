// Tests of the annotated listing on the examples: every byte listed once, constants as data,
// calls named, source lines before their code; and hello.pas in detail, worked out by hand.
#include "codemap.h"
#include "compile.h"
#include "listing.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace explorer;

namespace {

struct Listed {
  CompileOutcome outcome;
  codemap::Map map;
  std::vector<ListingLine> lines;
};

Listed listSource(const std::string& source) {
  Listed l;
  l.outcome = compileText(source);
  if (!l.outcome.map.empty()) l.map = codemap::read(l.outcome.map);
  l.lines = buildListing(l.outcome.program, l.map, source);
  return l;
}

const ListingLine* lineAt(const Listed& l, int address) {
  for (const ListingLine& line : l.lines)
    if ((line.kind == "code" || line.kind == "data") && line.address == address) return &line;
  return nullptr;
}

TEST(Listing, EveryExampleIsListedWhole) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".pas") continue;
    ++examples;
    SCOPED_TRACE(entry.path().filename().string());
    Listed l = listSource(readFile(entry.path()).value_or(""));
    ASSERT_TRUE(l.outcome.compiled);
    ASSERT_FALSE(l.outcome.map.empty());

    // The code and data lines cover the program from 0x100 without a gap or an overlap.
    int next = 0x100;
    int lastSourceLine = 0;
    for (const ListingLine& line : l.lines) {
      if (line.kind == "source" && !line.repeated) {
        EXPECT_EQ(line.line, lastSourceLine + 1);  // in order, each once
        lastSourceLine = line.line;
      }
      if (line.kind != "code" && line.kind != "data") continue;
      EXPECT_EQ(line.address, next);
      next = line.address + static_cast<int>(line.bytes.size());
      EXPECT_EQ(line.kind == "data", line.region == "constant") << line.address;
      EXPECT_EQ(line.text.rfind("db ", 0), std::string::npos) << "undecodable code at " << line.address;
      // every call of a routine says which one
      if (line.kind == "code" && !line.bytes.empty() && line.bytes[0] == 0xE8) {
        EXPECT_NE(line.text.find(" <"), std::string::npos) << line.text;
      }
    }
    EXPECT_EQ(next, 0x100 + static_cast<int>(l.outcome.program.size()));
    int constants = 0;
    for (const codemap::Region& r : l.map.regions) constants += r.kind == "constant";
    int dataLines = 0;
    for (const ListingLine& line : l.lines) dataLines += line.kind == "data";
    EXPECT_EQ(dataLines, constants);
  }
  EXPECT_GE(examples, 5);
}

TEST(Listing, HelloInDetail) {
  const std::string source = readFile(std::filesystem::path(EXAMPLES_DIR) / "hello.pas").value_or("");
  Listed l = listSource(source);
  ASSERT_FALSE(l.outcome.map.empty());

  // The constant pool starts at 0x118 with the INLINE's numbers, then the characters.
  const ListingLine* first = lineAt(l, 0x118);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, "data");
  EXPECT_EQ(first->bytes, (std::vector<std::uint8_t>{0x8B, 0x00}));
  EXPECT_EQ(first->text, "INTEGER 139");
  const ListingLine* h = lineAt(l, 294);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bytes, (std::vector<std::uint8_t>{'H'}));
  EXPECT_EQ(h->text.rfind("CHAR 'H' (72)", 0), 0u) << h->text;

  // PUTC follows the constants at 308: entry code, the INLINE bytes, exit code with ret 4.
  const ListingLine* entry = lineAt(l, 308);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text, "push bp");
  const ListingLine* inlineCode = lineAt(l, 315);
  ASSERT_NE(inlineCode, nullptr);
  EXPECT_EQ(inlineCode->bytes, (std::vector<std::uint8_t>{0x8B, 0x56, 0x06}));
  EXPECT_EQ(inlineCode->text, "mov dx, word ptr [bp + 6]");
  EXPECT_EQ(lineAt(l, 318)->text, "mov ah, 2");
  EXPECT_EQ(lineAt(l, 320)->text, "int 0x21");
  EXPECT_EQ(lineAt(l, 325)->text, "ret 4");
  // Each source line stands right before the first byte compiled from it: the entry code
  // under the BEGIN of its statement part, the exit code under the END.
  const struct {
    int address;
    int line;
    const char* text;
  } placed[] = {
      {308, 17, "BEGIN"},
      {315, 18, "  INLINE(139/86/6/180/2/205/33);"},
      {322, 19, "END;"},
      {328, 21, "BEGIN"},
      {335, 22, "  PUTC('H'); PUTC('e'); PUTC('l'); PUTC('l'); PUTC('o');"},
      {528, 26, "END."},
  };
  for (const auto& p : placed) {
    std::size_t i = 1;
    while (i < l.lines.size() && !(l.lines[i].kind == "code" && l.lines[i].address == p.address)) ++i;
    ASSERT_LT(i, l.lines.size()) << p.address;
    EXPECT_EQ(l.lines[i - 1].kind, "source") << p.address;
    EXPECT_EQ(l.lines[i - 1].line, p.line) << p.address;
    EXPECT_EQ(l.lines[i - 1].text, p.text) << p.address;
    EXPECT_FALSE(l.lines[i - 1].repeated) << p.address;
  }

  // Every call in the main program reaches PUTC.
  int calls = 0;
  for (const ListingLine& line : l.lines)
    if (line.kind == "code" && line.text.rfind("call ", 0) == 0) {
      ++calls;
      EXPECT_EQ(line.text, "call 0x134 <PUTC>");
    }
  EXPECT_EQ(calls, 15);
}

// A compilation that stops in the middle of P's IF: what was compiled is listed, and the
// unfinished IF owns the code written for it so far.
TEST(Listing, StoppedCompilationListsWhatWasCompiled) {
  const std::string source =
      "VAR A: INTEGER;\n"
      "PROCEDURE P(X: INTEGER);\n"
      "VAR B: INTEGER;\n"
      "BEGIN\n"
      "  B := X;\n"
      "  IF B = 1 THEN\n"
      "    B := X DIV ;\n"
      "END;\n"
      "BEGIN\n"
      "  P(1);\n"
      "END.\n";
  Listed l = listSource(source);
  EXPECT_FALSE(l.outcome.compiled);
  ASSERT_FALSE(l.outcome.diagnostics.empty());
  EXPECT_EQ(l.outcome.diagnostics[0].line, 7);
  ASSERT_FALSE(l.outcome.map.empty());
  EXPECT_TRUE(l.map.stopped);
  EXPECT_EQ(l.map.stopPlace.line, 7);
  ASSERT_FALSE(l.outcome.program.empty());

  int next = 0x100;
  int ifStatement = -1;
  for (std::size_t i = 0; i < l.map.statements.size(); ++i)
    if (l.map.statements[i].kind == "if") ifStatement = static_cast<int>(i);
  ASSERT_GE(ifStatement, 0);
  int ifCode = 0;
  for (const ListingLine& line : l.lines) {
    if (line.kind != "code" && line.kind != "data") continue;
    EXPECT_EQ(line.address, next);
    next = line.address + static_cast<int>(line.bytes.size());
    if (line.statement == ifStatement ||
        (line.statement >= 0 && l.map.statements[line.statement].parent == ifStatement))
      ++ifCode;
  }
  EXPECT_EQ(next, 0x100 + static_cast<int>(l.outcome.program.size()));
  EXPECT_GT(ifCode, 0);
  // the source stands up to the IF's line, before its code
  bool sawIf = false;
  for (const ListingLine& line : l.lines) sawIf = sawIf || (line.kind == "source" && line.line == 6);
  EXPECT_TRUE(sawIf);
}

TEST(Listing, TerminalFormat) {
  std::vector<ListingLine> lines(6);
  lines[0].kind = "label";
  lines[0].text = "<PUTC>: procedure, level 1, frame 0 bytes";
  lines[1].kind = "source";
  lines[1].line = 18;
  lines[1].text = "  INLINE(139/86/6);";
  lines[2].kind = "code";
  lines[2].address = 0x13B;
  lines[2].bytes = {0x8B, 0x56, 0x06};
  lines[2].text = "mov dx, word ptr [bp + 6]";
  lines[3].kind = "data";
  lines[3].address = 0x118;
  lines[3].bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  lines[3].text = "INTEGER 1";
  // a STRING constant: its length and characters, then the unused room, counted on one line
  lines[4].kind = "data";
  lines[4].address = 0x11D;
  lines[4].bytes.assign(256, 0);
  lines[4].bytes[0] = 3;
  lines[4].bytes[1] = '$';
  lines[4].bytes[2] = 'F';
  lines[4].bytes[3] = 'F';
  lines[4].text = "STRING '$FF'";
  // zeros that fill no more than one row are shown as they are
  lines[5].kind = "data";
  lines[5].address = 0x21D;
  lines[5].bytes = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  lines[5].text = "ARRAY";
  EXPECT_EQ(formatListing(lines),
            "\n<PUTC>: procedure, level 1, frame 0 bytes\n"
            "   18 |   INLINE(139/86/6);\n"
            "  013b   315  8b 56 06             mov dx, word ptr [bp + 6]\n"
            "  0118   280  01 02 03 04 05 06 07 INTEGER 1\n"
            "  011f   287  08 09\n"
            "  011d   285  03 24 46 46 00 00 00 STRING '$FF'\n"
            "  0124   292  ... 249 bytes of 00\n"
            "  021d   541  01 00 00 00 00 00 00 ARRAY\n"
            "  0224   548  00 00 00 00 00 00 00\n");
}

TEST(Listing, WithoutAMapEverythingIsCode) {
  const std::vector<std::uint8_t> program = {0xE9, 0x00, 0x00, 0xCD, 0x20};  // jmp 0x103; int 20h
  std::vector<ListingLine> lines = buildListing(program, codemap::Map(), "");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, "label");
  EXPECT_EQ(lines[1].text, "jmp 0x103");
  EXPECT_EQ(lines[2].text, "int 0x20");
}

}  // namespace
