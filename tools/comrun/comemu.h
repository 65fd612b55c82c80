// comemu: runs a DOS .COM program on the unicorn CPU emulator, in this process or isolated in
// a child process, the way DOS loads and runs it, with the few DOS and BIOS services that
// compiled programs and their INLINE code use. The result carries the program's output, how
// it stopped, and the bytes of the main program's stack frame, so that tests can read the
// main program's variables.
//
// Machine: 1 MiB of zeroed memory and nothing else; the program segment is 0x1000
// (CS = DS = ES = SS), the image at offset 0x0100, SP 0xFFFE over a zero word, and a PSP
// with CD 20 (INT 20h) at offset 0, the top-of-memory segment A000 at offset 2, blank FCBs,
// CD 21 CB at offset 0x50 and an empty command tail (length 0, then 0D).
//
// Services:
//   INT 20h            end the program, exit code 0 (also reached by the main program's ret 0)
//   INT 21h AH=01h     read a byte of `input` into AL and echo it
//   INT 21h AH=02h     write DL; AL = DL
//   INT 21h AH=06h     DL != FF: write DL, AL = DL; DL = FF: the next byte of `input` in AL
//                      with ZF clear, or AL = 0 with ZF set when the input is used up
//   INT 21h AH=08h     read a byte of `input` into AL, no echo
//   INT 21h AH=09h     write the '$'-terminated string at DS:DX; AL = '$'
//   INT 21h AH=30h     DOS version 5.0: AL = 5, AH = 0, BX = CX = 0
//   INT 21h AH=40h     handle 1 or 2 (BX): write CX bytes at DS:DX, AX = CX, CF clear;
//                      any other handle: AX = 6 (invalid handle), CF set
//   INT 21h AH=4Ch     end the program with exit code AL
//   INT 10h AH=0Eh     write AL (teletype)
// AH=01h and 08h at the end of `input` return 1A (Ctrl-Z, the DOS end-of-file byte) without
// echo. Writes to handles 1 and 2 both go to `output`, in program order. Any other interrupt
// or service, and the IN and OUT instructions, stop the run as `unsupported`.
//
// A stack that grows into the program (SS the program segment, SP falling below the end of
// the image at a push, call, ENTER or SUB SP) or wraps below offset 0 stops the run as
// `stackOverflow` before the instruction runs.
//
// For the explorer and other callers: runComImageIsolated and the fields they read keep their
// meaning. Since its first declaration, the output descriptor of the options became a writer
// function (outputWriter: it runs in the caller's thread, so no signal of a closed pipe can
// reach the caller), and fields were added with defaults that leave a run as it was: the
// trace writer, fromZygote, stackOverflow among the stops, the stop's registers and recent
// instructions.
// A program that makes isolated runs from the zygote calls startIsolatedRunner first in its
// main (see there); one that does not makes them by forking itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a .COM program runs: loaded at offset 100h of segment 1000h, at most a 64 KiB segment
// less the 256 bytes of its prefix.
constexpr std::uint16_t comProgramSegment = 0x1000;
constexpr std::size_t comMaxProgramSize = 65280;

// A place in the program whose execution a run records as a step (see ComRunOptions::watch):
// the first instruction of a statement, a routine's entry code, its exit code.
enum class ComStepKind : std::uint8_t { statement, enter, leave };

struct ComWatchPoint {
  std::uint16_t ip = 0;  // an offset in the program segment 1000h
  ComStepKind kind = ComStepKind::statement;
};

struct ComStep {
  std::uint64_t at = 0;  // instructions that ran before it: the state "at" it is that of pauseAt = at
  std::uint16_t ip = 0;  // the watch point reached
  ComStepKind kind = ComStepKind::statement;
  int depth = 0;  // routines entered and not yet left, less one: 0 in the main program once its entry
                  // code ran; an enter step has the entered routine's depth, a leave step the leaving
                  // one's (-1 for what runs before the first enter)
};

struct ComRunOptions {
  std::uint64_t instructionLimit = 100'000'000;  // instructions allowed to run; 0: no limit
  std::string input;                             // bytes served to INT 21h AH=01h, 06h (DL=FF) and 08h
  std::uint32_t timeLimitMs = 10'000;            // wall-clock time the run may take; 0: no limit
  std::uint32_t cpuLimitMs = 10'000;             // CPU time the run may take; 0: no limit
  std::size_t outputLimit = 16u << 20;           // bytes kept in ComRunResult::output; the rest are
                                                 // dropped and outputTruncated is set
  std::function<bool(const char* bytes, std::size_t size)> outputWriter = nullptr;
  // when set, receives the output as it is produced
  // (chunks of at most 4 KiB, none held longer than
  // 50 ms), and none of it is kept; false from it
  // stops the run (outputFailed, with errno kept)
  std::uint64_t memoryLimit = 2ull << 30;  // address-space limit of the isolated run's child
                                           // process (for a fork of the caller: beyond what the
                                           // caller had mapped); 0: none (ignored in
                                           // Address- and ThreadSanitizer builds)
  std::function<bool(const char* text, std::size_t size)> traceWriter = nullptr;
  // when set, receives the trace: one line per
  // instruction that ran, "CS:IP  bytes  disassembly"
  // and the registers it changed ("AX=0200 SP=FFFC");
  // in chunks of whole lines. false from it stops
  // the run (traceFailed, with errno kept)
  bool fromZygote = true;            // isolated runs: start the child from a small
                                     // process kept for the purpose (cheap and safe to
                                     // fork, also from a threaded caller); false: fork
                                     // the caller itself (the cheaper way for a process
                                     // with one thread that makes one run)
  bool recoverEngineAborts = false;  // catch an abort() of the emulator library (SIGABRT)
                                     // and go on in a fresh engine; only for a process
                                     // with one thread (the isolated run's child, a fuzzer)
  int keyboard = -1;                 // interactive runs: once `input` is used up, AH=01h and
                                     // 08h wait for bytes read from this descriptor, and
                                     // AH=06h DL=FF takes one if one has come (1Ah and ZF
                                     // as at the end of input once it has ended)
  std::function<bool(std::string& keys)> keyFilter = nullptr;
  // when set, what is read from the keyboard passes
  // through it (a conversion, in the calling thread);
  // false from it ends the run as `interrupted`
  std::vector<ComWatchPoint> watch{};  // each time CS is 1000h and IP one of these, a step is
                                       // recorded in ComRunResult::steps
  std::size_t stepLimit = 100'000;     // steps kept; later ones set stepsCut (the run goes on)
  std::uint64_t pauseAt = UINT64_MAX;  // stop as `paused` once this many instructions have run
                                       // (0: before the first); a stop that comes first wins
  bool captureState = false;           // at the stop, whatever it is, fill ComRunResult::state
};

enum class ComStop {
  exited,            // the program ended: INT 20h, INT 21h AH=4Ch or the return to the PSP
  divideError,       // processor exception 0
  unsupported,       // an interrupt or service not offered, IN, OUT, or a write to a control register
  instructionLimit,  // options.instructionLimit instructions ran
  stackOverflow,     // SP fell into the program image or wrapped below 0
  fault,             // any other processor exception (invalid opcode among them), memory outside the
  // 1 MiB, an offset beyond FFFF, HLT, execution past the end of a segment
  badImage,         // the image is larger than a .COM program may be
  timeLimit,        // the wall-clock or CPU time limit was reached
  emulatorFailure,  // the emulator could not start, or its process died (isolated runs)
  paused,           // options.pauseAt instructions ran
  interrupted,      // the keyboard's Ctrl-C (interactive runs, see ComRunOptions::keyboard)
};

// The machine at a stop (ComRunOptions::captureState).
struct ComState {
  bool captured = false;
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  std::uint32_t eip = 0, eflags = 0;  // EIP: the offset of the next instruction, as CS:IP of the stop
  std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0;
  std::vector<std::uint8_t> next;   // the bytes of the instruction at CS:IP (up to 15, within the segment)
  std::string nextText;             // its disassembly, "div bx"; "" for bytes that are no instruction
  std::vector<std::uint8_t> stack;  // the 65536 bytes of the stack segment, SS:0000 .. SS:FFFF (zero
                                    // beyond the 1 MiB)
};

struct ComRunResult {
  ComStop stop = ComStop::exited;
  int exitCode = 0;                 // AL of 4Ch, 0 for INT 20h / ret to the PSP
  std::string output;               // raw bytes the program wrote (stdout/stderr services)
  std::string message;              // the one-line diagnostic for any stop but `exited`
                                    // (with CS:IP where it applies; "Divide overflow" alone)
  std::uint16_t stopCs = 0;         // CS:IP of the instruction the run stopped at (the INT
  std::uint16_t stopIp = 0;         // instruction itself for services), 0:0 for badImage
  bool frameFound = false;          // the head's jump led to 55 89 E5 81 EC lo hi
  std::uint16_t frameSize = 0;      // L of the main program's entry code
  bool frameBuilt = false;          // the entry code ran, so `frame` holds the frame's bytes
  std::vector<std::uint8_t> frame;  // the L bytes BP-L .. BP-1 of the main frame at the main
                                    // program's final return (or at the end of the run, if
                                    // it never got there); frame[0] is the byte at BP-L.
                                    // Empty when the entry code was never reached.
  bool outputTruncated = false;     // more output was written than options.outputLimit keeps
  bool outputFailed = false;        // options.outputWriter failed, which stopped the run
  int outputError = 0;              // errno when it failed
  bool traceFailed = false;         // options.traceWriter failed, which stopped the run
  int traceError = 0;               // errno when it failed
  std::uint64_t executed = 0;       // instructions that ran
  std::string registers;            // the registers at the stop, one line: "AX=0000 BX=..."
                                    // (empty for badImage and a child that died)
  std::vector<std::string> recent;  // the last instructions that ran (at most 8), oldest
                                    // first, each "CS:IP  bytes  disassembly"
  std::vector<ComStep> steps;       // the watch points reached, in order (options.watch)
  bool stepsCut = false;            // more were reached than options.stepLimit keeps
  ComState state;                   // the machine at the stop (options.captureState)
};

// Runs one .COM image in an engine of its own, in this process. Never throws for anything the
// program does; every way of stopping is a ComStop with its message. Runs share nothing, so
// several may go on at once in different threads. A fault of the emulator library itself (it
// aborts on a few encodings written at run time) takes the process down: run programs that
// nobody has checked with runComImageIsolated.
ComRunResult runComImage(const std::vector<std::uint8_t>& image, const ComRunOptions& options);

// Runs one .COM image as runComImage does, but in a child process of its own with an
// address-space limit (options.memoryLimit) and a CPU-time limit; the parent waits at most the
// wall-clock limit (and a grace second) and then kills it. Whatever happens to the child comes
// back as a ComRunResult: a child that dies is an emulatorFailure ("emulator failure (SIGSEGV)"),
// one killed for its time a timeLimit; no signal reaches the caller's process. The output
// and trace writers, if any, are called in the calling thread. The child is forked from the
// zygote: a process that the first isolated run starts as the caller's program anew
// (/proc/self/exe) and that ends with the caller (options.fromZygote and startIsolatedRunner;
// without them, or when it cannot be started, the child is a fork of the caller).
// Safe to call from several threads at once; each call forks one child and reaps only it.
ComRunResult runComImageIsolated(const std::vector<std::uint8_t>& image, const ComRunOptions& options);

// The first call in main of a program that makes isolated runs from the zygote. Such a
// program starts itself anew (/proc/self/exe) as the zygote of its runs, and in that process
// this call serves the runs and never returns; in any other it returns at once, and lets
// runComImageIsolated start the zygote. The program's own work starts after it. Without the
// call, isolated runs are made by forking the caller.
void startIsolatedRunner();

// Reads the value of a main-frame variable whose declaration listing shows bp-N: the bytes at
// BP-N upward. size 1, 2 or 4, little endian, sign-extended. Throws std::out_of_range when the
// bytes lie outside the captured frame, std::invalid_argument for any other size.
std::int32_t frameValue(const ComRunResult& r, int n, int size);

// The --frame report of comrun: a first line "main frame: L bytes" (or why there is none), then
// the frame in rows of up to 16 bytes from BP-L upward, each row headed by the bp-N of its
// first byte, as the declaration listing writes offsets:
//   main frame: 20 bytes
//   bp-20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
//   bp-4: 2A 00 01 00
// Lines end with a line feed.
std::string formatFrame(const ComRunResult& r);

// CP866 text as UTF-8; bytes below 80h are taken as ASCII.
std::string cp866ToUtf8(std::string_view text);

// The registers of a state by name, in a fixed order: AX BX CX DX SI DI BP SP IP CS DS ES SS FS
// GS FLAGS, then the 32-bit EAX EBX ECX EDX ESI EDI EBP ESP (a REAL lives in DX:AX or EAX).
std::vector<std::pair<std::string, std::uint32_t>> comRegisters(const ComState& state);

// The flags set in `eflags` by name, in the order of their bits: "CF PF ZF IF" (CF PF AF ZF SF
// TF IF DF OF); "" for none.
std::string comFlagNames(std::uint32_t eflags);

// "exited", "divideError", "unsupported", "instructionLimit", "stackOverflow", "fault",
// "badImage", "timeLimit", "emulatorFailure", "paused", "interrupted".
std::string_view comStopName(ComStop stop);
