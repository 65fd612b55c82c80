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
  // The command reads `input` (a file) as its standard input.
  CommandRun run(std::string args, const std::string& input = "/dev/null") {
    for (std::size_t at; (at = args.find("%/")) != std::string::npos;) args.replace(at, 2, dir + "/");
    std::string command =
        std::string(EXPLORER_BINARY) + " " + args + " <" + input + " >" + dir + "/stdout 2>" + dir + "/stderr";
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

// An undeclared name stops the compilation while the blocks are read, before any code: the
// listing is then the source up to the line of the stop under a label that says where it stopped.
TEST_F(ExplorerCommand, ListingOfACompilationStoppedBeforeAnyCode) {
  writeFile(dir + "/early.pas", "VAR A: INTEGER; BEGIN\r\n A := 2; B := 1;\n END.\n");
  CommandRun r = run("listing %/early.pas");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "\n<no code>: the compilation stopped at line 2, column 10, before making any code\n"
            "    1 | VAR A: INTEGER; BEGIN\n"
            "    2 |  A := 2; B := 1;\n");
  EXPECT_EQ(r.err, dir + "/early.pas:2:10: error: undeclared identifier B [Ошибка :8 -> после:B]\n");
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
      {"listing %/missing.pas", "pas2com-explorer: cannot read " + dir + "/missing.pas: No such file or directory\n",
       false, 2},
      {"listing %/", "pas2com-explorer: cannot read " + dir + "/: Is a directory\n", false, 2},
      // an endless input is read only as far as the bound
      {"listing /dev/zero", "pas2com-explorer: cannot read /dev/zero: larger than 67108864 bytes\n", false, 2},
      {"", "pas2com-explorer: say listing or serve; try 'pas2com-explorer --help'\n", false, 2},
      {"listing", "pas2com-explorer: listing needs a SOURCE (- for standard input); try 'pas2com-explorer --help'\n",
       false, 2},
      {"listing %/a.pas %/b.pas",
       "pas2com-explorer: listing takes one SOURCE, not also " + dir + "/b.pas; try 'pas2com-explorer --help'\n", false,
       2},
      {"listing --color %/a.pas", "pas2com-explorer: unknown option --color; try 'pas2com-explorer --help'\n", false,
       2},
      {std::string(EXAMPLES_DIR) + "/hello.pas",
       "pas2com-explorer: unknown command " + std::string(EXAMPLES_DIR) +
           "/hello.pas (listing or serve); try 'pas2com-explorer --help'\n",
       false, 2},
      {"serve --port 70000",
       "pas2com-explorer: --port takes a number from 0 to 65535, not 70000; try 'pas2com-explorer --help'\n", false, 2},
      {"serve --port x1",
       "pas2com-explorer: --port takes a number from 0 to 65535, not x1; try 'pas2com-explorer --help'\n", false, 2},
      {"serve --port", "pas2com-explorer: --port needs a value; try 'pas2com-explorer --help'\n", false, 2},
      {"serve --colour red", "pas2com-explorer: unknown option --colour; try 'pas2com-explorer --help'\n", false, 2},
      {"serve --allow-host ''",
       "pas2com-explorer: --allow-host takes an address or host name, not ''; try 'pas2com-explorer --help'\n", false,
       2},
      // a documentation address (RFC 5737) that no interface of this machine has
      {"serve --listen 203.0.113.1 --port 0",
       "pas2com-explorer: cannot listen on 203.0.113.1 port 0: Cannot assign requested address\n", false, 1},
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
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(firstLine(help.out), "usage: pas2com-explorer listing [--utf8] SOURCE");
}

// The listing reads standard input for -, and CP866 bytes as pas2com does unless --utf8 is given.
TEST_F(ExplorerCommand, ListingReadsStandardInputAndCp866) {
  const std::string utf8Source = "{ Привет }\nBEGIN\nEND.\n";
  const std::string cp866Source = "{ \x8f\xe0\xa8\xa2\xa5\xe2 }\nBEGIN\nEND.\n";
  writeFile(dir + "/utf8.pas", utf8Source);
  writeFile(dir + "/cp866.pas", cp866Source);
  const std::string firstLine = "    1 | { Привет }\n";
  for (const auto& [args, input] : {std::pair<std::string, std::string>{"listing %/cp866.pas", "/dev/null"},
                                    {"listing -", dir + "/cp866.pas"},
                                    {"listing --utf8 -", dir + "/utf8.pas"},
                                    {"listing --utf8 %/utf8.pas", "/dev/null"}}) {
    CommandRun r = run(args, input);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_NE(r.out.find(firstLine), std::string::npos) << args << ":\n" << r.out;
  }
}

// The listing of a compilation that stopped shows the head's jump, which is patched only at the
// end, as the placeholder it is.
TEST_F(ExplorerCommand, ListingMarksUnpatchedPlaceholders) {
  writeFile(dir + "/stopped.pas", "VAR A: INTEGER;\nBEGIN\n  A := 3 +;\nEND.\n");
  CommandRun r = run("listing %/stopped.pas");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  0100   256  e9 a7 a9             jmp <placeholder (call MainProgram), never patched: the "
                       "compilation stopped first>\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("0xaaaa"), std::string::npos) << r.out;
}

// Listening on an address other than loopback warns that visitors' programs run here.
TEST_F(ExplorerCommand, ListeningBeyondLoopbackWarns) {
  // SIGINT once the server says it listens (it takes the signal from then on), however long
  // a loaded machine makes that take.
  std::string command = "{ " + std::string(EXPLORER_BINARY) + " serve --listen 0.0.0.0 --port 0 >" + dir +
                        "/stdout 2>" + dir + "/stderr & for i in $(seq 300); do grep -q listening " + dir +
                        "/stdout && break; sleep 0.1; done; kill -INT $!; wait $!; }";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  CommandRun r{readFile(dir + "/stdout").value_or(""), readFile(dir + "/stderr").value_or(""), 0};
  EXPECT_EQ(r.out.rfind("listening on http://0.0.0.0:", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("warning: 0.0.0.0 is not a loopback address"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("answers only to the host names given with --allow-host"), std::string::npos) << r.err;
}

}  // namespace
