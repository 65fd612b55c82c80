// execute: one run of a program through comemu, and the report of its stop and its frame.
#include "execute.h"

#include "comemu.h"
#include "frame_values.h"

namespace explorer {

namespace {

// Where a stop happened, in source terms: " in PUTNUM, line 12".
std::string placeOf(const codemap::Map& map, int address) {
  // An address outside every routine yields an empty string, so the caller can append the result
  // without a check.
  const codemap::Routine* routine = routineAt(map, address);
  if (!routine) return "";
  std::string text = " in " + routineName(*routine);
  int line = sourceLineAt(map, address);
  if (line > 0) text += ", line " + std::to_string(line);
  return text;
}

}  // namespace

ComRunOptions runOptions(const std::string& input, const RunLimits& limits) {
  ComRunOptions options;
  options.instructionLimit = limits.instructions;
  options.input = input;
  // The same limit sets both clocks, so a program that waits without using the processor is
  // stopped too.
  options.timeLimitMs = limits.milliseconds;
  options.cpuLimitMs = limits.milliseconds;
  options.outputLimit = limits.outputBytes;
  return options;
}

ProgramRun runProgram(const std::vector<std::uint8_t>& image, const std::string& input, const codemap::Map* map,
                      const RunLimits& limits) {
  ComRunResult result = runComImageIsolated(image, runOptions(input, limits));
  ProgramRun run;
  run.output = cp866ToUtf8(result.output);
  run.outputCut = result.outputTruncated;
  run.stopKind = std::string(comStopName(result.stop));
  run.exited = result.stop == ComStop::exited;
  // Any other stop reports -1, so its exit code can't be mistaken for one the program gave.
  run.exit = run.exited ? result.exitCode : -1;
  if (result.stop != ComStop::exited) {
    run.stop = result.message;
    // An IP counts only with the program's own CS and inside the image: 200 bytes accept 0x100 to
    // 0x1C7. Otherwise stopAddress stays -1, and the lookups below, which need an address in the
    // program, are skipped.
    if (result.stop != ComStop::badImage && result.stopCs == comProgramSegment && result.stopIp >= 0x100 &&
        result.stopIp < 0x100 + image.size())
      run.stopAddress = result.stopIp;
    if (map && run.stopAddress >= 0) {
      run.stop += placeOf(*map, run.stopAddress);
      run.stopLine = sourceLineAt(*map, run.stopAddress);
    }
  }
  // Variables are read at their offsets in the saved frame, so without a built frame the list
  // stays empty. This also runs after an abnormal stop, showing the values held then.
  if (map && result.frameBuilt)
    for (const codemap::Routine& routine : map->routines)
      if (routine.kind == "program")
        for (const codemap::Variable& v : routine.variables)
          run.frame.push_back({v.name, frameTypeName(v), v.offset, formatFrameVariable(v, result.frame)});
  return run;
}

}  // namespace explorer
