// server: the explorer's HTTP server: the page, its CodeMirror files, the examples and the API,
// over Boost.Beast. One event loop reads and writes every connection with a deadline on each
// request and each answer, so an idle or slow client holds no thread; the API's work runs on
// a pool of workers. Requests from other origins and for other host names are refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace explorer {

struct ServeOptions {
  std::string listen = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::string codemirrorFolder = "/usr/share/javascript/codemirror";
  std::vector<std::string> allowedHosts;         // names besides the loopback ones and the listen address
  std::chrono::milliseconds requestTime{10000};  // to receive a whole request, head and body, idle wait included
  std::chrono::milliseconds answerTime{10000};   // to send a whole answer
  std::size_t headerBytes = 16 * 1024;           // the request line and headers
  int keepAliveRequests = 100;                   // requests on one connection
  int connections = 1024;                        // open at once; more are closed at once
  int workers = 0;                               // threads for the API's work; 0: one per core
};

// One request as the server received it, and its answer: what the handling of a request
// sees and makes, apart from sockets (the fuzz target calls answerRequest directly).
struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // "/api/run"
  std::string host;    // the Host header; empty when absent
  std::string origin;  // the Origin header; empty when absent
  bool hasOrigin = false;
  std::string contentType;
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and the security headers
};

// The answer to `request` by a server with `options`: the page's files, the examples, the API,
// and the refusals (403 for a foreign Host or Origin, 415 for an API body that is not
// application/json). Does all the work, so it may take as long as a run.
HttpAnswer answerRequest(const HttpRequest& request, const ServeOptions& options);

// The headers every answer carries: no sniffing of types, no framing, and a content security
// policy that lets the page load only its own files.
const std::vector<std::pair<std::string, std::string>>& securityHeaders();

// True when `listen` is a loopback address (127.0.0.0/8, ::1 or localhost).
bool isLoopback(const std::string& listen);

// A server running on threads of its own.
struct RunningServer;

// Binds to options.listen and options.port and starts serving; nullptr and `error` (with the
// system's reason) when the address cannot be had.
std::shared_ptr<RunningServer> startServer(const ServeOptions& options, std::string& error);

// The port it listens on (the one the system chose for port 0).
int serverPort(const RunningServer& server);

// Stops accepting, closes every connection and waits for the threads to end.
void stopServer(RunningServer& server);

// Serves until SIGINT or SIGTERM, then returns 0; SIGPIPE is ignored. Prints "listening on
// http://ADDR:PORT/" on standard output once the socket is bound, and a warning on standard
// error when the address is not a loopback one; returns 1 with a message on standard error
// when it cannot listen.
int serve(const ServeOptions& options);

}  // namespace explorer
