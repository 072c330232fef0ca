// A fresh directory for a test's files, removed with everything in it: the
// Windows build's stand-in for tests/support/temp_directory.h. Its prefix is
// written as a Windows user writes one, with a drive letter and backslashes.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kxtest {

class TempDirectory {
 public:
  TempDirectory() {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          base / ("kxbert-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::filesystem::absolute(candidate).make_preferred();
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary directory");
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as the library takes it: a prefix ending in a separator.
  std::string prefix() const { return path_.string() + "\\"; }

 private:
  std::filesystem::path path_;
};

}  // namespace kxtest
