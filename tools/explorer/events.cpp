// events: a compilation with its events, written as the compile answer's "events".
#include "events.h"

#include "comemu.h"
#include "compile.h"
#include "listing.h"
#include "driver/driver.h"

#include <nlohmann/json.hpp>

#include <map>

namespace explorer {

namespace {

using nlohmann::json;

const char* kindName(EventKind kind) {
  switch (kind) {
    case EventKind::emit:
      return "emit";
    case EventKind::placeholder:
      return "placeholder";
    case EventKind::patch:
      return "patch";
    case EventKind::fixup:
      return "fixup";
    case EventKind::trace:
      return "trace";
  }
  return "";
}

}  // namespace

CompileReplay replayOf(const std::string& source) {
  CompileRequest request = explorerRequest(source);
  request.events = true;
  CompileResult result = compile(request);

  CompileReplay replay;
  json events = json::array();
  // placeholders not yet written over, by their first byte; one is patched when a patch or a
  // fix-up writes into its bytes (the operand after its opcode, as a rule)
  std::map<int, std::size_t> waiting;
  std::vector<OpenPlaceholder> placeholders;
  std::vector<int> sizes;
  std::vector<bool> patched;
  constexpr int longestPlaceholder = 8;
  for (const ReplayEvent& e : result.events) {
    std::string token = cp866ToUtf8(e.tokenText);
    if (e.kind == EventKind::trace) {
      std::string text = cp866ToUtf8(e.bytes);  // as the compile answer's trace: UTF-8, LF line ends
      std::erase(text, '\r');
      events.push_back({{"token", token}, {"index", e.token}, {"kind", "trace"}, {"text", text}});
      continue;
    }
    events.push_back({{"token", token},
                      {"index", e.token},
                      {"line", e.line},
                      {"column", e.column},
                      {"kind", kindName(e.kind)},
                      {"at", e.at},
                      {"bytes", hexBytes(reinterpret_cast<const std::uint8_t*>(e.bytes.data()), e.bytes.size())}});
    if (e.kind == EventKind::placeholder) {
      events.back()["waitsFor"] = e.waitsFor;
      waiting[e.at] = placeholders.size();
      placeholders.push_back({e.at, e.waitsFor});
      sizes.push_back(std::max<int>(1, static_cast<int>(e.bytes.size())));
      patched.push_back(false);
    } else if (e.kind == EventKind::patch || e.kind == EventKind::fixup) {
      int end = e.at + std::max<int>(1, static_cast<int>(e.bytes.size()));
      for (auto it = waiting.lower_bound(e.at - longestPlaceholder); it != waiting.end() && it->first < end;) {
        if (it->first + sizes[it->second] > e.at) {
          patched[it->second] = true;
          it = waiting.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  for (std::size_t i = 0; i < placeholders.size(); ++i)
    if (!patched[i]) replay.open.push_back(placeholders[i]);
  replay.eventsJson = events.dump(-1, ' ', false, json::error_handler_t::replace);
  return replay;
}

}  // namespace explorer
