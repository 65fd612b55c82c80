// Runs the pas2com-explorer command: what it prints on standard output and standard error,
// and its exit status, for the listing, the arguments it refuses and an address it cannot bind.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

struct CommandRun {
  std::string out;
  std::string err;
  int status;
};

class ExplorerCommand : public testing::Test {
 protected:
  // In `args`, %/ stands for this test's folder.
  CommandRun run(std::string args) {
    for (std::size_t at; (at = args.find("%/")) != std::string::npos;) args.replace(at, 2, dir + "/");
    std::string command =
        std::string(EXPLORER_BINARY) + " " + args + " </dev/null >" + dir + "/stdout 2>" + dir + "/stderr";
    int status = std::system(command.c_str());
    return {readFile(dir + "/stdout").value_or(""), readFile(dir + "/stderr").value_or(""),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  ScratchFolder scratch{"explorer-cli"};
  std::string dir = scratch.path.string();
};

TEST_F(ExplorerCommand, ListingOfAnExample) {
  CommandRun r = run("listing " + std::string(EXAMPLES_DIR) + "/hello.pas");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // the head's jump: E9 45 00 at 0100 reaches 0103 + 0045 = 0148, the main program's entry
  const std::string head =
      "\n<start>: jump to the main program\n"
      "  0100   256  e9 45 00             jmp 0x148 <main program>\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("  0159   345  e8 d8 ff             call 0x134 <PUTC>\n"), std::string::npos);
  EXPECT_NE(r.out.find("  0126   294  48                   CHAR 'H' (72)\n"), std::string::npos);
}

TEST_F(ExplorerCommand, ErrorsAndRefusals) {
  writeFile(dir + "/broken.pas", "VAR A: INTEGER;\nBEGIN\n  A := B;\nEND.\n");
  struct {
    std::string args;
    std::string err;  // the whole of standard error, or its first line when `firstOnly`
    bool firstOnly;
    int status;
  } cases[] = {
      {"listing %/broken.pas", dir + "/broken.pas:3:8: error: undeclared identifier B [Ошибка :8 -> после:B]\n", false,
       1},
      {"listing %/missing.pas", "pas2com-explorer: cannot read " + dir + "/missing.pas\n", false, 2},
      {"", "usage: pas2com-explorer listing SOURCE", true, 2},
      {"listing", "usage: pas2com-explorer listing SOURCE", true, 2},
      {std::string(EXAMPLES_DIR) + "/hello.pas", "usage: pas2com-explorer listing SOURCE", true, 2},
      {"serve --port 70000", "pas2com-explorer: bad option --port 70000", true, 2},
      {"serve --port x1", "pas2com-explorer: bad option --port x1", true, 2},
      {"serve --port", "pas2com-explorer: --port needs a value", true, 2},
      {"serve --colour red", "pas2com-explorer: bad option --colour red", true, 2},
      // a documentation address (RFC 5737) that no interface of this machine has
      {"serve --listen 203.0.113.1 --port 0", "pas2com-explorer: cannot listen on 203.0.113.1 port 0\n", false, 1},
  };
  for (const auto& c : cases) {
    CommandRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(c.firstOnly ? firstLine(r.err) : r.err, c.err) << c.args;
    if (c.args.rfind("listing %/broken", 0) != 0) {
      EXPECT_EQ(r.out, "") << c.args;
    }
  }
  CommandRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(firstLine(help.out), "usage: pas2com-explorer listing SOURCE");
}

}  // namespace
