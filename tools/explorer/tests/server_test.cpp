// Tests of the HTTP server on a port of the loopback address: the page and its files, the API
// over HTTP, concurrent clients, clients that go away or trickle, what is refused and why.
#include "api.h"
#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>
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

// One server for all the tests of this file, on a free port of 127.0.0.1, with a request
// deadline of 2 s and 3 requests to a connection, so that the tests of both are short.
struct TestServer {
  std::shared_ptr<RunningServer> server;
  int port = 0;
};

ServeOptions testOptions() {
  ServeOptions options;
  options.port = 0;
  options.requestTime = std::chrono::seconds(2);
  options.keepAliveRequests = 3;
  options.allowedHosts = {"explorer.test"};
  return options;
}

TestServer& testServer() {
  static TestServer* s = [] {
    std::signal(SIGPIPE, SIG_IGN);
    auto* t = new TestServer;
    std::string error;
    t->server = startServer(testOptions(), error);
    if (!t->server) throw std::runtime_error("the test server cannot listen: " + error);
    t->port = serverPort(*t->server);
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

// Sends raw bytes on a fresh connection and reads what comes back until the server closes it
// (or `wait` passes); with `halfClose`, says it has sent all after the bytes.
std::string exchange(const std::string& bytes, bool halfClose = false,
                     std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  int fd = connectToServer();
  if (fd < 0) return "no connection";
  timeval timeout{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (halfClose) shutdown(fd, SHUT_WR);
  std::string answer;
  char block[4096];
  for (ssize_t got; (got = recv(fd, block, sizeof block, 0)) > 0;) answer.append(block, static_cast<std::size_t>(got));
  close(fd);
  return answer;
}

// The request line and headers of a request to the test server, with `extra` headers.
std::string head(const std::string& method, const std::string& target, const std::string& extra) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(testServer().port) + "\r\n" + extra +
         "\r\n";
}

std::string post(const std::string& target, const std::string& body, const std::string& extra = "") {
  return head("POST", target,
              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra) +
         body;
}

// The status of the first answer in `answer`, 0 when there is none.
int statusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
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

  // every 413 names the limit that was passed
  auto big = c.Post("/api/compile", std::string(maxRequestBytes + 10, ' '), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_NE(big->body.find("request is larger than 1048576 bytes"), std::string::npos) << big->body;
  auto bigSource = c.Post("/api/compile", json{{"source", std::string(262 * 1024, ' ')}}.dump(), "application/json");
  ASSERT_TRUE(bigSource);
  EXPECT_EQ(bigSource->status, 413);
  EXPECT_NE(bigSource->body.find("source is larger than 262144 bytes"), std::string::npos) << bigSource->body;

  auto wrongMethod = c.Get("/api/compile");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  EXPECT_EQ(wrongMethod->get_header_value("Allow"), "POST");
}

// Every answer says how a browser must treat it: no sniffing, no framing, the page's own
// files only.
TEST(Server, SecurityHeadersOnEveryAnswer) {
  auto c = client();
  std::vector<httplib::Result> answers;
  answers.push_back(c.Get("/"));
  answers.push_back(c.Get("/nothing-here"));
  answers.push_back(c.Post("/api/compile", json{{"source", hello}}.dump(), "application/json"));
  answers.push_back(c.Post("/api/compile", "x", "text/plain"));
  for (const auto& r : answers) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << r->status;
    std::string policy = r->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
}

// What another origin, a foreign host name or a malformed request gets.
TEST(Server, RequestsFromElsewhereAreRefused) {
  std::string body = json{{"source", hello}}.dump();
  std::string own = "http://127.0.0.1:" + std::to_string(testServer().port);
  auto withHost = [&](const std::string& host) {
    return "POST /api/compile HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* says;  // part of the answer
  };
  const Case cases[] = {
      {"the page's own request", post("/api/compile", body, "Origin: " + own + "\r\n"), 200, "\"compiled\":true"},
      // what a page of another origin sends with fetch(..., {mode: "no-cors"}): a simple POST
      {"a cross-origin simple POST",
       head("POST", "/api/run",
            "Origin: http://evil.example\r\nContent-Type: text/plain\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n") +
           body,
       403, "other origins"},
      {"a cross-origin JSON POST", post("/api/compile", body, "Origin: http://evil.example\r\n"), 403, "other origins"},
      {"an origin of another port", post("/api/compile", body, "Origin: http://127.0.0.1:1\r\n"), 403, "other origins"},
      {"a text body", head("POST", "/api/compile", "Content-Type: text/plain\r\nContent-Length: 2\r\n") + "{}", 415,
       "application/json"},
      {"a form body",
       head("POST", "/api/compile", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2\r\n") + "{}",
       415, "application/json"},
      {"a foreign host name (DNS rebinding)", withHost("evil.example:8080"), 403, "host name evil.example"},
      {"a name given with --allow-host", withHost("Explorer.Test:80"), 200, "\"compiled\":true"},
      {"localhost", withHost("localhost"), 200, "\"compiled\":true"},
      {"[::1]", withHost("[::1]:8080"), 200, "\"compiled\":true"},
      {"no Host", "GET / HTTP/1.0\r\n\r\n", 400, "no Host"},
      {"a port followed by more", withHost("localhost:18931@evil.example"), 400, "not a host name"},
      {"a port that is no number", withHost("127.0.0.1:x"), 400, "not a host name"},
      {"a port of six digits", withHost("localhost:808080"), 400, "not a host name"},
      {"text after an address", withHost("[::1]x"), 400, "not a host name"},
      {"two Content-Length headers",
       head("POST", "/api/compile", "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n") +
           "{}",
       400, "not valid HTTP"},
      {"headers over 16 KiB", head("GET", "/", "X-Padding: " + std::string(17 * 1024, 'a') + "\r\n"), 431,
       "larger than 16384 bytes"},
      {"a preflight", head("OPTIONS", "/api/run", "Origin: http://evil.example\r\n"), 403, "other origins"},
      // a chunked body is cut at the limit, not read to its end
      {"a chunked body over 1 MiB",
       head("POST", "/api/compile", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") + "200000\r\n" +
           std::string(0x200000, ' ') + "\r\n0\r\n\r\n",
       413, "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    std::string answer = exchange(c.request + head("GET", "/", "Connection: close\r\n"));
    EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 400);
    EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer.substr(0, 400);
    EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos) << c.what;
  }
}

// A header section of 51 MB is refused after its first 16 KiB, and costs the server nothing
// it keeps.
TEST(Server, AHugeHeaderSectionIsCutShort) {
  int fd = connectToServer();
  ASSERT_GE(fd, 0);
  std::string answer;
  std::thread reader([fd, &answer] {
    char block[4096];
    for (ssize_t got; (got = recv(fd, block, sizeof block, 0)) > 0;)
      answer.append(block, static_cast<std::size_t>(got));
  });
  std::string start = head("GET", "/", "").substr(0, head("GET", "/", "").size() - 2);
  std::string line = "X-Padding: " + std::string(1000, 'a') + "\r\n";
  std::size_t sent = 0;
  if (send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0)
    while (sent < 51'000'000 && send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) sent += line.size();
  shutdown(fd, SHUT_WR);
  reader.join();
  close(fd);
  EXPECT_LT(sent, 51'000'000u);  // the server stopped reading long before the end
  // the 431 arrives unless the server's reset of the unread rest overtook it
  if (!answer.empty()) {
    EXPECT_EQ(statusOf(answer), 431) << answer.substr(0, 200);
  }
  auto c = client();
  EXPECT_TRUE(answersCompile(c));
}

// 64 connections that send a header byte now and then hold no thread: another client is
// answered at once, and each trickler is cut off at the deadline for the whole request.
TEST(Server, TricklingClientsLockNobodyOut) {
  constexpr int tricklers = 64;
  std::atomic<int> cutOff{0};
  std::vector<std::thread> threads;
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < tricklers; ++i)
    threads.emplace_back([&cutOff] {
      int fd = connectToServer();
      if (fd < 0) return;
      std::string request = head("GET", "/", "X-Slow: " + std::string(200, 'a') + "\r\n");
      for (char byte : request) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) <= 0) {
          ++cutOff;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      close(fd);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto c = client();
    EXPECT_TRUE(answersCompile(c));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  for (std::thread& t : threads) t.join();
  // a request of ~260 bytes at 10 a second would take 26 s: each was cut at the 2 s deadline
  EXPECT_EQ(cutOff.load(), tricklers);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

// A connection serves a bounded number of requests; a client that says it has sent all still
// gets its answer.
TEST(Server, KeepAliveIsBoundedAndHalfCloseAnswered) {
  std::string get = head("GET", "/api/examples", "");
  std::string answers = exchange(get + get + get + get);
  int count = 0;
  for (std::size_t at = 0; (at = answers.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 3);  // the fourth request is not read
  EXPECT_NE(answers.find("Connection: close"), std::string::npos);

  std::string body = json{{"source", hello}}.dump();
  std::string answer = exchange(post("/api/compile", body), true);
  EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 200);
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
// connections, and says why.
TEST(Server, APortInUseIsRefused) {
  ServeOptions options = testOptions();
  options.port = testServer().port;
  std::string error;
  EXPECT_EQ(startServer(options, error), nullptr);
  EXPECT_EQ(error, "Address already in use");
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
