// The call stack and the texts of a state, from the code map and the stack segment's bytes.
#include "debugger.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Rebuilds the call stack of a stopped program by following the saved BP words through the
// captured stack segment, and asks the code map which routine and line each address belongs to.
// callStack does the walk; formatState and formatBacktrace both print its frames, the first with
// the registers and variables as well. Around a run, watchPoints gives the addresses to record as
// steps, and findLineStart later searches those steps for an address such as lineStartAddress
// returns.
constexpr std::size_t maxFrames = 32768;    // a chain of growing BPs in 64 KiB has no more
constexpr std::size_t shownAtEachEnd = 10;  // frames shown before and after the ones left out

// digits is a least width and cuts nothing off: hex(0x12345, 4) gives 12345, so callers mask EIP
// to 16 bits first.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Little endian: the bytes 34 12 read as 1234. The high byte of a word at FFFF comes from offset
// 0000.
std::uint16_t word(const ComState& state, std::uint16_t offset) {
  if (state.stack.size() != 0x10000) return 0;
  return static_cast<std::uint16_t>(state.stack[offset] | state.stack[static_cast<std::uint16_t>(offset + 1)] << 8);
}

// The bytes BP-below .. BP+above-1 of the stack segment, offsets wrapping within it.
std::vector<std::uint8_t> window(const ComState& state, std::uint16_t bp, int below, int above) {
  std::vector<std::uint8_t> bytes;
  if (state.stack.size() != 0x10000) return bytes;
  for (int i = -below; i < above; ++i) bytes.push_back(state.stack[static_cast<std::uint16_t>(bp + i)]);
  return bytes;
}

// A frame's parameters, locals and a function's result word (at BP+6 above the parameters),
// each formatted from the bytes where the frame keeps it.
std::vector<std::string> frameVariables(const codemap::Routine& routine, const ComState& state, std::uint16_t bp) {
  std::vector<FrameVariable> all = routine.parameters;
  all.insert(all.end(), routine.variables.begin(), routine.variables.end());
  int above = 0;
  // The saved BP, the return address and the static link take BP+0 to BP+5. A parameter counts as
  // at least a word, so a single one-byte parameter at BP+6 puts the result at BP+8.
  int resultOffset = 6;
  for (const FrameVariable& p : routine.parameters)
    resultOffset = std::max(resultOffset, p.offset + std::max(p.size, 2));
  if (routine.kind == "function") {
    FrameVariable result;
    result.name = routine.name;
    result.type = "INTEGER";
    result.offset = resultOffset;
    result.size = 2;
    all.push_back(result);
  }
  for (const FrameVariable& v : all) above = std::max(above, v.offset + v.size);
  int below = std::max(0, routine.frameSize);
  for (const FrameVariable& v : all) below = std::max(below, -v.offset);
  // Half a segment each way at most, so the window never takes in a byte of the 64 KiB twice.
  below = std::min(below, 0x8000);
  above = std::clamp(above, 0, 0x8000);
  std::vector<std::uint8_t> bytes = window(state, bp, below, above);
  std::vector<std::string> lines;
  for (FrameVariable v : all) {
    // With above 8 and below 4 the window has 12 bytes: a local at -2 becomes -10, which counted
    // back from the end is index 2, the byte at BP-2.
    v.offset -= above;  // the window ends at BP+above, as a frame ends at its BP
    lines.push_back(v.name + ": " + frameTypeName(v) + " = " + formatFrameVariable(v, bytes, 16));
  }
  return lines;
}

// A deep call stack shows its innermost and outermost frames, and says how many lie between.
bool skipped(std::size_t count, std::size_t i, std::string& text) {
  // Up to 21 frames are all shown, since a notice in place of one frame would save no line. With
  // 22, frames 10 and 11 are left out. The notice is added at i = 10 only, so callers must go
  // through the frames in order.
  if (count <= 2 * shownAtEachEnd + 1 || i < shownAtEachEnd || i >= count - shownAtEachEnd) return false;
  if (i == shownAtEachEnd) text += "  ... " + std::to_string(count - 2 * shownAtEachEnd) + " more frames ...\n";
  return true;
}

std::string routineText(const codemap::Routine* routine) {
  return routine ? codemap::routineName(*routine) : std::string("?");
}

}  // namespace

// The map holds one kind per address, and routines are entered after statements: where a statement
// starts at a routine's entry or exit, the enter or leave kind replaces it. The points come out in
// ascending order.
std::vector<ComWatchPoint> watchPoints(const RunMap& map) {
  std::map<int, ComStepKind> places;
  for (const codemap::Statement& s : map.statements)
    if (s.start >= codemap::firstAddress && s.start < codemap::endAddress && s.end != codemap::unfinished)
      places[s.start] = ComStepKind::statement;
  for (const codemap::Routine& r : map.routines) {
    if (r.exit == codemap::unfinished) continue;
    places[r.entry] = ComStepKind::enter;
    places[r.exit] = ComStepKind::leave;
  }
  std::vector<ComWatchPoint> points;
  for (auto [ip, kind] : places)
    if (ip >= 0 && ip < 0x10000) points.push_back({static_cast<std::uint16_t>(ip), kind});
  return points;
}

std::vector<CallFrame> callStack(const RunMap& map, const ComState& state) {
  std::vector<CallFrame> frames;
  if (!state.captured || state.cs != comProgramSegment || state.stack.size() != 0x10000) return frames;
  auto ip = static_cast<std::uint16_t>(state.eip);
  auto bp = static_cast<std::uint16_t>(state.ebp);
  auto sp = static_cast<std::uint16_t>(state.esp);
  int line = codemap::sourceLineAt(map, ip);
  const codemap::Routine* routine = codemap::routineAt(map, ip);
  bool innermost = true;
  while (routine && frames.size() < maxFrames) {
    CallFrame frame;
    frame.routine = routine;
    frame.line = line;
    frame.called = routine->kind != "program";
    // Only the innermost frame can be caught in its entry code (push bp; mov bp,sp) or at the
    // ret of its exit code (after pop bp): BP is then still, or again, the caller's.
    int stackAt = -1;  // where the return address lies when BP does not show it
    // The return address is found in the same word at each place: with SP=FFF0 at the entry it
    // lies at FFF0; after push bp SP is FFEE and it lies at SP+2; at the ret SP is FFF0 again.
    if (innermost && ip == routine->entry) stackAt = sp;
    else if (innermost && ip == routine->entry + 1) stackAt = static_cast<std::uint16_t>(sp + 2);
    else if (innermost && routine->exit != codemap::unfinished && ip == routine->exit + 3) stackAt = sp;
    frame.built = stackAt < 0;
    // For a frame not built, the BP register is already the caller's, so the next turn uses it
    // unchanged.
    std::uint16_t callerBp = bp;
    if (frame.built) {
      frame.bp = bp;
      frame.returnAddress = word(state, static_cast<std::uint16_t>(bp + 2));
      frame.staticLink = word(state, static_cast<std::uint16_t>(bp + 4));
      frame.variables = frameVariables(*routine, state, bp);
      callerBp = word(state, bp);
    } else {
      frame.returnAddress = word(state, static_cast<std::uint16_t>(stackAt));
      frame.staticLink = word(state, static_cast<std::uint16_t>(stackAt + 2));
    }
    innermost = false;
    // The main program ends the walk. Its return address and static link were filled in above all
    // the same, so the formatters read them only when called is set.
    if (!frame.called) {
      frames.push_back(frame);
      break;
    }
    // The return address may already be the start of the next statement; one less lies inside the
    // call. A three-byte call at 0120 returns to 0123, and 0122 still has the call's line.
    frame.callerLine = codemap::sourceLineAt(map, frame.returnAddress - 1);
    frames.push_back(frame);
    // The stack grows downward, so a caller's BP must be higher. This also stops a damaged chain
    // from looping; the test skips an unbuilt frame, whose callerBp equals bp by design.
    if (frame.built && callerBp <= bp) break;  // a chain that does not lead outward
    bp = callerBp;
    ip = frame.returnAddress;
    line = frame.callerLine;
    routine = codemap::routineAt(map, static_cast<std::uint16_t>(ip - 1));
  }
  return frames;
}

std::string formatState(const ComRunResult& result, const RunMap* map) {
  const ComState& s = result.state;
  if (!s.captured) return "no state: the run ended before the machine ran\n";
  std::string where = result.stop == ComStop::paused ? result.message
                      : result.stop == ComStop::exited
                          ? "the program ended after " + std::to_string(result.executed) + " instructions"
                          : "stopped after " + std::to_string(result.executed) + " instructions: " + result.message;
  // The message of a divide error carries no CS:IP and the text for a normal end has none either,
  // so it is added for these two.
  if (result.stop == ComStop::exited || result.stop == ComStop::divideError)
    where += " at " + hex(s.cs, 4) + ":" + hex(s.eip & 0xFFFF, 4);
  if (map && s.cs == comProgramSegment) where += codemap::placeText(*map, static_cast<int>(s.eip & 0xFFFF));
  std::string text = where + "\n";
  std::string bytes;
  for (std::uint8_t b : s.next) {
    if (!bytes.empty()) bytes += ' ';
    bytes += hex(b, 2);
  }
  text += "next: " + hex(s.cs, 4) + ":" + hex(s.eip & 0xFFFF, 4) + "  " + bytes + "  " +
          (s.nextText.empty() ? "(bytes that are no instruction)" : s.nextText) + "\n";
  std::vector<std::pair<std::string, std::uint32_t>> registers = comRegisters(s);
  std::string lines[3];
  for (const auto& [name, value] : registers) {
    // The length test keeps ES, which also begins with E, out of the 32-bit row.
    bool wide = name.size() == 3 && name[0] == 'E';
    int row = wide                                                                                             ? 2
              : (name == "CS" || name == "DS" || name == "ES" || name == "SS" || name == "FS" || name == "GS") ? 1
                                                                                                               : 0;
    if (!lines[row].empty()) lines[row] += ' ';
    lines[row] += name + "=" + hex(value, wide ? 8 : 4);
    if (name == "FLAGS") lines[row] += " (" + comFlagNames(value) + ")";
  }
  for (const std::string& line : lines) text += line + "\n";
  if (!map) return text;
  std::vector<CallFrame> frames = callStack(*map, s);
  text += "call stack:\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (skipped(frames.size(), i, text)) continue;
    const CallFrame& f = frames[i];
    text += "  #" + std::to_string(i) + " " + routineText(f.routine);
    if (f.line) text += ", line " + std::to_string(f.line);
    text += f.built ? ", BP=" + hex(f.bp, 4) : ", its frame not built yet (or no more)";
    if (f.called) {
      const codemap::Routine* caller = codemap::routineAt(*map, f.returnAddress - 1);
      text += ", called from " + routineText(caller);
      if (f.callerLine) text += ", line " + std::to_string(f.callerLine);
      text += " (returns to " + hex(f.returnAddress, 4) + "), static link " + hex(f.staticLink, 4);
      // The static link is matched against the BP of frames further out only, including those the
      // listing leaves out: a link of FFE0 names the routine of the nearest outer built frame with
      // BP=FFE0.
      auto declaring = std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(i) + 1, frames.end(),
                                    [&](const CallFrame& outer) { return outer.built && outer.bp == f.staticLink; });
      text += " (" +
              (declaring != frames.end() ? "the frame of " + routineText(declaring->routine)
                                         : std::string("no frame here")) +
              ")";
    }
    text += "\n";
    for (const std::string& v : f.variables) text += "       " + v + "\n";
  }
  return text;
}

// Returns "" when callStack finds no frame, as for a state that was not captured or a CS outside
// the program segment.
std::string formatBacktrace(const RunMap& map, const ComState& state) {
  std::vector<CallFrame> frames = callStack(map, state);
  if (frames.empty()) return "";
  std::string text = "backtrace:\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (skipped(frames.size(), i, text)) continue;
    const CallFrame& f = frames[i];
    text += "  #" + std::to_string(i) + " " + routineText(f.routine);
    if (f.line) text += ", line " + std::to_string(f.line);
    if (f.called) {
      text += ", called from " + routineText(codemap::routineAt(map, f.returnAddress - 1));
      if (f.callerLine) text += ", line " + std::to_string(f.callerLine);
    }
    text += "\n";
  }
  return text;
}

// Picks the leftmost statement that begins on the line, the earlier in the map on equal columns,
// and -1 when none begins there.
int lineStartAddress(const RunMap& map, int line) {
  const codemap::Statement* first = nullptr;
  for (const codemap::Statement& s : map.statements)
    if (s.from.line == line && (!first || s.from.column < first->from.column)) first = &s;
  return first ? first->start : -1;
}

// k counts from 1. On success count equals k and at can serve as pauseAt; otherwise at is
// untouched and count is the number of matches, so three visits with k = 5 give false and 3. An
// address of -1 matches no step, as ip is unsigned.
bool findLineStart(const std::vector<ComStep>& steps, int address, int k, std::uint64_t& at, int& count) {
  count = 0;
  for (const ComStep& step : steps)
    if (step.kind == ComStepKind::statement && step.ip == address && ++count == k) {
      at = step.at;
      return true;
    }
  return false;
}
