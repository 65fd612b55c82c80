// server: the explorer's HTTP server over Boost.Beast: an event loop on two threads reads and
// writes every connection, each request and each answer under a deadline of its own; the API's
// work runs on a pool of workers and its answer is written back on the connection's strand.
#include "server.h"

#include "api.h"
#include "embed.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace explorer {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int eventThreads = 2;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

HttpAnswer jsonAnswer(int status, std::string body) {
  return {status, "application/json; charset=utf-8", std::move(body), {}};
}

HttpAnswer errorAnswer(int status, const std::string& message) {
  return jsonAnswer(status,
                    nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

const char* contentTypeOf(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

// The CodeMirror files the page loads, by the name it asks for, within the Debian package.
struct CodemirrorFile {
  const char* name;
  const char* path;
};
constexpr CodemirrorFile codemirrorFiles[] = {
    {"codemirror.js", "lib/codemirror.js"},
    {"codemirror.css", "lib/codemirror.css"},
    {"pascal.js", "mode/pascal/pascal.js"},
};

// The host name of a Host header or an origin's authority: "localhost" of "localhost:8080",
// "[::1]" of "[::1]:8080".
std::string hostName(const std::string& authority) {
  if (authority.starts_with('[')) return lower(authority.substr(0, authority.find(']') + 1));
  return lower(authority.substr(0, authority.find(':')));
}

// A Host header's shape: a name or a bracketed address, then nothing or ':' and at most five
// digits. Anything else after the name ("localhost:80@elsewhere") is no host of ours.
bool wellFormedHost(const std::string& host) {
  std::size_t nameEnd = host.starts_with('[') ? host.find(']') : host.find(':');
  if (nameEnd == std::string::npos) return !host.starts_with('[');
  if (host.starts_with('[')) ++nameEnd;
  if (nameEnd == host.size()) return true;
  std::string_view port = std::string_view(host).substr(nameEnd);
  if (port[0] != ':' || port.size() > 6) return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hostAllowed(const std::string& host, const ServeOptions& options) {
  std::string name = hostName(host);
  if (name.empty()) return false;
  std::string listen = lower(options.listen);
  if (listen.find(':') != std::string::npos && !listen.starts_with('[')) listen = "[" + listen + "]";
  if (name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == listen) return true;
  for (const std::string& allowed : options.allowedHosts)
    if (name == lower(allowed)) return true;
  return false;
}

using ApiHandler = ApiReply (*)(const std::string&);

struct ApiRoute {
  const char* path;
  ApiHandler handler;
};
const ApiRoute apiRoutes[] = {
    {"/api/compile", handleCompile},
    {"/api/run", handleRun},
    {"/api/timeline", handleTimeline},
    {"/api/state", handleState},
};

HttpAnswer answerApi(const HttpRequest& request, const std::string& path) {
  if (path == "/api/examples") {
    if (request.method != "GET") return {405, "", "", {{"Allow", "GET"}}};
    return jsonAnswer(200, examplesJson());
  }
  for (const ApiRoute& route : apiRoutes) {
    if (path != route.path) continue;
    if (request.method != "POST") {
      HttpAnswer answer = errorAnswer(405, path + " takes POST");
      answer.headers.emplace_back("Allow", "POST");
      return answer;
    }
    // A page of another origin may send a "simple" POST (a form's types) without asking; a
    // JSON body makes the browser ask first, and the question gets no permission.
    std::string type = lower(request.contentType.substr(0, request.contentType.find(';')));
    type.erase(type.find_last_not_of(" \t") + 1);
    if (type != "application/json") return errorAnswer(415, "the API takes a body of Content-Type application/json");
    try {
      ApiReply reply = route.handler(request.body);
      return jsonAnswer(reply.status, std::move(reply.body));
    } catch (const std::exception&) {
      return errorAnswer(500, "the request failed inside the explorer");
    }
  }
  return errorAnswer(404, "no such request: " + path);
}

HttpAnswer answerFile(const HttpRequest& request, const std::string& path, const ServeOptions& options) {
  if (request.method != "GET") return {405, "", "", {{"Allow", "GET"}}};
  std::string name = path == "/" ? "index.html" : path.substr(1);
  for (std::size_t i = 0; i < pageFilesCount; ++i)
    if (name == pageFiles[i].name)
      return {200,
              contentTypeOf(name),
              std::string(reinterpret_cast<const char*>(pageFiles[i].data), pageFiles[i].size),
              {{"Cache-Control", "no-cache"}}};
  if (name.starts_with("codemirror/"))
    for (const CodemirrorFile& file : codemirrorFiles) {
      if (name.substr(11) != file.name) continue;
      std::ifstream in(options.codemirrorFolder + "/" + file.path, std::ios::binary);
      if (!in) return {404, "text/plain", "not found: " + name + " (is libjs-codemirror installed?)\n", {}};
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return {200, contentTypeOf(file.name), std::move(content), {{"Cache-Control", "max-age=3600"}}};
    }
  return errorAnswer(404, "no such page or request");
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& securityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
  return headers;
}

bool isLoopback(const std::string& listen) {
  if (lower(listen) == "localhost") return true;
  boost::system::error_code ec;
  asio::ip::address address = asio::ip::make_address(listen, ec);
  return !ec && address.is_loopback();
}

HttpAnswer answerRequest(const HttpRequest& request, const ServeOptions& options) {
  // DNS rebinding gives a foreign name this server's address: only its own names are answered.
  if (request.host.empty()) return errorAnswer(400, "the request has no Host header");
  if (!wellFormedHost(request.host))
    return errorAnswer(400, "the Host header is not a host name with an optional port");
  if (!hostAllowed(request.host, options))
    return errorAnswer(403, "this server does not answer to the host name " + hostName(request.host) +
                                " (pas2com-explorer serve --allow-host NAME adds one)");
  if (request.hasOrigin && lower(request.origin) != "http://" + lower(request.host))
    return errorAnswer(403, "requests from other origins are refused: " + request.origin);
  std::string path = request.target.substr(0, request.target.find('?'));
  if (path.starts_with("/api/")) return answerApi(request, path);
  return answerFile(request, path, options);
}

struct RunningServer {
  ServeOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
  std::optional<asio::thread_pool> workers;
  std::vector<std::thread> threads;
  std::atomic<int> open{0};
  int port = 0;
};

namespace {

struct Session {
  RunningServer& server;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  http::response<http::string_body> response;
  int served = 0;
  std::array<char, 16384> discard;  // what is read and dropped after a refusal
  std::size_t discarded = 0;

  Session(RunningServer& s, tcp::socket socket) : server(s), stream(std::move(socket)), buffer(64 * 1024) {}
  Session(const Session&) = delete;
  ~Session() { --server.open; }
};

void readRequest(const std::shared_ptr<Session>& session);

// After a last answer, what the client still sends is read and dropped for a moment (up to a
// bound), so that closing with it unread does not reset the connection before the client
// has read the answer.
void drainAndClose(const std::shared_ptr<Session>& session) {
  session->stream.async_read_some(asio::buffer(session->discard), [session](beast::error_code ec, std::size_t got) {
    session->discarded += got;
    if (!ec && session->discarded < maxRequestBytes) drainAndClose(session);
  });
}

constexpr std::size_t largeAnswerBytes = 8 << 20;

void sendAnswer(const std::shared_ptr<Session>& session, HttpAnswer answer, bool keepAlive) {
  http::response<http::string_body>& r = session->response;
  r = {};
  r.version(11);
  r.result(static_cast<unsigned>(answer.status));
  if (!answer.contentType.empty()) r.set(http::field::content_type, answer.contentType);
  for (const auto& [name, value] : securityHeaders()) r.set(name, value);
  for (const auto& [name, value] : answer.headers) r.set(name, value);
  r.body() = std::move(answer.body);
  r.keep_alive(keepAlive);
  r.prepare_payload();
  session->stream.expires_after(session->server.options.answerTime);
  // the allocator keeps what it freed (see serve); an answer of many megabytes is given back
  bool large = r.body().size() > largeAnswerBytes;
  http::async_write(session->stream, r, [session, keepAlive, large](beast::error_code ec, std::size_t) {
    if (large) {
      std::string().swap(session->response.body());
      malloc_trim(0);
    }
    if (ec) return;  // the client went away or was too slow: the connection ends with the session
    if (!keepAlive) {
      session->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      session->stream.expires_after(std::chrono::seconds(1));
      drainAndClose(session);
      return;
    }
    readRequest(session);
  });
}

// The answer to a request the parser refused, or none (an empty status) when the connection
// just ends.
std::optional<HttpAnswer> refusalOf(beast::error_code ec, const ServeOptions& options) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return errorAnswer(431,
                       "the request's header section is larger than " + std::to_string(options.headerBytes) + " bytes");
  if (ec == http::error::body_limit)
    return errorAnswer(413, "the request is larger than " + std::to_string(maxRequestBytes) + " bytes");
  if (ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return errorAnswer(400, "the request is not valid HTTP: " + ec.message());
  return std::nullopt;
}

void onRequest(const std::shared_ptr<Session>& session, beast::error_code ec) {
  if (ec) {
    if (std::optional<HttpAnswer> refusal = refusalOf(ec, session->server.options))
      sendAnswer(session, std::move(*refusal), false);
    else if (ec == http::error::end_of_stream) session->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    return;  // a time-out or a broken connection: nothing can be sent
  }
  auto& message = session->parser->get();
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.host = std::string(message[http::field::host]);
  request.hasOrigin = message.find(http::field::origin) != message.end();
  request.origin = std::string(message[http::field::origin]);
  request.contentType = std::string(message[http::field::content_type]);
  request.body = std::move(message.body());
  bool keepAlive = message.keep_alive() && ++session->served < session->server.options.keepAliveRequests;
  if (!request.target.starts_with("/api/") || request.target.starts_with("/api/examples")) {
    sendAnswer(session, answerRequest(request, session->server.options), keepAlive);
    return;
  }
  // the API's work may take as long as a run: on a worker, the answer back on the strand
  asio::post(*session->server.workers, [session, request = std::move(request), keepAlive] {
    HttpAnswer answer = answerRequest(request, session->server.options);
    asio::post(session->stream.get_executor(), [session, answer = std::move(answer), keepAlive]() mutable {
      sendAnswer(session, std::move(answer), keepAlive);
    });
  });
}

void readRequest(const std::shared_ptr<Session>& session) {
  const ServeOptions& options = session->server.options;
  session->parser.emplace();
  session->parser->header_limit(static_cast<std::uint32_t>(options.headerBytes));
  session->parser->body_limit(maxRequestBytes);
  // one deadline for the wait, the head and the body together: a client that sends a byte now
  // and then gains nothing by it
  session->stream.expires_after(options.requestTime);
  http::async_read(session->stream, session->buffer, *session->parser,
                   [session](beast::error_code ec, std::size_t) { onRequest(session, ec); });
}

void acceptNext(RunningServer& server) {
  server.acceptor.async_accept(asio::make_strand(server.io), [&server](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !server.acceptor.is_open()) return;
    if (ec) {  // out of descriptors, say: try again shortly rather than spin
      server.acceptPause.expires_after(std::chrono::milliseconds(50));
      server.acceptPause.async_wait([&server](beast::error_code) { acceptNext(server); });
      return;
    }
    if (server.open.load() >= server.options.connections) {
      socket.close(ec);
    } else {
      ++server.open;
      socket.set_option(tcp::no_delay(true), ec);
      readRequest(std::make_shared<Session>(server, std::move(socket)));
    }
    acceptNext(server);
  });
}

}  // namespace

std::shared_ptr<RunningServer> startServer(const ServeOptions& options, std::string& error) {
  auto server = std::make_shared<RunningServer>();
  server->options = options;
  beast::error_code ec;
  tcp::resolver resolver(server->io);
  auto endpoints = resolver.resolve(options.listen, std::to_string(options.port),
                                    tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) {
    error = ec ? ec.message() : "no such address";
    return nullptr;
  }
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  tcp::acceptor& acceptor = server->acceptor;
  // SO_REUSEADDR lets a new server follow one that has just ended, not share its port
  if (acceptor.open(endpoint.protocol(), ec) || acceptor.set_option(asio::socket_base::reuse_address(true), ec) ||
      acceptor.bind(endpoint, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
    error = ec.message();
    return nullptr;
  }
  server->port = acceptor.local_endpoint().port();
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  server->workers.emplace(options.workers > 0 ? static_cast<std::size_t>(options.workers) : cores);
  acceptNext(*server);
  for (int i = 0; i < eventThreads; ++i) server->threads.emplace_back([s = server.get()] { s->io.run(); });
  return server;
}

int serverPort(const RunningServer& server) { return server.port; }

void stopServer(RunningServer& server) {
  asio::post(server.io, [&server] {
    beast::error_code ec;
    server.acceptor.close(ec);
    server.acceptPause.cancel();
  });
  server.workers->stop();  // work not begun is dropped; a run in progress ends within its limits
  server.workers->join();
  server.io.stop();
  for (std::thread& t : server.threads) t.join();
  server.threads.clear();
}

int serve(const ServeOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  // An answer's buffers are megabytes (the trace, the listing, the reply's text): kept by the
  // allocator from one request to the next instead of mapped afresh and given back each time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // SIGINT and SIGTERM are taken by this thread, which stops the server in order; the
  // server's threads inherit the mask and never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::string error;
  std::shared_ptr<RunningServer> server = startServer(options, error);
  if (!server) {
    std::fprintf(stderr, "pas2com-explorer: cannot listen on %s port %d: %s\n", options.listen.c_str(), options.port,
                 error.c_str());
    return 1;
  }
  if (!isLoopback(options.listen)) {
    // Every address of the machine: a visitor names one of them as Host, which is refused
    // unless given with --allow-host.
    boost::system::error_code ec;
    bool everyAddress = asio::ip::make_address(options.listen, ec).is_unspecified() && !ec;
    std::fprintf(stderr,
                 "pas2com-explorer: warning: %s is not a loopback address: whoever reaches it can run programs "
                 "on this machine through the page%s\n",
                 options.listen.c_str(),
                 everyAddress ? " (it answers only to the host names given with --allow-host, besides the "
                                "loopback ones: give the machine's address or name there)"
                              : "");
  }
  bool ipv6 = options.listen.find(':') != std::string::npos;
  std::printf("listening on http://%s%s%s:%d/\n", ipv6 ? "[" : "", options.listen.c_str(), ipv6 ? "]" : "",
              serverPort(*server));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  stopServer(*server);
  return 0;
}

}  // namespace explorer
