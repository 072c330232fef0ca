// The jitter stressor registers of every channel block (1025 to 1051) and
// the board's frequency modulation (block 0, 1037 to 1042), feeding the
// link model. Every register reads back the last value written.
//
//   1026, 1027 phase-modulator frequency in Hz, low and high 16 bits
//   1028 SJ amplitude code, 0 off (0.025 ps peak-to-peak a code)
//   1030 PM random jitter enable, 1031 its code (0.001 ps rms a code)
//   1032 AM enable, 1036 AM random noise code (0.01 mV rms a code)
//   1049 BUJ enable, 1051 its code (0.01 ps peak-to-peak a code); 1050, the
//        BUJ frequency code, shapes nothing here: BUJ enters as a dual-Dirac
//        pair, whatever its bandwidth
//   1025 the SJ/RJ/BUJ enable is kept but switches nothing: each stressor
//        above has its own switch, and the host writes 1025 inconsistently
//   block 0 only: 1037 or 1041 FM enable (either one, nonzero: on), 1038 and
//        1039 FM frequency in Hz, high and low 16 bits, 1042 FM deviation
//        code (0.1 ppm a code)
//
// The detector tracks slow phase movement (see link/stressors.h), so SJ at
// 0 Hz, and SJ or FM well below the link's clock-recovery bandwidth, hardly closes the eye.
#pragma once

#include <array>
#include <cstdint>

#include "registers/register_window.h"
#include "registers/registers.h"
#include "link/link_model.h"

namespace kxsim {

inline constexpr unsigned kRegisterJitterEnable = 1025;
inline constexpr unsigned kRegisterPmFrequencyLow = 1026;
inline constexpr unsigned kRegisterPmFrequencyHigh = 1027;
inline constexpr unsigned kRegisterSjAmplitude = 1028;
inline constexpr unsigned kRegisterPmRjEnable = 1030;
inline constexpr unsigned kRegisterPmRjAmplitude = 1031;
inline constexpr unsigned kRegisterAmEnable = 1032;
inline constexpr unsigned kRegisterAmRjAmplitude = 1036;
inline constexpr unsigned kRegisterFmEnable = 1037;
inline constexpr unsigned kRegisterFmFrequencyHigh = 1038;
inline constexpr unsigned kRegisterFmFrequencyLow = 1039;
inline constexpr unsigned kRegisterFmEnableAlternative = 1041;  // the FM-capable 5897
inline constexpr unsigned kRegisterFmAmplitude = 1042;
inline constexpr unsigned kRegisterBujEnable = 1049;
inline constexpr unsigned kRegisterBujFrequency = 1050;
inline constexpr unsigned kRegisterBujAmplitude = 1051;

class StressorRegisters : public RegisterWindow {
 public:
  StressorRegisters(LinkModel& link, unsigned channelCount);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

 private:
  static constexpr unsigned kFirstRegister = kRegisterJitterEnable;
  static constexpr unsigned kLastRegister = kRegisterBujAmplitude;
  using BlockValues = std::array<std::uint16_t, kLastRegister - kFirstRegister + 1>;

  std::uint16_t value(unsigned block, unsigned reg) const { return values_.at(block).at(reg - kFirstRegister); }
  Stressors stressorsOf(unsigned block) const;
  ClockModulation clockModulation() const;

  LinkModel& link_;
  const unsigned channelCount_;
  std::array<BlockValues, kBlockCount> values_{};
};

}  // namespace kxsim
