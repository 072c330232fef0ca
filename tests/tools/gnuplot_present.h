// Whether gnuplot can be started, and a search path without it, for tests
// that look at the pictures it draws or at what happens when it is missing.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace kxtest {

inline bool gnuplotPresent() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path program = std::filesystem::path(folder.empty() ? "." : folder) / "gnuplot";
    if (::access(program.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace kxtest

namespace kxtest {

// For its lifetime the search path holds one empty folder, so a child
// process finds no gnuplot.
class SearchPathWithoutGnuplot {
 public:
  SearchPathWithoutGnuplot() {
    const char* path = std::getenv("PATH");
    saved_ = path == nullptr ? "" : path;
    std::string pattern = (std::filesystem::temp_directory_path() / "kxbert-no-gnuplot-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) empty_ = pattern;
    ::setenv("PATH", empty_.c_str(), 1);
  }
  ~SearchPathWithoutGnuplot() {
    ::setenv("PATH", saved_.c_str(), 1);
    std::error_code ignored;
    if (!empty_.empty()) std::filesystem::remove_all(empty_, ignored);
  }
  SearchPathWithoutGnuplot(const SearchPathWithoutGnuplot&) = delete;
  SearchPathWithoutGnuplot& operator=(const SearchPathWithoutGnuplot&) = delete;

 private:
  std::string saved_;
  std::string empty_;
};

// The first bytes of a PNG file.
inline bool isPng(const std::filesystem::path& file) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  unsigned char magic[8] = {};
  const bool read = std::fread(magic, 1, sizeof magic, in) == sizeof magic;
  std::fclose(in);
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return read && std::equal(magic, magic + 8, png);
}

}  // namespace kxtest
