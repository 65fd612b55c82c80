// Ending a run from anywhere in the compiler.
#include "driver/fatal.h"

#include <cstring>

#include "driver/output.h"

// Ends a run by throwing RunStop: a compiler stop writes its message first and carries status 0,
// while I/O and memory failures carry status 1 and a report.
void fatal(std::string_view message) {
  writeLine(message);
  stopRun();
}

void stopRun() { throw RunStop{0, {}}; }

void failIo(std::string_view what, int error) {
  throw RunStop{1, "pas2com: " + std::string(what) + ": " + std::strerror(error)};
}

void failMemory(std::string_view reason) {
  throw RunStop{1, "pas2com: out of memory: " + std::string(reason)};
}
