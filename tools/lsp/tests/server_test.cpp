// The language server driven message by message as a client would: the lifecycle, the error
// answers, diagnostics as a document changes, and what hover, definition, references,
// symbols and completion give on small programs and on examples/nested.pas.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server.h"

namespace {

// How much longer a pass may take in this build: under the sanitizers everything runs several
// times slower (and the suite runs beside other tests), while a cost that grows with the
// square of the input stays far beyond either limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // gcc
#define SANITIZED_BUILD 1
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifdef SANITIZED_BUILD
constexpr double slowBuild = 8.0;
#else
constexpr double slowBuild = 1.0;
#endif

using nlohmann::json;

std::string readExample(const char* name) {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Session {
  lsp::Server server;
  int nextId = 1;

  std::vector<json> send(const json& message) {
    server.outgoing.clear();
    lsp::handleFrame(server, lsp::Frame{true, message.dump(), {}});
    std::vector<json> out;
    for (const std::string& body : server.outgoing) out.push_back(json::parse(body));
    return out;
  }
  json request(const std::string& method, const json& params = nullptr) {
    int id = nextId++;
    json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    for (const json& answer : send(message))
      if (answer.contains("id") && answer["id"] == id) return answer;
    ADD_FAILURE() << "no answer to " << method;
    return {};
  }
  std::vector<json> notify(const std::string& method, const json& params) {
    return send(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // The diagnostics published by a notification.
  json diagnostics(const std::vector<json>& sent) {
    for (const json& m : sent)
      if (m.value("method", "") == "textDocument/publishDiagnostics") return m["params"]["diagnostics"];
    ADD_FAILURE() << "no diagnostics published";
    return json::array();
  }
  json open(const std::string& text, const std::string& uri = "file:///t.pas") {
    return diagnostics(
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "pas2com"}, {"version", 1}, {"text", text}}}}));
  }
  json at(const std::string& method, int line, int character, json extra = json::object()) {
    extra["textDocument"] = {{"uri", "file:///t.pas"}};
    extra["position"] = {{"line", line}, {"character", character}};
    return request(method, extra);
  }
  void initialize() { ASSERT_TRUE(request("initialize", {{"capabilities", json::object()}}).contains("result")); }
};

json range(int l1, int c1, int l2, int c2) {
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

TEST(Server, Lifecycle) {
  Session s;
  EXPECT_EQ(s.request("textDocument/hover", json::object())["error"]["code"], lsp::serverNotInitialized);
  json init = s.request("initialize", {{"capabilities", json::object()}});
  EXPECT_EQ(init["result"]["capabilities"]["textDocumentSync"]["change"], 2);
  EXPECT_EQ(s.request("initialize", json::object())["error"]["code"], lsp::invalidRequest);
  EXPECT_EQ(s.request("workspace/nothing", json::object())["error"]["code"], lsp::methodNotFound);
  EXPECT_TRUE(s.notify("$/cancelRequest", {{"id", 1}}).empty());
  EXPECT_TRUE(s.request("shutdown").contains("result"));
  EXPECT_EQ(s.request("textDocument/hover", json::object())["error"]["code"], lsp::invalidRequest);
  s.notify("exit", json::object());
  EXPECT_TRUE(s.server.exited);
  EXPECT_EQ(s.server.exitCode, 0);

  Session abrupt;
  abrupt.initialize();
  abrupt.notify("exit", json::object());
  EXPECT_EQ(abrupt.server.exitCode, 1);
}

// Each bad request is answered with invalid params, and the server answers the next one.
TEST(Server, BadParamsAreAnsweredAndTheServerGoesOn) {
  Session s;
  s.initialize();
  s.open("BEGIN END.");
  std::vector<json> bad = {
      json::object(),
      {{"textDocument", {{"uri", "file:///not-open.pas"}}}, {"position", {{"line", 0}, {"character", 0}}}},
      {{"textDocument", {{"uri", "file:///t.pas"}}}},
      {{"textDocument", {{"uri", "file:///t.pas"}}}, {"position", {{"line", -1}, {"character", 0}}}},
      {{"textDocument", {{"uri", "file:///t.pas"}}}, {"position", {{"line", "0"}, {"character", 0}}}},
      {{"textDocument", {{"uri", 7}}}, {"position", {{"line", 0}, {"character", 0}}}},
  };
  for (const json& params : bad)
    EXPECT_EQ(s.request("textDocument/hover", params)["error"]["code"], lsp::invalidParams) << params;
  std::vector<json> sent = s.notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///t.pas"}}}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "window/logMessage");
  EXPECT_TRUE(s.at("textDocument/hover", 0, 0).contains("result"));

  s.server.outgoing.clear();
  lsp::handleFrame(s.server, lsp::Frame{false, {}, "a message without Content-Length"});
  lsp::handleFrame(s.server, lsp::Frame{true, "{\"jsonrpc\":", {}});
  ASSERT_EQ(s.server.outgoing.size(), 2u);
  for (const std::string& body : s.server.outgoing) {
    json answer = json::parse(body);
    EXPECT_EQ(answer["id"], nullptr);
    EXPECT_EQ(answer["error"]["code"], lsp::parseError);
  }
}

// A refused didOpen opens nothing and takes none of the places for open documents; a didChange
// refused at its second change leaves the text and its version as they were and publishes nothing.
TEST(Server, RefusedNotificationsChangeNothing) {
  Session s;
  s.initialize();
  auto onlyLogged = [](const std::vector<json>& sent) {
    return sent.size() == 1 && sent[0]["method"] == "window/logMessage";
  };
  EXPECT_TRUE(
      onlyLogged(s.notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///t.pas"}, {"text", ""}}}})));
  EXPECT_EQ(s.at("textDocument/hover", 0, 0)["error"]["code"], lsp::invalidParams);
  for (std::size_t k = 0; k < lsp::maxDocuments; ++k)
    EXPECT_EQ(s.open("BEGIN END.", "file:///" + std::to_string(k) + ".pas"), json::array()) << k;
  s.notify("textDocument/didClose", {{"textDocument", {{"uri", "file:///0.pas"}}}});

  s.open("VAR A: INTEGER;\nBEGIN A := 1; END.\n");
  std::vector<json> sent = s.notify(
      "textDocument/didChange", {{"textDocument", {{"uri", "file:///t.pas"}, {"version", 2}}},
                                 {"contentChanges", json::array({{{"text", "VAR Q: INTEGER;\nBEGIN Q := 1; END.\n"}},
                                                                 {{"range", range(1, 5, 1, 2)}, {"text", "x"}}})}});
  EXPECT_TRUE(onlyLogged(sent)) << json(sent);
  EXPECT_EQ(s.server.documents["file:///t.pas"].text, "VAR A: INTEGER;\nBEGIN A := 1; END.\n");
  EXPECT_EQ(s.server.documents["file:///t.pas"].version, 1);
  EXPECT_EQ(
      s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///t.pas"}}}})["result"][0]["name"],
      "A");
}

TEST(Server, DiagnosticsCarryTheRangeBothTextsAndTheNote) {
  Session s;
  s.initialize();
  json error = s.open("VAR A: INTEGER;\nBEGIN\n  A := CC;\nEND.\n");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0]["range"], range(2, 7, 2, 9));
  EXPECT_EQ(error[0]["severity"], 1);
  EXPECT_EQ(error[0]["message"], "undeclared identifier CC\nОшибка :8 -> после:CC");
  EXPECT_EQ(error[0]["code"], "Ошибка :8 -> после:CC");

  json noted = s.open("VAR A: INTEGER;\nBEGIN\n  A := 1\nEND.\n");
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0]["message"], "expected ';', found END\n2ожидалась ;");
  ASSERT_EQ(noted[0]["relatedInformation"].size(), 1u);
  EXPECT_EQ(noted[0]["relatedInformation"][0]["message"], "every statement before END ends with ';', the last one too");
  EXPECT_EQ(noted[0]["relatedInformation"][0]["location"]["uri"], "file:///t.pas");

  json warned = s.open("VAR A: INTEGER;\nBEGIN\n  A := 70000;\nEND.\n");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]["severity"], 2);
  EXPECT_EQ(warned[0]["range"], range(2, 7, 2, 12));
  EXPECT_FALSE(warned[0].contains("code"));

  for (const char* example : {"hello.pas", "nested.pas", "fixed.pas", "sort.pas"})
    for (const json& d : s.open(readExample(example))) EXPECT_EQ(d["severity"], 2) << example << d;
}

// Edits by range, counted in UTF-16 units (the Cyrillic letter before the edit is one unit
// and two bytes), make and mend an error; a whole new text replaces everything.
TEST(Server, IncrementalChangesFollowTheText) {
  Session s;
  s.initialize();
  ASSERT_EQ(s.open("VAR Ю: INTEGER;\n").size(), 1u);  // the letter is no identifier
  EXPECT_EQ(s.open("VAR A: INTEGER; { Ю }\nBEGIN\n  A := 1;\nEND.\n"), json::array());
  auto change = [&](json changes, int version) {
    return s.diagnostics(
        s.notify("textDocument/didChange",
                 {{"textDocument", {{"uri", "file:///t.pas"}, {"version", version}}}, {"contentChanges", changes}}));
  };
  json broken = change(json::array({{{"range", range(0, 21, 0, 21)}, {"text", "\nVAR B: INTEGER;"}},
                                    {{"range", range(3, 7, 3, 8)}, {"text", "Z"}}}),
                       2);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0]["range"], range(3, 7, 3, 8));
  EXPECT_EQ(s.server.documents["file:///t.pas"].text,
            "VAR A: INTEGER; { Ю }\nVAR B: INTEGER;\nBEGIN\n  A := Z;\nEND.\n");
  EXPECT_EQ(s.server.documents["file:///t.pas"].version, 2);
  EXPECT_EQ(change(json::array({{{"range", range(3, 7, 3, 8)}, {"text", "B"}}}), 3), json::array());
  EXPECT_EQ(change(json::array({{{"text", "BEGIN END."}}}), 4), json::array());
  EXPECT_EQ(s.server.documents["file:///t.pas"].text, "BEGIN END.");
}

// A text the compiler cannot read gets exactly one diagnostic, and a readable one mends it.
TEST(Server, UnreadableDocumentsGetOneDiagnostic) {
  Session s;
  s.initialize();
  json euro = s.open("BEGIN { € } END.");
  ASSERT_EQ(euro.size(), 1u);
  EXPECT_EQ(euro[0]["range"]["start"], json({{"line", 0}, {"character", 8}}));

  std::string large = "BEGIN END.{" + std::string(lsp::maxDocumentSize, ' ') + "}";
  json tooLarge = s.open(large);
  ASSERT_EQ(tooLarge.size(), 1u);
  EXPECT_NE(tooLarge[0]["message"].get<std::string>().find(std::to_string(large.size()) + " bytes"), std::string::npos);
  EXPECT_TRUE(s.server.documents["file:///t.pas"].text.empty());
  json words = s.at("textDocument/completion", 0, 1)["result"]["items"];
  EXPECT_FALSE(words.empty());
  for (const json& item : words) EXPECT_EQ(item["kind"], 14) << item;  // reserved words only
  json grown = s.diagnostics(s.notify(
      "textDocument/didChange", {{"textDocument", {{"uri", "file:///t.pas"}}},
                                 {"contentChanges", json::array({{{"range", range(0, 0, 0, 0)}, {"text", "x"}}})}}));
  EXPECT_EQ(grown.size(), 1u);
  json mended =
      s.diagnostics(s.notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///t.pas"}}},
                                                        {"contentChanges", json::array({{{"text", "BEGIN END."}}})}}));
  EXPECT_EQ(mended, json::array());
}

// The program itself, in an empty folder, compiling, hovering and editing: it leaves the
// folder empty (no res.com, no map, no trace) and ends with status 0 after shutdown and exit.
TEST(Server, NothingIsWrittenToDisk) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("pas2com-lsp-test-" + std::to_string(::getpid()));
  fs::path session = folder.string() + ".in", answers = folder.string() + ".out";
  fs::create_directories(folder);
  {
    std::ofstream in(session, std::ios::binary);
    auto send = [&](const json& m) { in << lsp::frameMessage(m.dump()); };
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
    auto change = [&](int version, const std::string& text) {
      send({{"jsonrpc", "2.0"},
            {"method", version == 1 ? "textDocument/didOpen" : "textDocument/didChange"},
            {"params",
             {{"textDocument",
               {{"uri", "file:///n.pas"}, {"languageId", "pas2com"}, {"version", version}, {"text", text}}},
              {"contentChanges", json::array({{{"text", text}}})}}}});
    };
    change(1, "VAR A: INTEGER;\nBEGIN\n  A := 1\nEND.\n");  // a failed compilation, then a good one last
    change(2, readExample("nested.pas"));
    send({{"jsonrpc", "2.0"},
          {"id", 2},
          {"method", "textDocument/hover"},
          {"params", {{"textDocument", {{"uri", "file:///n.pas"}}}, {"position", {{"line", 37}, {"character", 8}}}}}});
    send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
    send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  }
  std::string command =
      "cd '" + folder.string() + "' && '" LSP_BINARY "' <'" + session.string() + "' >'" + answers.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(folder));
  std::ifstream out(answers, std::ios::binary);
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_NE(text.str().find("assignment statement"), std::string::npos);
  fs::remove_all(folder);
  fs::remove(session);
  fs::remove(answers);
}

// The program run with `args` on the framed messages, its standard output into `output`;
// with `readerGone` that is a pipe whose reading end is closed. The exit status (-1 for a
// signal) and the standard error.
std::pair<int, std::string> runServer(const std::vector<json>& messages, bool readerGone = false,
                                      std::vector<std::string> args = {}, const char* output = "/dev/null") {
  namespace fs = std::filesystem;
  std::string base = (fs::temp_directory_path() / ("pas2com-lsp-run-" + std::to_string(::getpid()))).string();
  std::string in = base + ".in", err = base + ".err";
  {
    std::ofstream file(in, std::ios::binary);
    for (const json& m : messages) file << lsp::frameMessage(m.dump());
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int out[2] = {-1, -1};
  if (readerGone) {
    EXPECT_EQ(pipe(out), 0);
    close(out[0]);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<char*> argv = {const_cast<char*>(LSP_BINARY)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, LSP_BINARY, &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  if (readerGone) close(out[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream errors(err, std::ios::binary);
  std::stringstream text;
  text << errors.rdbuf();
  fs::remove(in);
  fs::remove(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Status 0 only for exit after shutdown; end of input is 1 even after shutdown; a client
// that stopped reading makes a failed write, not a signal.
TEST(Server, ExitStatusOfTheProgram) {
  json initialize{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", {}}}}};
  json shutdown{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}};
  json exit{{"jsonrpc", "2.0"}, {"method", "exit"}};
  EXPECT_EQ(runServer({initialize, shutdown, exit}).first, 0);
  EXPECT_EQ(runServer({initialize, exit}).first, 1);
  EXPECT_EQ(runServer({initialize, shutdown}).first, 1);
  EXPECT_EQ(runServer({initialize}).first, 1);
  auto [status, errors] = runServer({initialize, shutdown, exit}, true);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("pas2com-lsp: cannot write standard output: "), std::string::npos) << errors;

  // --help and --version that cannot be written fail the same way; the help names --stdio.
  for (const char* option : {"--help", "--version"}) {
    auto [full, error] = runServer({}, false, {option}, "/dev/full");
    EXPECT_EQ(full, 1) << option;
    EXPECT_EQ(error, "pas2com-lsp: cannot write standard output: No space left on device\n") << option;
  }
  std::string help =
      (std::filesystem::temp_directory_path() / ("pas2com-lsp-help-" + std::to_string(::getpid()))).string();
  EXPECT_EQ(runServer({}, false, {"--help"}, help.c_str()).first, 0);
  std::ifstream shown(help);
  std::stringstream text;
  text << shown.rdbuf();
  EXPECT_NE(text.str().find("usage: pas2com-lsp [--stdio]\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("      --stdio "), std::string::npos) << text.str();
  std::filesystem::remove(help);
}

std::string hoverText(Session& s, int line, int character) {
  json answer = s.at("textDocument/hover", line, character);
  if (answer["result"].is_null()) return "";
  return answer["result"]["contents"]["value"];
}

// examples/nested.pas: TABLE (line 26, from 0) holds ROW and LINE, LINE holds COL and
// CELL, CELL holds P.
TEST(Server, HoverOnNamesRoutinesAndStatements) {
  Session s;
  s.initialize();
  s.open(readExample("nested.pas"));
  std::string row = hoverText(s, 37, 11);  // P := ROW * COL;
  EXPECT_NE(row.find("variable of procedure TABLE"), std::string::npos) << row;
  EXPECT_NE(row.find("ROW: INTEGER\n```\n\nvariable of procedure TABLE\n\n2 bytes · `bp-2`"), std::string::npos) << row;
  std::string n = hoverText(s, 26, 16);  // PROCEDURE TABLE(N: INTEGER);
  EXPECT_NE(n.find("parameter of procedure TABLE"), std::string::npos) << n;
  EXPECT_NE(n.find("`bp+6`"), std::string::npos) << n;
  std::string cell = hoverText(s, 47, 26);  // WHILE COL < N + 1 DO CELL;
  EXPECT_NE(cell.find("PROCEDURE CELL;"), std::string::npos) << cell;
  EXPECT_NE(cell.find("level 3 · frame 2 bytes"), std::string::npos) << cell;
  EXPECT_NE(cell.find("code 0x"), std::string::npos) << cell;

  // A statement's hover lists its instructions; their bytes add up to its size.
  std::string statement = hoverText(s, 37, 8);  // the ':=' of P := ROW * COL;
  ASSERT_NE(statement.find("assignment statement"), std::string::npos) << statement;
  int size = std::stoi(statement.substr(statement.find(" · ", statement.find("code")) + std::string(" · ").size()));
  int bytes = 0;
  std::istringstream lines(statement.substr(statement.find("```asm\n") + 7));
  for (std::string line; std::getline(lines, line) && line != "```";)
    for (std::size_t i = 6; i + 2 < line.size() && line[i] != ' '; i += 3) ++bytes;
  EXPECT_EQ(bytes, size);
  EXPECT_EQ(hoverText(s, 0, 3), "");  // inside the comment
}

// While a scan error stops every compilation before its code, a routine whose declarations
// are as they were keeps the frame places of the last compilation that reached it.
TEST(Server, HoverKeepsTheFramesOfUnchangedRoutinesThroughAScanError) {
  Session s;
  s.initialize();
  std::string text = readExample("nested.pas");
  s.open(text);
  auto replaceAll = [&](std::string changed) {
    return s.diagnostics(s.notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///t.pas"}}},
                                                             {"contentChanges", json::array({{{"text", changed}}})}}));
  };
  std::string broken = text;
  broken.replace(broken.find("  TABLE(3);"), 10, "  TABLX(3);");
  ASSERT_EQ(replaceAll(broken).size(), 1u);
  std::string row = hoverText(s, 37, 11);
  EXPECT_NE(row.find("2 bytes · `bp-2`\n\n*from the last compilation that reached it*"), std::string::npos) << row;

  std::string moved = broken;  // a variable before ROW: its place changes
  moved.replace(moved.find("VAR ROW: INTEGER;"), 17, "VAR Q: REAL; VAR ROW: INTEGER;");
  ASSERT_EQ(replaceAll(moved).size(), 1u);
  row = hoverText(s, 37, 11);
  EXPECT_NE(row.find("not compiled"), std::string::npos) << row;
}

// A compilation stopped inside P1 does not reach P2, and then a scan error stops all code:
// P2's variable still has the place of the first compilation, P1's that of the second.
TEST(Server, ARoutineNotReachedKeepsItsFrame) {
  Session s;
  s.initialize();
  std::string text =
      "VAR G: INTEGER;\nPROCEDURE P1;\nVAR A: INTEGER;\nBEGIN A := 1; END;\n"
      "PROCEDURE P2;\nVAR B: INTEGER;\nBEGIN B := 2; END;\nBEGIN P1; P2; END.\n";
  s.open(text);
  EXPECT_NE(hoverText(s, 5, 4).find("`bp-2`"), std::string::npos);
  std::string stopped = text;
  stopped.replace(stopped.find("A := 1;"), 7, "A := 1 A := 2;");
  ASSERT_EQ(s.open(stopped).size(), 1u);
  EXPECT_NE(hoverText(s, 5, 4).find("not compiled"), std::string::npos);
  std::string scanError = text;
  scanError.replace(scanError.find("BEGIN P1;"), 9, "BEGIN ZZ := 1; P1;");
  ASSERT_EQ(s.open(scanError).size(), 1u);
  for (int line : {2, 5}) {
    std::string kept = hoverText(s, line, 4);
    EXPECT_NE(kept.find("`bp-2`\n\n*from the last compilation that reached it*"), std::string::npos) << kept;
  }
}

// Thousands of routines each nested in the one before: every change costs about what the
// compilation does, and the innermost X still finds its kept frame through a scan error.
TEST(Server, DeepNestingCostsLinearTime) {
  constexpr int depth = 8000;
  std::string text;
  for (int k = 1; k <= depth; ++k) text += "PROCEDURE P" + std::to_string(k) + ";\nVAR X: INTEGER;\n";
  for (int k = 1; k <= depth; ++k) text += "BEGIN X := 1; END;\n";
  Session s;
  s.initialize();
  auto started = std::chrono::steady_clock::now();
  s.open(text + "BEGIN END.\n");
  ASSERT_EQ(s.open(text + "BEGIN Q END.\n").size(), 1u);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 5.0 * slowBuild);
  std::string x = hoverText(s, 2 * depth, 6);
  EXPECT_NE(x.find("variable of procedure P" + std::to_string(depth)), std::string::npos) << x;
  EXPECT_NE(x.find("`bp-2`\n\n*from the last compilation that reached it*"), std::string::npos) << x;
}

TEST(Server, DefinitionsAndReferencesFollowTheScopes) {
  Session s;
  s.initialize();
  s.open("VAR X: INTEGER;\nPROCEDURE P;\nVAR X: INTEGER;\nBEGIN X := 1; END;\nBEGIN X := 2; P; END.\n");
  auto definition = [&](int line, int character) { return s.at("textDocument/definition", line, character)["result"]; };
  EXPECT_EQ(definition(3, 6)["range"], range(2, 4, 2, 5));  // P's own X
  EXPECT_EQ(definition(4, 6)["range"], range(0, 4, 0, 5));  // the main program's
  EXPECT_EQ(definition(4, 14)["range"], range(1, 10, 1, 11));
  EXPECT_TRUE(definition(4, 2).is_null());  // BEGIN

  s.open(readExample("nested.pas"));
  EXPECT_EQ(definition(42, 6)["range"], range(31, 6, 31, 9));  // COL := COL + 1 in CELL: LINE's COL
  json uses = s.at("textDocument/references", 13, 12, {{"context", {{"includeDeclaration", false}}}})["result"];
  EXPECT_EQ(uses.size(), 15u);  // PUTC
  json all = s.at("textDocument/references", 13, 12, {{"context", {{"includeDeclaration", true}}}})["result"];
  EXPECT_EQ(all.size(), 16u);
}

// Places found one after another from a line's last mark are the places found alone, in
// whatever order they are asked for: ASCII, two-, three- and four-byte characters (the last
// two UTF-16 units), a byte that starts no character, CRLF and a last line without LF.
TEST(Server, PlacesAskedInAnyOrderAreThePlacesAskedAlone) {
  std::string text = "ab Ю\r\n€x😀y\xC3\n\nВЯ😀\r\nlast";
  lsp::LineIndex lines = lsp::indexLines(text);
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k <= text.size() + 1; ++k) offsets.push_back(k);
  for (bool backwards : {false, true}) {
    lsp::Places places(text, lines);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      std::size_t at = backwards ? offsets[offsets.size() - 1 - k] : offsets[k];
      lsp::Position alone = lsp::positionOf(text, lines, at), found = places.positionOf(at);
      EXPECT_EQ(std::pair(found.line, found.character), std::pair(alone.line, alone.character)) << at;
      int line = static_cast<int>(at % 7), column = static_cast<int>(at % 9);  // back and forth on each line
      EXPECT_EQ(places.offsetOfColumn(line, column), lsp::offsetOfColumn(text, lines, line, column))
          << line << ":" << column;
    }
  }
}

// Thousands of warnings, or of uses of one name, on one line of megabytes: each place costs
// about its own length, not the line's.
TEST(Server, ManyPlacesOnOneLongLineCostLinearTime) {
  std::string warned = "VAR B: BOOLEAN;\nBEGIN ";
  for (int k = 0; k < 3800; ++k) warned += "B := 2;" + std::string(1000, ' ');
  std::string used = "VAR B: INTEGER;\nBEGIN ";
  for (int k = 0; k < 40000; ++k) used += "B:=B; ";
  Session s;
  s.initialize();
  auto started = std::chrono::steady_clock::now();
  json warnings = s.open(warned + "END.\n");
  ASSERT_EQ(warnings.size(), 3800u);
  EXPECT_EQ(warnings[3799]["range"], range(1, 6 + 3799 * 1007 + 5, 1, 6 + 3799 * 1007 + 6));
  s.open(used + "END.\n");
  json uses = s.at("textDocument/references", 1, 6, {{"context", {{"includeDeclaration", true}}}})["result"];
  ASSERT_EQ(uses.size(), 80001u);
  EXPECT_EQ(uses[80000]["range"], range(1, 6 + 39999 * 6 + 3, 1, 6 + 39999 * 6 + 4));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 5.0 * slowBuild);
}

std::vector<std::string> labels(const json& answer) {
  std::vector<std::string> out;
  for (const json& item : answer["result"]["items"]) out.push_back(item["label"]);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(Server, CompletionsAreTheVisibleNamesAndTheReservedWords) {
  Session s;
  s.initialize();
  s.open(readExample("nested.pas"));
  auto inCell = labels(s.at("textDocument/completion", 37, 6));
  for (const char* name :
       {"P", "COL", "ROW", "N", "LINES", "CELL", "LINE", "TABLE", "PUTC", "PUTNUM", "WHILE", "INLINE"})
    EXPECT_TRUE(has(inCell, name)) << name;
  EXPECT_FALSE(has(inCell, "C"));  // PUTC's parameter
  auto inMain = labels(s.at("textDocument/completion", 58, 2));
  for (const char* name : {"P", "COL", "ROW", "N", "CELL", "LINE"}) EXPECT_FALSE(has(inMain, name)) << name;
  EXPECT_TRUE(has(inMain, "TABLE"));
  auto inPutc = labels(s.at("textDocument/completion", 16, 2));
  EXPECT_FALSE(has(inPutc, "PUTNUM"));  // declared after it
}

TEST(Server, DocumentSymbolsNestTheRoutines) {
  Session s;
  s.initialize();
  s.open(readExample("nested.pas"));
  json symbols = s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///t.pas"}}}})["result"];
  std::vector<std::string> top;
  for (const json& sym : symbols) top.push_back(sym["name"]);
  EXPECT_EQ(top, (std::vector<std::string>{"LINES", "PUTC", "PUTNUM", "TABLE"}));
  const json& table = symbols[3];
  ASSERT_EQ(table["children"].size(), 3u);  // N, ROW, LINE
  const json& line = table["children"][2];
  EXPECT_EQ(line["name"], "LINE");
  EXPECT_EQ(line["children"][1]["name"], "CELL");
  EXPECT_EQ(line["children"][1]["children"][0]["name"], "P");
  EXPECT_EQ(line["children"][1]["selectionRange"], range(34, 14, 34, 18));
}

// While a heading is being typed, PROCEDURE has no name after it yet: its symbol still comes,
// at the keyword, under a name that says so (asking for it once crashed the server).
TEST(Server, AHeadingWithoutItsNameYetIsASymbol) {
  for (const char* text : {"PROCEDURE\nBEGIN END.\n", "PROCEDURE ;\nBEGIN END;\nBEGIN END.\n"}) {
    Session s;
    s.initialize();
    s.open(text);
    json symbols = s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///t.pas"}}}})["result"];
    ASSERT_EQ(symbols.size(), 1u) << text;
    EXPECT_EQ(symbols[0]["name"], "(no name yet)");
    EXPECT_EQ(symbols[0]["selectionRange"], range(0, 0, 0, 0));
  }
}

}  // namespace
