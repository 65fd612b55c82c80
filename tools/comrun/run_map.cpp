// The code map as comrun uses it, over the shared reader.
#include "run_map.h"

RunMap readRunMap(const std::string& json) { return codemap::read(json); }

const std::vector<FrameVariable>& mainVariables(const RunMap& map) {
  static const std::vector<FrameVariable> none;
  const codemap::Routine* main = codemap::mainProgram(map);
  return main ? main->variables : none;
}

int lineAt(const RunMap& map, int address) { return codemap::sourceLineAt(map, address); }

std::string placeAt(const RunMap& map, int address) { return codemap::placeText(map, address); }
