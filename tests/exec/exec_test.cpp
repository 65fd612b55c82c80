// Execution tests: each program of the table, and each example of the examples folder,
// is compiled in-process and run on comemu; the test checks how the run ended, every
// byte it printed and the main frame's variables at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comemu.h"
#include "exec_programs.h"
#include "exec_support.h"

// Test names carry the program's name; this keeps gtest from printing the row's bytes.
void PrintTo(const ExecProgram& program, std::ostream* out) { *out << program.name; }

namespace {

namespace fs = std::filesystem;

// Compiles and runs a program; a compilation that stops early fails the test with the
// end of its trace.
ComRunResult compileAndRun(std::string_view source) {
  CompiledProgram program = compileProgram(source);
  EXPECT_TRUE(program.completed) << "the compilation stopped:\n" << traceTail(program, 6);
  ComRunResult run;
  run.stop = ComStop::badImage;
  if (program.completed) run = runComImage(program.image, ComRunOptions{});
  return run;
}

bool isPlainName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

class ExecProgramTest : public testing::TestWithParam<ExecProgram> {};

TEST_P(ExecProgramTest, ComputesWhatTheRulesGive) {
  const ExecProgram& row = GetParam();
  CompiledProgram program = compileProgram(row.source);
  ASSERT_TRUE(program.completed) << "the compilation stopped:\n" << traceTail(program, 6);

  ComRunResult run = runComImage(program.image, ComRunOptions{});
  EXPECT_EQ(comStopName(run.stop), comStopName(row.stop)) << run.message;
  EXPECT_EQ(showCp866(run.output), showCp866(row.output));
  ASSERT_TRUE(run.frameBuilt);
  for (const FrameCheck& check : row.frame) {
    if (isPlainName(check.name)) {
      EXPECT_EQ(listedOffset(program.compiler.output, check.name), check.offset) << "listed offset of " << check.name;
    }
    EXPECT_EQ(frameValue(run, check.offset, check.size), check.value) << check.name << " at bp-" << check.offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ExecProgramTest, testing::ValuesIn(execPrograms().begin(), execPrograms().end()),
                         [](const testing::TestParamInfo<ExecProgram>& info) { return std::string(info.param.name); });

// The examples: NAME.pas must print exactly the bytes of NAME.out and end normally.
std::vector<std::string> exampleNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(PAS2COM_EXAMPLE_DIR))
    if (entry.path().extension() == ".pas") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExampleTest : public testing::TestWithParam<std::string> {};

TEST_P(ExampleTest, PrintsItsOutFile) {
  fs::path base = fs::path(PAS2COM_EXAMPLE_DIR) / GetParam();
  std::optional<std::string> source = readFile(base.string() + ".pas");
  std::optional<std::string> expected = readFile(base.string() + ".out");
  ASSERT_TRUE(source.has_value());
  ASSERT_TRUE(expected.has_value()) << "no " << GetParam() << ".out beside the example";

  ComRunResult run = compileAndRun(*source);
  EXPECT_EQ(comStopName(run.stop), "exited") << run.message;
  EXPECT_EQ(showCp866(run.output), showCp866(*expected));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, testing::ValuesIn(exampleNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
