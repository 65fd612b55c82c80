// What the robustness tests expect of a run, and the fixed bytes they compare with.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "case_file.h"
#include "child_process.h"
#include "support/cp866.h"
#include "test_support.h"

// Bytes written as hexadecimal pairs, as in a case file: {head LOW HIGH} is the
// standard head of 24 bytes. A text that is not well formed throws.
inline std::string hexBytes(std::string_view hex) {
  std::string bytes, error;
  if (!decodeHexBytes(hex, bytes, error)) throw std::invalid_argument(error + " in \"" + std::string(hex) + "\"");
  return bytes;
}

// The head with its jump not yet patched, as a stopped run leaves it.
inline const std::string unpatchedHead = hexBytes("{head A7 A9}");

// VAR A: INTEGER; BEGIN A := 1; END. and its whole res.com.
inline const std::string smallProgram = "VAR A: INTEGER; BEGIN A := 1; END.";
inline const std::string smallProgramCom = hexBytes(
    "{head 17 00}  01 00  55 89 E5 81 EC 02 00  89 EF 8D 85 FE FF 50  BF 18 01 8B 05 50  58 5F 89 05"
    "  89 EC 5D C2 00 00");
// A := 1 inside that program: push the address of A, push the constant, store.
inline const std::string assignA1 = hexBytes("89 EF 8D 85 FE FF 50  BF 18 01 8B 05 50  58 5F 89 05");

// The banner and the line that opens the source `name`.
inline std::string openingLines(std::string_view name) {
  return std::string(cp866(u8"Компилятор для языка Паскаль\r\nОткрываем файл :")) + std::string(name) + "\r\n";
}

// Pieces appended in order (a literal in front of a temporary string draws a false
// overlap warning from g++ 12 in optimised builds).
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

inline std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Exit status 0 and nothing on standard error.
inline ::testing::AssertionResult orderlyEnd(const ChildResult& r) {
  if (r.exited && r.exitStatus == 0 && r.errors.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r) << ", stderr \"" << r.errors << "\"";
}

// Exit status 1 and exactly one line on standard error: "pas2com: <what>: <reason>",
// where the line names `subject` and ends with `reason`.
inline ::testing::AssertionResult failureLine(const ChildResult& r, std::string_view subject, std::string_view reason) {
  std::string_view e = r.errors;
  bool oneLine = !e.empty() && e.find('\n') == e.size() - 1;
  std::string ending = ": " + std::string(reason) + "\n";
  if (r.exited && r.exitStatus == 1 && oneLine && e.starts_with("pas2com: ") &&
      e.find(subject) != std::string_view::npos && e.ends_with(ending))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r) << ", stderr \"" << r.errors << "\", expected one line "
                                       << "\"pas2com: ...\" naming " << subject << " and ending in \"" << reason
                                       << "\"";
}

// Standard error without the warning AddressSanitizer gives once when an exception
// leaves a stack deeper than it unpoisons (the run's stack is 512 MiB): three lines,
// "==PID==WARNING: ASan is ignoring requested __asan_handle_no_return: ...", "False
// positive error reports may follow" and a line pointing to its documentation.
inline std::string withoutStackWarning(std::string errors) {
  if (!builtWithAddressSanitizer()) return errors;
  std::size_t at = errors.find("WARNING: ASan is ignoring requested __asan_handle_no_return");
  if (at == std::string::npos) return errors;
  std::size_t start = errors.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t end = at;
  for (int lines = 0; lines < 3 && end != std::string::npos; ++lines) {
    end = errors.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  errors.erase(start, end == std::string::npos ? std::string::npos : end - start);
  return errors;
}

// Exit status 1 through the memory-failure path: the one line "pas2com: out of memory: ...".
inline ::testing::AssertionResult memoryFailure(const ChildResult& r) {
  std::string errors = withoutStackWarning(r.errors);
  std::string_view e = errors;
  bool oneLine = !e.empty() && e.find('\n') == e.size() - 1;
  if (r.exited && r.exitStatus == 1 && oneLine && e.starts_with("pas2com: out of memory: "))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r) << ", stderr \"" << r.errors << "\"";
}

// The end of a text, shown readably.
inline std::string tail(std::string_view text, std::size_t count = 300) {
  return showCp866(text.substr(text.size() > count ? text.size() - count : 0));
}

// A test's own scratch folder with test.pas in it, and a run of pas2com on it there.
struct CompilerRun {
  ScratchFolder folder;
  ChildRun run;

  explicit CompilerRun(const std::string& source) : folder("robustness") {
    // Readable by everyone, so that an unprivileged child can read its source here.
    std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
    writeFile(folder.path / "test.pas", source);
    run.arguments = {"test.pas"};
    run.folder = folder.path;
  }
  ChildResult start() const { return runChild(run); }
  // Runs as user and group 65534 when the tests run as root, from a copy of the
  // compiler in the scratch folder, which that user can reach whatever the build
  // folder's permissions. A run that could not drop its privileges ends with the
  // status cannotDropPrivileges.
  void runUnprivileged() {
    run.asUnprivileged = true;
    run.program = folder.path / "pas2com";
    std::filesystem::copy_file(compilerPath(), run.program);
  }
  std::string com() const { return readFile(folder.path / "res.com").value_or(""); }
  bool hasCom() const { return std::filesystem::exists(folder.path / "res.com"); }
};
