// CP866 to UTF-8 of text that arrives in pieces, as the compiler's standard output gives it.
#include "support/cp866.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PiecesCase {
  std::vector<std::string> pieces;
  bool lineFeeds;
  std::string expected;
  bool pendingAfter;
};

TEST(Cp866AsUtf8, crLfBecomesLfAcrossPiecesAndOtherBytesAreKept) {
  const PiecesCase cases[] = {
      {{"ab\r\ncd"}, true, "ab\ncd", false},
      {{"ab\r", "\ncd"}, true, "ab\ncd", false},  // the pair split between two pieces
      {{"a\rb"}, true, "a\rb", false},            // a lone CR stays
      {{"a\r", "b"}, true, "a\rb", false},
      {{"\r\r\n"}, true, "\r\n", false},
      {{"a\r", "\r", "\n"}, true, "a\r\n", false},
      {{"x\r"}, true, "x", true},  // held until the next piece
      {{"\r", "\x80"}, true, "\r\xD0\x90", false},
      {{"\x80\xE0 x\r\n\xF0"}, true, "\xD0\x90\xD1\x80 x\n\xD0\x81", false},
      {{"a\r\nb", "\r"}, false, "a\r\nb\r", false},  // without lineFeeds every byte converts as it is
      {{"", "plain text, no escapes", ""}, true, "plain text, no escapes", false},
  };
  for (const PiecesCase& c : cases) {
    std::string out;
    bool pendingCr = false;
    for (const std::string& piece : c.pieces) appendCp866AsUtf8(out, piece, c.lineFeeds, pendingCr);
    EXPECT_EQ(out, c.expected) << c.pieces.front();
    EXPECT_EQ(pendingCr, c.pendingAfter) << c.pieces.front();
  }
}

}  // namespace
