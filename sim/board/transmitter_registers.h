// The pattern and output registers of every channel block: what the
// channel's generator sends and its detector expects, and the swing,
// emphasis, inserted errors and enable of its transmitter.
//
//   0x20F pattern code, 0x210 option 1, 0x219 option 2, 0x218 polarity
//         (nonzero: inverted). They set the generator and the detector of
//         the block together, as the board's one pattern selection does.
//   0x211, 0x212, 0x213 user words A, B, C: shift-in ports, each write
//         pushes a 16-bit chunk in from the bottom (the last four are kept).
//   0x20E, 0x400 amplitude step: the swing in mV, one mV a step (the host's
//         default amplitude calibration is the identity); the last of the
//         two written counts. Until one is written: the link's amplitudeMv.
//   0x20C, 0x20D pre- and post-emphasis in percent (0 to 100).
//   0x20B error insertion mode: mode m of 1 to 12 flips one bit in 10^m,
//         any other mode none.
//   0x21A transmitter enable (nonzero: on; on at power-up).
//
// Every register reads back the last value written (the user-word ports
// their last chunk).
#pragma once

#include <array>
#include <cstdint>

#include "registers/register_window.h"
#include "registers/registers.h"
#include "link/link_model.h"

namespace kxsim {

inline constexpr unsigned kRegisterErrorInsertionMode = 0x20B;
inline constexpr unsigned kRegisterPreEmphasis = 0x20C;
inline constexpr unsigned kRegisterPostEmphasis = 0x20D;
inline constexpr unsigned kRegisterAmplitudeStep = 0x20E;
inline constexpr unsigned kRegisterPatternSelect = 0x20F;
inline constexpr unsigned kRegisterPatternOption1 = 0x210;
inline constexpr unsigned kRegisterUserWordA = 0x211;
inline constexpr unsigned kRegisterUserWordB = 0x212;
inline constexpr unsigned kRegisterUserWordC = 0x213;
inline constexpr unsigned kRegisterPatternPolarity = 0x218;
inline constexpr unsigned kRegisterPatternOption2 = 0x219;
inline constexpr unsigned kRegisterTransmitterEnable = 0x21A;
inline constexpr unsigned kRegisterWideAmplitudeStep = 0x400;

inline constexpr unsigned kMaxErrorInsertionMode = 12;
inline constexpr unsigned kMaxWideAmplitudeStep = 4095;
inline constexpr double kMaxEmphasisPercent = 100;

// The ratio of bits an error insertion mode flips.
double insertedErrorRatio(std::uint16_t mode);

class TransmitterRegisters : public RegisterWindow {
 public:
  TransmitterRegisters(LinkModel& link, unsigned channelCount);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

 private:
  // 0x20B to 0x21A, and 0x400 kept apart.
  static constexpr unsigned kFirstRegister = kRegisterErrorInsertionMode;
  static constexpr unsigned kLastRegister = kRegisterTransmitterEnable;
  using BlockValues = std::array<std::uint16_t, kLastRegister - kFirstRegister + 1>;

  void applyPattern(unsigned channel, unsigned reg, std::uint16_t value);

  LinkModel& link_;
  const unsigned channelCount_;
  std::array<BlockValues, kBlockCount> values_{};
  std::array<std::uint16_t, kBlockCount> wideAmplitude_{};
};

}  // namespace kxsim
