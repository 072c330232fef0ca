// The board's non-volatile memory: 128 KiB that keep stored channel settings
// and calibration across power cycles.
//
// With a backing file the bytes live in a shared mapping of that file, so
// every write is in the file the moment it is made: a killed emulator loses
// nothing, just as a board keeps its memory when the power is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxsim {

class BoardMemory {
 public:
  static constexpr std::size_t kSizeBytes = 131072;

  // Memory kept in `path`: created (all zero bytes) when missing, kept when
  // present. An empty path gives memory that lives only as long as this
  // object. Throws std::runtime_error when the file cannot be used.
  explicit BoardMemory(const std::string& path);
  ~BoardMemory();
  BoardMemory(const BoardMemory&) = delete;
  BoardMemory& operator=(const BoardMemory&) = delete;

  // True when the memory holds nothing from an earlier run.
  bool fresh() const { return fresh_; }

  // Bytes past the end read as zero and are not written.
  std::uint8_t read(std::uint32_t address) const;
  void write(std::uint32_t address, std::uint8_t value);

 private:
  std::uint8_t* bytes_ = nullptr;
  std::vector<std::uint8_t> volatileBytes_;
  bool mapped_ = false;
  bool fresh_ = true;
};

}  // namespace kxsim
