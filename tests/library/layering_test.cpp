// The house's layering, checked on the sources: a folder of src/ includes only the folders
// its README names after "May use:", only the code generator writes instruction bytes, and
// no file keeps mutable state at namespace scope or in a static local, so that every piece
// of a run's state is in its Compilation.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
const fs::path sourceRoot = fs::path(PAS2COM_SOURCES);

// The folders a folder may include, from its README ("every other folder" for the driver).
std::set<std::string> mayUse(const std::string& folder, const std::set<std::string>& all) {
  std::string readme = readFile(sourceRoot / folder / "README.md").value_or("");
  std::size_t at = readme.find("May use:");
  std::set<std::string> allowed{folder};
  if (at == std::string::npos) return allowed;
  std::string line = readme.substr(at, readme.find('\n', at) - at);
  if (line.find("every other folder") != std::string::npos) return all;
  for (const std::string& other : all)
    if (std::regex_search(line, std::regex("\\b" + other + "\\b"))) allowed.insert(other);
  return allowed;
}

// State that is the process's, not a run's: a signal handler can reach nothing else.
const std::set<std::string> processState = {"support/files.cpp: RemovalSlot removals[removalSlots];"};

TEST(Layering, includesPointDownOnlyBytesComeFromCodegenAndNoFileKeepsMutableState) {
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(sourceRoot))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  ASSERT_GE(folders.size(), 8u) << sourceRoot;
  const std::regex include(R"re(#include "(\w+)/)re");
  // A definition at namespace scope that is neither constant nor a function, or a static local.
  const std::regex global(R"re(^(?:extern\s+(?!const)|static\s+(?!const|constexpr|inline|void|bool|int|std::|\w+\())re"
                          R"re(|[A-Za-z_][\w:<>, ]*\s+\w+(?:\[\w*\])?\s*(?:=[^=(]*|\{\})?;\s*(?://.*)?$))re");
  // Raw bytes are written by the code generator alone; the layers above call its named emitters.
  const std::regex rawBytes(R"re(\b(?:emitByte|emitBytes|emitWord|putByte)\()re");
  const std::regex staticLocal(R"re(^\s+static\s+(?!const|constexpr|_assert))re");
  for (const std::string& folder : folders) {
    std::set<std::string> allowed = mayUse(folder, folders);
    for (const auto& file : fs::directory_iterator(sourceRoot / folder)) {
      std::string name = file.path().filename().string();
      if (name.ends_with("_test.cpp") || !(name.ends_with(".cpp") || name.ends_with(".h"))) continue;
      std::istringstream lines(readFile(file.path()).value_or(""));
      int depth = 0;  // of braces other than namespaces' and records'
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include)) {
          EXPECT_TRUE(allowed.count(m[1])) << folder << "/" << name << ":" << number << " includes " << m[1];
        }
        bool atNamespaceScope =
            depth == 0 && !line.starts_with(" ") && !line.starts_with("//") && !line.starts_with("#") &&
            line.find('(') == std::string::npos && !line.starts_with("using") && !line.starts_with("constexpr") &&
            !line.starts_with("inline constexpr") && !line.starts_with("const ") &&
            !line.starts_with("extern const ") && !processState.count(folder + "/" + name + ": " + line) &&
            !line.starts_with("struct") && !line.starts_with("enum") && !line.starts_with("}");
        if (atNamespaceScope) {
          EXPECT_FALSE(std::regex_search(line, global)) << folder << "/" << name << ":" << number << ": " << line;
        }
        if (folder != "codegen") {
          EXPECT_FALSE(std::regex_search(line, rawBytes)) << folder << "/" << name << ":" << number << ": " << line;
        }
        EXPECT_FALSE(std::regex_search(line, staticLocal)) << folder << "/" << name << ":" << number << ": " << line;
        for (char c : line) {
          if (c == '{' && !line.starts_with("namespace") && !line.starts_with("struct") && !line.starts_with("extern"))
            ++depth;
          if (c == '}' && depth > 0) --depth;
        }
      }
    }
  }
}

}  // namespace
