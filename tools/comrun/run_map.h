// run_map: what comrun needs of the compiler's code map (the JSON of `pas2com --map`): the
// main program's variables, and where each routine and statement lies in the code, so that
// a stop and the trace can be told in source terms.
#pragma once

#include <string>
#include <vector>

#include "frame_values.h"

struct RunMapRoutine {
  int id = 0;
  std::string name;        // empty for the main program
  bool program = false;    // the main program
  int start = 0, end = 0;  // code range, half-open; end 0x10000 when unfinished
  int exit = 0;            // its exit code; 0x10000 when unfinished
  int fromLine = 0;        // its heading (PROCEDURE, FUNCTION; 1 for the main program)
  int beginLine = 0;       // the BEGIN of its statement part; 0 when the map lacks it
  int toLine = 0;          // its last line; 0 when unfinished
};

struct RunMapStatement {
  int routine = 0;         // the id of its routine
  int line = 0;            // line of its first token
  int start = 0, end = 0;  // code range, half-open; end 0x10000 when unfinished
  int depth = 0;           // 0 in a statement part, one more in each IF, WHILE, BEGIN
};

struct RunMap {
  std::string source;
  std::vector<FrameVariable> mainVariables;
  std::vector<RunMapRoutine> routines;
  std::vector<RunMapStatement> statements;  // nested statements flattened
};

// Reads the map's JSON text; throws std::runtime_error with the reason when it is not one.
RunMap readRunMap(const std::string& json);

// The source line of the code at an address: in a statement, the first line of the deepest
// one; in a routine's entry code, the BEGIN of its statement part (its heading when the map
// lacks the BEGIN; none for the main program); in its exit code, its last line; 0 between
// statements and outside every routine. The explorer places code the same way.
int lineAt(const RunMap& map, int address);

// Where an address lies: " in PUTNUM, line 12", " in main program, line 3", " in PUTNUM"
// (no line, as between statements), or "" outside every routine.
std::string placeAt(const RunMap& map, int address);
