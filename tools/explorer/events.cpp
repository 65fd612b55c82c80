// events: a compilation with its events, written as the compile answer's "events".
#include "events.h"

#include "comemu.h"
#include "compile.h"
#include "json_text.h"
#include "listing.h"
#include "driver/driver.h"

#include <algorithm>
#include <map>

namespace explorer {

namespace {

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

CompileReplay replayOf(const std::string& source, bool withEvents) {
  CompileRequest request = explorerRequest(source);
  request.events = true;
  CompileResult result = compile(request);

  CompileReplay replay;
  // the events as the page reads them, each object's members in the order of their names
  std::string& events = replay.eventsJson;
  if (withEvents) events.reserve(result.events.size() * 96 + 2);
  events += '[';
  // placeholders not yet written over, by their first byte; one is patched when a patch or a
  // fix-up writes into its bytes (the operand after its opcode, as a rule)
  std::map<int, std::size_t> waiting;
  std::vector<OpenPlaceholder> placeholders;
  std::vector<int> sizes;
  std::vector<bool> patched;
  constexpr int longestPlaceholder = 8;
  for (const ReplayEvent& e : result.events) {
    if (withEvents) {
      events += events.size() > 1 ? ",{" : "{";
      if (e.kind == EventKind::trace) {
        std::string text = cp866ToUtf8(e.bytes);  // as the compile answer's trace: UTF-8, LF line ends
        std::erase(text, '\r');
        appendNumber(events, "index", static_cast<long>(e.token));
        appendText(events, "kind", "trace");
        appendText(events, "text", text);
      } else {
        appendNumber(events, "at", e.at);
        appendText(events, "bytes", hexBytes(reinterpret_cast<const std::uint8_t*>(e.bytes.data()), e.bytes.size()));
        appendNumber(events, "column", e.column);
        appendNumber(events, "index", static_cast<long>(e.token));
        appendText(events, "kind", kindName(e.kind));
        appendNumber(events, "line", e.line);
      }
      appendText(events, "token", cp866ToUtf8(e.tokenText));
      if (e.kind == EventKind::placeholder) appendText(events, "waitsFor", e.waitsFor);
      events += '}';
    }
    if (e.kind == EventKind::placeholder) {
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
  events += ']';
  if (!withEvents) events.clear();
  for (std::size_t i = 0; i < placeholders.size(); ++i)
    if (!patched[i]) replay.open.push_back(placeholders[i]);
  return replay;
}

}  // namespace explorer
