// Peak memory of the real binary against the size of its source. The figures are
// printed and recorded as test properties; the limits are loose enough for any
// allocator and tight enough to catch a per-token or per-byte blow-up.
#include <malloc.h>

#include <iostream>

#include "checks.h"

namespace {
struct Measurement {
  std::size_t sourceBytes;
  long peakKilobytes;
  double bytesPerSourceByte() const { return peakKilobytes * 1024.0 / static_cast<double>(sourceBytes); }
};

// The source is released, and the test's free memory given back, before the child
// is forked: the child's peak counts the pages it shares with the test at the fork.
Measurement measure(std::string&& source, const char* what) {
  std::size_t size = source.size();
  CompilerRun c(source);
  std::string().swap(source);
  ::malloc_trim(0);
  ChildResult r = c.start();
  EXPECT_TRUE(orderlyEnd(r)) << what;
  Measurement m{size, r.peakKilobytes};
  std::cout << "[ memory ] " << what << ": " << m.sourceBytes << " source bytes, peak " << m.peakKilobytes << " KiB, "
            << m.bytesPerSourceByte() << " bytes per source byte\n";
  ::testing::Test::RecordProperty(joined({what, "_bytes_per_source_byte"}), std::to_string(m.bytesPerSourceByte()));
  return m;
}

// Sources are made by functions, so that no temporary of theirs outlives the call.
//
// One token per source byte: identifiers, delimiters and constants. The
// program stops at the output size limit, after the whole source was scanned.
std::string tokenDense(std::size_t statements) {
  return joined({"VAR A: INTEGER; B: INTEGER; BEGIN ", repeated("A:=B;B:=1;", statements), " END."});
}

// One routine per 25 source bytes, with the shortest names that stay distinct:
// every routine is a block with its own tables.
std::string blockDense(std::size_t routines) {
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string source;
  for (std::size_t k = 0; k < routines; ++k) {
    std::string name = "F";
    for (std::size_t rest = k, i = 0; i < 4; ++i, rest /= letters.size()) name += letters[rest % letters.size()];
    source.append("FUNCTION ").append(name).append(";BEGIN END;");
  }
  return source.append("BEGIN END.");
}

std::string commentsOnly() { return joined({"{", repeated("comment text ", 4000000), "} BEGIN END."}); }

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (builtWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer's shadow memory swamps the figures";
  }
};

TEST_F(Memory, TokenDenseSourceCostsAtMost40BytesPerByteAndGrowsLinearly) {
  Measurement small = measure(tokenDense(1000000), "token_dense_10MB");
  Measurement large = measure(tokenDense(2000000), "token_dense_20MB");
  EXPECT_LE(large.bytesPerSourceByte(), 40.0);
  // What the second 10 MB cost: the same per byte as the whole, not more.
  double growth =
      (large.peakKilobytes - small.peakKilobytes) * 1024.0 / static_cast<double>(large.sourceBytes - small.sourceBytes);
  std::cout << "[ memory ] growth from 10 MB to 20 MB: " << growth << " bytes per source byte\n";
  EXPECT_LE(growth, 40.0);
}

// Every routine has its block and its tables; a table that holds no name yet must
// cost next to nothing, or routines cost far more than their tokens.
TEST_F(Memory, BlockDenseSourceCostsAtMost40BytesPerByte) {
  Measurement m = measure(blockDense(400000), "block_dense_10MB");
  EXPECT_LE(m.bytesPerSourceByte(), 40.0);
}

TEST_F(Memory, CommentsCostNothingPerByte) {
  Measurement m = measure(commentsOnly(), "comment_52MB");
  EXPECT_LT(m.peakKilobytes, 32 * 1024) << "a comment is skipped, not kept";
}
}  // namespace
