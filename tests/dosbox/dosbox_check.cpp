// The DOSBox check. Each example and each execution program that ends normally becomes
// a PNN.COM; one DOSBox session, without a window or sound, runs them all with their
// output redirected to PNN.TXT, and every PNN.TXT must hold exactly the bytes that the
// program printed on comemu and that its test expects.
//
// The main frame cannot be read under DOS, so an execution program with frame checks
// runs in a variant with one more INLINE statement before its final END: it prints the
// bytes of every checked variable in hexadecimal, one variable per line, after the
// program's own output. The variant's expected output is the program's expected output
// followed by the expected values in that form.
//
// Programs that divide by zero stay out of the session: DOSBox does not end them.
//
// Exit status: 0 when every program agrees, 1 otherwise, 77 when dosbox is not on PATH.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comemu.h"
#include "exec_programs.h"
#include "exec_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int skipStatus = 77;
constexpr int sessionSeconds = 120;

struct BatchProgram {
  std::string label;                // where the program comes from, for the report
  std::string source;               // what was compiled
  std::string expected;             // the bytes it must print
  std::vector<std::uint8_t> image;  // res.com
  bool comemuAgrees = false;        // comemu printed `expected` and the run exited
  std::string comemuReport;         // why not, otherwise
};

std::optional<fs::path> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string folders = path;
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(at, end - at)) / name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

void appendWord(std::vector<int>& code, int word) {
  code.push_back(word & 0xFF);
  code.push_back((word >> 8) & 0xFF);
}

// The machine code of the frame dump for the given checks:
//
//          jmp short start              EB 2C
//   dump:  lodsb                        AC           one byte at DS:SI, SI + 1
//          mov bl,al                    88 C3
//          shr al,4                     C0 E8 04
//          call digit                   E8 14 00     the high digit
//          mov al,bl                    88 D8
//          and al,0Fh                   24 0F
//          call digit                   E8 0D 00     the low digit
//          loop dump                    E2 EE        CX bytes
//          mov dl,13                    B2 0D
//          mov ah,2                     B4 02
//          int 21h                      CD 21
//          mov dl,10                    B2 0A
//          int 21h                      CD 21
//          ret                          C3
//   digit: add al,'0'                   04 30
//          cmp al,'9'                   3C 39
//          jbe print                    76 02
//          add al,7                     04 07        'A' to 'F'
//   print: mov dl,al                    88 C2
//          mov ah,2                     B4 02
//          int 21h                      CD 21
//          ret                          C3
//   start: then for each check, 12 bytes:
//          mov si,bp                    89 EE
//          sub si,N                     81 EE lo hi  the variable's first byte, BP-N
//          mov cx,size                  B9 lo hi
//          call dump                    E8 lo hi
std::vector<int> frameDumpCode(const std::vector<FrameCheck>& checks) {
  std::vector<int> code = {0xEB, 0x2C, 0xAC, 0x88, 0xC3, 0xC0, 0xE8, 0x04, 0xE8, 0x14, 0x00, 0x88,
                           0xD8, 0x24, 0x0F, 0xE8, 0x0D, 0x00, 0xE2, 0xEE, 0xB2, 0x0D, 0xB4, 0x02,
                           0xCD, 0x21, 0xB2, 0x0A, 0xCD, 0x21, 0xC3, 0x04, 0x30, 0x3C, 0x39, 0x76,
                           0x02, 0x04, 0x07, 0x88, 0xC2, 0xB4, 0x02, 0xCD, 0x21, 0xC3};
  constexpr int dumpOffset = 2;
  for (const FrameCheck& check : checks) {
    code.insert(code.end(), {0x89, 0xEE, 0x81, 0xEE});
    appendWord(code, check.offset);
    code.push_back(0xB9);
    appendWord(code, check.size);
    code.push_back(0xE8);
    appendWord(code, dumpOffset - static_cast<int>(code.size() + 2));
  }
  return code;
}

// What the dump prints when every check holds its expected value.
std::string expectedDump(const std::vector<FrameCheck>& checks) {
  std::string text;
  for (const FrameCheck& check : checks) {
    for (int i = 0; i < check.size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(check.value >> (8 * i)) & 0xFF);
      text += hex;
    }
    text += "\r\n";
  }
  return text;
}

// The program with the dump as its last statement, or nothing when the source does not
// end with "END.". The INLINE bytes are decimal constants; the programs of the table use
// no one-character quoted constant that is a digit, whose pool entry they would share.
std::optional<std::string> withFrameDump(std::string_view source, const std::vector<FrameCheck>& checks) {
  std::size_t end = source.find_last_not_of(" \r\n");
  if (end == std::string_view::npos || source[end] != '.') return std::nullopt;
  std::size_t last = source.find_last_not_of(" \r\n", end - 1);
  if (last == std::string_view::npos || last < 2 || source.substr(last - 2, 3) != "END") return std::nullopt;
  std::string statement = "  INLINE(";
  std::vector<int> code = frameDumpCode(checks);
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0) statement += i % 16 == 0 ? "/\n    " : "/";
    statement += std::to_string(code[i]);
  }
  statement += ");\n";
  std::string result(source.substr(0, last - 2));
  return result + statement + std::string(source.substr(last - 2));
}

// Compiles the program and runs it on comemu.
void prepare(BatchProgram& program) {
  CompiledProgram compiled = compileProgram(program.source);
  if (!compiled.completed) {
    program.comemuReport = "the compilation stopped:\n" + traceTail(compiled, 6);
    return;
  }
  program.image = compiled.image;
  ComRunResult run = runComImage(program.image, ComRunOptions{});
  if (run.stop != ComStop::exited) {
    program.comemuReport = "comemu: " + std::string(comStopName(run.stop)) + " " + run.message;
  } else if (run.output != program.expected) {
    program.comemuReport = "comemu printed \"" + showCp866(run.output) + "\"";
  } else {
    program.comemuAgrees = true;
  }
}

std::vector<BatchProgram> collectPrograms() {
  std::vector<BatchProgram> batch;
  std::vector<fs::path> examples;
  for (const fs::directory_entry& entry : fs::directory_iterator(PAS2COM_EXAMPLE_DIR))
    if (entry.path().extension() == ".pas") examples.push_back(entry.path());
  std::sort(examples.begin(), examples.end());
  for (const fs::path& path : examples) {
    BatchProgram program;
    program.label = "examples/" + path.filename().string();
    program.source = readFile(path).value_or("");
    fs::path out = path;
    out.replace_extension(".out");
    program.expected = readFile(out).value_or("(no .out file)");
    batch.push_back(std::move(program));
  }
  for (const ExecProgram& row : execPrograms()) {
    if (row.stop != ComStop::exited) continue;
    BatchProgram program;
    program.label = "exec " + std::string(row.name);
    program.source = row.source;
    program.expected = row.output;
    if (!row.frame.empty()) {
      std::optional<std::string> variant = withFrameDump(row.source, row.frame);
      program.label += " with its frame dump";
      program.source = variant.value_or("");
      program.expected += expectedDump(row.frame);
    }
    batch.push_back(std::move(program));
  }
  for (BatchProgram& program : batch) prepare(program);
  return batch;
}

std::string dosName(std::size_t index) {
  char name[24];  // an 8.3 name: P01 to P99999999
  std::snprintf(name, sizeof name, "P%02zu", index + 1);
  return name;
}

// Runs the whole batch in one DOSBox session; returns a description of a failure of
// the session itself, or an empty text.
std::string runSession(const fs::path& dosbox, const fs::path& folder, const std::vector<BatchProgram>& batch) {
  fs::path drive = folder / "c";
  fs::create_directory(drive);
  std::ostringstream config;
  config << "[sdl]\nfullscreen=false\noutput=surface\n"
            "[dosbox]\nmemsize=16\n"
            "[cpu]\ncore=auto\ncycles=max\n"
            "[mixer]\nnosound=true\n"
            "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
            "[midi]\nmpu401=none\nmididevice=none\n"
            "[joystick]\njoysticktype=none\n"
            "[dos]\nxms=false\nems=false\numb=false\n"
            "[autoexec]\n"
         << "mount c " << drive.string() << "\nc:\n";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].image.empty()) continue;
    std::string name = dosName(i);
    writeFile(drive / (name + ".COM"),
              std::string_view(reinterpret_cast<const char*>(batch[i].image.data()), batch[i].image.size()));
    config << name << ".COM > " << name << ".TXT\n";
  }
  config << "exit\n";
  writeFile(folder / "dosbox.conf", config.str());

  std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                        "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout " + std::to_string(sessionSeconds) +
                        " '" + dosbox.string() + "' -conf dosbox.conf -exit > dosbox.log 2>&1";
  int status = std::system(command.c_str());
  if (status == 0) return "";
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string log = readFile(folder / "dosbox.log").value_or("");
  if (code == 124) return "the DOSBox session took longer than " + std::to_string(sessionSeconds) + " s\n" + log;
  return "dosbox ended with status " + std::to_string(code) + "\n" + log;
}

}  // namespace

int main() {
  std::optional<fs::path> dosbox = findOnPath("dosbox");
  if (!dosbox) {
    std::cout << "dosbox is not installed: the DOSBox check is skipped\n";
    return skipStatus;
  }

  std::vector<BatchProgram> batch = collectPrograms();

  ScratchFolder scratch("dosbox");
  const fs::path& folder = scratch.path;
  std::string sessionFailure = runSession(*dosbox, folder, batch);

  int passed = 0;
  int failed = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const BatchProgram& program = batch[i];
    std::string name = dosName(i);
    std::string report;
    if (!program.comemuAgrees) {
      report = program.comemuReport;
    } else {
      std::optional<std::string> printed = readFile(folder / "c" / (name + ".TXT"));
      if (!printed) report = "no " + name + ".TXT was written";
      else if (*printed != program.expected) report = "DOS printed \"" + showCp866(*printed) + "\"";
    }
    if (report.empty()) {
      ++passed;
      std::cout << "ok    " << name << " " << program.label << "\n";
    } else {
      ++failed;
      std::cout << "FAIL  " << name << " " << program.label << "\n  expected \"" << showCp866(program.expected)
                << "\"\n  " << report << "\n";
    }
  }
  if (!sessionFailure.empty()) {
    std::cout << sessionFailure << "\n";
    if (failed == 0) failed = 1;
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
