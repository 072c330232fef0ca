/*
 * Answers the board's bulk scan page reads and the eye-capture and PAM4 SNR registers of each
 * channel block. Each page builder asks modelOf for the channel's locked-eye ScanModel, takes its
 * exact error ratios, draws each point's count from that channel's own CountingNoise stream and
 * packs the counts with the scan_pages helpers. A scripted page for the request is returned before
 * any of this, so neither model nor noise is touched. startScan runs at the start of each scan,
 * and each channel's eye capture is stored for later page and register reads.
 */
#include "board/scan_unit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "board/detector_family.h"
#include "board/scan_pages.h"

namespace kxsim {
namespace {

// Scan noise runs on streams of its own so that scanning leaves the
// detector's counts as they would have been.
constexpr std::uint64_t kScanNoiseStream = 0x5CA0'0000;

constexpr std::uint64_t kVerticalBitsOrdinary = 25000;
constexpr std::uint64_t kVerticalBitsSixtyFourStep = 10000;
constexpr std::uint64_t kEyeCellBitsOrdinary = 25000;
constexpr std::uint64_t kSixtyFourStepUnitsPerGate = 10;  // bits per host gate unit
constexpr std::uint64_t kGateWordUnits = 10;              // host gate units per gate word
constexpr unsigned kHorizontalPointsOrdinary = 129;
constexpr unsigned kFourChannelPoints = 64;
constexpr unsigned kSweepPoints = 129;
constexpr unsigned kFourChannels = 4;
constexpr unsigned kDiamondMax = 255;
constexpr double kSnrTenthsPerDb = 10;

}  // namespace

ScanUnit::ScanUnit(const LinkModel& link, LinkModel::LineRate lineRate, GateUnits gate, SamplingRegister sampling,
                   const BoardModel& model, unsigned channelCount, std::uint64_t seed)
    : link_(link),
      lineRate_(std::move(lineRate)),
      gate_(std::move(gate)),
      sampling_(std::move(sampling)),
      model_(model),
      pam4_(channelCount, false),
      captures_(channelCount) {
  // reseed also sizes noise_ to the channel count, and isChannel compares against that size, so it
  // must run before anything else.
  reseed(seed);
}

void ScanUnit::reseed(std::uint64_t seed) {
  seed_ = seed;
  const std::size_t channels = pam4_.size();
  noise_.clear();
  // Channel c draws from stream kScanNoiseStream + c, so each channel has a stream of its own and
  // the same seed repeats every count.
  for (std::size_t channel = 0; channel < channels; ++channel) noise_.emplace_back(seed, kScanNoiseStream + channel);
}

void ScanUnit::setRepeatable(bool repeatable) { repeatable_ = repeatable; }

void ScanUnit::startScan(unsigned channel) {
  // Rebuilding the stream from seed_ rewinds it, so each scan of the channel draws the same
  // sequence; otherwise the stream carries on from the previous scan.
  if (repeatable_ && isChannel(channel)) noise_[channel] = CountingNoise(seed_, kScanNoiseStream + channel);
}

void ScanUnit::setPam4(unsigned channel, bool pam4) {
  if (!isChannel(channel)) throw std::out_of_range("no channel " + std::to_string(channel));
  pam4_[channel] = pam4;
}

bool ScanUnit::claims(RegisterAddress address) const {
  // The block number is used directly as the channel index, so only blocks below the channel count
  // claim 0x30C and 0x30E.
  return isChannel(address.block) && (address.reg == kRegisterEyeCapture || address.reg == kRegisterPam4Snr);
}

std::uint16_t ScanUnit::read(RegisterAddress address) const {
  // Any other claimed register is 0x30C, which reads the stored diamond or 0 when no capture is
  // held.
  if (address.reg == kRegisterPam4Snr) return pam4SnrRegister(address.block);
  const auto& captured = captures_.at(address.block);
  return captured ? captured->diamond : 0;
}

void ScanUnit::write(RegisterAddress address, std::uint16_t) {
  // The SNR is the receiver's own figure; only a capture can be asked for.
  if (address.reg == kRegisterEyeCapture) capture(address.block);
}

unsigned ScanUnit::phaseSteps() const { return model_.phaseStepsPerUi; }

std::optional<ScanModel> ScanUnit::modelOf(unsigned channel) const {
  if (!isChannel(channel)) return std::nullopt;
  const auto eye = link_.lockedEye(channel);
  if (!eye) return std::nullopt;
  // A channel whose line rate is unknown derives its threshold step at rate 0.
  const double rate = lineRate_(channel).value_or(0);
  return ScanModel(*eye, {.phaseStepsPerUi = phaseSteps(), .thresholdStepMv = thresholdStepMv(model_, rate)});
}

unsigned ScanUnit::samplingPhaseStep(unsigned channel) const { return sampling_(channel) & kSamplingPhaseMask; }

int ScanUnit::samplingThresholdStep(unsigned channel) const {
  return thresholdStepOf(sampling_(channel));
}

std::uint64_t ScanUnit::count(unsigned channel, std::uint64_t bits, double ber) {
  // Draws a binomial count over `bits` trials at ratio `ber` and advances the channel's stream;
  // `channel` must already be a valid index.
  return noise_[channel].binomial(bits, ber);
}

// ---- Scripted pages --------------------------------------------------------

void ScanUnit::setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page, const Reply& bytes) {
  // Other kinds always store under page 0, the page their lookups use by default; a SweepBlock
  // given page 3 lands at (SweepBlock, bank, 0).
  if (kind != ScriptedPage::CapturePage) page = 0;
  scripted_[{kind, bank, page}] = bytes;
}

void ScanUnit::clearScriptedPages() { scripted_.clear(); }

const Reply* ScanUnit::scriptedPage(ScriptedPage kind, unsigned bank, unsigned page) const {
  const auto found = scripted_.find({kind, bank, page});
  return found == scripted_.end() ? nullptr : &found->second;
}

// ---- Horizontal ------------------------------------------------------------

Reply ScanUnit::scanResult(unsigned bank) {
  // The scripted lookup comes before any bank check, so a test can script a bank the board has no
  // channel for.
  if (const auto* scripted = scriptedPage(ScriptedPage::ScanResult, bank)) return *scripted;
  // Bank 4 is the four-channel page only on a board with exactly four channels.
  if (bank == kAllFourChannelsBank && pam4_.size() == kFourChannels) return fourChannelPage();
  if (!isChannel(bank)) return Reply{};
  if (pam4_[bank]) return pam4HistogramPage(bank);
  return bathtubPage(bank);
}

Reply ScanUnit::bathtubPage(unsigned channel) {
  // The noise reset happens even when the channel has no lock and the page stays all zeros.
  startScan(channel);
  const auto bers = expectedBathtub(channel);
  Reply page{};
  if (bers.empty()) return page;
  if (usesSixtyFourPhaseSteps(model_)) {
    // 64-step boards count gate x 10 bits at every point and store full 32-bit counts, two words a
    // point.
    const std::uint64_t bits = gate_(channel) * kSixtyFourStepUnitsPerGate;
    for (std::size_t i = 0; i < bers.size(); ++i)
      putPageCount(page, 2 * i, saturatedCount(count(channel, bits, bers[i])));
    return page;
  }
  // The host's gate / 10, capped at 16 bits, bounds the gate word: a gate of 4000 allows words up
  // to 400, and a gate below 10 gives 0, which adaptiveGateWord raises to 1.
  const auto maxGateWord =
      static_cast<std::uint16_t>(std::min<std::uint64_t>(gate_(channel) / kGateWordUnits, UINT16_MAX));
  for (std::size_t i = 0; i < bers.size(); ++i) {
    const std::uint16_t gateWord = adaptiveGateWord(bers[i], maxGateWord);
    // Each point holds its error count and then the gate word it used, so the host recovers the
    // bits counted from the word.
    putPageWord(page, 2 * i, saturatedWord(count(channel, bitsOfGateWord(gateWord), bers[i])));
    putPageWord(page, 2 * i + 1, gateWord);
  }
  return page;
}

Reply ScanUnit::fourChannelPage() {
  Reply page{};
  for (unsigned channel = 0; channel < kFourChannels; ++channel) {
    const auto model = modelOf(channel);
    // A channel without lock leaves its 128-word section zero and keeps its noise stream where it
    // was.
    if (!model) continue;
    startScan(channel);
    const auto bers = model->horizontalBathtub(kFourChannelPoints, samplingThresholdStep(channel));
    const std::uint64_t bits = gate_(channel) * kSixtyFourStepUnitsPerGate;
    for (std::size_t i = 0; i < bers.size(); ++i) {
      // Channel c's points start at word 128c, and 64 points of two words fill exactly its 128
      // words.
      putPageCount(page, kWordsPerParallelChannel * channel + 2 * i, saturatedCount(count(channel, bits, bers[i])));
    }
  }
  return page;
}

Reply ScanUnit::sweepBlock(unsigned channel) {
  if (const auto* scripted = scriptedPage(ScriptedPage::SweepBlock, channel)) return *scripted;
  startScan(channel);
  Reply page{};
  const auto model = modelOf(channel);
  if (!model) return page;
  const auto bers = model->horizontalBathtub(kSweepPoints, samplingThresholdStep(channel));
  // Each of the 129 points counts the whole gate at 25,000 bits a unit and takes two words, 258 in
  // all.
  const std::uint64_t bits = gate_(channel) * kBitsPerScanGateUnit;
  for (std::size_t i = 0; i < bers.size(); ++i)
    putPageCount(page, 2 * i, saturatedCount(count(channel, bits, bers[i])));
  return page;
}

std::vector<double> ScanUnit::expectedBathtub(unsigned channel) const {
  const auto model = modelOf(channel);
  if (!model) return {};
  // 64-step boards take one point per phase step; others take a fixed 129.
  const unsigned points = usesSixtyFourPhaseSteps(model_) ? phaseSteps() : kHorizontalPointsOrdinary;
  return model->horizontalBathtub(points, samplingThresholdStep(channel));
}

// ---- Vertical --------------------------------------------------------------

Reply ScanUnit::verticalScan(unsigned channel) {
  if (const auto* scripted = scriptedPage(ScriptedPage::VerticalScan, channel)) return *scripted;
  startScan(channel);
  const auto bers = expectedVerticalBathtub(channel);
  Reply page{};
  if (bers.empty()) return page;
  const bool wide = usesSixtyFourPhaseSteps(model_);
  const std::uint64_t bits = wide ? kVerticalBitsSixtyFourStep : kVerticalBitsOrdinary;
  for (std::size_t row = 0; row < bers.size(); ++row) {
    const std::uint64_t errors = count(channel, bits, bers[row]);
    // Wide rows take two words each (256 rows fill the 512-word page); ordinary rows take one.
    if (wide) {
      putPageCount(page, 2 * row, saturatedCount(errors));
    } else {
      putPageWord(page, row, saturatedWord(errors));
    }
  }
  return page;
}

std::vector<double> ScanUnit::expectedVerticalBathtub(unsigned channel) const {
  const auto model = modelOf(channel);
  if (!model) return {};
  return model->verticalBathtub(samplingPhaseStep(channel));
}

// ---- Eye capture -----------------------------------------------------------

void ScanUnit::capture(unsigned channel) {
  // The old capture is dropped first, so a capture without lock leaves 0x30C reading 0 and every
  // capture page zero.
  captures_.at(channel).reset();
  startScan(channel);
  const auto model = modelOf(channel);
  if (!model) return;
  const auto map = model->eyeMap();
  const std::uint64_t bits =
      usesSixtyFourPhaseSteps(model_) ? gate_(channel) * kSixtyFourStepUnitsPerGate : kEyeCellBitsOrdinary;
  EyeCapture captured;
  captured.counts.resize(map.size());
  for (std::size_t cell = 0; cell < map.size(); ++cell)
    captured.counts[cell] = saturatedCount(count(channel, bits, map[cell]));
  // The diamond comes from the model's exact ratios, not from the noisy counts just drawn.
  captured.diamond = fastDiamond(*model);
  captures_[channel] = std::move(captured);
}

std::uint16_t ScanUnit::fastDiamond(const ScanModel& model) const {
  const unsigned steps = phaseSteps();
  const auto open = [](double ber) { return ber <= kFastDiamondBer; };
  // Width counts open phase steps on threshold row 0; height counts open rows at phase step steps
  // / 2, e.g. 64 of 129.
  const auto centreRow = model.horizontalBathtub(steps, 0);
  const auto midUi = model.verticalBathtub(steps / 2);
  const auto width = static_cast<unsigned>(std::count_if(centreRow.begin(), centreRow.end(), open));
  const auto height = static_cast<unsigned>(std::count_if(midUi.begin(), midUi.end(), open));
  // Height goes in the high byte, width in the low, each clamped to 255: height 40 and width 60
  // give 0x283C.
  return static_cast<std::uint16_t>(std::min(height, kDiamondMax) << 8 | std::min(width, kDiamondMax));
}

Reply ScanUnit::capturePage(unsigned channel, unsigned page) {
  if (const auto* scripted = scriptedPage(ScriptedPage::CapturePage, channel, page)) return *scripted;
  if (!isChannel(channel)) return Reply{};
  const bool wide = usesSixtyFourPhaseSteps(model_);
  // Only page 0 captures, so pages 1 onward read that same capture as the host steps through them.
  if (wide && page == 0) capture(channel);
  const auto& captured = captures_[channel];
  Reply reply{};
  if (!captured) return reply;
  const unsigned steps = phaseSteps();
  if (wide) {
    if (page >= steps) return reply;
    for (unsigned row = 0; row < kThresholdRows; ++row) {
      // Page j takes phase step j from each threshold row, the cell at row x steps + j.
      putPageCount(reply, 2 * row, captured->counts[std::size_t{row} * steps + page]);
    }
    return reply;
  }
  if (page >= kThresholdRows) return reply;
  // Column c of a row is phase step 128 - c: the host draws time right to left.
  for (unsigned column = 0; column + 1 < steps; ++column) {
    const unsigned phaseStep = steps - 1 - column;
    // Counts are stored as 32 bits but saturate at 0xFFFF on these 16-bit pages.
    putPageWord(reply, column, saturatedWord(captured->counts[std::size_t{page} * steps + phaseStep]));
  }
  return reply;
}

std::vector<double> ScanUnit::expectedEye(unsigned channel) const {
  const auto model = modelOf(channel);
  if (!model) return {};
  return model->eyeMap();
}

// ---- PAM4 ------------------------------------------------------------------

Reply ScanUnit::pam4HistogramPage(unsigned channel) {
  startScan(channel);
  const auto expected = expectedPam4Histogram(channel);
  Reply page{};
  if (expected.empty()) return page;
  const auto symbols = static_cast<std::uint64_t>(kPam4HistogramSymbols);
  for (std::size_t bin = 0; bin < expected.size(); ++bin) {
    // Each bin's expected count becomes a probability over kPam4HistogramSymbols trials, clamped
    // to [0, 1] so the binomial always gets a valid ratio.
    const double share = std::clamp(expected[bin] / kPam4HistogramSymbols, 0.0, 1.0);
    // Counts are at most 2^20, so they stay clear of the sign bit the host reads.
    putPageCount(page, 2 * bin, saturatedCount(count(channel, symbols, share)));
  }
  return page;
}

std::vector<double> ScanUnit::expectedPam4Histogram(unsigned channel) const {
  const auto model = modelOf(channel);
  if (!model) return {};
  return model->pam4Histogram();
}

std::uint16_t ScanUnit::pam4SnrRegister(unsigned channel) const {
  // A receiver that is not slicing four levels has no PAM4 figure to give.
  if (!isChannel(channel) || !pam4_[channel]) return 0;
  const auto model = modelOf(channel);
  if (!model) return 0;
  // 17.26 dB rounds to 173 tenths; zero, negative or NaN results read 0, and results above 65535
  // tenths read 0xFFFF.
  const double tenths = std::round(model->pam4SnrDb() * kSnrTenthsPerDb);
  if (!(tenths > 0)) return 0;
  return static_cast<std::uint16_t>(std::min<double>(tenths, UINT16_MAX));
}

}  // namespace kxsim
