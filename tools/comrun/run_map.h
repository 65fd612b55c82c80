// run_map: what comrun takes from the compiler's code map (the JSON of `pas2com --map`): the
// main program's variables, and the source place of an address, so that a stop and the trace
// can be told in source terms. The map is read by the code-map library, which checks it.
#pragma once

#include <string>
#include <vector>

#include "codemap.h"
#include "frame_values.h"

using RunMap = codemap::Map;

// Reads the map's JSON text; throws std::runtime_error with the reason when it is not one.
RunMap readRunMap(const std::string& json);

// The main program's variables, in the map's order; none when the map has no main program.
const std::vector<FrameVariable>& mainVariables(const RunMap& map);

// The source line of the code at an address, by the code map's one rule (codemap::sourceLineAt).
int lineAt(const RunMap& map, int address);

// Where an address lies: " in PUTNUM, line 12", " in main program, line 3", " in PUTNUM"
// (no line, as between statements), or "" outside every routine.
std::string placeAt(const RunMap& map, int address);
