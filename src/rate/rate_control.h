// Line rates: every model's configuration (clock file or plan, rate registers
// with their lock check, the stored rate) and the phase step that follows from it.
#pragma once

#include <cstdint>
#include <functional>

#include "clock/auxiliary_clock_source.h"
#include "core/board_part.h"

namespace kxbert {

class BoardMemory;
class ClockFiles;
class Receiver;

// Holds references to board memory, clock files and the receiver, so those objects must outlive
// it; the auxiliary clock source is its own member.
class RateControl : public BoardPart {
 public:
  RateControl(BoardContext& board, BoardMemory& boardMemory, ClockFiles& clockFiles, Receiver& receiver)
      : BoardPart(board), boardMemory_(boardMemory), clockFiles_(clockFiles), receiver_(receiver) {}

  [[nodiscard]] std::uint32_t configure(double lineRate, std::uint32_t clockSource);
  [[nodiscard]] std::uint32_t configure79Evb(double lineRate, std::uint32_t clockSource);
  [[nodiscard]] std::uint32_t saveLineRateToBoard(std::uint16_t block, double lineRate);
  [[nodiscard]] std::uint32_t configureVcoCalibration(double lineRate, std::uint16_t block);
  [[nodiscard]] std::uint32_t configure1B(double lineRate, std::uint32_t clockSource);
  [[nodiscard]] std::uint32_t configure1BWithPlan(double lineRate, std::uint32_t clockSource, double* finBert,
                                                  double* foutBert, double* finDso, double* foutDso);
  // The parameters are declared here, but their meanings are not defined in the code shown.
  [[nodiscard]] std::uint32_t configure04(double lineRate, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                          std::uint32_t a4, std::uint32_t clockSource, std::uint32_t a6,
                                          std::uint32_t a7);
  [[nodiscard]] std::uint32_t configure79B(std::int32_t pair, double rateA, double rateB, std::uint32_t clockSource,
                                           std::uint16_t rateValueA, std::uint16_t rateValueB);
  [[nodiscard]] std::uint32_t configure8475(double rateLow, double rateHigh);
  [[nodiscard]] std::uint32_t configure79Brv2(std::int32_t pair, double rateA, double rateB, std::uint32_t clockSource,
                                              std::uint32_t setting);
  // Group g covers blocks 4g to 4g+3. It first reads three kept words from each block, then
  // rewrites them around the new rate and strobes each block.
  void groupRateUpdate(double rate, std::uint32_t group);
  [[nodiscard]] std::uint32_t enableRateUpdate(std::uint16_t block);
  [[nodiscard]] std::uint32_t disableRateUpdate(std::uint16_t block);
  // Pauses 100 ms after the strobe, so one group update takes at least 400 ms.
  [[nodiscard]] std::uint32_t strobeRateUpdate(std::uint16_t block);
  // Returns true only when the status reads locked; otherwise it writes the lock reset and returns
  // false.
  [[nodiscard]] bool channelLockCheck(std::uint16_t block);
  // Writes the rate register and checks the lock, rewriting while it fails
  // as long as rewrites are left (two per channel unless a budget is shared).
  [[nodiscard]] bool writeRateWithLockCheck(std::uint16_t block, std::uint16_t value);
  // Returns whether the last rate write went through, not whether the lock held. Each rewrite
  // decrements rewritesLeft, and the count carries over between calls that share it.
  [[nodiscard]] bool writeRateWithLockCheck(std::uint16_t block, std::uint16_t value, int& rewritesLeft);

 private:
  // Line-rate steps every variant shares.
  [[nodiscard]] Result saveChannelRate(std::uint32_t channel, double lineRate, double clockSource);
  void setRate(std::uint32_t channel, double lineRate, int phaseStepsPerUnitInterval);
  void restoreEqualizers(double lineRate, std::uint32_t channels);
  void setEyeLevelStep(double lineRate);
  void settleEveryChannel(double lineRate, std::uint32_t clockSource);
  [[nodiscard]] std::uint32_t configureBert1B(double lineRate, std::uint32_t clockSource,
                                              const std::function<std::uint32_t()>& programClock,
                                              bool negativeCalibrationIsADivider);
  [[nodiscard]] std::uint32_t configureFromAuxiliaryClock(double lineRate, std::uint32_t candidate);
  // Returns 2, the same count the two-argument overload starts from.
  static int lockRewritesPerChannel();

  BoardMemory& boardMemory_;
  ClockFiles& clockFiles_;
  Receiver& receiver_;
  // Searched for divider settings by configureFromAuxiliaryClock.
  AuxiliaryClockSource clockSource_;
};

}  // namespace kxbert
