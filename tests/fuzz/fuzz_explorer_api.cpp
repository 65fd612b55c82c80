// libFuzzer target of the explorer's request handling, without sockets: the first byte of an
// input picks the request (compile, run, timeline, state), the rest is its body, handled as the
// server handles a request from its own page. Every answer must be 200, 400 or 413 with a JSON
// body; anything else, a crash or a sanitizer's report is a finding.
#include "server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const targets[] = {"/api/compile", "/api/run", "/api/timeline", "/api/state"};
  if (size == 0) return 0;
  explorer::HttpRequest request;
  request.method = "POST";
  request.target = targets[data[0] % 4];
  request.host = "127.0.0.1:8080";
  request.contentType = "application/json";
  request.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  explorer::HttpAnswer answer = explorer::answerRequest(request, explorer::ServeOptions());
  if (answer.status != 200 && answer.status != 400 && answer.status != 413) std::abort();
  if (!nlohmann::json::accept(answer.body)) std::abort();
  return 0;
}
