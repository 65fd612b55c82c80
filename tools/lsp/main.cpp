// pas2com-lsp: the language server of pas2com over standard input and output.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "server.h"

#ifndef PAS2COM_VERSION
#define PAS2COM_VERSION "unknown"
#endif

namespace {

// What --help and --version print goes through stdio's buffer: only its flush says whether
// it was written.
int printed(int written) {
  if (written >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "pas2com-lsp: cannot write standard output: %s\n", std::strerror(errno));
  return 1;
}

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr const char* usage =
    "usage: pas2com-lsp [--stdio]\n"
    "The language server of pas2com: the Language Server Protocol over standard input and\n"
    "output, for an editor to start. It compiles each open document in memory as it changes\n"
    "and answers with diagnostics, hovers, definitions, references, symbols and completions.\n"
    "\n"
    "      --stdio    accepted and ignored: standard input and output are the only channel\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-h" || a == "--help") return printed(std::fputs(usage, stdout));
    if (a == "--version") return printed(std::printf("pas2com-lsp %s\n", PAS2COM_VERSION));
    if (a == "--stdio") continue;  // what many clients pass; standard input and output is the only way
    std::fprintf(stderr, "pas2com-lsp: unknown argument '%s'\n%s", argv[i], usage);
    return 2;
  }
  // A client that went away makes a write fail with EPIPE, answered below, not kill the server.
  std::signal(SIGPIPE, SIG_IGN);
  lsp::Server server;
  lsp::FrameReader reader;
  std::vector<lsp::Frame> frames;
  std::vector<char> buffer(64 * 1024);
  while (!server.exited) {
    ssize_t n = read(0, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "pas2com-lsp: cannot read standard input: %s\n", std::strerror(errno));
      return 1;
    }
    if (n == 0) return 1;  // the client went away without exit
    frames.clear();
    lsp::feedFrames(reader, std::string_view(buffer.data(), static_cast<std::size_t>(n)), frames);
    for (const lsp::Frame& frame : frames) {
      lsp::handleFrame(server, frame);
      for (const std::string& body : server.outgoing)
        if (!writeAll(lsp::frameMessage(body))) {
          std::fprintf(stderr, "pas2com-lsp: cannot write standard output: %s\n", std::strerror(errno));
          return 1;
        }
      server.outgoing.clear();
      if (server.exited) break;
    }
  }
  return server.exitCode;
}
