// Seeds of the explorer's two fuzz targets, in two folders: for the map reader, the code map
// of each given source and the hostile maps that once broke a reader; for the request
// handling, a compile, run, timeline and state request of each source and the same maps
// sent with a run.
//   explorer_fuzz_seeds MAP_FOLDER API_FOLDER SOURCE.pas...
#include "compile.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Maps that a reader must refuse: bounds whose element count overflows, bounds of 1e300, an
// array of 150,000 bounds, statements nested 69,000 deep, regions nested 500,000 deep.
std::vector<std::string> hostileMaps() {
  const std::string head = R"("source": "x.pas", "size": 8, "regions": [], "statements": [], "calls": [], )";
  auto withVariable = [&](const std::string& v) {
    return "{" + head +
           R"("routines": [{"id": 0, "name": "", "kind": "program", "start": 256, "end": 264, "entry": 256,
               "exit": 260, "frameSize": 256, "variables": [)" +
           v + "]}]}";
  };
  std::string manyBounds = repeat("[0,1],", 150000);
  manyBounds.pop_back();
  return {
      withVariable(R"({"name": "S", "type": "ARRAY", "element": "STRING", "offset": -256, "size": 256,
                       "bounds": [[-2147483648, 2147483647], [-2147483648, 2147483647], [0, 63]]})"),
      withVariable(R"({"name": "A", "type": "ARRAY", "element": "INTEGER", "offset": -4, "size": 4,
                       "bounds": [[1, 1e300]]})"),
      withVariable(R"({"name": "A", "type": "ARRAY", "element": "CHAR", "offset": -2, "size": 2, "bounds": [)" +
                   manyBounds + "]}"),
      R"({"source": "x.pas", "size": 8, "regions": [], "routines": [], "calls": [], "statements": [)" +
          repeat(R"({"children":[)", 69000) + repeat("]}", 69000) + "]}",
      R"({"source": "x.pas", "size": 8, "routines": [], "statements": [], "calls": [], "regions": )" +
          repeat("[", 500000) + repeat("]", 500000) + "}",
  };
}

bool write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: explorer_fuzz_seeds MAP_FOLDER API_FOLDER SOURCE.pas...\n";
    return 2;
  }
  fs::path maps = argv[1], requests = argv[2];
  std::error_code error;
  fs::create_directories(maps, error);
  fs::create_directories(requests, error);
  bool ok = true;
  std::vector<std::string> hostile = hostileMaps();
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    ok = write(maps / ("hostile-" + std::to_string(i)), hostile[i]) && ok;
    // a run of int 20h with the map: the request must stay under the body limit to reach the reader
    std::string run = std::string(1, '\1') + R"({"program": "zSA=", "map": )" + hostile[i] + "}";
    if (run.size() <= 1024 * 1024) ok = write(requests / ("hostile-" + std::to_string(i)), run) && ok;
  }
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string source{std::istreambuf_iterator<char>(in), {}};
    std::string name = fs::path(argv[i]).stem().string();
    explorer::CompileOutcome outcome = explorer::compileText(source);
    if (!outcome.map.empty()) ok = write(maps / name, outcome.map) && ok;
    json body{{"source", source}, {"input", "7\r"}};
    for (char route = 0; route < 4; ++route) {
      json request = body;
      if (route == 3) request["at"] = 100;
      ok = write(requests / (name + "-" + std::to_string(route)), std::string(1, route) + request.dump()) && ok;
    }
  }
  if (!ok) {
    std::cerr << "explorer_fuzz_seeds: cannot write the seeds\n";
    return 1;
  }
  std::cout << "explorer_fuzz_seeds: seeds in " << maps.string() << " and " << requests.string() << "\n";
  return 0;
}
