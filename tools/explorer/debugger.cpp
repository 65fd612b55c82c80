// debugger: the timeline and the state of a run, from isolated runs of comemu and the code map.
#include "debugger.h"

#include "comemu.h"
#include "listing.h"
#include "frame_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace explorer {

namespace {

using nlohmann::json;

constexpr std::uint16_t programSegment = comProgramSegment;
constexpr int callBytes = 3;  // call rel16: the return address is the call's address + 3
constexpr int maxFrames = 16384;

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

// The watch points of a map: each statement's first instruction, each routine's entry and
// exit code, one per address (an entry or exit before a statement that starts there).
std::vector<ComWatchPoint> watchPoints(const codemap::Map& map) {
  std::map<int, ComStepKind> points;
  for (const codemap::Statement& s : map.statements) points.emplace(s.start, ComStepKind::statement);
  for (const codemap::Routine& r : map.routines) {
    points[r.entry] = ComStepKind::enter;
    points[r.exit] = ComStepKind::leave;
  }
  std::vector<ComWatchPoint> watch;
  for (auto [address, kind] : points)
    if (address >= codemap::firstAddress && address < codemap::endAddress)
      watch.push_back({static_cast<std::uint16_t>(address), kind});
  return watch;
}

// A frame of the call stack as the walk finds it.
struct Frame {
  const codemap::Routine* routine;
  long bp;  // where its saved BP is (or will be, in its entry code)
};

int word(const std::vector<std::uint8_t>& memory, long at) {
  if (at < 0 || at + 1 >= static_cast<long>(memory.size())) return 0;
  return memory[at] | memory[at + 1] << 8;
}

// The bytes above BP that a routine's caller pushed: the return address, the static link, the
// parameters, and a function's result word above them.
int resultOffset(const codemap::Routine& r) {
  int end = 6;
  for (const codemap::Variable& p : r.parameters) end = std::max(end, p.offset + p.size);
  return end;
}

// The frames from the innermost out. In the first three bytes of a routine's entry code (push
// bp; mov bp,sp) and after the pop bp of its exit code, BP is still or again the caller's:
// the routine's frame is placed where its saved BP goes.
std::vector<Frame> walkFrames(const codemap::Map& map, const ComState& state) {
  std::vector<Frame> frames;
  const std::vector<std::uint8_t>& stack = state.stack;
  int ip = static_cast<int>(state.eip & 0xFFFF);
  long sp = state.esp & 0xFFFF, bp = state.ebp & 0xFFFF;
  const codemap::Routine* routine = state.cs == programSegment ? codemap::routineAt(map, ip) : nullptr;
  if (!routine) return frames;
  long saved;
  if (ip == routine->entry || ip == routine->exit + 3) {  // nothing pushed yet / BP just popped
    saved = bp;
    bp = sp - 2;
  } else if (ip == routine->entry + 1) {  // BP pushed, not yet moved
    saved = bp;
    bp = sp;
  } else {
    saved = word(stack, bp);
  }
  while (routine && static_cast<int>(frames.size()) < maxFrames) {
    frames.push_back({routine, bp});
    if (routine->kind == "program") break;
    const codemap::Routine* caller = codemap::routineAt(map, word(stack, bp + 2) - callBytes);
    if (saved <= bp) break;  // a chain that does not go up the stack is no chain of frames
    bp = saved;
    saved = word(stack, bp);
    routine = caller;
  }
  return frames;
}

json variablesJson(const codemap::Routine& r, const std::vector<std::uint8_t>& stack, long bp) {
  json list = json::array();
  for (const auto* group : {&r.parameters, &r.variables})
    for (const codemap::Variable& v : *group)
      list.push_back({{"name", v.name},
                      {"type", frameTypeName(v)},
                      {"offset", v.offset},
                      {"kind", group == &r.parameters ? "parameter" : "local"},
                      {"value", formatVariableAt(v, stack, bp)}});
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

void labelFrame(const Frame& f, std::map<long, Label>& labels) {
  std::string of = " of " + codemap::routineName(*f.routine);
  auto put = [&](long address, const char* kind, const std::string& text) {
    if (address >= 0 && address < 0x10000) labels.emplace(address, Label{kind, text});
  };
  put(f.bp, "savedBP", "saved BP" + of);
  put(f.bp + 2, "returnAddress", f.routine->kind == "program" ? "return to DOS" : "return address" + of);
  if (f.routine->kind != "program") put(f.bp + 4, "staticLink", "static link" + of);
  for (const auto* group : {&f.routine->parameters, &f.routine->variables})
    for (const codemap::Variable& v : *group)
      for (long a = f.bp + v.offset - ((f.bp + v.offset) & 1); a < f.bp + v.offset + v.size; a += 2)
        put(a, group == &f.routine->parameters ? "parameter" : "local", v.name + of);
  if (f.routine->kind == "function") put(f.bp + resultOffset(*f.routine), "result", "result" + of);
}

}  // namespace

std::string timelineJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                         const RunLimits& limits) {
  ComRunOptions options = runOptions(input, limits);
  options.watch = watchPoints(map);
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
  bool inProgram = state.cs == programSegment;
  answer["next"] = {
      {"address", ip}, {"bytes", hexBytes(state.next.data(), state.next.size())}, {"text", state.nextText}};
  answer["line"] = inProgram ? lineJson(map, ip) : json(nullptr);
  answer["routine"] = inProgram ? routineJson(map, ip) : json(nullptr);

  std::vector<Frame> frames = walkFrames(map, state);
  json framesJson = json::array();
  std::map<long, Label> labels;
  for (const Frame& f : frames) {
    json frame{{"routine", codemap::routineName(*f.routine)},
               {"bp", f.bp},
               {"variables", variablesJson(*f.routine, state.stack, f.bp)}};
    if (f.routine->kind == "program") {
      frame["returnAddress"] = nullptr;
      frame["staticLink"] = nullptr;
    } else {
      int back = word(state.stack, f.bp + 2), link = word(state.stack, f.bp + 4);
      frame["returnAddress"] = back;
      frame["calledFrom"] = {{"routine", routineJson(map, back - callBytes)},
                             {"line", lineJson(map, back - callBytes)}};
      frame["staticLink"] = link;
      json owner = nullptr;
      for (const Frame& g : frames)
        if (g.bp == link) owner = codemap::routineName(*g.routine);
      frame["staticLinkTo"] = owner;
    }
    framesJson.push_back(std::move(frame));
    labelFrame(f, labels);
  }
  answer["frames"] = std::move(framesJson);

  // the words from SP up to the top of the segment, each with what it holds
  json words = json::array();
  long sp = state.esp & 0xFFFF;
  long top = frames.empty() ? 0x10000 : std::min<long>(0x10000, frames.back().bp + 4);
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
