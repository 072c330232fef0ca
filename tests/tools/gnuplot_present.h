// Whether gnuplot can be started, for tests that look at a picture it drew.
#pragma once

#include <unistd.h>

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
