// An emulated board on the network: what tests and the kxbert-sim program
// start instead of real hardware.
//
//   kxsim::BoardConfig config;
//   config.boardId = 9101;
//   kxsim::Emulator board(config);
//   board.start("127.0.0.2");            // the host dials 127.0.0.2:6653
//
// Destroying an emulator (or stop()) and building a new one with the same
// memoryFile is a power cycle: registers start over, memory is kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_models.h"
#include "config.h"
#include "packet.h"
#include "server/faults.h"

namespace kxsim {

class Board;
class Server;

class Emulator {
 public:
  // Throws std::invalid_argument when the board cannot represent the config
  // and std::runtime_error when its memory file cannot be used.
  explicit Emulator(BoardConfig config);
  ~Emulator();  // stops
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  bool start(const std::string& address = "127.0.0.1", std::uint16_t port = 6653);  // false if it cannot listen
  void stop();  // closes the connection and the listener; memory already persisted
  // Why the last start() failed.
  std::string lastError() const { return lastError_; }
  std::string address() const;
  std::uint16_t port() const;

  const BoardConfig& config() const { return config_; }
  int channelCount() const;

  // What the host would read; setRegister writes as the host would, and also
  // reaches read-only registers such as the temperatures.
  std::uint16_t registerValue(unsigned block, unsigned address) const;
  void setRegister(unsigned block, unsigned address, std::uint16_t value);
  std::uint8_t memoryByte(std::uint32_t address) const;
  void writeMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  double storedSetting(unsigned channel, unsigned setting) const;  // decodes the 8 bytes at the model's address
  void setStoredSetting(unsigned channel, unsigned setting, double value);

  // Every complete request received, in order, including those a fault
  // left unanswered or that closed the connection.
  std::vector<Request> requestLog() const;
  void clearRequestLog();
  // Replaces the faults in force; requests are counted from this call. A
  // request that is dropped or left unanswered is not executed by the board.
  void setFaults(const Faults& faults);
  std::size_t connectionsAccepted() const;

 private:
  BoardConfig config_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Server> server_;  // after board_: it stops before the board goes
  std::string lastError_;
};

}  // namespace kxsim
