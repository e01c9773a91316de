#pragma once

// A file in a fresh temporary folder, removed with its folder (a resolv.conf, a fake random
// device), and a clock that only moves when told to, for the settings loader's 5-second rule.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace spf::test {

class TempFile {
public:
  // The file is not there until written.
  explicit TempFile(const std::string &name = "file") {
    std::string pattern = "/tmp/txtwalk-test-XXXXXX";
    if (char *made = mkdtemp(pattern.data()))
      folder_ = made;
    path_ = folder_ + "/" + name;
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  // Whatever the test left at the path, a file or a folder, goes with the folder.
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string &path() const { return path_; }

  // Writes the file and gives it the modification time `mtimeSeconds` and `mtimeNanoseconds`
  // (after the epoch), so that two writes within one clock tick still differ when the test wants
  // them to. False when either fails.
  bool write(const std::string &contents, long mtimeSeconds = 1'000'000,
             long mtimeNanoseconds = 0) const {
    {
      std::ofstream out(path_, std::ios::trunc);
      out << contents;
      if (!out.flush())
        return false;
    }
    return setModified(mtimeSeconds, mtimeNanoseconds);
  }
  bool setModified(long mtimeSeconds, long mtimeNanoseconds = 0) const {
    timespec times[2] = {{mtimeSeconds, mtimeNanoseconds}, {mtimeSeconds, mtimeNanoseconds}};
    return utimensat(AT_FDCWD, path_.c_str(), times, 0) == 0;
  }
  // False when there was no file.
  bool remove() const { return unlink(path_.c_str()) == 0; }

private:
  std::string folder_;
  std::string path_;
};

struct ManualClock {
  std::chrono::steady_clock::time_point now =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  void advance(std::chrono::milliseconds by) { now += by; }
};

} // namespace spf::test
