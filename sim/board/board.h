// The emulated board: register file, register windows, board memory and the
// devices behind it, answering one request at a time. It knows nothing of
// sockets; the server hands it each request and sends back what it returns.
//
// Every member is safe to call from any thread: the server's thread answers
// requests while a test inspects or changes the board.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "board/board_memory.h"
#include "board/board_models.h"
#include "board/clock_chip_write.h"
#include "board/i2c_bus.h"
#include "board/register_file.h"
#include "board/register_pins.h"
#include "registers/register_window.h"
#include "board/scan_unit.h"
#include "board/si5326_plan.h"
#include "board/si5346_plan.h"
#include "config.h"
#include "link/link_clock.h"
#include "link/link_model.h"
#include "packet.h"

namespace kxsim {

class ClockChipPort;
class DeviceRegisters;
class DividerCalibration;
class ModuleCages;
class ErrorDetectorRegisters;
class ScanUnit;

class Board {
 public:
  // Throws std::invalid_argument when the board cannot represent the config
  // (see boardConfigProblem) and std::runtime_error when the memory file
  // cannot be used.
  explicit Board(const BoardConfig& config);

  Reply handle(const Request& request);

  std::uint16_t boardId() const { return model_.boardId; }
  const BoardModel& model() const { return model_; }
  int channelCount() const { return model_.channelCount; }

  // What the host would read, without side effects; and a write as if from
  // the host, except that read-only registers (temperatures) take it too.
  // Throw std::out_of_range outside 16 blocks of 2048 registers.
  std::uint16_t registerValue(RegisterAddress address) const;
  void setRegister(RegisterAddress address, std::uint16_t value);

  // Pins a register's answer to the host (board/register_pins.h); a pin
  // wins over registerValue as well, setRegister reaches the board beneath
  // it. Throw std::out_of_range outside 16 blocks of 2048 registers.
  void pinRegister(RegisterAddress address, std::uint16_t value, PinnedWrites writes);
  void unpinRegister(RegisterAddress address);
  void clearPinnedRegisters();

  std::uint8_t memoryByte(std::uint32_t address) const;  // 0 past the end
  // Throws std::out_of_range when the bytes do not fit in board memory.
  void writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);

  double storedSetting(unsigned channel, unsigned setting) const;
  void setStoredSetting(unsigned channel, unsigned setting, double value);

  // The clock chip of a block: every pair forwarded to it in order, its
  // register image, and the Si5346 configuration it holds.
  std::vector<ClockChipWrite> clockChipWrites(unsigned block) const;
  ClockChipImage clockChipImage(unsigned block) const;
  std::optional<Si5346Frequencies> clockPlan(unsigned block) const;
  // The Si5326 plan block's chip is locked to; nothing on a Si5346 board or
  // while the chip is unlocked.
  std::optional<Si5326Frequencies> si5326Lock(unsigned block) const;

  // The rate of the channel of `block` in Gb/s (see board/line_rate.h).
  std::optional<double> channelLineRate(unsigned block) const;
  // Keeps the receiver of a channel from locking, whatever its rate.
  void setChannelUnlocked(unsigned block, bool unlocked);

  void setDividerCalibration(unsigned block, std::uint16_t rateCode, std::uint16_t divider);

  std::uint16_t deviceRegister(unsigned bank, std::uint16_t reg) const;
  void setDeviceRegister(unsigned bank, std::uint16_t reg, std::uint16_t value);

  // The block-taking members above throw std::out_of_range past block 15.

  // The pluggable modules (modules/module_cages.h), looked at or changed under the
  // board's lock.
  void withModules(const std::function<void(ModuleCages&)>& use);

  // The physical link behind the pattern, detector and stressor registers.
  LinkParameters linkParameters() const;
  void setLinkParameters(const LinkParameters& parameters);  // throws std::invalid_argument
  CableMap cables() const;
  void setCables(const CableMap& cables);                     // throws std::invalid_argument
  // The ratio channel's counters follow at a sampling point (phase step from
  // the left crossing, threshold step from the eye's centre); 0.5 without
  // pattern lock. Throws std::out_of_range past the last channel.
  double expectedBer(unsigned channel, unsigned phaseStep, int thresholdStep) const;
  bool patternLocked(unsigned channel) const;  // false past the last channel
  // Lets real-time counting see `duration` pass at once.
  void skipLinkTime(std::chrono::nanoseconds duration);

  // The scans (board/scan_unit.h): a channel whose receiver reads PAM4
  // answers its level histogram to a scan result read; the exact ratios
  // behind each scan page. Throw std::out_of_range past the last channel.
  void setPam4Signalling(unsigned channel, bool pam4);
  void setRepeatableScans(bool repeatable);
  std::vector<double> expectedBathtub(unsigned channel) const;
  std::vector<double> expectedVerticalBathtub(unsigned channel) const;
  std::vector<double> expectedEye(unsigned channel) const;
  std::vector<double> expectedPam4Histogram(unsigned channel) const;
  // Pages of the caller's own answered instead of the scans (board/scan_unit.h).
  void setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page, const Reply& bytes);
  void clearScriptedPages();

 private:
  using CommandHandler = Reply (Board::*)(const Request&);

  void addLinkWindows(const BoardConfig& config);
  void powerUpRegisters(const BoardConfig& config);
  void writeFreshMemory(const BoardConfig& config);

  Reply answerRegisterAccess(const Request& request);
  Reply answerBulkCommand(const Request& request);
  Reply answerMemoryPageRead(const Request& request);
  Reply answerI2cBlock(const Request& request);
  Reply answerCapturePage(const Request& request);
  Reply answerSweepBlock(const Request& request);
  Reply answerVerticalScan(const Request& request);
  void addScanUnit(const BoardConfig& config);
  void checkChannel(unsigned channel) const;

  std::uint16_t readRegister(RegisterAddress address) const;
  void writeRegister(RegisterAddress address, std::uint16_t value);
  RegisterWindow* windowFor(RegisterAddress address) const;
  void catchUpBeforeRateChange(RegisterAddress address) const;

  void writeMemoryBytes(std::uint32_t address, std::span<const std::uint8_t> bytes);

  std::optional<double> lineRateOf(unsigned block) const;
  bool receiverLocked(unsigned block) const;

  const BoardModel model_;  // settled once from the identity code
  const double clockOutputRatio_;  // a Si5326 board's line rate over its chip's output

  mutable std::mutex mutex_;
  BoardMemory memory_;
  RegisterFile registers_;
  RegisterPins pins_;
  LinkClock linkClock_;
  std::unique_ptr<LinkModel> link_;  // before windows_: the link windows hold on to it
  std::vector<std::unique_ptr<RegisterWindow>> windows_;
  // Windows the board asks for more than register values; owned by windows_.
  ClockChipPort* clockChips_ = nullptr;
  DeviceRegisters* deviceRegisters_ = nullptr;
  DividerCalibration* dividerCalibration_ = nullptr;
  ModuleCages* modules_ = nullptr;
  ErrorDetectorRegisters* errorDetector_ = nullptr;
  ScanUnit* scans_ = nullptr;
  std::array<bool, kBlockCount> unlockedChannels_{};
  I2cBus i2cBus_;
  std::map<std::uint8_t, CommandHandler> bulkCommands_;
};

}  // namespace kxsim
