// Clock-configuration files: finding the file for a rate, programming its register
// pairs into the clock chip, and generating a Si5346 plan for the 1B boards.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "clock/clock_file.h"
#include "clock/si5346_planner.h"
#include "core/board_part.h"

namespace kxbert {

// Every loader parses a whole file before touching the chip and returns 1 on success. generate
// plans the pairs instead of reading them.
class ClockFiles : public BoardPart {
 public:
  explicit ClockFiles(BoardContext& board) : BoardPart(board) {}

  // Reads "<rateA>_<rateB>.clk", with a header line and 378 pairs, into block 0.
  [[nodiscard]] std::uint32_t loadDualRate(std::string directory, double rateA, double rateB);
  [[nodiscard]] std::uint32_t loadWithOutputSelect(std::string directory, double rate);
  [[nodiscard]] std::uint32_t loadToEnd(std::string directory, double rate);
  // All four pointers must be non-null. They are overwritten only when the planner finds a plan,
  // and are left untouched when it does not.
  [[nodiscard]] std::uint32_t generate(std::string directory, double lineRate, double* finBert, double* foutBert,
                                       double* finDso, double* foutDso);
  [[nodiscard]] std::uint32_t loadSi5326(std::string directory, double rate);
  [[nodiscard]] std::uint32_t loadSi5326DualRate(std::uint16_t block, std::string directory, double rateA,
                                                 double rateB);
  // Same file and count as loadDualRate, but with no header line, written to the caller's block.
  [[nodiscard]] std::uint32_t loadDualRateToBlock(std::uint16_t block, std::string directory, double rateA,
                                                  double rateB);

 private:
  [[nodiscard]] std::uint32_t programClockPairs(std::uint16_t block, std::span<const clockfile::ClockPair> pairs);
  [[nodiscard]] std::uint32_t loadFixedCountFile(const std::string& path, clockfile::Header header,
                                                 std::size_t pairCount, std::uint16_t block);

  // Holds the register numbers and values of its last plan, which generate turns into pairs.
  Si5346Planner planner_;
};

}  // namespace kxbert
