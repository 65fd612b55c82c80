// stepping: the timeline and the state of a run, from isolated runs of comemu and the code map.
#include "stepping.h"

#include "comemu.h"
#include "debugger.h"
#include "run_map.h"
#include "listing.h"
#include "frame_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace explorer {

namespace {

using nlohmann::json;

constexpr int callBytes = 3;  // call rel16: the return address is the call's address + 3

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

const char* kindName(ComStepKind kind) {
  return kind == ComStepKind::enter ? "enter" : kind == ComStepKind::leave ? "leave" : "statement";
}

json routineJson(const codemap::Map& map, int address) {
  const codemap::Routine* routine = codemap::routineAt(map, address);
  return routine ? json(codemap::routineName(*routine)) : json(nullptr);
}

json lineJson(const codemap::Map& map, int address) {
  int line = codemap::sourceLineAt(map, address);
  return line > 0 ? json(line) : json(nullptr);
}

int word(const std::vector<std::uint8_t>& memory, long at) {
  if (at < 0 || at + 1 >= static_cast<long>(memory.size())) return 0;
  return memory[at] | memory[at + 1] << 8;
}

// Where a function's result word lies above BP: over the parameters its caller pushed (each
// in words of its own), the static link and the return address.
int resultOffset(const codemap::Routine& r) {
  int end = 6;
  for (const codemap::Variable& p : r.parameters) end = std::max(end, p.offset + std::max(p.size, 2));
  return end;
}

// The parameters, locals (once the entry code made room for them) and a function's result.
json variablesJson(const codemap::Routine& r, const std::vector<std::uint8_t>& stack, long bp, bool built) {
  json list = json::array();
  for (const auto* group : {&r.parameters, &r.variables})
    for (const codemap::Variable& v : *group) {
      if (group == &r.variables && !built) continue;
      list.push_back({{"name", v.name},
                      {"type", frameTypeName(v)},
                      {"offset", v.offset},
                      {"kind", group == &r.parameters ? "parameter" : "local"},
                      {"value", formatVariableAt(v, stack, bp)}});
    }
  if (r.kind == "function") {
    codemap::Variable result{r.name, "INTEGER", resultOffset(r), 2, "", {}};
    list.push_back({{"name", r.name},
                    {"type", "INTEGER"},
                    {"offset", result.offset},
                    {"kind", "result"},
                    {"value", formatVariableAt(result, stack, bp)}});
  }
  return list;
}

// Labels of the stack words that frames account for, by address.
struct Label {
  std::string kind;
  std::string text;
};

// `bp` is the frame's BP, or where its saved BP goes while its entry code has not yet set it.
void labelFrame(const CallFrame& f, long bp, std::map<long, Label>& labels) {
  std::string of = " of " + codemap::routineName(*f.routine);
  auto put = [&](long address, const char* kind, const std::string& text) {
    if (address >= 0 && address < 0x10000) labels.emplace(address, Label{kind, text});
  };
  if (f.built) put(bp, "savedBP", "saved BP" + of);
  put(bp + 2, "returnAddress", f.routine->kind == "program" ? "return to DOS" : "return address" + of);
  if (f.called) put(bp + 4, "staticLink", "static link" + of);
  for (const auto* group : {&f.routine->parameters, &f.routine->variables})
    for (const codemap::Variable& v : *group) {
      if (group == &f.routine->variables && !f.built) continue;  // not yet made room for
      for (long a = bp + v.offset - ((bp + v.offset) & 1); a < bp + v.offset + v.size; a += 2)
        put(a, group == &f.routine->parameters ? "parameter" : "local", v.name + of);
    }
  if (f.routine->kind == "function") put(bp + resultOffset(*f.routine), "result", "result" + of);
}

}  // namespace

std::string timelineJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                         const RunLimits& limits) {
  ComRunOptions options = runOptions(input, limits);
  options.watch = watchPoints(map);  // comrun's: the same steps its --break counts
  options.stepLimit = maxTimelineSteps;
  ComRunResult result = runComImageIsolated(image, options);
  json steps = json::array();
  for (const ComStep& s : result.steps)
    steps.push_back({{"at", s.at},
                     {"line", lineJson(map, s.ip)},
                     {"routine", routineJson(map, s.ip)},
                     {"depth", s.depth},
                     {"kind", kindName(s.kind)},
                     {"address", s.ip}});
  json answer{{"steps", std::move(steps)},
              {"total", result.executed},
              {"stop", std::string(comStopName(result.stop))},
              {"exit", result.stop == ComStop::exited ? json(result.exitCode) : json(nullptr)},
              {"message", result.message.empty() ? json(nullptr) : json(result.message)},
              {"cut", result.stepsCut}};
  return dump(answer);
}

std::string stateJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                      std::uint64_t at, const RunLimits& limits) {
  ComRunOptions options = runOptions(input, limits);
  options.pauseAt = at;
  options.captureState = true;
  ComRunResult result = runComImageIsolated(image, options);
  const ComState& state = result.state;
  json answer{{"at", at},
              {"executed", result.executed},
              {"final", result.stop != ComStop::paused},
              {"stop", std::string(comStopName(result.stop))},
              {"message", result.message.empty() ? json(nullptr) : json(result.message)},
              {"output", cp866ToUtf8(result.output)},
              {"outputCut", result.outputTruncated}};
  if (!state.captured) {  // the image was refused, or the emulator failed
    answer["registers"] = json::object();
    answer["frames"] = json::array();
    return dump(answer);
  }
  json registers = json::object();
  for (const auto& [name, value] : comRegisters(state)) registers[name] = value;
  answer["registers"] = std::move(registers);
  json flags = json::array();
  std::istringstream names(comFlagNames(state.eflags));
  for (std::string name; names >> name;) flags.push_back(name);
  answer["flags"] = std::move(flags);
  int ip = static_cast<int>(state.eip & 0xFFFF);
  bool inProgram = state.cs == comProgramSegment;
  answer["next"] = {
      {"address", ip}, {"bytes", hexBytes(state.next.data(), state.next.size())}, {"text", state.nextText}};
  answer["line"] = inProgram ? lineJson(map, ip) : json(nullptr);
  answer["routine"] = inProgram ? routineJson(map, ip) : json(nullptr);

  // the walk through the saved BPs is comrun's, so that its --at and the page tell the same stack
  std::vector<CallFrame> frames = callStack(map, state);
  long sp = state.esp & 0xFFFF;
  json framesJson = json::array();
  std::map<long, Label> labels;
  long top = 0x10000;
  std::map<long, std::string> routineAtBp;  // whose frame each built BP is, for the static links
  for (const CallFrame& g : frames)
    if (g.built) routineAtBp.emplace(g.bp, codemap::routineName(*g.routine));
  for (const CallFrame& f : frames) {
    // a frame caught in its entry code, or after the pop bp of its exit code, has its saved BP
    // (still or again) below the return address at SP or SP+2
    long bp = f.built ? long{f.bp} : (ip == f.routine->entry + 1 ? sp : sp - 2);
    json frame{{"routine", codemap::routineName(*f.routine)},
               {"bp", f.built ? json(f.bp) : json(nullptr)},
               {"line", f.line > 0 ? json(f.line) : json(nullptr)},
               {"variables", variablesJson(*f.routine, state.stack, bp, f.built)}};
    if (!f.called) {
      frame["returnAddress"] = nullptr;
      frame["staticLink"] = nullptr;
      top = std::min<long>(0x10000, bp + 4);
    } else {
      frame["returnAddress"] = f.returnAddress;
      frame["calledFrom"] = {{"routine", routineJson(map, f.returnAddress - callBytes)},
                             {"line", f.callerLine > 0 ? json(f.callerLine) : json(nullptr)}};
      frame["staticLink"] = f.staticLink;
      auto owner = routineAtBp.find(f.staticLink);
      frame["staticLinkTo"] = owner == routineAtBp.end() ? json(nullptr) : json(owner->second);
    }
    framesJson.push_back(std::move(frame));
    labelFrame(f, bp, labels);
  }
  answer["frames"] = std::move(framesJson);

  // the words from SP up to the top of the main frame, each with what it holds
  json words = json::array();
  std::size_t count = 0;
  for (long a = sp; a + 1 < top && count < maxStackWords; a += 2, ++count) {
    auto label = labels.find(a);
    words.push_back({{"address", a},
                     {"value", word(state.stack, a)},
                     {"kind", label == labels.end() ? "temporary" : label->second.kind},
                     {"label", label == labels.end() ? "pushed temporary" : label->second.text}});
  }
  answer["stack"] = std::move(words);
  answer["stackCut"] = sp + 2 * static_cast<long>(count) + 1 < top;
  return dump(answer);
}

}  // namespace explorer
