// Runs inputs through a fuzz target without libFuzzer: every file named, and every file in every
// folder named, in name order. A missing path or an empty set of inputs is an error, so that a
// corpus that went astray does not pass as an empty success.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool runFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return false;
  }
  std::string bytes;
  for (char c; in.get(c);)
    bytes.push_back(c);
  // libFuzzer passes its own copy of every input, never a null pointer; so do we.
  std::vector<std::uint8_t> input(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), input.begin());
  LLVMFuzzerTestOneInput(input.data(), bytes.size());
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto &entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto &file : files)
        inputs += runFile(file) ? 1 : 0;
    } else if (std::filesystem::is_regular_file(path, error)) {
      inputs += runFile(path) ? 1 : 0;
    } else {
      std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("replay: %zu inputs passed\n", inputs);
  return inputs == 0 ? 1 : 0;
}
