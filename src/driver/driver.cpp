// Compiler driver: command line, banner, scan, then either the scan error report or
// code generation and the listings. Every stop unwinds to runCompiler, which writes
// what is left of the program file and of standard output, and in compiler mode the
// diagnostics, and ends the run.
#include "driver/driver.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "codegen/output_file.h"
#include "driver/code_map_json.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "expressions/compilation.h"
#include "listing/listing.h"
#include "program/program.h"
#include "scanner/block_tree.h"
#include "scanner/cursor.h"
#include "scanner/scan_state.h"
#include "scanner/scanner.h"
#include "scanner/source_reader.h"
#include "scanner/tokens.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/output.h"
#include "support/stack_guard.h"
#include "support/warnings.h"

namespace {
constexpr int contextLength = 40;

// How far the run got, for the diagnostics of compiler mode.
enum class Stage { start, opening, converting, scanning, generating, listing };

struct RunJob {
  Compilation& c;
  const CommandLine* line = nullptr;
  const RunOptions* options = nullptr;
  bool onMainThread = false;
  RunStop stop{};
  Stage stage = Stage::start;
  bool compiled = false;       // code generation ran to its end
  bool encodingError = false;  // a UTF-8 source holds a character CP866 lacks
  std::string rawSource{};     // that source, for its diagnostic
  std::size_t encodingOffset = 0;
};

// The source text is kept for the places of diagnostics and of the code map.
bool keepsText(const RunJob& job) { return compilerMode(*job.line) || job.c.back.map.wanted || job.c.run.events; }

// The program file as far as it was emitted is kept at every stop of the default run; in
// compiler mode only after a compilation that ended in order.
bool keepsProgram(const RunJob& job) { return !compilerMode(*job.line) || (job.compiled && job.stop.exitStatus == 0); }

// A failed compilation removes an earlier program only once the source was read: a source
// that cannot be opened or read leaves every file as it was.
bool sourceWasRead(const Compilation& c) { return c.front.source.opened && !c.front.source.readFailed; }

void reportScanError(Compilation& c) {
  writeText(c.run.out, cp866(u8"Ошибка :"));
  writeNumber(c.run.out, c.front.state.errorCode);
  writeText(c.run.out, cp866(u8" -> после:"));
  writeLine(c.run.out, c.front.state.errorText);
  for (int counter = contextLength; !c.front.source.atEnd && counter > 0; --counter)
    writeChar(c.run.out, static_cast<char>(nextChar(c.front.source, c.run)));
}

// With --utf8 the whole source is read and converted before the scan.
bool convertSource(RunJob& job) {
  Compilation& c = job.c;
  job.stage = Stage::converting;
  std::string raw = readWholeSource(c.front.source);
  if (raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);  // a byte-order mark says only that the text is UTF-8
  std::string converted;
  if (!utf8AsCp866(raw, converted, job.encodingOffset)) {
    job.encodingError = true;
    job.rawSource = std::move(raw);
    return false;
  }
  replaceSource(c.front.source, std::move(converted));
  return true;
}

void compileSource(RunJob& job) {
  Compilation& c = job.c;
  const CommandLine& line = *job.line;
  writeLine(c.run.out, cp866(u8"Компилятор для языка Паскаль"));
  if (!line.hasSource) {
    writeLine(c.run.out, "Some Help...");
    return;
  }
  SourceRequest request;
  request.fromText = job.options->sourceFromText;
  if (request.fromText) request.text = job.options->sourceText;
  request.keepText = keepsText(job);
  request.endWithLineEnd = compilerMode(line);
  c.front.tokens.positions.kept = keepsText(job);  // the places of diagnostics and of the map come from both
  job.stage = Stage::opening;
  openSource(c.run, c.front.source, line.source, std::move(request));
  if (line.utf8 && !convertSource(job)) return;
  job.stage = Stage::scanning;
  scan(c.front);
  if (c.front.state.errorCode != 0) {
    reportScanError(c);
    return;
  }
  job.stage = Stage::generating;
  job.compiled = generateCode(c);
  closeOutputFile(c.back.file, c.back.code, keepsProgram(job),
                  sourceWasRead(c));  // before the listings, as soon as the code is complete
  job.stage = Stage::listing;
  listTokens(c.front);
}

const RunStop allocationFailure = failureStop("out of memory", "allocation failed");

// Runs one step of the run; a stop it raises becomes the run's stop unless one came first.
template <class Step>
void runStep(RunJob& job, Step step) {
  try {
    step();
  } catch (const RunStop& stop) {
    if (job.stop.exitStatus == 0) job.stop = stop;
  } catch (const std::bad_alloc&) {
    if (job.stop.exitStatus == 0) job.stop = allocationFailure;
  } catch (const std::length_error&) {
    if (job.stop.exitStatus == 0) job.stop = allocationFailure;
  }
}

// The run proper, on a thread with a large stack so that deeply nested input is
// compiled, and stopped by the stack guard before the stack runs out.
void* runJob(void* argument) {
  auto* job = static_cast<RunJob*>(argument);
  Compilation& c = job->c;
  armStackGuard(c.run, job->onMainThread);
  runStep(*job, [job] { compileSource(*job); });
  bool keep = keepsProgram(*job);  // whatever stopped the run (a file already closed stays as it is)
  bool removeEarlier = sourceWasRead(c);
  runStep(*job, [&c, keep, removeEarlier] { closeOutputFile(c.back.file, c.back.code, keep, removeEarlier); });
  runStep(*job, [&c] { flushOutput(c.run.out); });
  releaseSourceFile(c.front.source);
  return nullptr;
}

// Runs the job on a thread with the largest stack to be had, leaving at least three
// quarters of a limited address space to the tables; false when there is none.
bool runOnLargeStack(RunJob& job) {
  std::size_t largest = runStackSize;
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
    while (largest > minimumRunStackSize && largest > addressSpace.rlim_cur / 4) largest /= 2;
  for (std::size_t size = largest; size >= minimumRunStackSize; size /= 2) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    bool started =
        pthread_attr_setstacksize(&attributes, size) == 0 && pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_join(thread, nullptr);
      return true;
    }
  }
  return false;
}

// The diagnostics of a run in compiler mode, once it has stopped.
struct Reporter {
  const RunJob& job;
  const Compilation& c;
  LineStarts lines;  // of c.front.source.text
  std::string text;  // what goes to standard error
  std::vector<Diagnostic> diagnostics;

  std::string sourceName() const { return job.line->source == "-" ? "<stdin>" : job.line->source; }

  void add(const SourcePlace& place, std::string_view severity, const std::string& message) {
    text += formatDiagnostic(sourceName(), place, severity, message);
    diagnostics.push_back(Diagnostic{place.line, place.column, std::string(severity), message, {}, {}});
  }
  void addAt(std::uint64_t offset, std::string_view severity, const std::string& message) {
    add(placeAt(c.front.source.text, lines, offset), severity, message);
  }
  void addNote(std::uint64_t offset, const std::string& hint) {
    if (!hint.empty()) addAt(offset, "note", hint);
  }
  // A stop: English first, then the compiler's own line (CP866) in brackets.
  void addStop(std::uint64_t offset, const std::string& english, std::string_view own) {
    std::string ownText = cp866AsUtf8(own);
    addAt(offset, "error", english + " [" + ownText + "]");
    diagnostics.back().english = english;
    diagnostics.back().own = std::move(ownText);
  }
};

// A source that is UTF-8 read as CP866: a letter of two bytes is two characters.
bool looksLikeUtf8(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    auto a = static_cast<unsigned char>(text[i]);
    auto b = static_cast<unsigned char>(text[i + 1]);
    if (a >= 0xC2 && a <= 0xF4 && (b & 0xC0) == 0x80) return true;
  }
  return false;
}

void reportWarnings(Reporter& r) {
  const Compilation& c = r.c;
  for (const Warning& w : c.run.warnings.list) {
    if (w.offset != Warning::noSourceOffset) {
      if (w.offset < c.front.source.text.size()) r.addAt(w.offset, "warning", w.message);
    } else if (w.token < c.front.tokens.list.size()) {
      r.addAt(tokenOffset(c.front.tokens, w.token), "warning", w.message);
    }
  }
}

// The error that stopped a compilation in compiler mode, if any.
void reportStop(Reporter& r) {
  const RunJob& job = r.job;
  const Compilation& c = r.c;
  if (job.stage == Stage::opening && c.run.stop.raised) {
    r.text += "pas2com: error: " + r.sourceName() + ": cannot open the source file\n";
    r.diagnostics.push_back(
        Diagnostic{0, 0, "error", "cannot open the source file", "cannot open the source file", {}});
    return;
  }
  if (job.encodingError) {
    SourcePlace place = placeAt(job.rawSource, job.encodingOffset);
    std::size_t lineStart = job.encodingOffset - static_cast<std::size_t>(place.column - 1);
    int characters = 1;
    for (std::size_t i = lineStart; i < job.encodingOffset; ++i)
      if ((static_cast<unsigned char>(job.rawSource[i]) & 0xC0) != 0x80) ++characters;
    place.column = characters;
    std::string line(place.text);  // as written: the source is UTF-8
    std::string caret;
    for (std::size_t i = lineStart; i < job.encodingOffset; ++i)
      if ((static_cast<unsigned char>(job.rawSource[i]) & 0xC0) != 0x80) caret += job.rawSource[i] == '\t' ? '\t' : ' ';
    std::string message = encodingProblem(job.rawSource, job.encodingOffset);
    r.text += r.sourceName() + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
              ": error: " + message + "\n" + visibleControls(line) + "\n" + caret + "^\n";
    r.diagnostics.push_back(Diagnostic{place.line, place.column, "error", message, message, {}});
    return;
  }
  if (job.stage == Stage::scanning) {
    if (c.front.state.errorCode == 0) return;
    std::uint64_t offset = c.front.state.errorOffset;
    if (c.front.state.errorCode == 1)
      offset = c.front.state.insideOpening ? c.front.state.openedAt
               : c.front.tokens.list.empty()
                   ? 0
                   : tokenEnd(c.front.source.text, tokenOffset(c.front.tokens, c.front.tokens.list.size() - 1));
    std::string report = std::string(cp866(u8"Ошибка :")) + std::to_string(c.front.state.errorCode) +
                         std::string(cp866(u8" -> после:")) + c.front.state.errorText;
    r.addStop(offset, scanEnglish(c.front.state.errorCode, c.front.state.errorText), report);
    r.addNote(offset, scanHintFor(c.front.source.text, c.front.state.errorCode, c.front.state.errorText, offset));
    return;
  }
  if (job.stage == Stage::generating && c.run.stop.raised) {
    std::uint64_t offset = stopOffset(c.front.tokens, c.front.source.text, c.run.stop.stop, c.front.cursor.index);
    r.addStop(offset, stopEnglish(c.front.tokens, c.front.source.text, c.run.stop, c.front.cursor.index),
              stopMessageText(c.run));
    std::string hint = hintFor(c.front.tokens, c.front.source.text, c.run.stop.stop, c.front.cursor.index);
    if (hint.empty() && !job.line->utf8 && looksLikeUtf8(placeAt(c.front.source.text, r.lines, offset).text))
      hint = "the source looks like UTF-8, but is read as CP866: give --utf8";
    r.addNote(offset, hint);
    return;
  }
  if (job.stage == Stage::listing && !job.compiled) {  // a constant that does not convert
    const TokenStore& tokens = c.front.tokens;
    std::size_t index = 0;  // the first token of the constant
    while (index < tokens.list.size() &&
           !(tokens.list[index].kind == TokenKind::constant && tokens.list[index].ref == c.run.stop.detail.value))
      ++index;
    r.addStop(index < tokens.list.size() ? tokenOffset(tokens, index) : 0,
              std::string(stopKind(c.run.stop.stop).english), stopMessageText(c.run));
  }
}
// The code map's file, written whole as the program is; 0 or the errno of the failure.
int writeMapFile(const std::string& path, const std::string& json) {
  ReplacedFile file;
  if (int error = openReplacement(file, path)) return error;
  return commitReplacement(file, json);
}

bool endsWithPas(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view end = path.substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'a' && (end[3] | 0x20) == 's';
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Whether writing `path` would replace the source: the file named, or, for a source read from
// standard input, the regular file that standard input is (a link such as /dev/stdin leads to
// it). A pipe or a terminal on standard input is no file to lose.
bool isSource(const CommandLine& line, const std::string& path) {
  return line.source == "-" ? isStandardInputFile(path) : sameFile(line.source, path);
}

// What stops a run before anything is written: a file the run would write that is the
// source itself (through a link or another spelling of its path too), or that is named as
// a source is (or that a link leads to), or a program and a code map that would be one file.
// Empty when there is nothing.
std::string refusal(const CommandLine& line, const RunOptions& options) {
  std::vector<std::string> written;
  if (!options.captureProgram && line.outputPath != "-") written.push_back(line.outputPath);
  if (!line.mapPath.empty() && line.mapPath != "-") written.push_back(line.mapPath);
  for (const std::string& path : written) {
    if (!options.sourceFromText && isSource(line, path))
      return "error: " + path + ": input file is the same as output file";
    if (endsWithPas(path)) return "error: " + path + ": the name of a source file (.pas): the program goes elsewhere";
    if (std::string target = followLinks(path); endsWithPas(target))
      return "error: " + path + ": a link to " + target +
             ", the name of a source file (.pas): the program goes elsewhere";
  }
  if (written.size() == 2 && sameRegularFile(written[0], written[1]))
    return "error: " + written[1] + ": the code map would be the program file " + written[0];
  return {};
}
// What a caller of the typed entry wants beyond what runCompiler gives.
struct RunExtras {
  bool events = false;             // record the compile events
  bool map = false;                // build the code map's record
  CompileResult* typed = nullptr;  // the map record and the events go here
};

// The compile events with their tokens' places and texts.
std::vector<ReplayEvent> placedEvents(const Compilation& c, const CompileEvents& events) {
  std::vector<ReplayEvent> placed;
  placed.reserve(events.list.size());
  const TokenStore& tokens = c.front.tokens;
  std::string_view text = c.front.source.text;
  LineStarts lines = lineStarts(text);
  for (const CompileEvent& e : events.list) {
    ReplayEvent r;
    r.kind = e.kind;
    r.token = e.token;
    r.at = e.at;
    r.bytes = e.bytes;
    r.waitsFor = e.waitsFor;
    if (!tokens.list.empty()) {
      std::size_t index = e.token < tokens.list.size() ? e.token : tokens.list.size() - 1;
      std::uint64_t start = tokenOffset(tokens, index);
      SourcePlace place = lineAndColumn(lines, start);
      r.line = place.line;
      r.column = place.column;
      std::uint64_t end = tokenEnd(text, start);
      if (start < text.size()) r.tokenText = std::string(text.substr(start, end - start));
    }
    placed.push_back(std::move(r));
  }
  return placed;
}

// One run for a command line already checked: the whole run of runCompiler after its checks.
RunResult runLine(const CommandLine& line, const RunOptions& options, const RunExtras& extras) {
  RunResult result;
  auto writeErrors = [&](std::string_view text) {
    if (options.captureErrors) result.errors += text;
    else (void)writeFully(options.errorFd, text.data(), text.size());
  };
  auto writeOutput = [&](std::string_view text) {
    if (options.captureOutput) result.output += text;
    else (void)writeFully(options.outputFd, text.data(), text.size());
  };
  bool programToStandardOutput = line.outputPath == "-" && !options.captureProgram;

  // The whole state of the run; with releaseMemory off it is left to the end of the process.
  std::unique_ptr<Compilation> owner;
  CompileEvents events;
  try {
    owner = std::make_unique<Compilation>();
  } catch (const std::bad_alloc&) {
    writeErrors(std::string(allocationFailure.error) + "\n");
    result.exitStatus = 1;
    return result;
  }
  Compilation& c = *owner;
  RunJob job{.c = c};
  job.line = &line;
  job.options = &options;
  bool diagnose = compilerMode(line);
  bool mapFailed = false;
  runStep(job, [&] {
    c.run.out.fd = options.outputFd;
    c.run.out.capture = options.captureOutput;
    c.run.out.discard = line.quiet || programToStandardOutput;  // nothing but the program goes there
    c.run.out.utf8 = line.utf8;
    c.back.file.path = line.outputPath;
    c.back.file.inMemory = options.captureProgram || programToStandardOutput;
    c.run.warnings.enabled = diagnose;
    c.back.map.wanted = !line.mapPath.empty() || options.captureMap || extras.map;
    c.run.out.countLines = c.back.map.wanted;
    if (extras.events) {
      events.token = &c.front.cursor.index;
      watchEvents(c.back, events);
    }
  });
  if (job.stop.exitStatus == 0 && !runOnLargeStack(job)) {  // no thread to be had: run on this stack
    job.onMainThread = true;
    runJob(&job);
  }
  runStep(job, [&] {
    if (c.run.events) catchUpEvents(*c.run.events);  // what the run did after the last token it passed
    if (options.captureOutput) result.output = takeCapturedOutput(c.run.out);
    if ((options.captureProgram || extras.typed) && c.back.code.bytes)
      result.program.assign(reinterpret_cast<const char*>(c.back.code.bytes.get()), c.back.code.size);
  });
  if (programToStandardOutput && c.back.code.bytes && keepsProgram(job)) {
    std::string_view program(reinterpret_cast<const char*>(c.back.code.bytes.get()), c.back.code.size);
    if (options.captureOutput) {
      runStep(job, [&] { result.output += program; });
    } else if (int error = writeFully(options.outputFd, program.data(), program.size()); error != 0) {
      if (job.stop.exitStatus == 0)
        job.stop = failureStop("cannot write the program to standard output", std::strerror(error));
    }
  }
  result.compiled = job.compiled && job.stop.exitStatus == 0;
  if (job.stop.exitStatus == 0 && (diagnose || job.encodingError || c.back.map.wanted)) {
    runStep(job, [&] {
      Reporter reporter{job, c, lineStarts(c.front.source.text), {}, {}};
      reportWarnings(reporter);
      reportStop(reporter);
      MapStop stop;  // the first error, for the code map
      for (const Diagnostic& d : reporter.diagnostics)
        if (d.severity == "error" && !stop.stopped) stop = MapStop{true, d.line, d.column, d.message};
      if (!stop.stopped && !result.compiled) stop = MapStop{true, 0, 0, cp866AsUtf8(stopMessageText(c.run))};
      if (diagnose || job.encodingError) {
        writeErrors(reporter.text);
        result.diagnostics = std::move(reporter.diagnostics);
      }
      if (c.back.map.wanted) {
        CodeMapRecord record;
        record.sourceName = reporter.sourceName();
        record.sourceText = c.front.source.text;
        record.programSize = c.back.code.size;
        finishCodeMap(c.back.map);
        record.map = std::move(c.back.map);
        record.tokenOffsets.reserve(c.front.tokens.list.size());
        for (std::size_t i = 0; i < c.front.tokens.list.size(); ++i)
          record.tokenOffsets.push_back(tokenOffset(c.front.tokens, i));
        record.stop = stop;
        std::string json;  // written only for a caller that takes the document
        if (options.captureMap || !line.mapPath.empty()) json = codeMapJson(record);
        if (extras.typed) extras.typed->map = std::move(record);
        if (options.captureMap) result.map = json;
        bool sourceRead = !(job.stage == Stage::opening && c.run.stop.raised);
        if (line.mapPath == "-") {
          writeOutput(json);
        } else if (!line.mapPath.empty() && sourceRead) {  // no source read: every file stays as it was
          if (int error = writeMapFile(line.mapPath, json)) {
            writeErrors("pas2com: cannot write the code map " + line.mapPath + ": " + std::strerror(error) + "\n");
            mapFailed = true;
          }
        }
      }
    });
  }
  if (extras.typed && extras.events && job.stop.exitStatus == 0)
    runStep(job, [&] { extras.typed->events = placedEvents(c, events); });
  if (job.stop.error[0]) {
    std::string_view failure = job.stop.error;
    if (options.captureErrors) {
      runStep(job, [&] { result.errors += std::string(failure) + "\n"; });
    } else {  // nowhere left to report a failure of this write
      (void)writeFully(options.errorFd, failure.data(), failure.size());
      (void)writeFully(options.errorFd, "\n", 1);
    }
  }
  releaseOutputFile(c.back.file);
  result.exitStatus = job.stop.exitStatus;
  if (result.exitStatus == 0 && mapFailed) result.exitStatus = 1;
  if (result.exitStatus == 0 && line.hasSource && (job.encodingError || (diagnose && !result.compiled)))
    result.exitStatus = 1;
  // Compiler mode: a program already in place when the code map or standard output failed
  // after it goes again, so that a failed run never leaves a program for make to take.
  if (diagnose && result.exitStatus != 0) withdrawOutputFile(c.back.file);
  if (!options.releaseMemory) (void)owner.release();  // the process ends next: no point in freeing it
  return result;
}
}  // namespace

RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options) {
  RunResult result;
  CommandLine line = parseCommandLine(arguments);
  auto writeErrors = [&](std::string_view text) {
    if (options.captureErrors) result.errors += text;
    else (void)writeFully(options.errorFd, text.data(), text.size());
  };
  if (!line.error.empty() || (line.anyOption && !line.hasSource && !line.help && !line.version)) {
    std::string what = line.error.empty() ? std::string("no source file") : line.error;
    writeErrors("pas2com: " + what + "; try 'pas2com --help'\n");
    result.exitStatus = 2;
    return result;
  }
  if (line.help || line.version) {
    std::string_view text = line.help ? helpText() : versionText();
    if (options.captureOutput) {
      result.output += text;
    } else if (int error = writeFully(options.outputFd, text.data(), text.size()); error != 0) {
      writeErrors(std::string("pas2com: cannot write standard output: ") + std::strerror(error) + "\n");
      result.exitStatus = 1;
    }
    return result;
  }
  if (line.hasSource) {
    if (std::string refused = refusal(line, options); !refused.empty()) {
      writeErrors("pas2com: " + refused + "\n");
      result.exitStatus = line.anyOption ? 2 : 1;  // without options only the name res.com itself
      return result;
    }
  }
  return runLine(line, options, RunExtras{});
}

CompileResult compile(const CompileRequest& request) {
  CommandLine line;
  line.hasSource = true;
  line.source = request.sourceName;
  line.quiet = request.mode == CompileMode::quiet;
  line.diagnostics = request.mode == CompileMode::diagnostics;
  line.utf8 = request.utf8;
  if (!request.programPath.empty()) line.outputPath = request.programPath;
  RunOptions options;
  options.sourceFromText = request.fromText;
  options.sourceText = request.text;
  options.captureOutput = request.traceFd < 0;
  if (!options.captureOutput) options.outputFd = request.traceFd;
  options.captureErrors = true;
  options.captureProgram = request.programPath.empty();
  CompileResult typed;
  RunExtras extras{request.events, request.map, &typed};
  RunResult run = runLine(line, options, extras);
  typed.exitStatus = run.exitStatus;
  typed.compiled = run.compiled;
  typed.program = std::move(run.program);
  typed.trace = std::move(run.output);
  typed.diagnostics = std::move(run.diagnostics);
  typed.errors = std::move(run.errors);
  return typed;
}
