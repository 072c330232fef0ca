// Restore: the last configuration of each channel, kept by the board as
// stored channel settings, replayed through the ordinary operations after a
// power cycle or by a newly connected host.
#include <cmath>
#include <limits>
#include <vector>

#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {
namespace {

namespace stored {
constexpr std::uint8_t kClockSource = 0;
constexpr std::uint8_t kLineRate = 1;
constexpr std::uint8_t kClockOutput = 2;
constexpr std::uint8_t kPattern = 5;
constexpr std::uint8_t kUserWord = 6;
constexpr std::uint8_t kInvert = 8;
constexpr std::uint8_t kOutputLevel = 9;
constexpr std::uint8_t kOption1 = 10;
constexpr std::uint8_t kOption2 = 11;
constexpr std::uint8_t kPreEmphasis = 14;
constexpr std::uint8_t kPostEmphasis = 15;
constexpr std::uint8_t kDfe = 17;
constexpr std::uint8_t kPhaseSkew = 21;
constexpr std::uint8_t kPmFrequency = 22;
constexpr std::uint8_t kPmSjAmplitude = 23;
constexpr std::uint8_t kPmRjAmplitude = 24;
constexpr std::uint8_t kAmRjAmplitude = 25;
constexpr std::uint8_t kUserWordFirst = 28;
}  // namespace stored

// The user-pattern code of the pattern selection.
constexpr double kUserPattern = 5.0;


// A stored value as the integer an operation takes: truncated, and 0 for
// what no integer holds (memory never written reads as anything).
std::int32_t truncated(double value) {
  if (!std::isfinite(value) || value <= std::numeric_limits<std::int32_t>::min() - 1.0 ||
      value >= std::numeric_limits<std::int32_t>::max() + 1.0) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::uint64_t truncatedWord(double value) {
  if (!std::isfinite(value) || value <= -1.0 || value >= 18446744073709551616.0) return 0;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::uint32_t KXBert_API::APIRestoreAllConfig() {
  bool allRead = true;
  auto setting = [&](std::uint32_t channel, std::uint8_t number) {
    double value = 0.0;
    allRead = APIMonitor(static_cast<std::uint8_t>(channel), number, &value) != 0 && allRead;
    return value;
  };

  // Everything is read before anything is replayed: the operations replayed
  // save their own settings again, and the line rate's equalizer restore
  // would otherwise overwrite the DFE value before it is read.
  const double clockSource = setting(0, stored::kClockSource);
  const double lineRate = setting(0, stored::kLineRate);
  const std::int32_t clockOutput = truncated(setting(0, stored::kClockOutput));
  struct ChannelSettings {
    double pattern, option1, invert, option2, userWord, userWordFirst, outputLevel, dfe;
    double preEmphasis, postEmphasis, phaseSkew, pmFrequency, pmSjAmplitude, pmRjAmplitude, amRjAmplitude;
  };
  const std::uint32_t channels = profile().restoredChannels;
  // Transmitters that take emphasis; the others take skew and stressors.
  const bool emphasis = profile().restoresEmphasis;
  std::vector<ChannelSettings> kept(channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    ChannelSettings& k = kept[c];
    k.pattern = setting(c, stored::kPattern);
    k.option1 = setting(c, stored::kOption1);
    k.invert = setting(c, stored::kInvert);
    k.option2 = setting(c, stored::kOption2);
    k.userWord = k.pattern == kUserPattern ? setting(c, stored::kUserWord) : 0.0;
    k.userWordFirst =
        k.pattern == kUserPattern && profile().twoWordUserPattern ? setting(c, stored::kUserWordFirst) : 0.0;
    k.outputLevel = setting(c, stored::kOutputLevel);
    k.dfe = setting(c, stored::kDfe);
    if (emphasis) {
      k.preEmphasis = setting(c, stored::kPreEmphasis);
      k.postEmphasis = setting(c, stored::kPostEmphasis);
    } else {
      k.phaseSkew = setting(c, stored::kPhaseSkew);
      k.pmFrequency = setting(c, stored::kPmFrequency);
      k.pmSjAmplitude = setting(c, stored::kPmSjAmplitude);
      k.pmRjAmplitude = setting(c, stored::kPmRjAmplitude);
      k.amRjAmplitude = setting(c, stored::kAmRjAmplitude);
    }
  }

  const bool rateRestored = APILineRateConfiguration(lineRate, static_cast<std::uint32_t>(truncated(clockSource))) != 0;
  APIClockOut(static_cast<std::uint32_t>(clockOutput / 4), clockOutput % 4);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const ChannelSettings& k = kept[c];
    APISetPRBSPattern(c, truncated(k.pattern), truncated(k.option1), static_cast<std::uint32_t>(truncated(k.invert)),
                      static_cast<std::uint32_t>(truncated(k.option2)));
    if (k.pattern == kUserPattern) {
      if (profile().twoWordUserPattern) {
        const std::uint64_t first = truncatedWord(k.userWordFirst);
        const std::uint64_t second = truncatedWord(k.userWord);
        APISetTxUserPattern79B(c, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32),
                               static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32));
      } else {
        restoreUserWord(c, truncatedWord(k.userWord));
      }
    }
    APIOutputLevel(c, k.outputLevel);
    APIDFESetValue(c, truncated(k.dfe));
    if (emphasis) {
      APIPreEmphasis(c, truncated(k.preEmphasis));
      APIPostEmphasis(c, truncated(k.postEmphasis));
    } else {
      APIPhaseSkew(c, k.phaseSkew);
      APISetPMFrequency(c, k.pmFrequency);
      APIPMSJAmplitude(c, k.pmSjAmplitude);
      APIPMRJAmplitude(c, k.pmRjAmplitude);
      APIAMRJAmplitude(c, k.amRjAmplitude);
    }
  }
  // The operations' own results are theirs (a stored value an operation
  // refuses is refused again); the restore fails when it could not read
  // what the board kept, or could not bring back its line rate.
  return allRead && rateRestored ? 1 : 0;
}

}  // namespace kxbert
