// Seeds of the emulator's fuzz target: each given .COM file as an input of that target, a
// zero length byte (no keyboard input) and then the image, one file each in the folder.
//   comemu_fuzz_seeds FOLDER FILE.com...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: comemu_fuzz_seeds FOLDER FILE.com...\n";
    return 2;
  }
  fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string image{std::istreambuf_iterator<char>(in), {}};
    std::ofstream out(folder / fs::path(argv[i]).stem(), std::ios::binary);
    out << '\0' << image;
    if (!in || !out) {
      std::cerr << "comemu_fuzz_seeds: cannot make the seed of " << argv[i] << "\n";
      return 1;
    }
  }
  std::cout << "comemu_fuzz_seeds: " << argc - 2 << " seeds in " << folder.string() << "\n";
  return 0;
}
