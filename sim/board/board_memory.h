// The board's non-volatile memory: 128 KiB that keep stored channel settings
// and calibration across power cycles.
//
// With a backing file the bytes live in a shared mapping of that file, so
// every write is in the file the moment it is made: a killed emulator loses
// nothing, just as a board keeps its memory when the power is cut. A new
// memory is built in a temporary file beside it and only takes the file's
// name once it holds its first contents (publish()), so a board killed while
// starting never leaves a file of the wrong size or half its first contents.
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
  // Gives a fresh memory its file's name, once its first contents are
  // written; nothing to do otherwise. Throws std::runtime_error on failure.
  void publish();

  // Bytes past the end read as zero and are not written.
  std::uint8_t read(std::uint32_t address) const;
  void write(std::uint32_t address, std::uint8_t value);

 private:
  void discardPending();

  std::uint8_t* bytes_ = nullptr;
  std::vector<std::uint8_t> volatileBytes_;
  bool mapped_ = false;
  bool fresh_ = true;
  std::string path_;
  std::string pendingPath_;  // the temporary file of a memory not yet published
};

}  // namespace kxsim
