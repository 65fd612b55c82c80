// Seed corpus of the fuzz target: writes the source of every case of the given case
// files, and every given .pas file, as one file each into the corpus folder.
//   pas2com_fuzz_seeds CORPUS_FOLDER FILE...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "case_file.h"

namespace fs = std::filesystem;

namespace {
bool writeSeed(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pas2com_fuzz_seeds CORPUS_FOLDER FILE...\n";
    return 2;
  }
  fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    fs::path file = argv[i];
    if (file.extension() == ".case") {
      CaseFile cases = readCaseFile(file.string());
      int n = 0;
      for (const auto& c : cases.cases) {
        ++n;
        if (!c.source) continue;
        if (!writeSeed(folder, cases.suite + "-" + std::to_string(n) + ".pas", *c.source)) return 1;
        ++written;
      }
    } else {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.eof() && !in) {
        std::cerr << "pas2com_fuzz_seeds: cannot read " << file << "\n";
        return 1;
      }
      if (!writeSeed(folder, "example-" + file.filename().string(), bytes)) return 1;
      ++written;
    }
  }
  std::cout << written << " seeds in " << folder.string() << "\n";
  return written > 0 ? 0 : 1;
}
