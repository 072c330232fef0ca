// The error-detector registers: pattern lock, gate, counter control, the
// two counters, the FEC counters and the sampling point.
//
//   0x21B, 0x21C pattern lock of the block's channel: 1 while locked, else
//         0. A write to 0x21B is the receiver enable (nonzero: on; on at
//         power-up); the written value is not read back.
//   0x300, 0x301 gate, bits 15..0 and 31..16, in units of 25,000 bits. The
//         gate of bank 0 serves channels 0 to 3, that of bank 4 channels 4
//         to 7; every bank keeps what is written.
//   0x302 counter control. Writing 0 makes an instant measurement: the
//         counters then hold one gate's worth of bits counted at the ratio
//         at the sampling point. Any other value starts real-time counting
//         from zero: the counters grow with the time that passes, at the
//         line rate. A write to bank 0 or 4 governs that group of four
//         channels, a write to another channel's bank that channel alone.
//   0x303-0x305 counter A (48 bits), 0x306-0x307 counter B (32 bits), low
//         word first. Reading a low word (0x303, 0x306) brings the counts up
//         to date and latches both counters for the reads of the high words.
//         Boards 6155, 7505, 8601: A = 64-bit words (wraps), B = errors
//         (stops at all ones). Every other board: A = errors (stops at all
//         ones), B = gate units of 25,000 bits (wraps).
//         On a bank beyond the board's channels the counters are those of
//         the FEC decoder of channel g = bank / 4: counter A of bank 4g + 1
//         holds its corrected codewords, that of bank 4g + 2 its
//         uncorrectable ones (both stop at all ones). Where such a bank is
//         a channel of the board, the channel's counters win.
//   0x30A sampling point (see board/detector_family.h); at power-up mid-UI
//         on the eye's centre.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/board_models.h"
#include "registers/register_window.h"
#include "registers/registers.h"
#include "link/error_counter.h"
#include "link/link_clock.h"
#include "link/link_model.h"

namespace kxsim {

inline constexpr unsigned kRegisterReceiverEnable = 0x21B;  // written by the host; reads the lock
inline constexpr unsigned kRegisterPatternLock = 0x21C;
inline constexpr unsigned kRegisterGateLow = 0x300;
inline constexpr unsigned kRegisterGateHigh = 0x301;
inline constexpr unsigned kRegisterCounterControl = 0x302;
inline constexpr unsigned kRegisterCounterA = 0x303;  // 0x303, 0x304, 0x305
inline constexpr unsigned kRegisterCounterB = 0x306;  // 0x306, 0x307
inline constexpr unsigned kRegisterSamplingPoint = 0x30A;

inline constexpr std::uint64_t kBitsPerGateUnit = 25000;
inline constexpr std::uint64_t kBitsPerCountedWord = 64;
inline constexpr std::uint16_t kInstantMeasurement = 0;

class ErrorDetectorRegisters : public RegisterWindow {
 public:
  ErrorDetectorRegisters(LinkModel& link, const LinkClock& clock, LinkModel::LineRate lineRate,
                         const BoardModel& model, unsigned channelCount);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

  // Counting noise starts over from this seed.
  void reseed(std::uint64_t seed);
  // Brings real-time counts up to now, before the link changes.
  void catchUp() const;
  SamplingPoint samplingPoint(unsigned channel) const;

 private:
  struct LatchedCounters {
    std::uint64_t a = 0;
    std::uint32_t b = 0;
  };

  bool isChannel(unsigned bank) const { return bank < counters_.size(); }
  std::vector<unsigned> governedChannels(unsigned controlBank) const;
  std::uint64_t gateBits(unsigned channel) const;
  double berAtSamplingPoint(unsigned channel) const;
  void control(unsigned bank, std::uint16_t value);
  LatchedCounters currentCounters(unsigned bank) const;
  std::uint16_t readCounterWord(unsigned bank, unsigned reg) const;

  LinkModel& link_;
  const LinkClock& clock_;
  LinkModel::LineRate lineRate_;
  const BoardModel model_;
  // Counting happens when someone reads, which the board does as a read.
  mutable std::vector<ErrorCounter> counters_;
  mutable std::array<LatchedCounters, kBlockCount> latched_{};
  std::array<std::uint16_t, kBlockCount> gateLow_{};
  std::array<std::uint16_t, kBlockCount> gateHigh_{};
  std::array<std::uint16_t, kBlockCount> control_{};
  std::array<std::uint16_t, kBlockCount> samplingPoint_{};
};

}  // namespace kxsim
