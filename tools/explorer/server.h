// server: the explorer's HTTP server: the page, its CodeMirror files, the examples and the API.
#pragma once

#include <string>

#include <httplib.h>

namespace explorer {

struct ServeOptions {
  std::string listen = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::string codemirrorFolder = "/usr/share/javascript/codemirror";
};

// Installs the routes on `server`:
//   GET  /                    the page          GET /explorer.js, /explorer.css
//   GET  /codemirror/NAME     codemirror.js, codemirror.css, pascal.js from codemirrorFolder
//   GET  /api/examples        [{"name", "source"}]
//   POST /api/compile, /api/run   (api.h)
// and the limits: request size, read and write time-outs.
void addRoutes(httplib::Server& server, const ServeOptions& options);

// Binds `server` to `address` and `port` (0: any free port) and gives it a listen backlog of
// SOMAXCONN; returns the port, or -1 when the address and port cannot be had (also when
// another server holds the port).
int bindServer(httplib::Server& server, const std::string& address, int port);

// Serves until SIGINT or SIGTERM, then returns 0; SIGPIPE is ignored, so a client that goes
// away while its answer is written costs only that answer. Prints "listening on http://ADDR:PORT/" on standard
// output once the socket is bound; returns 1 with a message on standard error when it cannot bind.
int serve(const ServeOptions& options);

}  // namespace explorer
