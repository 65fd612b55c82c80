// api: the explorer's JSON API, apart from HTTP so that tests can call it directly.
//   compile  {"source": TEXT, "events"?: true} -> {"compiled", "trace", "program": BASE64 or null,
//                                 "map" (without its statements), "diagnostics", "failure",
//                                 "listing": {"texts", "rows", "image"?} (compact rows: api.cpp),
//                                 "statements" (flattened, with "parent" and "depth"), "events"?}
//   run      {"source": TEXT, "input": TEXT} or {"program": BASE64, "input": TEXT, "map"?}
//                              -> {"output", "exit", "frame", "stop",
//                                 "stopKind", "stopAddress", "stopLine", "outputCut"}; "exit" is
//                                 null and "stop" says why when the program did not end by itself.
//            The server compiles a source itself; a map sent with a program is checked against
//            it and refused (400) when it does not describe it.
//   timeline {"source", "input"} -> {"steps": [{"at", "line", "routine", "depth", "kind"}], "total",
//                                 "stop", "cut"}: every statement start, routine entry and return
//   state    {"source", "input", "at": N} -> the machine after N instructions: "registers",
//                                 "flags", "next", "line", "routine", "output", "frames"
//                                 (innermost first), "stack"; "final" when the run ended first
// A request that cannot be served gets a status of 400 or 413 and {"error": TEXT}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace explorer {

constexpr std::size_t maxRequestBytes = 1024 * 1024;  // the HTTP body
constexpr std::size_t maxSourceBytes = 256 * 1024;    // the source text
constexpr std::size_t maxProgramBytes = 65280;        // a .COM image: 64 KiB less the PSP
constexpr std::size_t maxInputBytes = 64 * 1024;      // the text a run reads
constexpr int maxRequestDepth = 512;                  // arrays and objects within each other
constexpr std::size_t maxAnswerBytes = 32 << 20;      // a compile answer, its trace and events included

struct ApiReply {
  int status = 200;
  std::string body;  // JSON text
};

ApiReply handleCompile(const std::string& body);
ApiReply handleRun(const std::string& body);
ApiReply handleTimeline(const std::string& body);
ApiReply handleState(const std::string& body);

// The examples the page offers: [{"name", "source"}].
std::string examplesJson();

std::string encodeBase64(const std::vector<std::uint8_t>& bytes);
// False when `text` is not base64 (padding optional, no white space).
bool decodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes);

}  // namespace explorer
