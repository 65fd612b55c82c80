// The case runner. Every case of the *.case files in the case folder is one test,
// named <file>.<case>: the compiler runs in-process in a fresh empty folder, and its
// standard output, standard error, exit status and res.com are compared with the
// case. A mismatch shows both sides as UTF-8, from the first line that differs, and
// res.com from the first byte that differs. Rows of a stop table are cases like any
// other.
//
// The case folder is compiled in; a first argument that is not a gtest flag
// replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_file.h"
#include "driver/driver.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Letters, digits and single underscores only: ctest hands the name to
// --gtest_filter, where "-" and "." have meanings of their own.
std::string testName(std::string_view text) {
  std::string name;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "case" : name;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Lines first..last of a text, numbered from 1, each shown readably.
std::string showLines(std::string_view text, std::size_t first, std::size_t last) {
  std::vector<std::string_view> lines = splitLines(text);
  std::ostringstream out;
  for (std::size_t i = first; i <= last && i <= lines.size(); ++i)
    out << "  " << i << ": \"" << showCp866(lines[i - 1]) << "\"\n";
  if (lines.empty()) out << "  (empty)\n";
  else if (last < lines.size()) out << "  ... (" << lines.size() << " lines)\n";
  return out.str();
}

// The line of `text` that holds byte `offset`, with its line end.
std::string_view lineAt(std::string_view text, std::size_t offset, std::size_t& lineNumber) {
  std::size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1);
  start = start == std::string_view::npos || offset == 0 ? 0 : start + 1;
  lineNumber = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
  std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 1 - start);
}

void compareText(const char* what, std::string_view expected, std::string_view actual) {
  if (expected == actual) return;
  std::size_t offset = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  std::size_t lineNumber = 0;
  std::string_view expectedLine = lineAt(expected, offset, lineNumber);
  std::string_view actualLine = lineAt(actual, offset, lineNumber);
  std::size_t first = lineNumber > 3 ? lineNumber - 3 : 1;
  ADD_FAILURE() << what << " differs in line " << lineNumber << " (byte " << offset << "; expected " << expected.size()
                << " bytes, got " << actual.size() << ")\n"
                << "  expected: \"" << showCp866(expectedLine) << "\""
                << (offset >= expected.size() ? "  (expected text ends here)" : "") << "\n"
                << "  actual:   \"" << showCp866(actualLine) << "\""
                << (offset >= actual.size() ? "  (actual text ends here)" : "") << "\n"
                << "actual " << what << " from line " << first << ":\n"
                << showLines(actual, first, lineNumber + 12);
}

// Each run of lines must start a line of the output, in order, without overlap.
void checkStdoutHas(const std::vector<std::string>& runs, std::string_view output) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string& run = runs[i];
    bool wholeLines = run.ends_with("\r\n");
    std::size_t at = from;
    for (;; ++at) {
      at = output.find(run, at);
      if (at == std::string_view::npos) break;
      bool startsLine = at == 0 || output[at - 1] == '\n';
      std::size_t end = at + run.size();
      bool endsLine = wholeLines || end == output.size() || output.substr(end, 2) == "\r\n";
      if (startsLine && endsLine) break;
    }
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "stdout-has section " << i + 1 << " of " << runs.size() << " is not in the output"
                    << (i > 0 ? " after the previous one" : "") << ":\n"
                    << showLines(run, 1, 40) << "actual stdout:\n"
                    << showLines(output, 1, 400);
      return;
    }
    from = at + run.size();
  }
}

void checkCom(const CaseRecord& entry, bool comExists, std::string_view com) {
  if (entry.noCom) {
    EXPECT_FALSE(comExists) << "res.com was written (" << com.size() << " bytes)";
    return;
  }
  bool comChecked = entry.com || !entry.comHas.empty() || !entry.comAt.empty();
  if (comChecked && !comExists) {
    ADD_FAILURE() << "res.com was not written";
    return;
  }
  if (entry.com) {
    EXPECT_TRUE(sameBytes(*entry.com, com)) << "res.com";
  }
  std::size_t from = 0;
  for (const std::string& run : entry.comHas) {
    std::size_t at = com.find(run, from);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "res.com does not hold " << showHex(run) << " after offset " << from << "\n"
                    << "res.com (" << com.size() << " bytes): " << showHex(com.substr(0, 512))
                    << (com.size() > 512 ? " ..." : "");
      break;
    }
    from = at + run.size();
  }
  for (const ComAt& expected : entry.comAt) {
    std::size_t position = static_cast<std::size_t>(expected.position);
    std::string_view actual = position <= com.size() ? com.substr(position, expected.bytes.size()) : "";
    EXPECT_TRUE(sameBytes(expected.bytes, actual))
        << "the bytes of res.com from offset " << position << " (res.com has " << com.size() << " bytes)";
  }
}

void runCase(const CaseRecord& entry) {
  ASSERT_TRUE(entry.error.empty()) << "the case is not well formed: " << entry.error;
  RunResult result;
  bool comExists = false;
  std::string com;
  {
    // The compiler runs in a fresh empty folder, left and removed afterwards.
    ScratchFolder folder("case");
    CurrentFolder current(folder.path);
    if (entry.source) writeFile("test.pas", *entry.source);
    for (const std::string& dir : entry.dirs) fs::create_directories(dir);
    std::vector<std::string> arguments = entry.args ? *entry.args : std::vector<std::string>{"test.pas"};
    RunOptions options;
    options.captureOutput = true;
    options.captureErrors = true;
    result = runCompiler(arguments, options);
    comExists = fs::is_regular_file("res.com");
    if (comExists) com = readFile("res.com").value_or("");
  }
  EXPECT_EQ(entry.exitStatus, result.exitStatus) << "exit status";
  if (entry.stdoutWhole) compareText("stdout", *entry.stdoutWhole, result.output);
  checkStdoutHas(entry.stdoutHas, result.output);
  compareText("stderr", entry.stderrWhole ? *entry.stderrWhole : std::string(), result.errors);
  checkCom(entry, comExists, com);
}

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(const CaseRecord* entry) : entry(entry) {}
  void TestBody() override { runCase(*entry); }

 private:
  const CaseRecord* entry;
};

// All case files of the folder, in name order; they live as long as the tests.
std::vector<CaseFile> caseFiles;

void registerCases(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".case") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  caseFiles.reserve(paths.size());
  for (const fs::path& path : paths) caseFiles.push_back(readCaseFile(path.string()));
  for (std::size_t f = 0; f < caseFiles.size(); ++f) {
    CaseFile& file = caseFiles[f];
    std::string suite = testName(file.suite);
    std::string filePath = paths[f].string();
    std::map<std::string, int> namesUsed;
    std::map<std::string, int> spellingsUsed;
    for (CaseRecord& entry : file.cases) {
      if (spellingsUsed[entry.name]++ > 0 && entry.error.empty())
        entry.error = "line " + std::to_string(entry.line) + ": a second case named \"" + entry.name + "\"";
      std::string name = testName(entry.name);
      if (int used = namesUsed[name]++; used > 0) name.append("_").append(std::to_string(used + 1));
      const CaseRecord* record = &entry;
      testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, filePath.c_str(), entry.line,
                            [record]() -> testing::Test* { return new CaseTest(record); });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  fs::path folder = PAS2COM_CASE_DIR;
  if (argc > 1) folder = argv[1];
  registerCases(folder);
  return RUN_ALL_TESTS();
}
