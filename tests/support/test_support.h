// What the tests share: a scratch folder, whole-file reads and writes, byte strings
// shown readably for failure messages (as hexadecimal pairs, or as CP866 text turned
// into UTF-8), and a comparison of two byte strings that says where they first differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A fresh empty folder pas2com-NAME-XXXXXX in the system's temporary folder, removed
// with everything in it when the object goes, subfolders without permissions included.
struct ScratchFolder {
  explicit ScratchFolder(std::string_view name = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path path;
};

// Makes `folder` the current directory while the object lives; the one before comes
// back when it goes. Declared after the ScratchFolder it enters, it is left first.
struct CurrentFolder {
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  std::filesystem::path previous;
};

// The bytes of a file; nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);
// Writes the file whole; throws std::runtime_error when it cannot.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// Bytes as hexadecimal pairs separated by spaces: "E9 17 00".
std::string showHex(std::string_view bytes);
std::string showHex(std::span<const std::uint8_t> bytes);

// CP866 bytes as UTF-8: Cyrillic letters as letters, printable ASCII as it is, a
// backslash, CR, LF and tab as \\, \r, \n, \t, and every other byte as \xHH. Two
// different byte strings never look the same.
std::string showCp866(std::string_view bytes);

// Success when the byte strings are equal; otherwise the offset of the first
// difference, both lengths, and the bytes of both from a little before that offset
// in hexadecimal, with the first differing byte in brackets.
::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual);
