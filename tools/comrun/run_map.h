// run_map: what comrun needs of the compiler's code map (the JSON of `pas2com --map`): the
// main program's variables, and where each routine and statement lies in the code, so that
// a stop and the trace can be told in source terms.
#pragma once

#include <string>
#include <vector>

#include "frame_values.h"

struct RunMapRoutine {
  std::string name;            // empty for the main program
  int start = 0, end = 0;      // code range, half-open; end 0x10000 when unfinished
};

struct RunMapStatement {
  int line = 0;                // line of its first token
  int start = 0, end = 0;      // code range, half-open; end 0x10000 when unfinished
  int depth = 0;               // 0 in a statement part, one more in each IF, WHILE, BEGIN
};

struct RunMap {
  std::string source;
  std::vector<FrameVariable> mainVariables;
  std::vector<RunMapRoutine> routines;
  std::vector<RunMapStatement> statements;   // nested statements flattened
};

// Reads the map's JSON text; throws std::runtime_error with the reason when it is not one.
RunMap readRunMap(const std::string& json);

// The line of the deepest statement whose code holds the address; 0 when none does.
int lineAt(const RunMap& map, int address);

// Where an address lies: " in PUTNUM, line 12", " in the main program, line 3", " in PUTNUM"
// (outside its statements), or "" outside every routine.
std::string placeAt(const RunMap& map, int address);
