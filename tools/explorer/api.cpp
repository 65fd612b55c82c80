// api: the compile and run requests: checks on the request, the work, the JSON reply.
#include "api.h"

#include "codemap.h"
#include "compile.h"
#include "embed.h"
#include "execute.h"
#include "listing.h"
#include "values.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <utility>

namespace explorer {

namespace {

using nlohmann::json;

ApiReply errorReply(int status, const std::string& message) {
  return {status, json{{"error", message}}.dump()};
}

// Dumps with invalid UTF-8 replaced, so that no byte of a program's output can make it fail.
std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The maps of recent compilations by program bytes, so that a run of a program that was just
// compiled names its variables without the map in the request.
struct RecentMaps {
  std::mutex lock;
  std::deque<std::pair<std::string, std::string>> entries;   // program bytes, map JSON; newest first
};
RecentMaps recentMaps;
constexpr std::size_t recentMapCount = 32;

void rememberMap(const std::vector<std::uint8_t>& program, const std::string& map) {
  std::lock_guard<std::mutex> hold(recentMaps.lock);
  recentMaps.entries.emplace_front(std::string(program.begin(), program.end()), map);
  if (recentMaps.entries.size() > recentMapCount) recentMaps.entries.pop_back();
}

std::string recallMap(const std::vector<std::uint8_t>& program) {
  std::string key(program.begin(), program.end());
  std::lock_guard<std::mutex> hold(recentMaps.lock);
  for (const auto& [bytes, map] : recentMaps.entries)
    if (bytes == key) return map;
  return "";
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

json placeJson(const SourcePlace& p) { return json{{"line", p.line}, {"column", p.column}}; }

json listingJson(const std::vector<ListingLine>& lines) {
  json list = json::array();
  for (const ListingLine& l : lines) {
    json row{{"kind", l.kind}, {"text", l.text}};
    if (l.kind == "source") {
      row["line"] = l.line;
      row["repeated"] = l.repeated;
    }
    if (l.kind == "code" || l.kind == "data") {
      row["address"] = l.address;
      row["bytes"] = hexBytes(l.bytes);
      row["region"] = l.region;
      row["statement"] = l.statement;
      row["routine"] = l.routine;
    }
    list.push_back(std::move(row));
  }
  return list;
}

json statementsJson(const CodeMap& map) {
  json list = json::array();
  for (const MapStatement& s : map.statements)
    list.push_back({{"kind", s.kind}, {"routine", s.routine}, {"from", placeJson(s.from)}, {"to", placeJson(s.to)},
                    {"start", s.start}, {"end", s.end}, {"trace", {{"first", s.traceFirst}, {"last", s.traceLast}}},
                    {"parent", s.parent}, {"depth", s.depth}});
  return list;
}

// Parses a request body that must be a JSON object; the reply is set when it is not.
bool parseRequest(const std::string& body, json& request, ApiReply& reply) {
  if (body.size() > maxRequestBytes) {
    reply = errorReply(413, "the request is larger than " + std::to_string(maxRequestBytes) + " bytes");
    return false;
  }
  request = json::parse(body, nullptr, false);
  if (request.is_discarded()) {
    reply = errorReply(400, "the request is not valid JSON");
    return false;
  }
  if (!request.is_object()) {
    reply = errorReply(400, "the request must be a JSON object");
    return false;
  }
  return true;
}

}  // namespace

ApiReply handleCompile(const std::string& body) {
  json request;
  ApiReply reply;
  if (!parseRequest(body, request, reply)) return reply;
  auto source = request.find("source");
  if (source == request.end() || !source->is_string())
    return errorReply(400, "\"source\" must be a string with the program's text");
  const std::string& text = source->get_ref<const std::string&>();
  if (text.size() > maxSourceBytes)
    return errorReply(413, "the source is larger than " + std::to_string(maxSourceBytes) + " bytes");

  CompileOutcome outcome = compileText(text);
  json answer;
  answer["compiled"] = outcome.compiled;
  answer["trace"] = outcome.trace;
  answer["program"] = outcome.compiled ? json(encodeBase64(outcome.program)) : json(nullptr);
  json diagnostics = json::array();
  for (const SourceDiagnostic& d : outcome.diagnostics)
    diagnostics.push_back({{"line", d.line}, {"column", d.column}, {"severity", d.severity}, {"message", d.message}});
  answer["diagnostics"] = diagnostics;
  answer["failure"] = outcome.failure.empty() ? json(nullptr) : json(outcome.failure);

  CodeMap map;
  answer["map"] = nullptr;
  if (!outcome.map.empty()) {
    json parsed = json::parse(outcome.map, nullptr, false);
    if (!parsed.is_discarded()) {
      answer["map"] = parsed;
      try {
        map = readCodeMap(outcome.map);
      } catch (const std::exception&) {
        map = CodeMap();
      }
    }
  }
  answer["listing"] = listingJson(buildListing(outcome.program, map, text));
  answer["statements"] = statementsJson(map);
  if (outcome.compiled && !outcome.map.empty()) rememberMap(outcome.program, outcome.map);
  return {200, dumpJson(answer)};
}

ApiReply handleRun(const std::string& body) {
  json request;
  ApiReply reply;
  if (!parseRequest(body, request, reply)) return reply;
  auto program = request.find("program");
  if (program == request.end() || !program->is_string())
    return errorReply(400, "\"program\" must be a string with the program's bytes in base64");
  std::vector<std::uint8_t> image;
  if (!decodeBase64(program->get_ref<const std::string&>(), image))
    return errorReply(400, "\"program\" is not valid base64");
  if (image.empty() || image.size() > maxProgramBytes)
    return errorReply(400, "a program has 1 to " + std::to_string(maxProgramBytes) + " bytes, this one " +
                               std::to_string(image.size()));
  std::string input;
  auto inputField = request.find("input");
  if (inputField != request.end() && !inputField->is_null()) {
    if (!inputField->is_string()) return errorReply(400, "\"input\" must be a string");
    input = utf8ToCp866(inputField->get_ref<const std::string&>());
    if (input.size() > maxInputBytes)
      return errorReply(413, "the input is longer than " + std::to_string(maxInputBytes) + " characters");
  }

  std::string mapText;
  auto mapField = request.find("map");
  if (mapField != request.end() && mapField->is_object()) mapText = mapField->dump();
  if (mapText.empty()) mapText = recallMap(image);
  CodeMap map;
  bool haveMap = false;
  if (!mapText.empty()) {
    try {
      map = readCodeMap(mapText);
      haveMap = true;
    } catch (const std::exception& e) {
      return errorReply(400, e.what());
    }
  }

  ProgramRun run = runProgram(image, input, haveMap ? &map : nullptr, RunLimits());
  json frame = json::array();
  for (const FrameVariable& v : run.frame)
    frame.push_back({{"name", v.name}, {"type", v.type}, {"offset", v.offset}, {"value", v.value}});
  json answer{{"output", run.output},
              {"exit", run.exited ? json(run.exit) : json(nullptr)},
              {"frame", frame},
              {"stop", run.stop.empty() ? json(nullptr) : json(run.stop)},
              {"stopKind", run.stopKind},
              {"outputCut", run.outputCut}};
  return {200, dumpJson(answer)};
}

std::string examplesJson() {
  json list = json::array();
  for (std::size_t i = 0; i < exampleFilesCount; ++i)
    list.push_back({{"name", exampleFiles[i].name},
                    {"source", std::string(reinterpret_cast<const char*>(exampleFiles[i].data), exampleFiles[i].size)}});
  return dumpJson(list);
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    text += alphabet[group >> 18 & 63];
    text += alphabet[group >> 12 & 63];
    text += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return text;
}

bool decodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == '=' && text.size() - length < 2) --length;
  if (length % 4 == 1) return false;
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    int value = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (value < 0) return false;
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits & 0xFF));
    }
  }
  return true;
}

}  // namespace explorer
