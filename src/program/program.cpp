// The program: head, constants, the main program's block, and the call patching.
#include "program/program.h"

#include "codegen/code_map.h"
#include "codegen/emit.h"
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

namespace {
// jmp main (patched last); copyBytes: push bp; mov bp,sp; mov di,[bp+6]; mov si,[bp+8];
// mov cx,[bp+4]; cld; rep movsb; mov sp,bp; pop bp; ret 6
void emitHead() {
  constexpr std::uint8_t head[] = {
      0xE9, 0xA7, 0xA9,  // jmp rel16 (placeholder)
      0x55, 0x89, 0xE5, 0x8B, 0x7E, 0x06, 0x8B, 0x76, 0x08, 0x8B, 0x4E,
      0x04, 0xFC, 0xF3, 0xA4, 0x89, 0xEC, 0x5D, 0xC2, 0x06, 0x00,
  };
  for (std::uint8_t b : head) emitByte(b);
}

// Writes every constant of the pool at the address recorded for it and lists it.
// False after a constant that does not convert.
bool emitConstants() {
  writeLine(cp866(u8"---------- константы -----------"));
  for (const auto& pooled : constantPool.entries) {
    NameEntry& entry = *pooled;
    StopDetail constantDetail{0, static_cast<std::int32_t>(&pooled - constantPool.entries.data()) + 1};
    entry.address = static_cast<std::int16_t>(runtimeAddress(outputPosition()));
    std::int32_t value = 0;
    bool converts = true;
    switch (entry.kind) {
      case typeInteger:
        converts = readsAsInteger(entry.text, value);
        if (converts) emitWord(static_cast<std::uint16_t>(value));
        break;
      case typeReal:
        converts = realToFixed(entry.text, value);
        if (converts) {
          auto bits = static_cast<std::uint32_t>(value);
          emitWord(static_cast<std::uint16_t>(bits));
          emitWord(static_cast<std::uint16_t>(bits >> 16));
        }
        break;
      case typeChar:
        emitByte(entry.text.empty() ? 0 : static_cast<std::uint8_t>(entry.text[0]));
        break;
      case typeString:
        emitByte(static_cast<std::uint8_t>(entry.text.size()));
        for (std::size_t i = 1; i <= 255; ++i)
          emitByte(i <= entry.text.size() ? static_cast<std::uint8_t>(entry.text[i - 1]) : 0);
        break;
      default:
        break;
    }
    if (!converts) {
      writeText(entry.text);
      writeLine(cp866(u8"  -- обшибка"));
      recordStop(Stop::constantDoesNotFit, {entry.text, stopKind(Stop::constantDoesNotFit).text()}, constantDetail);
      return false;
    }
    mapConstant(static_cast<std::uint16_t>(entry.address), runtimeAddress(outputPosition()), entry);
    writeText(entry.text);
    writeChar('|');
    writeNumber(entry.address);
    writeChar('|');
    writeNumber(entry.size);
    writeChar('|');
    writeNumber(entry.kind);
    writeLineEnd();
  }
  return true;
}

// Patches every call, newest first; the head's jump to the main program comes last.
void resolveCallFixups() {
  while (!output.callFixups.empty()) {
    CallFixup f = output.callFixups.back();
    output.callFixups.pop_back();
    if (!f.target->hasCode) fatal(Stop::routineWithoutBody, {f.target->name});
    writeText("calling ");
    writeText(f.target->name);
    writeText(" at ");
    writeNumber(runtimeAddress(f.target->codeOffset));
    writeText(" from ");
    writeNumber(runtimeAddress(f.position));
    writeLineEnd();
    patchRelative(f.position, f.target->codeOffset);
  }
}
}  // namespace

// head constants block "."
bool generateCode() {
  createOutputFile();
  allocateImage();
  emitHead();
  if (!emitConstants()) return false;
  writeLine(cp866(u8"программа"));
  output.currentBlock = blockTree.rootBlock;
  addCallFixup(1, blockTree.rootBlock);
  initWorkStack();
  mapRoutine(blockTree.rootBlock, RoutineKind::program, {}, 0);
  compileBlock(0);
  doneWorkStack();
  if (!testDelimiter(delimPeriod)) fatal(Stop::endPeriodExpected);
  mapRoutineEnd(blockTree.rootBlock, cursor.index);
  resolveCallFixups();
  return true;
}
