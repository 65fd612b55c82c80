// api: the compile and run requests: checks on the request, the work, the JSON reply.
#include "api.h"

#include "codemap.h"
#include "compile.h"
#include "cp866.h"
#include "debugger.h"
#include "embed.h"
#include "execute.h"
#include "listing.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

namespace explorer {

namespace {

using nlohmann::json;

ApiReply errorReply(int status, const std::string& message) { return {status, json{{"error", message}}.dump()}; }

// Dumps with invalid UTF-8 replaced, so that no byte of a program's output can make it fail.
std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The maps of recent compilations by program bytes, so that a run of a program that was just
// compiled names its variables without the map in the request.
struct RecentMaps {
  std::mutex lock;
  std::deque<std::pair<std::string, std::string>> entries;  // program bytes, map JSON; newest first
};
RecentMaps recentMaps;
constexpr std::size_t recentMapCount = 32;

// A map in a request is read with tighter bounds than the compiler's own: no more nesting than
// the request may have, and no more items than a program of 65,280 bytes can hold.
const codemap::Limits mapLimits{maxRequestBytes, maxRequestDepth, 1u << 20, 8};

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

// The compile answer is large (a listing row per instruction, the trace, the map), so it is
// written as text directly: building it as a json value and dumping that took longer than
// the compilation itself.

// A JSON string: quotes, backslashes and control characters escaped, and a byte that is not
// part of valid UTF-8 replaced by U+FFFD, so that no text can make the answer invalid.
void appendString(std::string& out, std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
      bool valid = length > 0 && i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

// ,"name": before a member (no comma before the first member of an object)
void appendKey(std::string& out, const char* name) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void appendNumber(std::string& out, const char* name, long value) {
  appendKey(out, name);
  out += std::to_string(value);
}

void appendFlag(std::string& out, const char* name, bool value) {
  appendKey(out, name);
  out += value ? "true" : "false";
}

void appendText(std::string& out, const char* name, std::string_view text) {
  appendKey(out, name);
  appendString(out, text);
}

void appendPlace(std::string& out, const char* name, const codemap::Place& p) {
  appendKey(out, name);
  out += "{\"line\":" + std::to_string(p.line) + ",\"column\":" + std::to_string(p.column) + "}";
}

void appendHexBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  out += '"';
}

// "name":[{...},...]: an object for each item, whose members appendMembers(out, item) writes.
template <typename Item, typename Members>
void appendObjects(std::string& out, const char* name, const std::vector<Item>& items, Members appendMembers) {
  appendKey(out, name);
  out += '[';
  for (const Item& item : items) {
    if (out.back() != '[') out += ',';
    out += '{';
    appendMembers(out, item);
    out += '}';
  }
  out += ']';
}

void appendListingLine(std::string& out, const ListingLine& l) {
  appendText(out, "kind", l.kind);
  appendText(out, "text", l.text);
  if (l.kind == "source") {
    appendNumber(out, "line", l.line);
    appendFlag(out, "repeated", l.repeated);
  }
  if (l.kind == "code" || l.kind == "data") {
    appendNumber(out, "address", l.address);
    appendKey(out, "bytes");
    appendHexBytes(out, l.bytes);
    appendText(out, "region", l.region);
    appendNumber(out, "statement", l.statement);
    appendNumber(out, "routine", l.routine);
  }
}

// A statement of the map's flattened list, with the index of its parent and its depth, which
// is the form the page walks.
void appendStatement(std::string& out, const codemap::Statement& s) {
  appendText(out, "kind", s.kind);
  appendNumber(out, "routine", s.routine);
  appendPlace(out, "from", s.from);
  appendPlace(out, "to", s.to);
  appendNumber(out, "start", s.start);
  appendNumber(out, "end", s.end);
  appendKey(out, "trace");
  out += "{\"first\":" + std::to_string(s.traceFirst) + ",\"last\":" + std::to_string(s.traceLast) + "}";
  appendNumber(out, "parent", s.parent);
  appendNumber(out, "depth", s.depth);
}

void appendDiagnostic(std::string& out, const SourceDiagnostic& d) {
  appendNumber(out, "line", d.line);
  appendNumber(out, "column", d.column);
  appendText(out, "severity", d.severity);
  appendText(out, "message", d.message);
}

// Parses a request body that must be a JSON object; the reply is set when it is not. A body
// nested deeper than a code map needs is refused before it is built: the parsed value is
// copied and destroyed by recursion.
bool parseRequest(const std::string& body, json& request, ApiReply& reply) {
  if (body.size() > maxRequestBytes) {
    reply = errorReply(413, "the request is larger than " + std::to_string(maxRequestBytes) + " bytes");
    return false;
  }
  if (codemap::jsonNesting(body) > maxRequestDepth) {
    reply = errorReply(400, "the request is nested deeper than " + std::to_string(maxRequestDepth) + " levels");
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

// The program a run request names: compiled here from "source", or given as "program" in
// base64 (with its "map", which is checked against it, or the map of a recent compilation of
// the same bytes). The reply is set when the request does not give one.
struct RunnableProgram {
  std::vector<std::uint8_t> image;
  codemap::Map map;
  bool haveMap = false;
};

bool programOf(const json& request, RunnableProgram& program, ApiReply& reply) {
  auto source = request.find("source");
  if (source != request.end()) {
    if (!source->is_string()) {
      reply = errorReply(400, "\"source\" must be a string with the program's text");
      return false;
    }
    const std::string& text = source->get_ref<const std::string&>();
    if (text.size() > maxSourceBytes) {
      reply = errorReply(413, "the source is larger than " + std::to_string(maxSourceBytes) + " bytes");
      return false;
    }
    CompileOutcome outcome = compileText(text);
    if (!outcome.compiled) {
      std::string why = outcome.failure;
      for (const SourceDiagnostic& d : outcome.diagnostics)
        if (d.severity == "error") {
          why = "line " + std::to_string(d.line) + ": " + d.message;
          break;
        }
      reply = errorReply(400, "the source does not compile: " + why);
      return false;
    }
    program.image = std::move(outcome.program);
    program.map = codemap::read(outcome.map);
    program.haveMap = true;
    return true;
  }
  auto bytes = request.find("program");
  if (bytes == request.end() || !bytes->is_string()) {
    reply = errorReply(400, "\"program\" must be a string with the program's bytes in base64, or \"source\" its text");
    return false;
  }
  if (!decodeBase64(bytes->get_ref<const std::string&>(), program.image)) {
    reply = errorReply(400, "\"program\" is not valid base64");
    return false;
  }
  if (program.image.empty() || program.image.size() > maxProgramBytes) {
    reply = errorReply(400, "a program has 1 to " + std::to_string(maxProgramBytes) + " bytes, this one " +
                                std::to_string(program.image.size()));
    return false;
  }
  try {
    auto mapField = request.find("map");
    if (mapField != request.end() && !mapField->is_null()) {
      if (!mapField->is_object()) throw codemap::Error("\"map\" must be a code map object");
      program.map = codemap::read(mapField->dump(), mapLimits);
      std::string why = codemap::mismatch(program.map, program.image.size());
      if (!why.empty()) throw codemap::Error("the code map does not describe the program: " + why);
      program.haveMap = true;
    } else if (std::string mapText = recallMap(program.image); !mapText.empty()) {
      program.map = codemap::read(mapText);
      program.haveMap = true;
    }
  } catch (const codemap::Error& e) {
    reply = errorReply(400, e.what());
    return false;
  }
  return true;
}

// The "input" of a run request as the program reads it (CP866); the reply is set when it is not one.
bool inputOf(const json& request, std::string& input, ApiReply& reply) {
  auto field = request.find("input");
  if (field == request.end() || field->is_null()) return true;
  if (!field->is_string()) {
    reply = errorReply(400, "\"input\" must be a string");
    return false;
  }
  input = utf8ToCp866(field->get_ref<const std::string&>());
  if (input.size() > maxInputBytes) {
    reply = errorReply(413, "the input is longer than " + std::to_string(maxInputBytes) + " characters");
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
  codemap::Map map;
  bool haveMap = false;
  if (!outcome.map.empty()) {
    try {
      map = codemap::read(outcome.map);  // also proves the text valid JSON, so it goes out as it is
      haveMap = true;
    } catch (const codemap::Error&) {}
  }

  std::string out;
  out.reserve(outcome.trace.size() * 2 + outcome.program.size() * 60 + outcome.map.size() + 4096);
  out += '{';
  appendFlag(out, "compiled", outcome.compiled);
  appendText(out, "trace", outcome.trace);
  appendKey(out, "program");
  if (outcome.compiled) appendString(out, encodeBase64(outcome.program));
  else out += "null";
  appendKey(out, "map");
  out += haveMap ? outcome.map : std::string("null");
  appendObjects(out, "diagnostics", outcome.diagnostics, appendDiagnostic);
  appendKey(out, "failure");
  if (outcome.failure.empty()) out += "null";
  else appendString(out, outcome.failure);
  appendObjects(out, "listing", buildListing(outcome.program, map, text), appendListingLine);
  appendObjects(out, "statements", map.statements, appendStatement);
  out += '}';
  if (outcome.compiled && haveMap) rememberMap(outcome.program, outcome.map);
  return {200, std::move(out)};
}

ApiReply handleRun(const std::string& body) {
  json request;
  ApiReply reply;
  RunnableProgram program;
  std::string input;
  if (!parseRequest(body, request, reply) || !programOf(request, program, reply) || !inputOf(request, input, reply))
    return reply;
  ProgramRun run = runProgram(program.image, input, program.haveMap ? &program.map : nullptr, RunLimits());
  json frame = json::array();
  for (const FrameRow& v : run.frame)
    frame.push_back({{"name", v.name}, {"type", v.type}, {"offset", v.offset}, {"value", v.value}});
  json answer{{"output", run.output},
              {"exit", run.exited ? json(run.exit) : json(nullptr)},
              {"frame", frame},
              {"stop", run.stop.empty() ? json(nullptr) : json(run.stop)},
              {"stopKind", run.stopKind},
              {"stopAddress", run.stopAddress >= 0 ? json(run.stopAddress) : json(nullptr)},
              {"stopLine", run.stopLine > 0 ? json(run.stopLine) : json(nullptr)},
              {"outputCut", run.outputCut}};
  return {200, dumpJson(answer)};
}

namespace {

// A debugger request names its program by its source alone: the server compiles it, so that
// the map it walks the stack with is its own.
bool debuggedProgram(const json& request, RunnableProgram& program, std::string& input, ApiReply& reply) {
  if (!request.contains("source")) {
    reply = errorReply(400, "\"source\" must be a string with the program's text");
    return false;
  }
  return programOf(request, program, reply) && inputOf(request, input, reply);
}

}  // namespace

ApiReply handleTimeline(const std::string& body) {
  json request;
  ApiReply reply;
  RunnableProgram program;
  std::string input;
  if (!parseRequest(body, request, reply) || !debuggedProgram(request, program, input, reply)) return reply;
  return {200, timelineJson(program.image, program.map, input, RunLimits())};
}

ApiReply handleState(const std::string& body) {
  json request;
  ApiReply reply;
  RunnableProgram program;
  std::string input;
  if (!parseRequest(body, request, reply)) return reply;
  auto at = request.find("at");
  if (at == request.end() || !(at->is_number_unsigned() || (at->is_number_integer() && at->get<std::int64_t>() >= 0)))
    return errorReply(400, "\"at\" must be a count of instructions, a whole number from 0");
  std::uint64_t count = at->get<std::uint64_t>();
  if (!debuggedProgram(request, program, input, reply)) return reply;
  return {200, stateJson(program.image, program.map, input, count, RunLimits())};
}

std::string examplesJson() {
  json list = json::array();
  for (std::size_t i = 0; i < exampleFilesCount; ++i)
    list.push_back(
        {{"name", exampleFiles[i].name},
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
    int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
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
