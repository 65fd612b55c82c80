// Glosses: longest-prefix matching of messages with variable tails, the token cursor's
// and the scan report's composed messages, and a gloss for every stop message in src/.
#include "driver/glosses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "scanner/tokens.h"
#include "support/cp866.h"
#include "test_support.h"

namespace {
// glossFor compares CP866 bytes, so messages written here as UTF-8 literals have to pass through
// this first.
std::string cp(std::u8string_view text) { return encodeCp866(text); }

TEST(Glosses, longestPrefixWinsAndTailsAreIgnored) {
  struct Case {
    std::u8string_view message;
    std::string_view gloss;
  };
  // Besides exact messages and messages with tails, some cases show the fallback to a shorter
  // prefix: delimiter 99 has no entry and gets "expected a delimiter", the unknown kind 9 gets
  // "expected another token", and scan code 11 gets "scan error".
  const Case cases[] = {
      {u8"ожидалась ;", "expected ';'"},
      {u8"1ожидалась ;", "expected ';' or an operator"},
      {u8"2ожидалась ; x", "expected ';'"},
      {u8"_2Lожидалась ;", "expected ';'"},
      {u8"Type expected", "expected a type after ':'"},
      {u8"Type expected21", "not an element type: INTEGER, WORD, BYTE, REAL, BOOLEAN, CHAR or STRING"},
      {u8"Type expected2", "expected an element type after OF"},
      {u8"нет тела подпрограммы P", "the routine has a heading but no body"},
      {u8"ожидается идентификатор2|15|=2", "no statement starts with this keyword"},
      {u8"Error!4|5|=4", "no statement starts with this token"},
      {u8"Файл x.pas не найден.", "cannot open the source file"},
      {u8"1E9  -- обшибка", "the constant does not fit: a REAL lies within -32768..32767.99998"},
      {u8"  -- обшибка x", ""},  // the conversion failure ends its line
      {u8"ожидался :4. Разделители:99 - ?", "expected a delimiter"},
      {u8"ожидался :9. Что-то", "expected another token"},
      {u8"Ошибка :8 -> после:AA", "undeclared identifier"},
      {u8"Ошибка :10 -> после:END", "END without its BEGIN, or a misplaced CASE"},
      {u8"Ошибка :1 -> после:", "the source ends before the final END and its period"},
      {u8"Ошибка :11 -> после:", "scan error"},
      {u8"", ""},
      {u8"Компилятор для языка Паскаль", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(glossFor(cp(c.message)), c.gloss) << cp(c.message);
}

TEST(Glosses, everyScanCodeHasAMeaning) {
  EXPECT_EQ(scanCodeMeaning(8), "undeclared identifier");
  for (int code = 1; code <= 10; ++code) {
    EXPECT_FALSE(scanCodeMeaning(code).empty()) << code;
    // The report is put together at run time, with "X" as its variable tail. A code lacking its
    // scanReport entry would fall back to "scan error" and differ from its meaning, so this ties
    // the table to scanCodeMeaning.
    std::string report = cp(u8"Ошибка :") + std::to_string(code) + cp(u8" -> после:") + "X";
    EXPECT_EQ(glossFor(report), scanCodeMeaning(code)) << code;
  }
  EXPECT_TRUE(scanCodeMeaning(0).empty());
  EXPECT_TRUE(scanCodeMeaning(11).empty());
  EXPECT_TRUE(scanCodeMeaning(-1).empty());
}

// The message as the token cursor writes it when `kind`/`value` does not come.
std::string cursorMessage(TokenKind kind, int value) {
  // Built from the scanner's own names and tables, not from the text spelled out in the gloss
  // table, so renaming a token kind there without changing the glosses makes the cursor test fail.
  std::string text =
      cp(u8"ожидался :") + std::string(tokenKindNames[static_cast<int>(kind)]) + ":" + std::to_string(value) + " - ";
  if (kind == TokenKind::keyword) text += keywordTable[value];
  else text += delimiterTable[value];
  return text;
}

TEST(Glosses, cursorMessagesNameTheExpectedToken) {
  // Delimiters count from 1. One added to the scanner without an expectedDelimiter line gets the
  // general "expected a delimiter" and fails here.
  for (int d = 1; d <= delimiterCount; ++d)
    EXPECT_EQ(glossFor(cursorMessage(TokenKind::delimiter, d)), "expected '" + std::string(1, delimiterTable[d]) + "'")
        << d;
  for (Keyword k : {keywordThen, keywordOf, keywordDo})
    EXPECT_EQ(glossFor(cursorMessage(TokenKind::keyword, k)), "expected " + std::string(keywordTable[k])) << k;
  // BEGIN has no entry of its own, so it shows the fallback to the general keyword prefix.
  EXPECT_EQ(glossFor(cursorMessage(TokenKind::keyword, keywordBegin)), "expected a keyword");
}

// Goes up twice, from this file to src/driver and then to src. If __FILE__ is relative, the result
// depends on the directory the test runs in.
std::filesystem::path sourceRoot() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

// Every stop message written in the sources, as UTF-8 literals.
std::set<std::string> stopMessages(std::set<std::string>& expectedKeywords, std::string& allSources) {
  // The first argument of each may be the state the call reaches the output through.
  const std::regex stops(R"re((?:fatal|writeStatementDiagnostic)\((?:[\w.]+, )?(?:cp866\(u8)?"([^"]*)")re");
  const std::regex internal(R"re(writeLine\((?:[\w.]+, )?"(internal[^"]*)")re");
  // Captures the enumerator's name, not the keyword's spelling, which is why the check at the end
  // compares strings such as "keywordThen".
  const std::regex keywords(R"re(expectKeyword\((?:[\w.]+, )?(keyword\w+)\))re");
  std::set<std::string> found;
  for (const auto& file : std::filesystem::recursive_directory_iterator(sourceRoot())) {
    std::string name = file.path().filename().string();
    // Tests and the gloss table are left out because they hold the same literals: the search for
    // the opening literals would find them there even after the compiler had stopped writing them.
    if (!name.ends_with(".cpp") || name.ends_with("_test.cpp") || name == "glosses.cpp") continue;
    std::string text = readFile(file.path()).value_or("");
    allSources += text;
    for (const std::regex* pattern : {&stops, &internal})
      for (std::sregex_iterator m(text.begin(), text.end(), *pattern), end; m != end; ++m) found.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), keywords), end; m != end; ++m)
      expectedKeywords.insert((*m)[1]);
  }
  return found;
}

TEST(Glosses, everyStopMessageInTheSourcesHasAGloss) {
  std::set<std::string> keywords;
  std::string sources;
  std::set<std::string> messages = stopMessages(keywords, sources);
  // An ASSERT, because with an empty set the loop below would pass without checking anything. The
  // set drops duplicates, so this counts distinct messages.
  ASSERT_GT(messages.size(), 40u) << "the sources were not found under " << sourceRoot();
  for (const std::string& message : messages) {
    // The regex copied the literal's UTF-8 bytes out of the source as plain char, while cp takes
    // char8_t; the bytes stay the same and only their type changes.
    std::u8string utf8(message.begin(), message.end());
    // This checks only that some gloss exists; a general prefix is enough to satisfy it.
    EXPECT_FALSE(glossFor(cp(utf8)).empty()) << "no gloss for \"" << message << '"';
  }
  // Messages written piece by piece, with their opening literal: each must still be there.
  for (std::string_view opener : {R"(cp866(u8"ожидался :"))", R"(cp866(u8"нет тела подпрограммы "))",
                                  R"(cp866(u8"Ошибка :"))", R"(cp866(u8"Файл "))", R"(cp866(u8"  -- обшибка"))"})
    EXPECT_NE(sources.find(opener), std::string::npos) << opener << " is gone: update the gloss table";
  // The cursor's expected keywords have glosses of their own (the delimiters all do).
  for (const std::string& keyword : keywords)
    EXPECT_TRUE(keyword == "keywordThen" || keyword == "keywordOf" || keyword == "keywordDo")
        << keyword << " is expected by the cursor: add its gloss";
}
}  // namespace
