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

TEST(TokenList, aConstantTokenGivesItsEntryTheKindOfItsLastOccurrence) {
  resetTokens();
  std::uint16_t ref = intern("5", constantPool);
  appendToken(TokenKind::constant, typeInteger, ref);
  EXPECT_EQ(entryAt(constantPool, ref)->size, 2);
  appendToken(TokenKind::constant, typeChar, ref);   // the quoted literal '5' shares the entry
  EXPECT_EQ(entryAt(constantPool, ref)->kind, typeChar);
  EXPECT_EQ(entryAt(constantPool, ref)->size, 1);
  EXPECT_EQ(tokenCount(), 2);
  resetTokens();
}
}  // namespace
