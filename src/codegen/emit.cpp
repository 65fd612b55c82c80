// Output file and code emission: the head of every program, the constants, the
// call patching at the end, and the entry of code generation.
#include "codegen/emit.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen/blocks.h"
#include "codegen/cursor.h"
#include "codegen/declarations.h"
#include "driver/cp866.h"
#include "driver/fatal.h"
#include "driver/files.h"
#include "driver/output.h"
#include "scanner/block_tree.h"
#include "scanner/numbers.h"
#include "scanner/tokens.h"

CodeGenerator output;

namespace {
constexpr const char* outputFileName = "res.com";

// res.com is opened without truncating it: its bytes are written when the run stops,
// and then the file is cut to their length. (Truncating a file to nothing makes the
// file system write it back on close, which costs more than compiling a small program.)
void createOutputFile() {
  int fd = openFile(outputFileName, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) failIo("cannot create res.com", errno);
  output.fd = fd;
}

// Cuts a regular res.com to `length` bytes; other files (a device, say) have no length.
int cutOutputFile(int fd, std::size_t length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode) || ::ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
  return errno;
}

// jmp main (patched last); copyBytes: push bp; mov bp,sp; mov di,[bp+6]; mov si,[bp+8];
// mov cx,[bp+4]; cld; rep movsb; mov sp,bp; pop bp; ret 6
void emitHead() {
  constexpr std::uint8_t head[] = {
      0xE9, 0xA7, 0xA9,                                                  // jmp rel16 (placeholder)
      0x55, 0x89, 0xE5, 0x8B, 0x7E, 0x06, 0x8B, 0x76, 0x08, 0x8B, 0x4E, 0x04,
      0xFC, 0xF3, 0xA4, 0x89, 0xEC, 0x5D, 0xC2, 0x06, 0x00,
  };
  for (std::uint8_t b : head) emitByte(b);
}

// Writes every constant of the pool at the address recorded for it and lists it.
// False after a constant that does not convert.
bool emitConstants() {
  writeLine(cp866(u8"---------- константы -----------"));
  for (const auto& pooled : constantPool.entries) {
    NameEntry& entry = *pooled;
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
      return false;
    }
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
    if (!f.target->hasCode) {
      writeText(cp866(u8"нет тела подпрограммы "));
      writeLine(f.target->name);
      stopRun();
    }
    writeText("calling ");
    writeText(f.target->name);
    writeText(" at ");
    writeNumber(runtimeAddress(f.target->codeOffset));
    writeText(" from ");
    writeNumber(runtimeAddress(f.position));
    writeLineEnd();
    setOutputPosition(f.position);
    emitWord(static_cast<std::uint16_t>(f.target->codeOffset - f.position - 2));
  }
}
}  // namespace

void resetCodeGenerator() {
  if (output.fd >= 0) ::close(output.fd);
  output = CodeGenerator{};
  resetCursor();
  resetDimNodes();
}

void generateCode() {
  createOutputFile();
  output.image.reset(new std::uint8_t[maxProgramSize]);
  emitHead();
  if (!emitConstants()) return;
  writeLine(cp866(u8"программа"));
  blockTree.currentBlock = blockTree.rootBlock;
  addCallFixup(1, blockTree.rootBlock);
  cursor = TokenCursor{};
  initWorkStack();
  compileBlock(0, 0);
  doneWorkStack();
  if (!testDelimiter(delimPeriod)) fatal(cp866(u8"ожидалась end. "));
  resolveCallFixups();
  closeOutputFile();
}

void closeOutputFile() {
  if (output.fd < 0) return;
  int fd = output.fd;
  output.fd = -1;
  std::size_t done = 0;
  while (done < output.size) {
    ssize_t n = ::pwrite(fd, output.image.get() + done, output.size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      (void)cutOutputFile(fd, done);   // keep what was written, as far as it goes
      ::close(fd);
      failIo("cannot write res.com", error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (int error = cutOutputFile(fd, done)) {
    ::close(fd);
    failIo("cannot write res.com", error);
  }
  if (::close(fd) != 0) failIo("cannot close res.com", errno);
}

void refuseProgramSize() { fatal(cp866(u8"программа слишком велика")); }

void emitWord(std::uint16_t w) {
  emitByte(static_cast<std::uint8_t>(w & 0xFF));
  emitByte(static_cast<std::uint8_t>(w >> 8));
}

void setOutputPosition(std::uint16_t p) {
  output.position = p <= output.size ? p : output.size;
}

void addCallFixup(std::uint16_t position, BlockRecord* target) {
  output.callFixups.push_back(CallFixup{position, target});
}
