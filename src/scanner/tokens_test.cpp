// Name tables: 1-based positions that never change, exact texts, and no entry for
// positions outside the table.
#include "scanner/tokens.h"

#include <gtest/gtest.h>

namespace {
std::string numberedName(int i) {
  std::string name = "N";
  name += std::to_string(i);
  return name;
}

TEST(NameTable, internFindAndEntryAt) {
  NameTable table;
  EXPECT_EQ(find("A", table), 0);
  EXPECT_EQ(intern("A", table), 1);
  EXPECT_EQ(intern("A", table), 1);
  EXPECT_EQ(intern("a", table), 2);      // no case folding
  EXPECT_EQ(appendName("B", table), 3);  // joins the index when it is next consulted
  EXPECT_EQ(find("B", table), 3);
  EXPECT_EQ(intern("1.0", table), 4);
  EXPECT_EQ(intern("1.00", table), 5);
  EXPECT_EQ(table.entries.size(), 5u);
  for (std::int32_t index : {0, -1, 6}) {
    EXPECT_EQ(entryAt(table, index), nullptr) << index;
    EXPECT_EQ(textAt(table, index), "") << index;
  }
  EXPECT_EQ(textAt(table, 2), "a");
}

TEST(NameTable, manyNamesKeepTheirPositions) {
  NameTable table;
  for (int i = 1; i <= 20000; ++i) ASSERT_EQ(intern(numberedName(i), table), i);
  for (int i = 1; i <= 20000; i += 997) EXPECT_EQ(find(numberedName(i), table), i);
  EXPECT_EQ(find("N0", table), 0);
}

TEST(ConstantPool, aNumberAndAQuotedLiteralOfOneTextAreTwoConstants) {
  TokenStore tokens;
  std::uint16_t number = internConstant(tokens, "0", false);
  std::uint16_t quoted = internConstant(tokens, "0", true);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(quoted, 2);
  EXPECT_EQ(internConstant(tokens, "0", false), number);  // within each kind, one text is one constant
  EXPECT_EQ(internConstant(tokens, "0", true), quoted);
  EXPECT_EQ(internConstant(tokens, "0.0", false), 3);  // exact text: 0 and 0.0 are two
  appendToken(tokens, TokenKind::constant, typeInteger, number);
  appendToken(tokens, TokenKind::constant, typeChar, quoted);
  EXPECT_EQ(entryAt(tokens.constants, number)->kind, typeInteger);
  EXPECT_EQ(entryAt(tokens.constants, number)->size, 2);
  EXPECT_EQ(entryAt(tokens.constants, quoted)->kind, typeChar);
  EXPECT_EQ(entryAt(tokens.constants, quoted)->size, 1);
  EXPECT_EQ(tokenCount(tokens), 2);
}
}  // namespace
