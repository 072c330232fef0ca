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

#include <array>
#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_models.h"
#include "board/clock_chip_write.h"
#include "board/register_pins.h"
#include "board/scan_unit.h"
#include "board/si5326_plan.h"
#include "board/si5346_plan.h"
#include "config.h"
#include "link/link_model.h"
#include "packet.h"
#include "server/faults.h"

namespace kxsim {

class Board;
class HostileReplies;
class ModuleCages;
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
  // Pins what the host reads from a register (board/register_pins.h):
  // pinned, it answers `value` whatever the board computes there, until
  // unpinned. A host's write reaches the board as usual, or with
  // PinnedWrites::Kept becomes the answer and goes no further; the request
  // log has it either way. registerValue shows the pin; setRegister reaches
  // the board beneath it. Throw std::out_of_range outside 16 blocks of 2048
  // registers.
  //   board.pinRegister(2, 0x21C, 0x0042);                        // channel 2's lock word
  //   board.pinRegister(0, 0x300, 0, kxsim::PinnedWrites::Kept);  // a plain register
  void pinRegister(unsigned block, unsigned address, std::uint16_t value,
                   PinnedWrites writes = PinnedWrites::ReachBoard);
  void unpinRegister(unsigned block, unsigned address);
  void clearPinnedRegisters();
  std::uint8_t memoryByte(std::uint32_t address) const;
  void writeMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  double storedSetting(unsigned channel, unsigned setting) const;  // decodes the 8 bytes at the model's address
  void setStoredSetting(unsigned channel, unsigned setting, double value);

  // The clock chip behind a block: every register/value pair the board
  // forwarded to it, in order; its register image; and the Si5346
  // configuration decoded from that image once the host's closing writes
  // arrived (nothing before, while a new one is being written, or when the
  // dividers give no output).
  std::vector<ClockChipWrite> clockChipWrites(unsigned block) const;
  ClockChipImage clockChipImage(unsigned block) const;
  std::optional<Si5346Frequencies> clockPlan(unsigned block) const;
  // The Si5326 plan block's chip is locked to (nothing while unlocked).
  std::optional<Si5326Frequencies> si5326Lock(unsigned block) const;

  // The line rate in Gb/s of the channel of `block`: PLL A's output (block
  // 0's chip) x register 517 / 1000 for a divider of 1 to 165, register 517
  // / 1000 for a value of 1000 or more, else nothing.
  std::optional<double> channelLineRate(unsigned block) const;
  // A receiver locks when its channel has a rate; this keeps it unlocked.
  void setChannelUnlocked(unsigned block, bool unlocked);

  // The divider a block answers in 0x22B for a rate code written to 0x228.
  void setDividerCalibration(unsigned block, std::uint16_t rateCode, std::uint16_t divider);

  // The devices behind registers 0x200/0x201 of a bank: what the host would
  // read, and a write as if from the host.
  std::uint16_t deviceRegister(unsigned bank, std::uint16_t reg) const;
  void setDeviceRegister(unsigned bank, std::uint16_t reg, std::uint16_t value);

  // The physical link behind the pattern, error-detector and stressor
  // registers: its base parameters (the config's "link") and the cable map
  // (transmitter channel -> receiver channel; channels it does not name are
  // looped back). Both throw std::invalid_argument for what the board
  // cannot take. A new seed starts the counting noise over.
  LinkParameters linkParameters() const;
  void setLinkParameters(const LinkParameters& parameters);
  CableMap cables() const;
  void setCables(const CableMap& cables);
  // The exact bit-error ratio that a channel's counters follow at a sampling
  // point: phase step from the left crossing (129 or 64 to a unit interval),
  // threshold step (signed) from the eye's centre; 0.5 without pattern lock.
  double expectedBer(unsigned channel, unsigned phaseStep, int thresholdStep) const;
  // What registers 0x21B/0x21C of the channel answer.
  bool patternLocked(unsigned channel) const;
  // Real-time counting sees `duration` pass at once, as if it had waited.
  void skipLinkTime(std::chrono::nanoseconds duration);

  // The scans the board answers (sim/board/scan_unit.h). A channel set to
  // PAM4 answers its level histogram to a scan result read. The exact
  // ratios behind the pages, empty without pattern lock: one per point of
  // the horizontal page (129, or 64 on boards 7883, 9775, 9101) at the
  // channel's threshold; one per row (0..255, row 128 the eye's centre) at
  // its phase; one per eye cell at row x phase steps + phase step; and the
  // expected symbols of the 160 histogram bins. All throw
  // std::out_of_range past the last channel.
  void setPam4Signalling(unsigned channel, bool pam4);
  // Every scan counts with the noise of its channel's first (see
  // BoardConfig::repeatableScans).
  void setRepeatableScans(bool repeatable);
  std::vector<double> expectedBathtub(unsigned channel) const;
  std::vector<double> expectedVerticalBathtub(unsigned channel) const;
  std::vector<double> expectedEye(unsigned channel) const;
  std::vector<double> expectedPam4Histogram(unsigned channel) const;

  // A page of the test's own bytes that the board answers instead of its
  // scan for (kind, bank) until cleared: ScanResult, SweepBlock and
  // VerticalScan by bank (page ignored), CapturePage by bank and page. The
  // model is not consulted for a scripted request. Setting the same key
  // again replaces the page.
  //   board.setScriptedPage(kxsim::ScriptedPage::ScanResult, 2, 0, bytes);
  void setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page, const std::array<std::uint8_t, 1024>& bytes);
  void clearScriptedPages();

  // Every complete request received, in order, including those a fault
  // left unanswered or that closed the connection.
  // The pluggable modules (modules/module_cages.h): pull or insert one, raise a
  // loss of signal, look at a memory, under the board's lock.
  //   board.withModules([](kxsim::ModuleCages& m) { m.qsfp(1).setPresent(false); });
  void withModules(const std::function<void(ModuleCages&)>& use);

  std::vector<Request> requestLog() const;
  void clearRequestLog();
  // Replaces the faults in force; requests are counted from this call. A
  // request that is dropped or left unanswered is not executed by the board.
  void setFaults(const Faults& faults);
  std::size_t connectionsAccepted() const;
  // A hostile board (server/hostile_replies.h): from now on every reply is
  // damaged by arbitrary bytes drawn from `seed`, after the next
  // `honestFirst` requests; no seed makes it honest again.
  //   board.setHostile(7);
  void setHostile(std::optional<std::uint64_t> seed, std::uint64_t honestFirst = 0);

 private:
  BoardConfig config_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<HostileReplies> hostile_;  // before server_: its handler uses it
  std::unique_ptr<Server> server_;  // after board_: it stops before the board goes
  std::string lastError_;
};

}  // namespace kxsim
