// docs/trace.md explains the trace with the trace of its own example program: every line it
// quotes from the trace must be what the default run writes for that program, so the page
// cannot drift from the compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "run_pas2com.h"
#include "test_support.h"

namespace {
// The fenced blocks of a markdown text: the pascal one, and the others.
struct Blocks {
  std::string program;
  std::vector<std::string> quoted;  // lines of the other blocks
};

Blocks fencedBlocks(const std::string& text) {
  Blocks blocks;
  std::istringstream in(text);
  std::string line, kind;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("```")) {
      inside = !inside;
      kind = line.substr(3);
      continue;
    }
    if (!inside) continue;
    if (kind == "pascal") blocks.program += line + "\n";
    else if (line.find("...") == std::string::npos) blocks.quoted.push_back(line);
  }
  return blocks;
}

TEST(TraceDoc, QuotesTheTraceOfItsExampleProgram) {
  std::string doc = readFile(PAS2COM_DOCS_DIR "/trace.md").value_or("");
  Blocks blocks = fencedBlocks(doc);
  ASSERT_FALSE(blocks.program.empty());
  ASSERT_GT(blocks.quoted.size(), 40u);
  ScratchFolder folder("trace");
  writeFile(folder.path / "fact.pas", blocks.program);
  CliRun r = runPas2com(folder.path, {"--utf8", "fact.pas"});
  ASSERT_EQ(0, r.exitStatus);
  std::vector<std::string> trace;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) trace.push_back(line);
  for (const std::string& quoted : blocks.quoted)
    EXPECT_NE(std::find(trace.begin(), trace.end(), quoted), trace.end()) << "not in the trace: " << quoted;
}
}  // namespace
