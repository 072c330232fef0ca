/*
 * Holds the board operations the server runs on a board's worker: they check inputs, call the
 * library's exports for the given instance and shape the results as JSON, with CSV for the scans.
 * An input out of range is refused with a Refusal and its text before the board is touched. A
 * failed export becomes a boardFailed refusal that carries the library's last failure text.
 * Settings changes are built as a list of Steps that runSteps sends in order, checking the
 * server's cancel between them. Scans report progress fractions and check the cancel once their
 * long board call returns.
 */
#include "board/operations.h"

#include <KXBert_API.h>
#include <kxbert/board_model.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace kxbertd::ops {

namespace {

// Stressor amplitude codes run from 0 to this; the SJ, PM RJ, AM RJ and BUJ codes are all checked
// against it.
constexpr double largestStressCode = 4095;
// Highest SJ frequency in MHz that applyChannelSettings accepts.
constexpr double largestSjMhz = 107.3;
// The band every BUJ amplitude is set in.
constexpr std::uint32_t bujBand = 0;
// Largest gate setGate takes; its reply counts 25000 bits per gate unit.
constexpr std::uint32_t largestBerGate = 171798;
// The bathtub's default gate on most models; 64-step models use the larger one below, and a given
// gate must stay within 1 to 429496729.
constexpr std::uint32_t defaultBathtubGate = 100000;
constexpr std::uint32_t defaultSixtyFourStepBathtubGate = 100000000;
constexpr std::uint32_t largestBathtubGate = 429496729;
// Size of the bathtub buffers; 64-step models use only the first 64 points.
constexpr std::size_t bathtubPoints = 129;
// Size of the buffers handed to the dual-Dirac calculation: the scanned points are copied into
// their front and the rest stays zero.
constexpr std::size_t curveCapacity = 1024;
// The BER at which total jitter and eye width are worked out.
constexpr double targetBer = 1e-12;
// Cells handed to APIGetEye: 256 rows of at most 128 columns fill all 32768.
constexpr std::size_t eyeCells = 32768;
constexpr std::size_t eyeRows = 256;
constexpr std::size_t histogramBins = 160;
// Input and second output frequencies in MHz passed for the generated-plan rate configuration.
constexpr double si5346ReferenceMhz = 50.0;
constexpr double defaultPllBMhz = 100.0;
// The clock source the auxiliary-clock model uses when it is given 0.
constexpr int auxiliaryClockSource = 2;
// The pattern code sent when a user word is set; the reply then reports it as the pattern code.
constexpr int userPatternCode = 5;

// Reads the failure of the instance's last call, so it must follow the failed export before any
// other call on the instance.
Result boardFailed(BoardAccess& board, const std::string& what) {
  const CallFailure failure = lastFailureOf(board.instance);
  return Result::refused(Refusal::boardFailed, what + ": " + failure.text);
}

// Valid channels run from 0 to channelCount minus one, e.g. 0 to 3 on a four-channel board.
bool hasChannel(const BoardAccess& board, int channel) {
  return channel >= 0 && channel < board.identity.channelCount;
}

Result noSuchChannel(const BoardAccess& board, int channel) {
  return Result::refused(Refusal::noSuchChannel, "board " + std::to_string(board.identity.boardId) +
                                                     " has no channel " + std::to_string(channel));
}

// 64-step models get a 64-point bathtub, 64 eye columns and the larger default bathtub gate.
bool sixtyFourSteps(const BoardAccess& board) { return board.identity.phaseSteps == 64; }

// One step of a settings change: what it sets (for the refusal) and the call.
struct Step {
  std::string what;
  std::function<std::uint32_t()> apply;
};

// Stops at the first cancel or refused step. Earlier steps are not undone, so a refusal may follow
// a partial change.
Result runSteps(BoardAccess& board, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (board.cancelled()) return Result::refused(Refusal::cancelled, "stopped before " + step.what);
    if (step.apply() == 0) return boardFailed(board, "the board refused " + step.what);
  }
  return Result::done(nlohmann::json::object());
}

}  // namespace

// Every set field is checked before any step is built. The steps then run in a fixed order:
// pattern, output level, emphasis, stressors off, the shared enable, SJ, PM RJ, AM RJ, BUJ,
// sampling point. A field that is not set adds no step and no reply key.
Result applyChannelSettings(BoardAccess& board, int channel, const ChannelSettings& s) {
  if (!hasChannel(board, channel)) return noSuchChannel(board, channel);
  const auto c = static_cast<std::uint32_t>(channel);
  // Ranges first: nothing is sent when one value is refused.
  if (s.patternCode && (*s.patternCode < 0 || *s.patternCode > 65535))
    return Result::refused(Refusal::outOfRange, "pattern code beyond 0 to 65535");
  if (s.outputLevelMv && (*s.outputLevelMv < 0 || *s.outputLevelMv > 2000))
    return Result::refused(Refusal::outOfRange, "output level beyond 0 to 2000 mV");
  // An unset optional in the list passes the check.
  for (const auto& e : {s.preEmphasisPercent, s.postEmphasisPercent})
    if (e && (*e < 0 || *e > 100)) return Result::refused(Refusal::outOfRange, "emphasis beyond 0 to 100 %");
  for (const auto& code : {s.sjCode, s.pmRjCode, s.amRjCode})
    if (code && (*code < 0 || *code > largestStressCode))
      return Result::refused(Refusal::outOfRange, "a stressor code beyond 0 to 4095");
  // BUJ uses the same range and refusal text as the other stressor codes.
  if (s.bujCode && (*s.bujCode < 0 || *s.bujCode > largestStressCode))
    return Result::refused(Refusal::outOfRange, "a stressor code beyond 0 to 4095");
  // An SJ code needs its frequency; the frequency must be above 0 and at most 107.3 MHz.
  if (s.sjCode && !s.sjFrequencyMhz) return Result::refused(Refusal::illegalValue, "SJ needs its frequency (sj_frequency_mhz)");
  if (s.sjFrequencyMhz && (*s.sjFrequencyMhz <= 0 || *s.sjFrequencyMhz > largestSjMhz))
    return Result::refused(Refusal::outOfRange, "SJ frequency beyond 0 to 107.3 MHz");
  // Phase and offset go to the board in one call, so one without the other is refused.
  if (s.phasePs.has_value() != s.offsetMv.has_value())
    return Result::refused(Refusal::illegalValue, "the sampling point takes phase_ps and offset_mv together");

  const auto sc = static_cast<std::int32_t>(channel);
  std::vector<Step> steps;
  // A user word takes precedence over patternCode. The user pattern code is set with the requested
  // inversion, then the word is sent as its low 32 bits and the bits above them: 0x123456789A
  // sends 0x3456789A and 0x12.
  if (s.userWord) {
    const std::uint64_t word = *s.userWord;
    const std::uint32_t invert = s.patternInverted.value_or(false) ? 1 : 0;
    steps.push_back({"the user pattern", [=, &board] { return APISetPRBSPattern(board.instance, c, userPatternCode, 0, invert, 0); }});
    steps.push_back({"the user word", [=, &board] {
                       return APISetTxUserPattern(board.instance, c, static_cast<std::int32_t>(word & 0xFFFFFFFFu),
                                                  static_cast<std::uint32_t>(word >> 32));
                     }});
  } else if (s.patternCode || s.patternInverted) {
    const int code = s.patternCode.value_or(0);
    const std::uint32_t invert = s.patternInverted.value_or(false) ? 1 : 0;
    steps.push_back({"the pattern", [=, &board] { return APISetPRBSPattern(board.instance, c, code, 0, invert, 0); }});
  }
  if (s.outputLevelMv) {
    const double mv = *s.outputLevelMv;
    steps.push_back({"the output level", [=, &board] { return APIOutputLevel(board.instance, c, mv); }});
  }
  if (s.preEmphasisPercent) {
    const int v = *s.preEmphasisPercent;
    steps.push_back({"the pre-emphasis", [=, &board] { return APIPreEmphasis(board.instance, c, v); }});
  }
  if (s.postEmphasisPercent) {
    const int v = *s.postEmphasisPercent;
    steps.push_back({"the post-emphasis", [=, &board] { return APIPostEmphasis(board.instance, c, v); }});
  }
  // Each stressor is disabled, then the shared enable; this runs before any stressor switched on
  // in the same request.
  if (s.stressorsOff) {
    steps.push_back({"switching SJ off", [=, &board] { return APIPMEnable(board.instance, c, 0); }});
    steps.push_back({"switching PM RJ off", [=, &board] { return APIPMRJEnable(board.instance, c, 0); }});
    steps.push_back({"switching AM off", [=, &board] { return APIAMEnable(board.instance, c, 0); }});
    steps.push_back({"switching BUJ off", [=, &board] { return APIEnableBUJ(board.instance, c, 0); }});
    steps.push_back({"switching the stressors off", [=, &board] { return APIEnableSJRJBUJ(board.instance, sc, 0); }});
  }
  // The shared enable is switched on for SJ, PM RJ or BUJ, not for AM RJ alone.
  if (s.sjCode || s.pmRjCode || s.bujCode)
    steps.push_back({"switching the stressors on", [=, &board] { return APIEnableSJRJBUJ(board.instance, sc, 1); }});
  // The frequency and the amplitude are stored before SJ is enabled.
  if (s.sjCode) {
    const double mhz = *s.sjFrequencyMhz, code = *s.sjCode;
    steps.push_back({"the SJ frequency", [=, &board] { return APISetPMFrequency(board.instance, c, mhz); }});
    steps.push_back({"the SJ code", [=, &board] { return APIPMSJAmplitude(board.instance, c, code); }});
    // Enabling brings back the amplitude just stored.
    steps.push_back({"switching SJ on", [=, &board] { return APIPMEnable(board.instance, c, 1); }});
  }
  if (s.pmRjCode) {
    const double code = *s.pmRjCode;
    // Enabling starts from no amplitude, so the amplitude follows it.
    steps.push_back({"switching PM RJ on", [=, &board] { return APIPMRJEnable(board.instance, c, 1); }});
    steps.push_back({"the PM RJ code", [=, &board] { return APIPMRJAmplitude(board.instance, c, code); }});
  }
  // The amplitude is set before AM is enabled, the same order as for SJ.
  if (s.amRjCode) {
    const double code = *s.amRjCode;
    steps.push_back({"the AM RJ code", [=, &board] { return APIAMRJAmplitude(board.instance, c, code); }});
    steps.push_back({"switching AM on", [=, &board] { return APIAMEnable(board.instance, c, 1); }});
  }
  if (s.bujCode) {
    const int code = *s.bujCode;
    steps.push_back({"the BUJ code", [=, &board] { return APISetBUJamplitude(board.instance, c, code, bujBand); }});
    steps.push_back({"switching BUJ on", [=, &board] { return APIEnableBUJ(board.instance, c, 1); }});
  }
  // offsetMv is set here too, because of the pair check above.
  if (s.phasePs) {
    const int ps = *s.phasePs, mv = *s.offsetMv;
    steps.push_back({"the sampling point",
                     [=, &board] { return APIChangeBERPhaseAndOffset_pS_mV(board.instance, c, ps, mv); }});
  }
  Result result = runSteps(board, steps);
  if (!result.ok()) return result;
  // The reply echoes the requested values, not values read back from the board.
  nlohmann::json done{{"board_id", board.identity.boardId}, {"channel", channel}};
  if (s.patternCode) done["pattern_code"] = *s.patternCode;
  if (s.userWord) {
    char text[16];
    // Ten hex digits with leading zeros, e.g. a word of 0xABCD prints as 0x000000ABCD.
    std::snprintf(text, sizeof text, "0x%010llX", static_cast<unsigned long long>(*s.userWord));
    done["user_word"] = text;
    // Placed after patternCode, so the user pattern code is what the reply shows.
    done["pattern_code"] = userPatternCode;
  }
  if (s.patternInverted) done["pattern_inverted"] = *s.patternInverted;
  if (s.outputLevelMv) done["output_level_mv"] = *s.outputLevelMv;
  if (s.preEmphasisPercent) done["pre_emphasis_percent"] = *s.preEmphasisPercent;
  if (s.postEmphasisPercent) done["post_emphasis_percent"] = *s.postEmphasisPercent;
  if (s.stressorsOff) done["stressors_off"] = true;
  // The comma operator sets both keys under the one condition.
  if (s.sjCode) done["sj_frequency_mhz"] = *s.sjFrequencyMhz, done["sj_code"] = *s.sjCode;
  if (s.pmRjCode) done["pm_rj_code"] = *s.pmRjCode;
  if (s.amRjCode) done["am_rj_code"] = *s.amRjCode;
  if (s.bujCode) done["buj_code"] = *s.bujCode;
  if (s.phasePs) done["phase_ps"] = *s.phasePs, done["offset_mv"] = *s.offsetMv;
  return Result::done(std::move(done));
}

// Sends only the stressor-off steps; no other setting is touched.
Result stressorsOff(BoardAccess& board, int channel) {
  ChannelSettings settings;
  settings.stressorsOff = true;
  return applyChannelSettings(board, channel, settings);
}

// After the range checks, the export is chosen by the model's rate configuration. Where two calls
// are needed, both must succeed, and the second is skipped when the first fails.
Result setLineRate(BoardAccess& board, double lineRateGbps, int clockSource) {
  if (!(lineRateGbps > 0 && lineRateGbps < 64)) return Result::refused(Refusal::outOfRange, "line rate beyond 0 to 64 Gb/s");
  std::uint32_t taken = 0;
  if (clockSource < 0 || clockSource > 2) return Result::refused(Refusal::outOfRange, "clock source beyond 0 to 2");
  const auto source = static_cast<std::uint32_t>(clockSource);
  // The configuration the model takes, from the library's model table.
  switch (board.identity.rateConfiguration) {
    case KXBERT_RATE_GENERATED_PLAN: {
      // Fout_BERT 0: the library derives the pattern clock from the rate.
      double finBert = si5346ReferenceMhz, foutBert = 0, finDso = si5346ReferenceMhz, foutDso = defaultPllBMhz;
      taken = APITDALineRateConfigurationBert1B(board.instance, lineRateGbps, source, &finBert, &foutBert, &finDso, &foutDso);
      break;
    }
    case KXBERT_RATE_AUXILIARY_CLOCK:
      // Source 0 becomes 2 for this model. Source 2 configures only with a first argument of 0,
      // while source 1 configures with 0 and then 1.
      if (clockSource == 0) clockSource = auxiliaryClockSource;  // this model's default
      if (clockSource == auxiliaryClockSource) {
        taken = APILineRateConfigurationBert79Brv2(board.instance, 0, lineRateGbps, lineRateGbps, auxiliaryClockSource, 0);
      } else {
        taken = APILineRateConfigurationBert79Brv2(board.instance, 0, lineRateGbps, lineRateGbps, source, 0) != 0 &&
                APILineRateConfigurationBert79Brv2(board.instance, 1, lineRateGbps, lineRateGbps, source, 0) != 0;
      }
      break;
    case KXBERT_RATE_DUAL_RATE_GROUPS:
      taken = APILineRateConfiguration_8475(board.instance, lineRateGbps, lineRateGbps);
      break;
    case KXBERT_RATE_PAIRED_CLOCKS: {
      // Its rate registers take the rate in Mb/s.
      const auto mbps = static_cast<std::uint32_t>(std::lround(lineRateGbps * 1000));
      taken = APILineRateConfigurationBert79B(board.instance, 0, lineRateGbps, lineRateGbps, source, mbps, mbps) != 0 &&
              APILineRateConfigurationBert79B(board.instance, 1, lineRateGbps, lineRateGbps, source, mbps, mbps) != 0;
      break;
    }
    // Any other configuration uses the plain export with the rate and the source.
    default:
      taken = APILineRateConfiguration(board.instance, lineRateGbps, source);
      break;
  }
  if (taken == 0) return boardFailed(board, "the board did not take the line rate");
  // The reply echoes the requested rate, not one read back.
  return Result::done({{"board_id", board.identity.boardId}, {"line_rate_gbps", lineRateGbps}});
}

Result setGate(BoardAccess& board, std::uint32_t gate) {
  if (gate == 0 || gate > largestBerGate) return Result::refused(Refusal::outOfRange, "gate beyond 1 to 171798");
  if (APISetBERCounter(board.instance, gate) == 0) return boardFailed(board, "the board refused the gate");
  // The gate is widened to 64 bits before multiplying: the largest gate, 171798, gives 4294950000
  // bits.
  return Result::done({{"gate", gate}, {"gate_bits", static_cast<std::uint64_t>(gate) * 25000}});
}

// One call fills up to 8 channel BERs. Each channel's lock is then read on its own, and a failed
// lock read is reported as unlocked.
Result instantBer(BoardAccess& board) {
  std::array<double, 8> ber{};
  if (APIDoInstantBER(board.instance, ber.data()) == 0) return boardFailed(board, "the instant measurement failed");
  nlohmann::json channels = nlohmann::json::array();
  for (int c = 0; c < board.identity.channelCount; ++c) {
    const bool locked = APIPRBSVerfication(board.instance, static_cast<std::uint32_t>(c)) != 0;
    channels.push_back({{"channel", c}, {"ber", ber[static_cast<std::size_t>(c)]}, {"locked", locked}});
  }
  return Result::done({{"board_id", board.identity.boardId}, {"channels", channels}});
}

// A zero from the lock check means no lock, unless the last failure marks the link lost, which
// turns it into a refusal.
Result patternLock(BoardAccess& board, int channel) {
  if (!hasChannel(board, channel)) return noSuchChannel(board, channel);
  const std::uint32_t value = APIPRBSVerfication(board.instance, static_cast<std::uint32_t>(channel));
  const CallFailure failure = lastFailureOf(board.instance);
  if (failure.linkLost) return Result::refused(Refusal::boardFailed, failure.text);
  return Result::done({{"channel", channel}, {"locked", value != 0}});
}

// Both ranges are checked before the board is read, so an address above 0x7FF is never sent.
Result readRegister(BoardAccess& board, int block, int address) {
  if (block < 0 || block > 15 || address < 0 || address > 0x7FF)
    return Result::refused(Refusal::outOfRange, "registers are block 0 to 15, address 0 to 2047");
  std::uint16_t value = 0;
  if (APIAccessBoardRegister(board.instance, 0, static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(address),
                             &value) == 0)
    return boardFailed(board, "the register read failed");
  return Result::done({{"block", block}, {"address", address}, {"value", value}});
}

// Counter A is listed for the board's channels only, while counter B is one value for the board.
Result fetchCounters(BoardAccess& board) {
  std::array<std::uint32_t, 8> counterA{};
  std::uint32_t counterB = 0;
  if (APIReadRealTimeBER(board.instance, counterA.data(), &counterB) == 0) return boardFailed(board, "the counters read failed");
  nlohmann::json a = nlohmann::json::array();
  for (int c = 0; c < board.identity.channelCount; ++c) a.push_back(counterA[static_cast<std::size_t>(c)]);
  return Result::done({{"counter_a", a}, {"counter_b", counterB}});
}

Result bathtub(BoardAccess& board, int channel, std::optional<std::uint32_t> gate, const Progress& progress) {
  if (!hasChannel(board, channel)) return noSuchChannel(board, channel);
  const auto c = static_cast<std::uint32_t>(channel);
  // A given gate replaces the default and is range-checked the same way.
  const std::uint32_t g = gate.value_or(sixtyFourSteps(board) ? defaultSixtyFourStepBathtubGate : defaultBathtubGate);
  if (g == 0 || g > largestBathtubGate) return Result::refused(Refusal::outOfRange, "gate beyond 1 to 429496729");
  // The lock is checked first, so an unlocked channel is refused with noLock rather than scanned.
  if (APIPRBSVerfication(board.instance, c) == 0) {
    if (lastFailureOf(board.instance).linkLost) return boardFailed(board, "the lock check failed");
    return Result::refused(Refusal::noLock, "channel " + std::to_string(channel) + " has no pattern lock");
  }
  progress(0.05);
  std::array<double, bathtubPoints> time{};
  std::array<double, bathtubPoints> ber{};
  // The gate is written before the scan; if either call fails, the scan is refused.
  if (APISetBERCounter(board.instance, g) == 0 || APIGetBathTub(board.instance, c, time.data(), ber.data()) == 0)
    return boardFailed(board, "the bathtub scan failed");
  // The cancel is seen only after the scan returns; the scan itself runs to its end.
  if (board.cancelled()) return Result::refused(Refusal::cancelled, "cancelled");
  progress(0.9);
  const std::size_t points = sixtyFourSteps(board) ? 64 : bathtubPoints;
  double lineRate = 0;
  // A failed rate read leaves lineRate at 0, and unit_interval_ps is then 0; at 25 Gb/s it is 40
  // ps.
  APIMonitor(board.instance, static_cast<std::uint8_t>(channel), 1, &lineRate);
  nlohmann::json pointList = nlohmann::json::array();
  std::string csv = "time_ps,ber\n";
  for (std::size_t i = 0; i < points; ++i) {
    pointList.push_back({{"time_ps", time[i]}, {"ber", ber[i]}});
    char line[64];
    std::snprintf(line, sizeof line, "%.6f,%.6e\n", time[i], ber[i]);
    csv += line;
  }
  // The library's dual-Dirac decomposition of the curve just scanned.
  nlohmann::json dualDirac = nullptr;
  std::array<double, curveCapacity> position{};
  std::array<double, curveCapacity> curve{};
  std::copy(time.begin(), time.begin() + static_cast<std::ptrdiff_t>(points), position.begin());
  std::copy(ber.begin(), ber.begin() + static_cast<std::ptrdiff_t>(points), curve.begin());
  // The decomposition is used only when the call returns exactly 1; otherwise dual_dirac stays
  // null. RJ and DJ are taken as read, while TJ and eye width are null when their call fails.
  if (APICalculateBathtubDualDirac(board.instance, c, position.data(), curve.data()) == 1) {
    double dj = 0, rj = 0, tj = -1, width = -1;
    APIReadRJDJ(board.instance, static_cast<std::int32_t>(channel), &dj, &rj);
    const bool haveTj = APICalculateJitter(board.instance, c, targetBer, &tj) != 0;
    const bool haveWidth = APICalculateDeep_EyeWidth(board.instance, c, targetBer, &width) != 0;
    dualDirac = {{"rj_ps", rj},
                 {"dj_ps", dj},
                 {"tj_ps", haveTj ? nlohmann::json(tj) : nlohmann::json(nullptr)},
                 {"eye_width_ps", haveWidth ? nlohmann::json(width) : nlohmann::json(nullptr)}};
  }
  progress(1.0);
  Result result = Result::done({{"board_id", board.identity.boardId},
                                {"channel", channel},
                                {"line_rate_gbps", lineRate},
                                {"unit_interval_ps", lineRate > 0 ? 1000.0 / lineRate : 0.0},
                                {"gate", g},
                                {"target_ber", targetBer},
                                {"points", pointList},
                                {"dual_dirac", dualDirac}});
  result.csv = std::move(csv);
  return result;
}

// The lock is checked before the scan, as in bathtub. The scan fills the cells row by row, so with
// 128 columns row 2, column 5 is cell 261.
Result eye(BoardAccess& board, int channel, const Progress& progress) {
  if (!hasChannel(board, channel)) return noSuchChannel(board, channel);
  const auto c = static_cast<std::uint32_t>(channel);
  if (APIPRBSVerfication(board.instance, c) == 0) {
    if (lastFailureOf(board.instance).linkLost) return boardFailed(board, "the lock check failed");
    return Result::refused(Refusal::noLock, "channel " + std::to_string(channel) + " has no pattern lock");
  }
  progress(0.05);
  std::vector<double> time(eyeCells), voltage(eyeCells), ber(eyeCells);
  if (APIGetEye(board.instance, c, time.data(), voltage.data(), ber.data()) == 0) {
    if (lastFailureOf(board.instance).linkLost) return boardFailed(board, "the eye scan failed");
    return Result::refused(Refusal::boardFailed, "the board has no eye data");
  }
  if (board.cancelled()) return Result::refused(Refusal::cancelled, "cancelled");
  const std::size_t columns = sixtyFourSteps(board) ? 64 : 128;
  nlohmann::json timePs = nlohmann::json::array(), voltageMv = nlohmann::json::array(), rows = nlohmann::json::array();
  for (std::size_t col = 0; col < columns; ++col) timePs.push_back(time[col]);
  std::string csv = "row,column,time_ps,voltage_mv,ber\n";
  for (std::size_t row = 0; row < eyeRows; ++row) {
    // Each row's voltage comes from its first cell, and the time axis from the first row's
    // columns.
    voltageMv.push_back(voltage[row * columns]);
    nlohmann::json line = nlohmann::json::array();
    for (std::size_t col = 0; col < columns; ++col) {
      const std::size_t i = row * columns + col;
      line.push_back(ber[i]);
      char text[96];
      std::snprintf(text, sizeof text, "%zu,%zu,%.6f,%.6f,%.6e\n", row, col, time[i], voltage[i], ber[i]);
      csv += text;
    }
    rows.push_back(std::move(line));
  }
  progress(1.0);
  Result result = Result::done({{"board_id", board.identity.boardId},
                                {"channel", channel},
                                {"rows", eyeRows},
                                {"columns", columns},
                                {"time_ps", timePs},
                                {"voltage_mv", voltageMv},
                                {"ber", rows}});
  result.csv = std::move(csv);
  return result;
}

// There is no lock check here, unlike bathtub and eye; the histogram and the SNR must both
// succeed.
Result histogram(BoardAccess& board, int channel, const Progress& progress) {
  if (!hasChannel(board, channel)) return noSuchChannel(board, channel);
  const auto c = static_cast<std::uint32_t>(channel);
  progress(0.05);
  std::array<double, histogramBins> level{};
  std::array<double, histogramBins> count{};
  double snr = 0;
  if (APIGetPam4Histogram(board.instance, c, level.data(), count.data()) == 0 ||
      APIGetPam4SignalToNoiseRatio(board.instance, c, &snr) == 0)
    return boardFailed(board, "the histogram failed");
  nlohmann::json bins = nlohmann::json::array();
  std::string csv = "level,count\n";
  for (std::size_t i = 0; i < histogramBins; ++i) {
    bins.push_back({{"level", level[i]}, {"count", count[i]}});
    char text[64];
    // Counts are printed with no decimals.
    std::snprintf(text, sizeof text, "%.4f,%.0f\n", level[i], count[i]);
    csv += text;
  }
  progress(1.0);
  Result result = Result::done({{"board_id", board.identity.boardId}, {"channel", channel}, {"snr_db", snr}, {"bins", bins}});
  result.csv = std::move(csv);
  return result;
}

}  // namespace kxbertd::ops
