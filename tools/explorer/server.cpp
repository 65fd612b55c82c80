// server: routes of the explorer's HTTP server over cpp-httplib.
#include "server.h"

#include "api.h"
#include "embed.h"

#include <pthread.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace explorer {

namespace {

const char* contentTypeOf(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void sendJson(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json; charset=utf-8");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  std::string text = "{\"error\": \"" + message + "\"}";
  sendJson(response, status, text);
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

// Serves one API call: the handler's reply, or 500 for anything it did not foresee. The body
// is read here, whatever its Content-Type: read by the library, a body sent as a form (curl -d
// without -H) would be refused past 8 KiB, a limit compiled into Debian's libcpp-httplib.
// A body over maxRequestBytes stops the read with status 413, which the error handler explains.
template <typename Handler>
void serveApi(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read,
              Handler handler) {
  if (request.is_multipart_form_data()) {
    sendError(response, 400, "the body must be the JSON itself, not a multipart form");
    return;
  }
  std::string body;
  bool whole = read([&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  });
  if (!whole) return;  // over the limit: 413, which the error handler explains
  try {
    ApiReply reply = handler(body);
    sendJson(response, reply.status, reply.body);
  } catch (const std::exception&) {
    sendError(response, 500, "the request failed inside the explorer");
  }
}

}  // namespace

void addRoutes(httplib::Server& server, const ServeOptions& options) {
  server.set_payload_max_length(maxRequestBytes);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_max_count(100);
  // Each open connection holds a thread of the pool while it waits for its next request (up
  // to 5 seconds): a browser keeps about six open to a page, and the library's pool of 14 would
  // leave a second or third tab waiting.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // An answer goes out as headers, then body: without TCP_NODELAY the body waits for the
  // client's delayed acknowledgement of the headers, 40 ms on Linux, on every request.
  server.set_tcp_nodelay(true);

  // The page's files, each by its own name (the folder tools/explorer/page holds no other).
  auto sendPageFile = [](const std::string& name, httplib::Response& response) {
    for (std::size_t i = 0; i < pageFilesCount; ++i)
      if (pageFiles[i].name == name) {
        response.set_content(reinterpret_cast<const char*>(pageFiles[i].data), pageFiles[i].size, contentTypeOf(name));
        response.set_header("Cache-Control", "no-cache");
        return;
      }
    response.status = 404;
  };
  server.Get("/", [sendPageFile](const httplib::Request&, httplib::Response& response) {
    sendPageFile("index.html", response);
  });
  server.Get(R"(/([a-z0-9-]+\.(html|js|css|svg)))",
             [sendPageFile](const httplib::Request& request, httplib::Response& response) {
               sendPageFile(request.matches[1], response);
             });

  std::string folder = options.codemirrorFolder;
  server.Get(R"(/codemirror/([a-z.]+))", [folder](const httplib::Request& request, httplib::Response& response) {
    std::string name = request.matches[1];
    for (const CodemirrorFile& file : codemirrorFiles) {
      if (name != file.name) continue;
      std::ifstream in(folder + "/" + file.path, std::ios::binary);
      if (!in) break;
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      response.set_content(content, contentTypeOf(name));
      response.set_header("Cache-Control", "max-age=3600");
      return;
    }
    response.status = 404;
    response.set_content("not found: " + name + " (is libjs-codemirror installed?)\n", "text/plain");
  });

  server.Get("/api/examples",
             [](const httplib::Request&, httplib::Response& response) { sendJson(response, 200, examplesJson()); });
  server.Post("/api/compile",
              [](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read) {
                serveApi(request, response, read, handleCompile);
              });
  server.Post("/api/run", [](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& read) { serveApi(request, response, read, handleRun); });
  // A body over the limit is refused by the library before any handler runs: say why.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status == 413)
      sendError(response, 413, "the request is larger than " + std::to_string(maxRequestBytes) + " bytes");
    else if (response.status == 404) sendError(response, 404, "no such page or request");
    else if (response.body.empty())
      sendError(response, response.status,
                "the request cannot be served (HTTP " + std::to_string(response.status) + ")");
  });
}

int bindServer(httplib::Server& server, const std::string& address, int port) {
  // The library's own options add SO_REUSEPORT, which lets a second server take a port that
  // is in use; SO_REUSEADDR alone only lets a new one follow a server that has just ended.
  auto bound = std::make_shared<int>(-1);
  server.set_socket_options([bound](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *bound = socket;
  });
  int result = port;
  if (port == 0) result = server.bind_to_any_port(address);
  else if (!server.bind_to_port(address, port)) result = -1;
  // The library listens with a backlog of 5: the browser's first requests for the page and
  // its files, or a handful of clients at once, then lose connections and try again a second
  // later. A second listen() on the socket sets the backlog anew.
  if (result > 0 && *bound >= 0) ::listen(*bound, SOMAXCONN);
  return result;
}

int serve(const ServeOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are taken by one thread, which stops the server in order; every
  // other thread (the server's pool among them) inherits the mask and never sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  httplib::Server server;
  addRoutes(server, options);
  int port = bindServer(server, options.listen, options.port);
  if (port <= 0) {
    std::fprintf(stderr, "pas2com-explorer: cannot listen on %s port %d\n", options.listen.c_str(), options.port);
    return 1;
  }
  bool ipv6 = options.listen.find(':') != std::string::npos;
  std::printf("listening on http://%s%s%s:%d/\n", ipv6 ? "[" : "", options.listen.c_str(), ipv6 ? "]" : "", port);
  std::fflush(stdout);
  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  bool served = server.listen_after_bind();
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if no signal came
  stopper.join();
  return served ? 0 : 1;
}

}  // namespace explorer
