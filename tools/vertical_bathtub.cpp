/*
 * Scans one channel's vertical bathtub through the board library, asks the library for a
 * likelihood fit of that scan's counts, and reports both as JSON or as labelled fields, optionally
 * writing the rows to a CSV file. runVerticalBathtub fixes the order: the scan fills the level and
 * ber arrays, a NaN still in the first level row means it failed, and only then is the fit fetched
 * for the same channel. The fit comes back as one flat array indexed by KXBERT_VFIT_* constants,
 * where each figure with an interval is followed by its low and high bounds.
 */
#include "vertical_bathtub.h"

#include <KXBert_API.h>
#include <fmt/format.h>
#include <kxbert/bathtub_fit.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "common.h"
#include "exports.h"
#include "progress.h"

namespace kxbert::tools {
namespace {

// Row count of one scan; it sizes the arrays handed to APIGetVBathTub and bounds the JSON and CSV
// loops.
constexpr std::size_t kRows = 256;
// The scan selection the library passes to the board; 0 scans every row.
constexpr std::uint8_t kEveryRow = 0;

// Holds the library's raw fit figures plus the verdict taken from its return code and reason text.
struct VerticalFit {
  bool accepted = false;
  std::string refusal;
  std::array<double, KXBERT_VFIT_FIGURES> figures{};
  double at(int index) const { return figures[static_cast<std::size_t>(index)]; }
};

// A negative result gives no fit at all; 1 means accepted, and any other non-negative result means
// a refusal whose text is read from the reason buffer.
std::optional<VerticalFit> verticalFitOf(std::uint32_t channel) {
  VerticalFit fit;
  std::array<char, 160> reason{};
  const std::int32_t result = exports::KXBert_VerticalBathtubFit(
      kInstance, channel, fit.figures.data(), static_cast<std::uint32_t>(fit.figures.size()), reason.data(),
      static_cast<std::uint32_t>(reason.size()));
  if (result < 0) return std::nullopt;
  fit.accepted = result == 1;
  // The reason is copied even for an accepted fit, but printFit and fitJson show it only on
  // refusal.
  fit.refusal = reason.data();
  return fit;
}

// "4.012 ± 0.21 mV"
std::string withInterval(const VerticalFit& fit, int value) {
  // The ± is half the interval width: a value of 4.012 with bounds 3.80 and 4.22 prints "4.012 ±
  // 0.21 mV".
  return fmt::format("{:.3f} ± {:.2g} mV", fit.at(value), (fit.at(value + 2) - fit.at(value + 1)) / 2);
}

void printFit(const std::optional<VerticalFit>& fit) {
  if (!fit) {
    printField("likelihood fit", "no fit: no counts of this channel's scan");
    return;
  }
  if (!fit->accepted) {
    printField("likelihood fit", "refused: " + fit->refusal);
    return;
  }
  // A non-zero flag selects the per-level noise lines; otherwise the single noise figure covers
  // both levels.
  const bool separate = fit->at(KXBERT_VFIT_SEPARATE_WALLS) != 0;
  printField("likelihood fit",
             fmt::format("95 % intervals from {:.0f} + {:.0f} informative rows, p = {:.2g}",
                         fit->at(KXBERT_VFIT_LOWER_INFORMATIVE), fit->at(KXBERT_VFIT_UPPER_INFORMATIVE),
                         fit->at(KXBERT_VFIT_P_VALUE)));
  if (separate) {
    printField("fitted noise rms", withInterval(*fit, KXBERT_VFIT_NOISE) + " (geometric mean: the walls differ, p = " +
                                       fmt::format("{:.2g})", fit->at(KXBERT_VFIT_WALLS_P_VALUE)));
    printField("lower level noise", withInterval(*fit, KXBERT_VFIT_LOWER_NOISE));
    printField("upper level noise", withInterval(*fit, KXBERT_VFIT_UPPER_NOISE));
  } else {
    printField("fitted noise rms", withInterval(*fit, KXBERT_VFIT_NOISE) + " (one for both levels)");
  }
  printField("lower level", withInterval(*fit, KXBERT_VFIT_LOWER_LEVEL));
  printField("upper level", withInterval(*fit, KXBERT_VFIT_UPPER_LEVEL));
}

nlohmann::json fitJson(const std::optional<VerticalFit>& fit) {
  // With no fit, the "likelihood" key holds JSON null.
  if (!fit) return nullptr;
  const auto figure = [&](int value) -> nlohmann::json {
    return {{"value", fit->at(value)}, {"low", fit->at(value + 1)}, {"high", fit->at(value + 2)}};
  };
  // Density, deviance, p-values and row counts are single entries with no bounds; the counts are
  // cast to int.
  return {{"accepted", fit->accepted},
          {"refusal", fit->accepted ? nlohmann::json(nullptr) : nlohmann::json(fit->refusal)},
          {"confidence", 0.95},
          {"noise_mv", figure(KXBERT_VFIT_NOISE)},
          {"separate_walls", fit->at(KXBERT_VFIT_SEPARATE_WALLS) != 0},
          {"walls_p_value", fit->at(KXBERT_VFIT_WALLS_P_VALUE)},
          {"lower_noise_mv", figure(KXBERT_VFIT_LOWER_NOISE)},
          {"upper_noise_mv", figure(KXBERT_VFIT_UPPER_NOISE)},
          {"lower_level_mv", figure(KXBERT_VFIT_LOWER_LEVEL)},
          {"upper_level_mv", figure(KXBERT_VFIT_UPPER_LEVEL)},
          {"level_density", fit->at(KXBERT_VFIT_LEVEL_DENSITY)},
          {"deviance", fit->at(KXBERT_VFIT_DEVIANCE)},
          {"degrees_of_freedom", static_cast<int>(fit->at(KXBERT_VFIT_DEGREES_OF_FREEDOM))},
          {"p_value", fit->at(KXBERT_VFIT_P_VALUE)},
          {"lower_informative", static_cast<int>(fit->at(KXBERT_VFIT_LOWER_INFORMATIVE))},
          {"upper_informative", static_cast<int>(fit->at(KXBERT_VFIT_UPPER_INFORMATIVE))}};
}

bool writeCsv(const std::string& path, const std::array<double, kRows>& level, const std::array<double, kRows>& ber) {
  // Cleared so strerror reports the open's own failure, not a leftover errno.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    fmt::print(stderr, "kxbert: cannot write {}: {}\n", path, std::strerror(errno));
    return false;
  }
  out << "threshold_mv,ber\n";
  for (std::size_t row = 0; row < kRows; ++row) out << fmt::format("{:.6f},{:.6e}\n", level[row], ber[row]);
  // Closing flushes the buffer, so testing the stream afterwards also catches errors from buffered
  // writes.
  out.close();
  if (out) return true;
  fmt::print(stderr, "kxbert: cannot write {}\n", path);
  return false;
}

}  // namespace

int runVerticalBathtub(const VerticalBathtubRequest& request) {
  // The scan hands back nothing when it fails: a NaN left in every row says so.
  std::array<double, kRows> level{};
  std::array<double, kRows> ber{};
  // Only level is pre-filled, and only level[0] is tested afterwards; ber stays zero.
  level.fill(std::nan(""));
  ProgressIndicator().run("vertical bathtub scan", [&] {
    exports::APIGetVBathTub(kInstance, request.channel, kEveryRow, level.data(), ber.data());
    return 1;
  });
  if (std::isnan(level[0])) {
    fmt::print(stderr, "kxbert: board {} {} during the vertical bathtub scan\n", request.boardId,
               connectionLost() ? "connection lost" : "stopped answering");
    return 1;
  }
  const auto fit = verticalFitOf(request.channel);
  if (request.json) {
    nlohmann::json points = nlohmann::json::array();
    for (std::size_t row = 0; row < kRows; ++row) points.push_back({{"threshold_mv", level[row]}, {"ber", ber[row]}});
    const nlohmann::json document{{"board_id", request.boardId},
                                  {"channel", request.channel},
                                  {"orientation", "vertical"},
                                  {"points", points},
                                  {"likelihood", fitJson(fit)}};
    fmt::print("{}\n", document.dump(2));
  } else {
    printField("board id", fmt::format("{}", request.boardId));
    printField("channel", fmt::format("{}", request.channel));
    // The spacing is the gap between the first two rows: thresholds of -100.0 and -99.2 mV print
    // "0.800 mV apart".
    printField("rows", fmt::format("{} ({:.3f} mV apart)", kRows, level[1] - level[0]));
    printFit(fit);
  }
  // Flushed so the report is out before any CSV error is printed to stderr.
  std::fflush(stdout);
  // A failed CSV write makes the exit code 1 even though the report was already printed.
  if (!request.csvFile.empty()) return writeCsv(request.csvFile, level, ber) ? 0 : 1;
  return 0;
}

}  // namespace kxbert::tools
