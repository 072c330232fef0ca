// The parsers that read files get the fuzzer's bytes through one file of
// the process's own, rewritten for every input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kxfuzz {

inline std::string inputFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
  const std::string path = "/tmp/kxbert-fuzz-" + std::to_string(::getpid()) + suffix;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

}  // namespace kxfuzz
