// The shared test helpers: what a failure message shows, and that a scratch folder
// leaves nothing behind.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The message is compared whole, so its wording, the window of bytes and the offsets are all fixed
// here.
TEST(SameBytes, namesTheFirstDifferenceAndShowsTheBytesAroundIt) {
  EXPECT_TRUE(sameBytes(std::string_view("\0\1", 2), std::string_view("\0\1", 2)));

  // Ten digits fill offsets 0 to 9 and 55 is at 10, so the first difference is at 11. The window
  // opens eight bytes before it, at 3.
  std::string expected = "0123456789\x55\x89\xE5";
  std::string actual = "0123456789\x55\x8B\xE5";
  ::testing::AssertionResult result = sameBytes(expected, actual);
  ASSERT_FALSE(result);
  EXPECT_EQ(std::string(result.message()),
            "the bytes differ at offset 11 (expected 13 bytes, got 13)\n"
            "  expected from 3: 33 34 35 36 37 38 39 55 [89] E5\n"
            "  actual from   3: 33 34 35 36 37 38 39 55 [8B] E5");

  // One string is the start of the other, so the difference lies where the shorter one ends.
  result = sameBytes("\xE9\x17", "\xE9");
  ASSERT_FALSE(result);
  EXPECT_EQ(std::string(result.message()),
            "the bytes differ at offset 1 (expected 2 bytes, got 1)\n"
            "  expected from 0: E9 [17]\n"
            "  actual from   0: E9 (the end)");
}

TEST(ShowBytes, hexPairsAndCp866AsUtf8) {
  // The length is given because a view made from a plain literal would stop at the NUL.
  EXPECT_EQ(showHex(std::string_view("\xE9\x17\x00", 3)), "E9 17 00");
  const std::uint8_t image[] = {0x0A, 0xFF};
  EXPECT_EQ(showHex(std::span<const std::uint8_t>(image)), "0A FF");
  EXPECT_EQ(showHex(""), "");

  // А, п, р, я, Ё, ё; then a box-drawing byte, DEL, NUL, and the escapes.
  EXPECT_EQ(showCp866("\x80\xAF\xE0\xEF\xF0\xF1"), "АпряЁё");
  EXPECT_EQ(showCp866(std::string_view("\xB0\x7F\x00 a\r\n\t\\", 9)), "\\xB0\\x7F\\x00 a\\r\\n\\t\\\\");
  // A backslash followed by "r" is not a CR.
  EXPECT_NE(showCp866("\\r"), showCp866("\r"));
}

TEST(ScratchFolder, isFreshAndGoesWithEverythingInIt) {
  fs::path kept;
  fs::path before = fs::current_path();
  {
    // Locals are destroyed in reverse order, so the current folder is restored before this folder
    // is removed.
    ScratchFolder folder("support");
    kept = folder.path;
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(kept.filename().string().starts_with("pas2com-support-"));
    EXPECT_TRUE(fs::is_empty(kept));
    ScratchFolder other("support");
    EXPECT_NE(other.path, kept);

    CurrentFolder current(folder.path);
    // The temporary folder may be reached through a symbolic link, hence the comparison with the
    // canonical path.
    EXPECT_EQ(fs::current_path(), fs::canonical(kept));
    writeFile("test.pas", std::string_view("BEGIN\0END.", 10));
    EXPECT_EQ(readFile(kept / "test.pas"), std::string("BEGIN\0END.", 10));
    EXPECT_FALSE(readFile(kept / "missing"));
    fs::create_directories("locked/inner");
    writeFile("locked/inner/file", "x");
    // The inner folder is locked first: once the outer one has no permissions, a path through it
    // no longer resolves.
    fs::permissions("locked/inner", fs::perms::none);
    fs::permissions("locked", fs::perms::none);
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_THROW(writeFile(kept / "test.pas", "x"), std::runtime_error);
}

}  // namespace
