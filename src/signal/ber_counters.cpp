// The error detector's counters: the instant BER of every channel, the
// free-running real-time counters and the FEC counter groups.
#include <algorithm>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/identity.h"
#include "signal/error_detector.h"
#include "signal/error_detector_registers.h"

namespace kxbert {
namespace {

using detector::kCounterA;
using detector::kCounterB;

// Counter A: 48 bits in three registers, low word first. Nothing is
// assembled from a read that failed: it would hold the previous reply.
bool readCounterA(HwLayer& link, std::uint16_t bank, std::uint64_t& value) {
  std::uint64_t counter = 0;
  for (int k = 0; k < 3; ++k) {
    std::uint16_t word = 0;
    if (!link.registerRead(bank, static_cast<std::uint16_t>(kCounterA + k), word)) return false;
    counter |= std::uint64_t{word} << (16 * k);
  }
  value = counter;
  return true;
}

bool readCounterB(HwLayer& link, std::uint16_t bank, std::uint32_t& value) {
  return board::readWord32(link, bank, detector::kCounterBWords, value);
}

// Errors over bits, limited to 1.0. Errors without any counted bit are
// the worst ratio there is; no errors at all is 0.
double errorRatio(double errors, double bits) {
  if (errors <= 0.0) return 0.0;
  if (bits <= 0.0) return 1.0;
  return std::min(errors / bits, 1.0);
}

std::size_t measuredChannels(std::int32_t channelCount) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(channelCount, 0, kMaxChannels));
}

}  // namespace

std::uint32_t ErrorDetector::instantBer(double* ber) {
  if (ber == nullptr) return refuse();
  // Some models' detectors count 64-bit words in counter A and errors in
  // counter B, with no gate.
  if (profile().countsWordsAndErrors) {
    for (std::size_t c = 0; c < measuredChannels(state_.channelCount); ++c) {
      const auto bank = static_cast<std::uint16_t>(c);
      std::uint64_t words = 0;
      std::uint32_t errors = 0;
      const bool ok = link_.registerWrite(bank, detector::kCounterControl, detector::kInstantMeasurement) &&
                      readCounterA(link_, bank, words) && readCounterB(link_, bank, errors);
      if (!ok) return flag(false);
      ber[c] = errorRatio(errors, static_cast<double>(words) * detector::kBitsPerCountedWord);
    }
    return flag(true);
  }
  // Without a gate the detector has measured nothing the errors could be
  // divided by: reporting 0 would read as an error-free link.
  if (kept_.berGate == 0) return flag(false);
  // In 64 bits: the gate's bit count exceeds 32 bits from a gate of 171,799 on.
  const double bits = static_cast<double>(std::uint64_t{kept_.berGate} * kBitsPerGateUnit);
  const std::size_t groups = profile().twoDetectorGroups ? 2 : 1;
  for (std::size_t g = 0; g < groups; ++g) {
    const auto controlBank = static_cast<std::uint16_t>(g * detector::kUpperGroupBank);
    if (!link_.registerWrite(controlBank, detector::kCounterControl, detector::kInstantMeasurement)) {
      return flag(false);
    }
    for (std::size_t c = g * 4; c < g * 4 + 4; ++c) {
      std::uint64_t errors = 0;
      if (!readCounterA(link_, static_cast<std::uint16_t>(c), errors)) return flag(false);
      ber[c] = errorRatio(static_cast<double>(errors), bits);
    }
  }
  return flag(true);
}

std::uint32_t ErrorDetector::enableRealTimeBer(std::uint32_t mode) {
  const auto value = static_cast<std::uint16_t>(mode == 0 ? detector::kFreeRunningMode : mode);
  if (!link_.registerWrite(0, detector::kCounterControl, value)) return flag(false);
  if (!profile().twoDetectorGroups) return flag(true);
  return flag(link_.registerWrite(detector::kUpperGroupBank, detector::kCounterControl, value));
}

std::uint32_t ErrorDetector::readRealTimeBer(std::uint64_t* counterA, std::uint32_t* counterB) {
  if (counterA == nullptr || counterB == nullptr) return refuse();
  for (std::size_t c = 0; c < measuredChannels(state_.channelCount); ++c) {
    if (!readCounterA(link_, static_cast<std::uint16_t>(c), counterA[c])) return flag(false);
  }
  std::uint16_t bank = 0;
  if (profile().counterBWithUpperGroupByRevision) {
    // The 9457's clean-jitter revision 1 keeps its counter B with the upper group.
    std::uint32_t revision = 0;
    static_cast<void>(identity_.check79ACleanJitRevision(&revision));
    if (revision == 1) bank = detector::kUpperGroupBank;
  }
  return flag(readCounterB(link_, bank, *counterB));
}

std::uint32_t ErrorDetector::readRealTimeBerFec(std::uint64_t* counterAOfBankTwo, std::uint64_t* counterAOfBankOne,
                                                std::uint32_t* counterB) {
  if (counterAOfBankTwo == nullptr || counterAOfBankOne == nullptr || counterB == nullptr) return refuse();
  for (std::size_t g = 0; g < profile().fecGroups; ++g) {
    const auto base = static_cast<std::uint16_t>(4 * g);
    const bool ok = readCounterA(link_, static_cast<std::uint16_t>(base + 2), counterAOfBankTwo[g]) &&
                    readCounterA(link_, static_cast<std::uint16_t>(base + 1), counterAOfBankOne[g]) &&
                    readCounterB(link_, static_cast<std::uint16_t>(g), counterB[g]);
    if (!ok) return flag(false);
  }
  return flag(true);
}

}  // namespace kxbert
