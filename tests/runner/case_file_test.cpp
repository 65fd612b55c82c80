// The reading of case files: escapes, line ends and the sections of one case.
#include "case_file.h"

#include <gtest/gtest.h>

namespace {

// Checks the reader on texts held in memory, so no case file is opened. Single lines and hex
// strings go straight to the two decoders, while whole texts go through parseCaseFile and the
// resulting records are compared field by field. Byte strings are mostly compared through showHex,
// so that a mismatch can be read. Each group of good inputs has bad ones beside it that must be
// refused or leave an error in their record.
struct LineCase {
  const char* line;   // a line of a text section, UTF-8 with escapes
  const char* bytes;  // its bytes
  bool lineEnd;
};

// Both columns are C strings and end at their first zero byte, so a row cannot expect a byte 00. A
// doubled backslash reaches the decoder as one.
const LineCase
    lineCases
        [] =
            {
                {"Ошибка :1", "\x8E\xE8\xA8\xA1\xAA\xA0 :1", true},
                {"\\x80А\\x41", "\x80\x80\x41", true},  // \xHH stays raw, the letter is converted
                {"a\\tb\\\\c\\r\\n\\c", "a\tb\\c\r\n", false},
                {"ёЁ\\c", "\xF1\xF0", false},
                {"", "", true},
};

TEST(CaseFile, decodesTextLines) {
  for (const LineCase& row : lineCases) {
    std::string bytes, error;
    // Starts as false, so the rows that expect true also prove that the decoder sets it.
    bool lineEnd = false;
    ASSERT_TRUE(decodeTextLine(row.line, bytes, lineEnd, error)) << row.line << ": " << error;
    EXPECT_EQ(showHex(row.bytes), showHex(bytes)) << row.line;
    EXPECT_EQ(row.lineEnd, lineEnd) << row.line;
  }
  std::string bytes, error;
  bool lineEnd = true;
  // In turn: an unknown escape, \x with one digit, \c before the end, a backslash with nothing
  // after it, and a letter that CP866 lacks.
  for (const char* bad : {"\\q", "\\x4", "a\\cb", "trailing \\", "€"})
    EXPECT_FALSE(decodeTextLine(bad, bytes, lineEnd, error)) << bad;
}

TEST(CaseFile, readsTheSectionsOfCases) {
  // The hyphen line inside stdout must stay content, since its fourth character is a hyphen and
  // not a space. The blank line before the second case must be dropped.
  CaseFile file = parseCaseFile("demo",
                                "comment before the first case\n"
                                "=== first case\n"
                                "# a comment of the case\n"
                                "--- args\n"
                                "--- source\n"
                                "BEGIN\n"
                                "END.\\c\n"
                                "--- dir sub\n"
                                "--- stdout\n"
                                "---------- константы -----------\n"
                                "x\\c\n"
                                "\n"
                                "=== second\n"
                                "--- args\n"
                                "{src}\n"
                                "other\n"
                                "--- stdout-has\n"
                                "a\n"
                                "--- stdout-has\n"
                                "b\n"
                                "--- com\n"
                                "E9 17\n"
                                "00\n"
                                "--- com-has\n"
                                "55 89E5\n"
                                "C2\n"
                                "--- com-at 0x18\n"
                                "01 00\n"
                                "--- exit\n"
                                "1\n"
                                "--- stderr\n"
                                "=== third\n"
                                "--- no-com\n");
  // Stops the test here on a wrong count, because the indexes below would reach past the end.
  ASSERT_EQ(3u, file.cases.size());
  const CaseRecord& first = file.cases[0];
  EXPECT_EQ("", first.error);
  EXPECT_EQ("first case", first.name);
  EXPECT_EQ(2, first.line);
  // An args section without lines must give a list that is present but empty; the third case,
  // without the section, has no list.
  ASSERT_TRUE(first.args);
  EXPECT_TRUE(first.args->empty());
  // "none" stands in for an absent value, so that a missing section fails the comparison and does
  // not throw.
  EXPECT_EQ("BEGIN\nEND.", first.source.value_or("none"));
  EXPECT_EQ(std::vector<std::string>{"sub"}, first.dirs);
  EXPECT_EQ(showHex("---------- \xAA\xAE\xAD\xE1\xE2\xA0\xAD\xE2\xEB -----------\r\nx"),
            showHex(first.stdoutWhole.value_or("none")));
  // No stderr section was written here. The second case has an empty one, which must give a
  // present, empty string.
  EXPECT_FALSE(first.stderrWhole);

  const CaseRecord& second = file.cases[1];
  EXPECT_EQ("", second.error);
  EXPECT_EQ((std::vector<std::string>{"test.pas", "other"}), second.args.value());
  EXPECT_FALSE(second.source);
  EXPECT_EQ((std::vector<std::string>{"a\r\n", "b\r\n"}), second.stdoutHas);
  // The digits stand on two lines, "E9 17" and "00", and must be joined into one run of three
  // bytes.
  EXPECT_EQ("E9 17 00", showHex(second.com.value_or("")));
  // Here the two lines must stay two runs.
  ASSERT_EQ(2u, second.comHas.size());
  EXPECT_EQ("55 89 E5", showHex(second.comHas[0]));
  ASSERT_EQ(1u, second.comAt.size());
  // The argument is 0x18, and 1 * 16 + 8 = 24.
  EXPECT_EQ(24, second.comAt[0].position);
  EXPECT_EQ(1, second.exitStatus);
  EXPECT_EQ("", second.stderrWhole.value_or("none"));

  EXPECT_FALSE(file.cases[2].args);
  EXPECT_TRUE(file.cases[2].noCom);
}

TEST(CaseFile, headPlaceholderIsTheJumpAndTheCopyRoutine) {
  std::string bytes, error;
  ASSERT_TRUE(decodeHexBytes("01 {head A7 A9}\n02", bytes, error)) << error;
  // 26 bytes: 01, the 24 of the head and 02. The 00 before the last byte shows that the routine's
  // closing zero is not lost.
  EXPECT_EQ("01 E9 A7 A9 55 89 E5 8B 7E 06 8B 76 08 8B 4E 04 FC F3 A4 89 EC 5D C2 06 00 02", showHex(bytes));
  // Extra blanks inside the braces are allowed. The bytes of the first call must be gone, or the
  // size would not be 24.
  ASSERT_TRUE(decodeHexBytes("{ head  17 00 }", bytes, error)) << error;
  EXPECT_EQ(24u, bytes.size());
  EXPECT_EQ("E9 17 00", showHex(bytes.substr(0, 3)));
  // Too few or too many words, words that are not two digits long, an unknown name, a missing
  // brace, and a placeholder in the middle of a digit pair.
  for (const char* bad :
       {"{head 17}", "{head 17 00 00}", "{head 1 700}", "{tail 17 00}", "{head 17 00", "E{head 17 00}9"})
    EXPECT_FALSE(decodeHexBytes(bad, bytes, error)) << bad;
}

TEST(CaseFile, readsTheRowsOfAStopTable) {
  CaseFile file = parseCaseFile("demo",
                                "+++ stops\n"
                                "# a comment\n"
                                "no period | BEGIN END | ожидалась end.\\x20\n"
                                "\n"
                                "spaces kept |  BEGIN  | a | b  \n"
                                "no line ends | BEGIN\\c | x\\c\n"
                                "lines below | A := 1 | first\n"
                                "| A | 3.1 Integer\n"
                                "|\n"
                                "|   indented \n"
                                "all lines below | B := C\n"
                                "| one\\c\n"
                                "| two\n"
                                "=== after the table\n"
                                "--- no-com\n"
                                "+++ stops\n"
                                "last | A | B\n");
  // Five rows in the first table, the ordinary case after it and one row in the second table.
  // Comments, blank lines and continued lines add no record.
  ASSERT_EQ(7u, file.cases.size());
  const CaseRecord& first = file.cases[0];
  EXPECT_EQ("", first.error);
  EXPECT_EQ("no period", first.name);
  EXPECT_EQ(3, first.line);
  EXPECT_FALSE(first.args);
  EXPECT_EQ("BEGIN END\n", first.source.value_or("none"));
  // The blank before the line end was written as \x20, so it outlives the trimming of the row's
  // end.
  EXPECT_EQ(std::vector<std::string>{"\xAE\xA6\xA8\xA4\xA0\xAB\xA0\xE1\xEC end. \r\n"}, first.stdoutHas);
  EXPECT_FALSE(first.stdoutWhole || first.com || first.noCom || first.stderrWhole);
  EXPECT_EQ(0, first.exitStatus);

  // One blank on each side belongs to the separators, and the other stays in the source.
  EXPECT_EQ(" BEGIN \n", file.cases[1].source.value_or("none"));
  EXPECT_EQ(std::vector<std::string>{"a | b\r\n"}, file.cases[1].stdoutHas);
  EXPECT_EQ("BEGIN", file.cases[2].source.value_or("none"));
  EXPECT_EQ(std::vector<std::string>{"x"}, file.cases[2].stdoutHas);
  // "first" comes from the row itself. The next line keeps its inner bar, the bare bar gives an
  // empty line, and "|   indented " loses one blank in front and the one at its end.
  EXPECT_EQ(std::vector<std::string>{"first\r\nA | 3.1 Integer\r\n\r\n  indented\r\n"}, file.cases[3].stdoutHas);
  EXPECT_EQ("B := C\n", file.cases[4].source.value_or("none"));
  // The row has no LINE, so the run starts empty: "one\c" adds "one" without a line end, and "two"
  // completes the line.
  EXPECT_EQ(std::vector<std::string>{"onetwo\r\n"}, file.cases[4].stdoutHas);
  EXPECT_EQ("after the table", file.cases[5].name);
  EXPECT_TRUE(file.cases[5].noCom);
  EXPECT_EQ("last", file.cases[6].name);
  // Lines are counted over the whole text, not from the start of the table.
  EXPECT_EQ(17, file.cases[6].line);
  for (const CaseRecord& entry : file.cases) EXPECT_EQ("", entry.error) << entry.name;
}

TEST(CaseFile, reportsMalformedCases) {
  // Each text holds one mistake. Some show up only at the end of the text: the row without any
  // output line, and no-com together with com.
  for (const char* text :
       {"=== a\n--- stdot\n", "=== a\nstray text\n", "=== a\n--- exit\n0\n--- exit\n1\n", "=== a\n--- com\nE9 1\n",
        "=== a\n--- com-at\n00\n", "=== a\n--- no-com\n--- com\n00\n", "=== a\n--- stdout\n€\n", "+++ stop\n",
        "+++ stops\nno source\n", "+++ stops\nname | source only\n", "+++ stops\n | A | B\n", "+++ stops\nn | A |  \n",
        "+++ stops\nn | \\q | B\n", "+++ stops\nn | A | €\n", "+++ stops\n| a line without its row\n",
        "+++ stops\nn | A\n| \\q\n"}) {
    CaseFile file = parseCaseFile("bad", text);
    // A malformed case must still give exactly one record, or its error would have nowhere to
    // show.
    ASSERT_EQ(1u, file.cases.size());
    EXPECT_NE("", file.cases[0].error) << text;
  }
}

}  // namespace
