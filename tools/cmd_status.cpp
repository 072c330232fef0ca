// kxbert status ADDRESS: every channel as the board now holds it (line rate,
// pattern, lock, sampling point, output level, emphasis, stressors), read
// back from the board where its registers can be, and as stored in its
// memory where they cannot; each value says which.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board_facts.h"
#include "common.h"
#include "exports.h"
#include "output.h"
#include "sampling_point.h"
#include "stored_settings.h"

namespace kxbert::tools {
namespace {

// Stressor registers of a channel's block.
constexpr std::uint16_t kPmFrequencyLow = 1026;
// The SJ frequency is split over this register and kPmFrequencyLow; readStressors joins them as
// high << 16 | low in Hz.
constexpr std::uint16_t kPmFrequencyHigh = 1027;
constexpr std::uint16_t kSjAmplitude = 1028;
constexpr std::uint16_t kPmRjEnable = 1030;
constexpr std::uint16_t kPmRjAmplitude = 1031;
constexpr std::uint16_t kAmEnable = 1032;
constexpr std::uint16_t kAmRjAmplitude = 1036;
constexpr std::uint16_t kBujEnable = 1049;
constexpr std::uint16_t kBujAmplitude = 1051;

// Setting numbers passed to storedSetting, which gives back what the board keeps in its memory for
// a channel, not what its hardware now runs.
constexpr std::uint8_t kPatternSetting = 5;
constexpr std::uint8_t kOutputLevelSetting = 9;
constexpr std::uint8_t kPreEmphasisSetting = 14;
constexpr std::uint8_t kPostEmphasisSetting = 15;
constexpr std::uint8_t kPhaseSkewSetting = 21;

struct StatusOptions {
  std::string address;
};

// Reads one register of a channel's block from the board, or nothing when the export returns 0, so
// a refused read is never taken for a register holding 0.
std::optional<std::uint16_t> boardRegister(int block, std::uint16_t address) {
  std::uint16_t value = 0;
  if (exports::APIAccessBoardRegister(kInstance, 0, static_cast<std::uint16_t>(block), address, &value) == 0) {
    return std::nullopt;
  }
  return value;
}

// A value the board did not give becomes JSON null, so the member stays in the document and is not
// dropped.
nlohmann::json jsonOf(std::optional<double> value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

// With {:g}, whole numbers lose their decimals: 400.0 with " mV" prints "400 mV", and a missing
// value prints "-".
std::string storedText(std::optional<double> value, std::string_view unit) {
  return value ? fmt::format("{:g}{}", *value, unit) : std::string("-");
}

// When read is false, at least one register did not answer, and every other field keeps its zero
// default and must not be shown as the board's state.
struct Stressors {
  bool read = false;
  double sjFrequencyMHz = 0;
  int sjCode = 0, pmRjCode = 0, amRjCode = 0, bujCode = 0;
  bool pmRjOn = false, amOn = false, bujOn = false;
};

// All nine registers are read before any is used, and one failed read leaves read false: a
// channel's stressors are shown whole or not at all.
Stressors readStressors(int block) {
  Stressors s;
  const auto low = boardRegister(block, kPmFrequencyLow);
  const auto high = boardRegister(block, kPmFrequencyHigh);
  const auto sj = boardRegister(block, kSjAmplitude);
  const auto pmRjOn = boardRegister(block, kPmRjEnable);
  const auto pmRj = boardRegister(block, kPmRjAmplitude);
  const auto amOn = boardRegister(block, kAmEnable);
  const auto amRj = boardRegister(block, kAmRjAmplitude);
  const auto bujOn = boardRegister(block, kBujEnable);
  const auto buj = boardRegister(block, kBujAmplitude);
  if (!low || !high || !sj || !pmRjOn || !pmRj || !amOn || !amRj || !bujOn || !buj) return s;
  s.read = true;
  // The cast keeps the shift in unsigned 32-bit arithmetic. For example, high 152 and low 38528
  // give 152 * 65536 + 38528 = 10,000,000 Hz, which is 10 MHz.
  s.sjFrequencyMHz = static_cast<double>(static_cast<std::uint32_t>(*high) << 16 | *low) / 1e6;
  s.sjCode = *sj;
  s.pmRjCode = *pmRj;
  s.amRjCode = *amRj;
  s.bujCode = *buj;
  s.pmRjOn = *pmRjOn != 0;
  s.amOn = *amOn != 0;
  s.bujOn = *bujOn != 0;
  return s;
}

// Text for the stressors line, with "(board)" marking that every value was read back from
// registers.
std::string stressorText(const Stressors& s) {
  if (!s.read) return "- (the board did not answer)";
  const auto part = [](bool on, int code) { return on ? fmt::format("on, code {}", code) : std::string("off"); };
  // SJ runs whenever its amplitude register holds a code; 0 is off.
  return fmt::format("SJ {}, PM RJ {}, AM RJ {}, BUJ {} (board)",
                     s.sjCode != 0 ? fmt::format("{:g} MHz, code {}", s.sjFrequencyMHz, s.sjCode) : "off",
                     part(s.pmRjOn, s.pmRjCode), part(s.amOn, s.amRjCode), part(s.bujOn, s.bujCode));
}

// The JSON counterpart is null when the registers were not read, and sj_on is derived from the
// amplitude code, as in stressorText.
nlohmann::json stressorJson(const Stressors& s) {
  if (!s.read) return nullptr;
  return {{"source", "board"},
          {"sj_on", s.sjCode != 0},
          {"sj_frequency_mhz", s.sjFrequencyMHz},
          {"sj_code", s.sjCode},
          {"pm_rj_on", s.pmRjOn},
          {"pm_rj_code", s.pmRjCode},
          {"am_rj_on", s.amOn},
          {"am_rj_code", s.amRjCode},
          {"buj_on", s.bujOn},
          {"buj_code", s.bujCode}};
}

// Connects, checks that a board answers, and then prints or collects one entry per channel; a
// value that is missing is shown as missing, and the run still exits with 0.
int runStatus(const StatusOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  // answeringBoardId has already said why, so only the exit code is left to give.
  if (boardId == 0) return kExitNoBoard;
  const ModelFacts model = modelFacts(static_cast<std::int32_t>(boardId));
  // What the instance holds, taken once before the channels are read.
  std::vector<ChannelFacts> held;
  for (int c = 0; c < instanceChannelCount(); ++c) held.push_back(channelFacts(c));

  // Text output explains "board" and "stored" once; JSON carries a *_source member next to each
  // value instead.
  reportBoard(boardId);
  if (!jsonOutput()) {
    printField("sources", "board: read back from its registers now; stored: as kept in its memory (the board "
                          "cannot give these back)");
  }
  nlohmann::json channels = nlohmann::json::array();
  // Loops over the snapshot's size, so every later channel number matches an entry in held.
  for (int c = 0; c < static_cast<int>(held.size()); ++c) {
    const ChannelFacts& facts = held[static_cast<std::size_t>(c)];
    const double rate = facts.lineRateGbps;
    const auto pattern = storedSetting(c, kPatternSetting);
    // Lock is read live from the channel's detector; a non-zero result means locked.
    const bool locked = exports::APIPRBSVerfication(kInstance, static_cast<std::uint32_t>(c)) != 0;
    const auto point = readSamplingPoint(c);
    const double phaseStepPs = facts.phaseStepPs;
    const double rowStepMv = facts.thresholdStepMv;
    const auto level = storedSetting(c, kOutputLevelSetting);
    // Models that restore emphasis report pre and post emphasis; the others report phase skew
    // instead, and the setting that does not apply stays empty.
    const auto pre = model.restoresEmphasis ? storedSetting(c, kPreEmphasisSetting) : std::nullopt;
    const auto post = model.restoresEmphasis ? storedSetting(c, kPostEmphasisSetting) : std::nullopt;
    const auto skew = model.restoresEmphasis ? std::nullopt : storedSetting(c, kPhaseSkewSetting);
    // The stressor registers sit in the block of the channel's detector, not at the channel
    // number.
    const Stressors stressors = readStressors(facts.detectorBlock);

    // These values are derived from the board's raw sampling point and stay empty when the point
    // was not read.
    std::optional<double> samplingPs, samplingMv;
    if (point) {
      // Phase step times picoseconds per step: step 32 at 0.5 ps per step gives 16 ps.
      samplingPs = point->phaseStep * phaseStepPs;
      // The offset counts rows from kCentreThresholdRow: three rows above it at 2 mV per row gives
      // +6 mV. A step of 0 or less leaves the offset unknown.
      if (rowStepMv > 0) samplingMv = (point->thresholdRow - kCentreThresholdRow) * rowStepMv;
    }

    // JSON mode builds one object per channel and skips the text lines through the continue below.
    if (jsonOutput()) {
      nlohmann::json sampling = nullptr;
      if (point) {
        sampling = {{"source", "board"},
                    {"phase_step", point->phaseStep},
                    {"threshold_row", point->thresholdRow},
                    {"phase_ps", jsonOf(samplingPs)},
                    {"offset_from_centre_mv", jsonOf(samplingMv)}};
      }
      nlohmann::json emphasis = nullptr;
      if (model.restoresEmphasis) {
        emphasis = {{"source", "stored"}, {"pre_percent", jsonOf(pre)}, {"post_percent", jsonOf(post)}};
      }
      // A line rate of 0 or below means none is stored and becomes null.
      channels.push_back({{"channel", c},
                          {"line_rate_gbps", rate > 0 ? nlohmann::json(rate) : nlohmann::json()},
                          {"line_rate_source", "stored"},
                          {"pattern", jsonOf(pattern)},
                          {"pattern_source", "stored"},
                          {"locked", locked},
                          {"sampling_point", sampling},
                          {"output_level_mv", jsonOf(level)},
                          {"output_level_source", "stored"},
                          {"emphasis", emphasis},
                          {"phase_skew", jsonOf(skew)},
                          {"stressors", stressorJson(stressors)}});
      continue;
    }
    const std::string label = fmt::format("channel {}", c);
    // First text line of a channel: rate and pattern as stored, and lock as read.
    printField(label, fmt::format("{} (stored), pattern {} (stored), {}",
                                  rate > 0 ? fmt::format("{:g} Gb/s", rate) : std::string("no line rate"),
                                  storedText(pattern, ""), locked ? "locked (board)" : "no lock (board)"));
    std::string sampling = "- (the board did not answer)";
    if (point) {
      // samplingPs exists whenever the point does, so a step size of 0 is what shows "? ps".
      sampling = fmt::format("{}, {} (board: phase step {}, threshold row {})",
                             samplingPs && phaseStepPs > 0 ? fmt::format("{:.3f} ps", *samplingPs) : "? ps",
                             samplingMv ? fmt::format("{:+.3f} mV from the centre", *samplingMv)
                                        : std::string("? mV (no threshold step until an eye scan)"),
                             point->phaseStep, point->thresholdRow);
    }
    printField("  sampling point", sampling);
    printField("  output level", fmt::format("{} (stored)", storedText(level, " mV")));
    if (model.restoresEmphasis) {
      printField("  emphasis", fmt::format("pre {}, post {} (stored)", storedText(pre, " %"), storedText(post, " %")));
    } else {
      printField("  phase skew", fmt::format("{} (stored)", storedText(skew, "")));
    }
    printField("  stressors", stressorText(stressors));
  }
  // The array is attached only after every channel is collected.
  if (jsonOutput()) jsonDocument()["channels"] = channels;
  return 0;
}

}  // namespace

// The options live in a shared_ptr so the callback, which runs after parsing, still holds what
// CLI11 filled in.
void addStatusCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "status", "Show every channel as the board now holds it: rate, pattern, lock, sampling point, level, "
                "emphasis, stressors");
  auto options = std::make_shared<StatusOptions>();
  addBoardAddressArgument(*command, options->address);
  addExample(*command, "kxbert status 192.168.1.10");
  command->callback([options] { finishCommand(runStatus(*options)); });
}

}  // namespace kxbert::tools
