// Exports of the pattern generator, the transmitter output controls and the
// error detector.
#include <KXBert_API.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "api/instance_table.h"

using kxbert::Failure;
using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

namespace {

// The host's counter arrays hold 32-bit entries. A counter entry the
// operation did not fill keeps this mark, which no 48-bit counter reaches.
constexpr std::uint64_t kNotRead = std::numeric_limits<std::uint64_t>::max();
using WideCounters = std::array<std::uint64_t, kxbert::kMaxChannels>;

// Returns an array with every entry preset to kNotRead. After a read, entries the detector left
// untouched can then be told apart from real counts, including real zeros.
WideCounters unreadCounters() {
  WideCounters counters;
  counters.fill(kNotRead);
  return counters;
}

// A count too large for 32 bits is given as the largest one, never as the
// small number its low bits would make.
void copyReadCounters(const WideCounters& wide, uint32_t* out) {
  // Walks all kMaxChannels entries, so the host's out array must hold at least that many.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // A skipped entry leaves the host's out[i] exactly as the host passed it in.
    if (wide[i] == kNotRead) continue;
    // Example: a wide count of 5000000000 exceeds 4294967295, so it is written as 4294967295 and
    // not as its truncated low 32 bits, 705032704.
    out[i] = static_cast<uint32_t>(std::min<std::uint64_t>(wide[i], std::numeric_limits<uint32_t>::max()));
  }
}

}  // namespace

extern "C" {

// Each transmitter export below follows one shape. forwardTo picks the instance from the low byte
// of instance and serializes the call on its lock. It returns 0 for an unknown instance or an
// exception, and otherwise returns the transmitter's result as is.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetPRBSPattern(uint32_t instance, uint32_t channel, int32_t pattern,
                                                     int32_t option1, uint32_t invert, uint32_t option2) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.transmitter().setPattern(channel, pattern, option1, invert, option2);
  });
}

// low32 arrives signed and is handed on unchanged with high32. How the two halves form one word is
// left to setUserWord.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPattern(uint32_t instance, uint32_t channel, int32_t low32,
                                                       uint32_t high32) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setUserWord(channel, low32, high32); });
}

// The three 64-bit words pass straight through; setPam4UserWords decides their layout.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPatternPAM(uint32_t instance, uint32_t channel, uint64_t w0,
                                                          uint64_t w1, uint64_t w2) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setPam4UserWords(channel, w0, w1, w2); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Write_PatternLength(uint32_t instance, uint32_t channel, uint16_t length) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().writePatternLength(channel, length); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Read_PatternLength(uint32_t instance, uint32_t channel, uint16_t* length) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().readPatternLength(channel, length); });
}

// write selects the direction for patternData. data is the host's 64-bit buffer either way.
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Pattern_Data(uint32_t instance, uint32_t channel, uint32_t write,
                                                        uint64_t* data) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().patternData(channel, write, data); });
}

// Returns a byte-wide status instead of the 32-bit one used by its neighbours, with 0 meaning
// failure.
KXBERT_EXPORT uint8_t KXBERT_CALL APISetPAM4UserDefinedPattern(uint32_t instance, int32_t channel, const char* pattern,
                                                               uint32_t format) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0}, [&](Instance& api) -> uint8_t {
    // A null pointer cannot be used to build a std::string, so it is refused with refusedArgument
    // and 0 before any copy.
    if (pattern == nullptr) {
      api.board().note(Failure::refusedArgument);
      return 0;
    }
    // The host's text is copied up to its terminating zero, so the transmitter works on its own
    // string, not on the host's buffer.
    const std::string text(pattern);
    return api.transmitter().setPam4TextPattern(channel, text, format);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICML_OutputDriver(uint32_t instance, uint32_t channel, double drive) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setCmlDriver(channel, drive); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOutputLevel(uint32_t instance, uint32_t channel, double level) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setOutputLevel(channel, level); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIKX727bHVAmpltiude(uint32_t instance, double amplitude, double value2,
                                                        double value3) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setHvAmplitude(amplitude, value2, value3); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIErrorInserationMode(uint32_t instance, uint32_t channel, uint16_t mode) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setErrorInsertion(channel, mode); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIInnerEyeLevel(uint32_t instance, uint32_t channel, int32_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setInnerEyeLevel(channel, value); });
}

// This export returns nothing, so the host gets no status. An exception is still recorded as
// internalError on the instance.
KXBERT_EXPORT void KXBERT_CALL APISetAttenuator(uint32_t instance, uint32_t channel, double value) {
  forwardTo(instanceNumberOf(instance), [&](Instance& api) { api.transmitter().setAttenuator(channel, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPreEmphasis(uint32_t instance, uint32_t channel, int32_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setPreEmphasis(channel, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPostEmphasis(uint32_t instance, uint32_t channel, int32_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setPostEmphasis(channel, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPhaseSkew(uint32_t instance, uint32_t channel, double skew) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().setPhaseSkew(channel, skew); });
}

// 0.0 is returned for an unknown instance and for an exception, so from the return alone a host
// cannot tell a real skew of 0.0 from a failure.
KXBERT_EXPORT double KXBERT_CALL APIGetSkewOptimizedValue(uint32_t instance, uint32_t channel) {
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.transmitter().optimizedSkew(channel); });
}

// Both enables, including the receiver enable, go through the transmitter object.
KXBERT_EXPORT uint32_t KXBERT_CALL APIRXEnable(uint32_t instance, uint32_t channel, uint8_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().enableReceiver(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APITXEnable(uint32_t instance, uint32_t channel, uint8_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.transmitter().enableTransmitter(channel, enable); });
}

// From here on the exports go to the detector instead of the transmitter, under the same lock and
// failure rules.
KXBERT_EXPORT uint32_t KXBERT_CALL APIPRBSVerfication(uint32_t instance, uint32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().verifyPattern(channel); });
}

// Takes no channel: value is one setting for the whole instance's detector.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBERCounter(uint32_t instance, uint32_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().setBerGate(value); });
}

// phase and threshold are 8-bit, the same widths that KXBert_SamplingPoint reads back.
KXBERT_EXPORT uint32_t KXBERT_CALL APIChangeBERPhase(uint32_t instance, uint32_t channel, uint8_t phase,
                                                     uint8_t threshold) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().setSamplingPoint(channel, phase, threshold); });
}

// The measurement reaches the host through ber. The return carries only the detector's status.
KXBERT_EXPORT uint32_t KXBERT_CALL APIDoInstantBER(uint32_t instance, double* ber) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().instantBer(ber); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIRealTimeBEREnable(uint32_t instance, uint32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().enableRealTimeBer(enable); });
}

// Both outputs are required; a null one records refusedArgument and returns 0 without touching the
// detector. Otherwise the detector writes 64-bit counts into a local marked array, and only the
// entries it filled are clamped into counters. errorCount is written by the detector directly.
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRealTimeBER(uint32_t instance, uint32_t* counters, uint32_t* errorCount) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) -> uint32_t {
    if (counters == nullptr || errorCount == nullptr) {
      api.board().note(Failure::refusedArgument);
      return 0;
    }
    WideCounters wide = unreadCounters();
    // The status is kept and returned after the copy, so the counters that were read are delivered
    // whatever the status says.
    const uint32_t status = api.detector().readRealTimeBer(wide.data(), errorCount);
    copyReadCounters(wide, counters);
    return status;
  });
}

// Works like APIReadRealTimeBER, but for two banks of A counters. Each bank gets its own marked
// array, so an entry read in one bank is copied only into that bank's output. counterB is written
// by the detector directly.
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRealTimeBER_FEC(uint32_t instance, uint32_t* counterAOfBankTwo,
                                                          uint32_t* counterAOfBankOne, uint32_t* counterB) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) -> uint32_t {
    if (counterAOfBankTwo == nullptr || counterAOfBankOne == nullptr || counterB == nullptr) {
      api.board().note(Failure::refusedArgument);
      return 0;
    }
    WideCounters wideTwo = unreadCounters();
    WideCounters wideOne = unreadCounters();
    const uint32_t status = api.detector().readRealTimeBerFec(wideTwo.data(), wideOne.data(), counterB);
    copyReadCounters(wideTwo, counterAOfBankTwo);
    copyReadCounters(wideOne, counterAOfBankOne);
    return status;
  });
}

// phase and offset are signed 32-bit values here, unlike the 8-bit pair of APIChangeBERPhase. They
// go unchanged to setSamplingPointPsMv.
KXBERT_EXPORT uint32_t KXBERT_CALL APIChangeBERPhaseAndOffset_pS_mV(uint32_t instance, uint32_t channel, int32_t phase,
                                                                    int32_t offset) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.detector().setSamplingPointPsMv(channel, phase, offset); });
}

}  // extern "C"
