// api: the compile and run requests: checks on the request, the work, the JSON reply.
#include "api.h"

#include "codemap.h"
#include "compile.h"
#include "cp866.h"
#include "stepping.h"
#include "json_text.h"
#include "events.h"
#include "embed.h"
#include "execute.h"
#include "listing.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <iterator>
#include <memory>
#include <unordered_map>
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
  std::deque<std::pair<std::string, std::shared_ptr<const codemap::Map>>> entries;  // program bytes, map; newest first
};
RecentMaps recentMaps;
constexpr std::size_t recentMapCount = 32;

// A map in a request is read with tighter bounds than the compiler's own: no more nesting than
// the request may have, and no more items than a program of 65,280 bytes can hold.
const codemap::Limits mapLimits{maxRequestBytes, maxRequestDepth, 1u << 20, 8};

void rememberMap(const std::vector<std::uint8_t>& program, codemap::Map map) {
  auto kept = std::make_shared<const codemap::Map>(std::move(map));
  std::lock_guard<std::mutex> hold(recentMaps.lock);
  recentMaps.entries.emplace_front(std::string(program.begin(), program.end()), std::move(kept));
  if (recentMaps.entries.size() > recentMapCount) recentMaps.entries.pop_back();
}

std::shared_ptr<const codemap::Map> recallMap(const std::vector<std::uint8_t>& program) {
  std::string key(program.begin(), program.end());
  std::lock_guard<std::mutex> hold(recentMaps.lock);
  for (const auto& [bytes, map] : recentMaps.entries)
    if (bytes == key) return map;
  return nullptr;
}

// The compile answer is large (a listing row per instruction, the trace, the map), so it is
// written as text directly: building it as a json value and dumping that took longer than
// the compilation itself.

void appendPlace(std::string& out, const char* name, const codemap::Place& p) {
  appendKey(out, name);
  out += "{\"line\":" + std::to_string(p.line) + ",\"column\":" + std::to_string(p.column) + "}";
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

// The listing as compact rows, each an array whose first number is its kind, with every text
// once in "texts" and the bytes of code and data left to the program the answer carries:
//   [0, text]                          a label
//   [1, line] or [1, line, 1]          a source line (shown again: 1); its text is the source's
//   [2, address, size, text]           an instruction (its statement: the innermost whose range holds it)
//   [3, address, size, text]           data (a constant)
// A listing of a compilation that stopped also carries "image", the bytes so far in base64.
void appendListing(std::string& out, const std::vector<ListingLine>& lines, const std::vector<std::uint8_t>& image,
                   bool withImage) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(lines.size());
  std::vector<std::string_view> texts;
  std::string rows;
  rows.reserve(lines.size() * 20);
  auto number = [&rows](long value) {
    char digits[24];
    rows.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  auto textOf = [&](const std::string& text) {
    auto [it, added] = index.try_emplace(std::string_view(text), texts.size());
    if (added) texts.push_back(text);
    number(static_cast<long>(it->second));
  };
  for (const ListingLine& l : lines) {
    rows += rows.empty() ? "[" : ",[";
    if (l.kind == "label") {
      rows += "0,";
      textOf(l.text);
    } else if (l.kind == "source") {
      rows += "1,";
      number(l.line);
      if (l.repeated) rows += ",1";
    } else {
      rows += l.kind == "code" ? "2," : "3,";
      number(l.address);
      rows += ',';
      number(static_cast<long>(l.bytes.size()));
      rows += ',';
      textOf(l.text);
    }
    rows += ']';
  }
  out += "{\"texts\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    appendString(out, texts[i]);
  }
  out += "],\"rows\":[";
  out += rows;
  out += ']';
  if (withImage) appendText(out, "image", encodeBase64(image));
  out += '}';
}

// The code map with "statements": null, since the answer's "statements" carries them
// flattened: so nothing goes out twice. Unfinished ends and places are null, as in the compiler's map.
void appendPlaceOrNull(std::string& out, const char* name, const codemap::Place& p) {
  if (p.line > 0) {
    appendPlace(out, name, p);
  } else {
    appendKey(out, name);
    out += "null";
  }
}

void appendAddressOrNull(std::string& out, const char* name, int address) {
  if (address == codemap::unfinished) {
    appendKey(out, name);
    out += "null";
  } else {
    appendNumber(out, name, address);
  }
}

void appendVariable(std::string& out, const codemap::Variable& v) {
  appendText(out, "name", v.name);
  appendText(out, "type", v.type);
  appendNumber(out, "offset", v.offset);
  appendNumber(out, "size", v.size);
  if (v.type != "ARRAY") return;
  appendText(out, "element", v.element);
  appendKey(out, "bounds");
  out += '[';
  for (std::size_t i = 0; i < v.bounds.size(); ++i)
    out += (i > 0 ? ",[" : "[") + std::to_string(v.bounds[i].first) + "," + std::to_string(v.bounds[i].second) + "]";
  out += ']';
}

void appendMap(std::string& out, const codemap::Map& map) {
  appendKey(out, "map");
  out += '{';
  appendNumber(out, "version", 1);
  appendText(out, "source", map.source);
  appendNumber(out, "size", map.size);
  appendObjects(out, "regions", map.regions, [](std::string& o, const codemap::Region& r) {
    appendText(o, "kind", r.kind);
    appendNumber(o, "start", r.start);
    appendNumber(o, "end", r.end);
    if (r.kind == "constant") {
      appendText(o, "type", r.type);
      appendText(o, "text", r.text);
    }
    if (r.kind == "code") appendNumber(o, "routine", r.routine);
  });
  appendObjects(out, "routines", map.routines, [](std::string& o, const codemap::Routine& r) {
    appendNumber(o, "id", r.id);
    appendText(o, "name", r.name);
    appendText(o, "kind", r.kind);
    appendNumber(o, "level", r.level);
    appendKey(o, "parent");
    o += r.parent >= 0 ? std::to_string(r.parent) : "null";
    appendNumber(o, "start", r.start);
    appendAddressOrNull(o, "end", r.end);
    appendNumber(o, "entry", r.entry);
    appendAddressOrNull(o, "exit", r.exit);
    appendNumber(o, "frameSize", r.frameSize);
    appendPlaceOrNull(o, "from", r.from);
    appendPlaceOrNull(o, "to", r.to);
    appendPlaceOrNull(o, "begin", r.begin);
    appendObjects(o, "parameters", r.parameters, appendVariable);
    appendObjects(o, "variables", r.variables, appendVariable);
  });
  appendKey(out, "statements");
  out += "null";  // flattened in the answer's "statements"
  appendObjects(out, "calls", map.calls, [](std::string& o, const codemap::Call& c) {
    appendNumber(o, "site", c.site);
    appendNumber(o, "target", c.target);
    appendText(o, "name", c.name);
  });
  appendKey(out, "stop");
  if (map.stopped) {
    out += "{\"line\":" + std::to_string(map.stopPlace.line) + ",\"column\":" + std::to_string(map.stopPlace.column);
    appendText(out, "message", map.stopMessage);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
}

// The map's statements flattened, each after its parent, as rows of numbers:
//   [kind, routine, fromLine, fromColumn, toLine, toColumn, start, end, traceFirst, traceLast, parent, depth]
// kind an index into "kinds"; an unfinished end is 65536, a place or trace line not known 0.
void appendStatements(std::string& out, const std::vector<codemap::Statement>& statements) {
  static const char* const kinds[] = {"assignment", "call", "if", "while", "inline", "compound"};
  appendKey(out, "statements");
  out += "{\"kinds\":[";
  for (std::size_t k = 0; k < std::size(kinds); ++k) out += std::string(k > 0 ? "," : "") + '"' + kinds[k] + '"';
  out += "],\"rows\":[";
  bool first = true;
  for (const codemap::Statement& st : statements) {
    std::size_t kind = std::find(std::begin(kinds), std::end(kinds), st.kind) - std::begin(kinds);
    const int numbers[] = {static_cast<int>(kind < std::size(kinds) ? kind : 0),
                           st.routine,
                           st.from.line,
                           st.from.column,
                           st.to.line,
                           st.to.column,
                           st.start,
                           st.end,
                           st.traceFirst,
                           st.traceLast,
                           st.parent,
                           st.depth};
    out += first ? "[" : ",[";
    first = false;
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(numbers[i]);
    }
    out += ']';
  }
  out += "]}";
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
    CompileOutcome outcome = compileText(text, false);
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
    program.map = std::move(outcome.mapRecord);  // the compiler's own record: no JSON between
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
    } else if (auto recalled = recallMap(program.image)) {
      program.map = *recalled;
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

  CompileOutcome outcome = compileText(text, false);
  // The trace is a megabyte for a large program and the listing a row per instruction: both
  // are written on threads of their own while this one writes the rest.
  auto traceText = std::async(std::launch::async, [&outcome] {
    std::string escaped;
    escaped.reserve(outcome.trace.size() + outcome.trace.size() / 8 + 2);
    appendString(escaped, outcome.trace);
    return escaped;
  });
  codemap::Map map = std::move(outcome.mapRecord);  // the compiler's own record: no JSON between
  bool haveMap = outcome.haveMapRecord;
  // a compilation that stopped left placeholders that its events show unpatched; the events
  // themselves go out only when asked for, since they cost a second compilation and their room
  auto wantEvents = request.find("events");
  bool events = wantEvents != request.end() && wantEvents->is_boolean() && wantEvents->get<bool>();
  // The answer grows with the trace and the events, which a small source can make large (a
  // deep nest of parentheses: 240 KB of source, 46 MB of answer): bounded, as requests are.
  auto tooLarge = [&](std::size_t eventBytes) {
    std::size_t estimate =
        outcome.trace.size() + outcome.trace.size() / 8 + eventBytes + outcome.program.size() * 96 + text.size() + 4096;
    return estimate > maxAnswerBytes;
  };
  auto refusal = [&](std::size_t eventBytes) {
    return errorReply(413, "the answer would be larger than " + std::to_string(maxAnswerBytes) + " bytes (a trace of " +
                               std::to_string(outcome.trace.size()) + " bytes" +
                               (eventBytes ? ", events of " + std::to_string(eventBytes) + " bytes" : "") +
                               "): compile a smaller program" + (events ? ", or without events" : ""));
  };
  if (tooLarge(0)) {
    traceText.wait();
    return refusal(0);
  }
  CompileReplay replay;
  if (events || !outcome.compiled) replay = replayOf(text, events);
  if (tooLarge(replay.eventsJson.size())) {
    traceText.wait();
    return refusal(replay.eventsJson.size());
  }
  auto listingText = std::async(std::launch::async, [&] {
    std::string listing;
    appendListing(listing, buildListing(outcome.program, map, text, replay.open), outcome.program, !outcome.compiled);
    return listing;
  });

  std::string out;
  out.reserve(outcome.trace.size() * 2 + outcome.program.size() * 90 + replay.eventsJson.size() + 4096);
  out += '{';
  appendFlag(out, "compiled", outcome.compiled);
  appendKey(out, "trace");
  out += traceText.get();
  appendKey(out, "program");
  if (outcome.compiled) appendString(out, encodeBase64(outcome.program));
  else out += "null";
  if (haveMap) {
    appendMap(out, map);
  } else {
    appendKey(out, "map");
    out += "null";
  }
  appendObjects(out, "diagnostics", outcome.diagnostics, appendDiagnostic);
  appendKey(out, "failure");
  if (outcome.failure.empty()) out += "null";
  else appendString(out, outcome.failure);
  appendKey(out, "listing");
  out += listingText.get();
  appendStatements(out, map.statements);
  if (events) {
    appendKey(out, "events");
    out += replay.eventsJson;
  }
  out += '}';
  if (outcome.compiled && haveMap) rememberMap(outcome.program, std::move(map));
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
