// Tests of the HTTP server on a port of the loopback address: the page and its files, the API
// over HTTP, concurrent clients, clients that go away, and bodies over the limit.
#include "api.h"
#include "server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace explorer;

namespace {

using nlohmann::json;

// One server for all the tests of this file, on a free port of 127.0.0.1.
struct TestServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

TestServer& testServer() {
  static TestServer* s = [] {
    std::signal(SIGPIPE, SIG_IGN);
    auto* t = new TestServer;
    addRoutes(t->server, ServeOptions());
    t->port = bindServer(t->server, "127.0.0.1", 0);
    t->thread = std::thread([t] { t->server.listen_after_bind(); });
    while (!t->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t;
  }();
  return *s;
}

httplib::Client client() {
  httplib::Client c("127.0.0.1", testServer().port);
  c.set_read_timeout(20, 0);
  return c;
}

const char hello[] =
    "PROCEDURE PUTC(C: INTEGER);\nBEGIN\n  INLINE(139/86/6/180/2/205/33);\nEND;\n"
    "BEGIN\n  PUTC('o'); PUTC('k');\nEND.\n";

// A fresh connection to the test server, a socket; -1 when it cannot be had.
int connectToServer() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(testServer().port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Sends raw bytes on a fresh connection and closes it without reading the answer.
void sendAndHangUp(const std::string& bytes) {
  int fd = connectToServer();
  ASSERT_GE(fd, 0);
  if (!bytes.empty()) (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  close(fd);
}

bool answersCompile(httplib::Client& c) {
  auto r = c.Post("/api/compile", json{{"source", hello}}.dump(), "application/json");
  return r && r->status == 200 && json::parse(r->body)["compiled"] == true;
}

TEST(Server, ServesThePageAndItsFiles) {
  auto c = client();
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const char* id : {"id=\"source\"", "id=\"trace\"", "id=\"listing\"", "id=\"output\"", "id=\"frame\"",
                         "id=\"diagnostics\"", "id=\"run\""})
    EXPECT_NE(page->body.find(id), std::string::npos) << id;
  for (const char* path : {"/explorer.js", "/explorer.css"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_FALSE(r->body.empty()) << path;
  }
  if (std::filesystem::exists(ServeOptions().codemirrorFolder + "/lib/codemirror.js")) {
    auto r = c.Get("/codemirror/codemirror.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("CodeMirror"), std::string::npos);
  }
  // nothing outside the few files the page uses
  for (const char* path : {"/codemirror/..%2f..%2f..%2fetc%2fpasswd", "/codemirror/keymap", "/etc/passwd", "/api"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
  }
  auto examples = c.Get("/api/examples");
  ASSERT_TRUE(examples);
  json list = json::parse(examples->body);
  ASSERT_TRUE(list.is_array());
  bool found = false;
  for (const json& e : list)
    found = found || (e["name"] == "hello.pas" && e["source"].get<std::string>().find("PUTC") != std::string::npos);
  EXPECT_TRUE(found);
}

TEST(Server, ApiOverHttp) {
  auto c = client();
  auto compiled = c.Post("/api/compile", json{{"source", hello}}.dump(), "application/json");
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->status, 200);
  EXPECT_EQ(compiled->get_header_value("Content-Type"), "application/json; charset=utf-8");
  json program = json::parse(compiled->body)["program"];
  auto ran = c.Post("/api/run", json{{"program", program}}.dump(), "application/json");
  ASSERT_TRUE(ran);
  EXPECT_EQ(json::parse(ran->body)["output"], "ok");

  auto bad = c.Post("/api/compile", "{\"source\":", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(json::parse(bad->body)["error"].get<std::string>().find("JSON"), std::string::npos);

  // The library refuses a body over the limit before the handler sees it; the answer still says why.
  auto big = c.Post("/api/compile", std::string(maxRequestBytes + 10, ' '), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_NE(big->body.find("larger than"), std::string::npos) << big->body;

  // A body sent as a form, as curl -d sends it, is read all the same, up to the one limit.
  std::string padded = json{{"source", std::string(100000, ' ') + hello}}.dump();
  auto form = c.Post("/api/compile", padded, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200) << form->body.substr(0, 200);

  auto multipart = c.Post("/api/compile", "--x\r\n\r\n", "multipart/form-data; boundary=x");
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 400);
  EXPECT_NE(multipart->body.find("\"error\""), std::string::npos) << multipart->body;

  auto wrongMethod = c.Get("/api/compile");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 404);
}

TEST(Server, ConcurrentClients) {
  constexpr int clients = 8, rounds = 4;
  std::vector<std::string> failures(clients);  // each client's, so that no lock is needed
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t)
    threads.emplace_back([&failures, t] {
      auto c = client();
      for (int i = 0; i < rounds; ++i) {
        // each client its own program, so that a mix-up of two compilations would show
        std::string value = std::to_string(t * 100 + i);
        std::string source = "VAR A: INTEGER;\nBEGIN\n  A := " + value + ";\nEND.\n";
        auto compiled = c.Post("/api/compile", json{{"source", source}}.dump(), "application/json");
        if (!compiled || compiled->status != 200) {
          failures[t] += "compile " + value + " failed; ";
          continue;
        }
        json answer = json::parse(compiled->body);
        if (answer["map"]["routines"][0]["variables"][0]["name"] != "A" ||
            answer["listing"].dump().find("INTEGER " + value + "\"") == std::string::npos)
          failures[t] += "compile " + value + " answered for another program; ";
        auto ran =
            c.Post("/api/run", json{{"program", answer["program"]}, {"map", answer["map"]}}.dump(), "application/json");
        if (!ran || ran->status != 200) {
          failures[t] += "run " + value + " failed; ";
          continue;
        }
        json result = json::parse(ran->body);
        if (result["frame"].size() != 1 || result["frame"][0]["value"] != value)
          failures[t] += "run " + value + " gave " + result.dump() + "; ";
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < clients; ++t) EXPECT_EQ(failures[t], "") << "client " << t;
}

// A second server on the port of the first is refused, not let in beside it to share its
// connections.
TEST(Server, APortInUseIsRefused) {
  httplib::Server second;
  EXPECT_EQ(bindServer(second, "127.0.0.1", testServer().port), -1);
  auto c = client();
  EXPECT_TRUE(answersCompile(c));
}

// Connections that are open and say nothing, as a browser's kept-alive ones, do not keep
// another client waiting.
TEST(Server, IdleConnectionsLeaveRoom) {
  std::vector<int> sockets;
  for (int i = 0; i < 24; ++i) {
    int fd = connectToServer();
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  auto c = client();
  EXPECT_TRUE(answersCompile(c));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // not the 10 s read time-out
  for (int fd : sockets) close(fd);
}

TEST(Server, ClientsThatGoAway) {
  std::string body = json{{"source", hello}}.dump();
  std::string request = "POST /api/compile HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n";
  sendAndHangUp("");                                           // connects, says nothing
  sendAndHangUp("POST /api/compile HTTP/1.1\r\nHost: x\r\n");  // half the headers
  sendAndHangUp(request + body.substr(0, body.size() / 2));    // half the body
  for (int i = 0; i < 3; ++i) sendAndHangUp(request + body);   // all of it, then gone before the answer
  auto c = client();
  EXPECT_TRUE(answersCompile(c));
}

}  // namespace
