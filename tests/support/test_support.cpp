// The shared test helpers.
#include "test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";

// The high half comes first: 0xE9 gives index 14, then 9, so "E9". Taking an unsigned char keeps
// bytes from 0x80 up from becoming negative indexes.
void appendHex(std::string& out, unsigned char b) {
  out += hexDigits[b >> 4];
  out += hexDigits[b & 15];
}

// The bytes from `from` on, at most `count` of them, with the one at `mark` in brackets.
std::string showAround(std::string_view bytes, std::size_t from, std::size_t count, std::size_t mark) {
  std::string out;
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    if (!out.empty()) out += ' ';
    if (i == mark) out += '[';
    appendHex(out, static_cast<unsigned char>(bytes[i]));
    if (i == mark) out += ']';
  }
  // A mark at or past the end has no byte to bracket. This happens when one string is a prefix of
  // the other, and the words show where the shorter one stops.
  if (mark >= bytes.size()) out += out.empty() ? "(the end)" : " (the end)";
  return out;
}
}  // namespace

ScratchFolder::ScratchFolder(std::string_view name) {
  // mkdtemp replaces the six X's in place, so the name has to sit in a writable string, which then
  // holds the real path.
  std::string pattern = (fs::temp_directory_path() / ("pas2com-" + std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
  path = pattern;
}

// Every call takes an error code, because an exception leaving a destructor would end the test
// program.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The top folder comes first: without read and search permission the iterator below could not
  // list it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto entry = fs::recursive_directory_iterator(path, ignored); entry != fs::recursive_directory_iterator();
       entry.increment(ignored)) {
    // Permissions are added before the increment that descends into the folder. Links are left out
    // because both calls follow them, and the change would land on a target outside the scratch
    // folder.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}

// The old directory is stored by the initializer, before the body changes it.
CurrentFolder::CurrentFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }

CurrentFolder::~CurrentFolder() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string showHex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    appendHex(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string showHex(std::span<const std::uint8_t> bytes) {
  return showHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string showCp866(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    // Zero means the byte is not a Cyrillic letter.
    unsigned code = 0;
    if (b >= 0x80 && b <= 0xAF) code = 0x410 + (b - 0x80);       // А..п
    else if (b >= 0xE0 && b <= 0xEF) code = 0x440 + (b - 0xE0);  // р..я
    else if (b == 0xF0) code = 0x401;                            // Ё
    else if (b == 0xF1) code = 0x451;                            // ё
    if (code != 0) {
      // These codes all fit two UTF-8 bytes. For 0x8E the code is 0x41E, written as D0 9E.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\') {
      // Doubled, so that a backslash followed by "n" in the text differs from a line feed.
      out += "\\\\";
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      appendHex(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // With both ends given, mismatch stops at the shorter string: "AB" against "ABC" gives offset 2.
  std::size_t at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  // Up to eight bytes of context: offset 20 starts at 12, offset 5 at 0, since the unsigned
  // subtraction would wrap.
  std::size_t from = at > 8 ? at - 8 : 0;
  return ::testing::AssertionFailure() << "the bytes differ at offset " << at << " (expected " << expected.size()
                                       << " bytes, got " << actual.size() << ")\n  expected from " << from << ": "
                                       << showAround(expected, from, 24, at) << "\n  actual from   " << from << ": "
                                       << showAround(actual, from, 24, at);
}
