// The public face of comemu: the run in this process, the names of the stops, the main frame's
// report. The machine is machine.cpp; the isolated run is isolated_run.cpp and the processes
// it starts (zygote.cpp, supervisor.cpp, child.cpp), talking through wire.cpp.
#include "comemu.h"
#include "machine.h"

#include "support/cp866.h"

using namespace comemu;

// Runs an image in the calling process and turns parts of a result into text. Whether
// options.outputWriter is set alone picks the sink: with it the output goes to the writer, without
// it the output is kept, and neither way has a report descriptor, hence the -1. The other
// functions work only from their arguments and share no state.
ComRunResult runComImage(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  if (options.outputWriter) return runMachine(image, options, OutputSink::writer, -1);
  return runMachine(image, options, OutputSink::keep, -1);
}

std::string_view comStopName(ComStop stop) {
  switch (stop) {
    case ComStop::exited:
      return "exited";
    case ComStop::divideError:
      return "divideError";
    case ComStop::unsupported:
      return "unsupported";
    case ComStop::instructionLimit:
      return "instructionLimit";
    case ComStop::stackOverflow:
      return "stackOverflow";
    case ComStop::fault:
      return "fault";
    case ComStop::badImage:
      return "badImage";
    case ComStop::timeLimit:
      return "timeLimit";
    case ComStop::emulatorFailure:
      return "emulatorFailure";
    case ComStop::paused:
      return "paused";
    case ComStop::interrupted:
      return "interrupted";
  }
  // Reached only by a value outside the enumeration; as the switch has no default label, a
  // compiler can warn when a new stop has no name here.
  return "?";
}

std::string formatFrame(const ComRunResult& r) {
  if (!r.frameFound) return "main frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n";
  if (!r.frameBuilt)
    return "main frame: " + std::to_string(r.frameSize) + " bytes, never built (the entry code did not run)\n";
  std::string text = "main frame: " + std::to_string(r.frameSize) + " bytes\n";
  for (std::size_t row = 0; row < r.frame.size(); row += 16) {
    // frame[0] is the byte at BP-L, so the label falls as row grows: 18 bytes give the rows bp-18
    // and bp-2, the second with two bytes.
    text += "bp-" + std::to_string(r.frame.size() - row) + ":";
    for (std::size_t i = row; i < row + 16 && i < r.frame.size(); ++i) {
      text += ' ';
      text += hex(r.frame[i], 2);
    }
    text += "\n";
  }
  return text;
}

std::string cp866ToUtf8(std::string_view text) { return cp866AsUtf8(text); }

// The 16-bit names take the low halves of the 32-bit registers: EAX=00012345 gives AX=2345.
// formatState sorts the pairs into its rows by these names.
std::vector<std::pair<std::string, std::uint32_t>> comRegisters(const ComState& s) {
  auto low = [](std::uint32_t value) { return value & 0xFFFF; };
  return {{"AX", low(s.eax)}, {"BX", low(s.ebx)}, {"CX", low(s.ecx)}, {"DX", low(s.edx)},
          {"SI", low(s.esi)}, {"DI", low(s.edi)}, {"BP", low(s.ebp)}, {"SP", low(s.esp)},
          {"IP", low(s.eip)}, {"CS", s.cs},       {"DS", s.ds},       {"ES", s.es},
          {"SS", s.ss},       {"FS", s.fs},       {"GS", s.gs},       {"FLAGS", low(s.eflags)},
          {"EAX", s.eax},     {"EBX", s.ebx},     {"ECX", s.ecx},     {"EDX", s.edx},
          {"ESI", s.esi},     {"EDI", s.edi},     {"EBP", s.ebp},     {"ESP", s.esp}};
}

// Bits without an entry in the table are passed over: 0246 gives "PF ZF IF", and its bit 0002 adds
// nothing.
std::string comFlagNames(std::uint32_t eflags) {
  static constexpr std::pair<std::uint32_t, const char*> flags[] = {{0x0001, "CF"}, {0x0004, "PF"}, {0x0010, "AF"},
                                                                    {0x0040, "ZF"}, {0x0080, "SF"}, {0x0100, "TF"},
                                                                    {0x0200, "IF"}, {0x0400, "DF"}, {0x0800, "OF"}};
  std::string names;
  for (auto [bit, name] : flags) {
    if (!(eflags & bit)) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}
