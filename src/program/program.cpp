// The program: head, constants, the main program's block, and the call patching.
#include "program/program.h"

#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "codegen/runtime.h"
#include "codegen/output_file.h"
#include "expressions/work_stack.h"
#include "program/blocks.h"
#include "scanner/block_tree.h"
#include "scanner/cursor.h"
#include "scanner/numbers.h"
#include "scanner/tokens.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "scanner/source_reader.h"

namespace {
// Writes every constant of the pool at the address recorded for it and lists it.
// False after a constant that does not convert.
bool emitConstants(Compilation& c) {
  writeLine(c.run.out, cp866(u8"---------- константы -----------"));
  for (const auto& pooled : c.front.tokens.constants.entries) {
    NameEntry& entry = *pooled;
    // The loop variable is a reference into the contiguous entries array, so the pointer
    // difference is the constant's index; adding 1 numbers constants from one.
    StopDetail constantDetail{0, static_cast<std::int32_t>(&pooled - c.front.tokens.constants.entries.data()) + 1};
    // Taken before anything is emitted, so it points at the constant's first byte.
    entry.address = static_cast<std::int16_t>(runtimeAddress(outputPosition(c.back)));
    std::int32_t value = 0;
    bool converts = true;
    switch (entry.kind) {
      case typeInteger:
        converts = readsAsInteger(entry.text, value);
        if (converts) emitIntegerConstant(c.back, static_cast<std::uint16_t>(value));
        break;
      case typeReal:
        // Reals are stored as the value times 65536, so 1.5 is written as 98304. A literal such as
        // 1E5 is a valid real for the scanner but does not fit here, and stops the generation.
        converts = realToFixed(entry.text, value);
        if (converts) emitRealConstant(c.back, static_cast<std::uint32_t>(value));
        break;
      case typeChar:
        // An empty text gives the byte 0. The cast keeps character codes above 127 from turning
        // negative.
        emitCharConstant(c.back, entry.text.empty() ? 0 : static_cast<std::uint8_t>(entry.text[0]));
        break;
      case typeString:
        emitStringConstant(c.back, entry.text);
        break;
      default:
        break;
    }
    if (!converts) {
      writeText(c.run.out, entry.text);
      writeLine(c.run.out, cp866(u8"  -- обшибка"));
      // The stop is recorded and reported through the return value. Constants before this one have
      // already been emitted and listed.
      recordStop(c.run, Stop::constantDoesNotFit, {entry.text, stopKind(Stop::constantDoesNotFit).text()},
                 constantDetail);
      return false;
    }
    // The second position is read after the emission, so the two addresses enclose the constant's
    // bytes, the end being exclusive.
    mapConstant(c.back.map, static_cast<std::uint16_t>(entry.address), runtimeAddress(outputPosition(c.back)), entry);
    writeText(c.run.out, entry.text);
    writeChar(c.run.out, '|');
    writeNumber(c.run.out, entry.address);
    writeChar(c.run.out, '|');
    writeNumber(c.run.out, entry.size);
    writeChar(c.run.out, '|');
    writeNumber(c.run.out, entry.kind);
    writeLineEnd(c.run.out);
  }
  return true;
}

// Compiler mode: the scan ends at "END.", so whatever follows is ignored; anything but
// blanks (and the end-of-file byte 1Ah) there is warned about, at its first character.
void warnAboutTextAfterEnd(Compilation& c) {
  if (!warningsWanted(c.run.warnings)) return;
  SourceReader& source = c.front.source;
  while (!source.atEnd) {
    // Read before nextChar moves on, so that the warning points at the character itself.
    std::uint64_t at = sourceOffset(source);
    unsigned char ch = nextChar(source, c.run);
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != 0x1A) {
      warnAtOffset(c.run.warnings, at, "the text after the final END. is ignored");
      return;
    }
  }
}

// Patches every call, newest first; the head's jump to the main program comes last.
void resolveCallFixups(Compilation& c) {
  while (!c.back.code.callFixups.empty()) {
    CallFixup f = c.back.code.callFixups.back();
    c.back.code.callFixups.pop_back();
    auto compiled = c.back.blockCode.find(f.target);
    // A routine gets its entry in blockCode only when its code is compiled, so a call to one that
    // was declared but never compiled ends here.
    if (compiled == c.back.blockCode.end()) fatal(c.run, Stop::routineWithoutBody, {f.target->name});
    std::uint16_t target = compiled->second;
    writeText(c.run.out, "calling ");
    writeText(c.run.out, f.target->name);
    writeText(c.run.out, " at ");
    writeNumber(c.run.out, runtimeAddress(target));
    writeText(c.run.out, " from ");
    writeNumber(c.run.out, runtimeAddress(f.position));
    writeLineEnd(c.run.out);
    // Both ends are passed as output positions; runtimeAddress is applied only to the numbers in
    // the listing.
    patchRelative(c.back, f.position, target, EventKind::fixup);
  }
}
}  // namespace

// head constants block "."
bool generateCode(Compilation& c) {
  createOutputFile(c.back.file);
  allocateImage(c.back);
  emitProgramHead(c.back);
  // The constants are written between the head and the first routine, which is why the head needs
  // a jump whose target is still unknown. On failure no block is compiled and no call is patched.
  if (!emitConstants(c)) return false;
  writeLine(c.run.out, cp866(u8"программа"));
  BlockScope scope(c.back, c.front.tree.rootBlock);
  // Entered before compileBlock adds the calls of the program. Since resolveCallFixups takes
  // entries from the back, this one is patched after all of those.
  addCallFixup(c.back, headJumpOperand, c.front.tree.rootBlock);
  initWorkStack(c.work);
  mapRoutine(c.back.map, c.front.tree.rootBlock, RoutineKind::program, {}, 0);
  compileBlock(c, 0);
  doneWorkStack(c.work);
  // The period is tested but not passed, so the cursor index given to mapRoutineEnd is that of the
  // period.
  if (!testDelimiter(c.front, delimPeriod)) fatal(c.run, Stop::endPeriodExpected);
  mapRoutineEnd(c.back.map, c.front.tree.rootBlock, c.front.cursor.index);
  warnAboutTextAfterEnd(c);
  // Has to wait until every block is compiled, because a call may be emitted before the code of
  // its target exists.
  resolveCallFixups(c);
  return true;
}
