// Runs a fuzz target without libFuzzer: over the files named on the command
// line (a folder stands for the files in it), and over inputs made from a
// fixed seed (--random N), so the suite replays the target under the
// sanitizers on every build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  size_t runs = 0;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--random") == 0 && a + 1 < argc) {
      long count = std::strtol(argv[++a], nullptr, 10);
      std::mt19937 gen(20261222);
      for (long n = 0; n < count; ++n) {
        std::vector<uint8_t> input(gen() % 64);
        for (auto& b : input) b = static_cast<uint8_t>(gen());
        // Some inputs look like answer headers with small lengths.
        if (input.size() > 7 && n % 3 == 0) {
          input[6] = 0;
          input[7] = static_cast<uint8_t>(gen() % 16);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
      }
      continue;
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(argv[a], error)) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[a], error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else {
      files.emplace_back(argv[a]);
    }
    for (const auto& path : files) {
      std::ifstream file(path, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
      }
      std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++runs;
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  return 0;
}
