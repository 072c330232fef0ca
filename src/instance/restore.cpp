// Restore: the last configuration of each channel, kept by the board as
// stored channel settings, replayed through the ordinary operations after a
// power cycle or by a newly connected host.
#include "instance/restore.h"

#include <cmath>
#include <limits>
#include <vector>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "rate/clock_outputs.h"
#include "rate/rate_control.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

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

std::uint32_t Restore::restoreAll() {
  bool allRead = true;
  auto setting = [&](std::uint32_t channel, StoredSetting stored) {
    double value = 0.0;
    allRead = boardMemory_.storedSetting(channel, stored, &value) != 0 && allRead;
    return value;
  };

  // Everything is read before anything is replayed: the operations replayed
  // save their own settings again, and the line rate's equalizer restore
  // would otherwise overwrite the DFE value before it is read.
  const double clockSource = setting(0, StoredSetting::clockSource);
  const double lineRate = setting(0, StoredSetting::lineRate);
  const std::int32_t clockOutput = truncated(setting(0, StoredSetting::clockOutputSelection));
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
    k.pattern = setting(c, StoredSetting::pattern);
    k.option1 = setting(c, StoredSetting::option1);
    k.invert = setting(c, StoredSetting::invert);
    k.option2 = setting(c, StoredSetting::option2);
    k.userWord = k.pattern == kUserPattern ? setting(c, StoredSetting::userWord) : 0.0;
    k.userWordFirst =
        k.pattern == kUserPattern && profile().twoWordUserPattern ? setting(c, StoredSetting::userWordFirst) : 0.0;
    k.outputLevel = setting(c, StoredSetting::outputLevel);
    k.dfe = setting(c, StoredSetting::dfeValue);
    if (emphasis) {
      k.preEmphasis = setting(c, StoredSetting::preEmphasis);
      k.postEmphasis = setting(c, StoredSetting::postEmphasis);
    } else {
      k.phaseSkew = setting(c, StoredSetting::phaseSkew);
      k.pmFrequency = setting(c, StoredSetting::pmFrequency);
      k.pmSjAmplitude = setting(c, StoredSetting::sjAmplitude);
      k.pmRjAmplitude = setting(c, StoredSetting::pmRjAmplitude);
      k.amRjAmplitude = setting(c, StoredSetting::amRjAmplitude);
    }
  }

  const bool rateRestored = rates_.configure(lineRate, static_cast<std::uint32_t>(truncated(clockSource))) != 0;
  // Each setting is replayed whatever became of the one before: a setting
  // the board refuses must not keep the others from coming back. The result
  // says whether the rate came back and everything stored could be read.
  static_cast<void>(clockOutputs_.clockOut(static_cast<std::uint32_t>(clockOutput / 4), clockOutput % 4));
  for (std::uint32_t c = 0; c < channels; ++c) {
    const ChannelSettings& k = kept[c];
    static_cast<void>(transmitter_.setPattern(c, truncated(k.pattern), truncated(k.option1),
                                              static_cast<std::uint32_t>(truncated(k.invert)),
                                              static_cast<std::uint32_t>(truncated(k.option2))));
    if (k.pattern == kUserPattern) {
      if (profile().twoWordUserPattern) {
        const std::uint64_t first = truncatedWord(k.userWordFirst);
        const std::uint64_t second = truncatedWord(k.userWord);
        static_cast<void>(
            transmitter_.setUserWords79B(c, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32),
                                         static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32)));
      } else {
        static_cast<void>(transmitter_.restoreUserWord(c, truncatedWord(k.userWord)));
      }
    }
    static_cast<void>(transmitter_.setOutputLevel(c, k.outputLevel));
    static_cast<void>(receiver_.setDfeValue(c, truncated(k.dfe)));
    if (emphasis) {
      static_cast<void>(transmitter_.setPreEmphasis(c, truncated(k.preEmphasis)));
      static_cast<void>(transmitter_.setPostEmphasis(c, truncated(k.postEmphasis)));
    } else {
      static_cast<void>(transmitter_.setPhaseSkew(c, k.phaseSkew));
      static_cast<void>(stressors_.setPmFrequency(c, k.pmFrequency));
      static_cast<void>(stressors_.setSjAmplitude(c, k.pmSjAmplitude));
      static_cast<void>(stressors_.setPmRjAmplitude(c, k.pmRjAmplitude));
      static_cast<void>(stressors_.setAmRjAmplitude(c, k.amRjAmplitude));
    }
  }
  // The operations' own results are theirs (a stored value an operation
  // refuses is refused again); the restore fails when it could not read
  // what the board kept, or could not bring back its line rate.
  return allRead && rateRestored ? 1 : 0;
}

}  // namespace kxbert
