// What a host computes without a board, with the library's own arithmetic:
// the clock plans and clock files a board's loader reads, the Q-scale fit of
// a bathtub and the rate its rate registers take. Linked as the static
// kxbert_offline (C++ only); it holds no instance, so a program may link it
// beside the shared library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kxbert::offline {

// One register write of a clock file: register number and value.
struct ClockPair {
  std::uint16_t reg = 0;
  std::uint16_t value = 0;
};

// Pairs of the dual-rate Si5346 files (after a header on the 8475) and of
// a Si5326 file; the header of a generated Si5346 file.
inline constexpr std::size_t kSi5346PlanPairs = 378;
inline constexpr std::size_t kSi5326Pairs = 45;
inline constexpr const char* kGeneratedHeader = "BertOnly";

// The file a loader looks for in `directory` (a prefix ending in a
// separator) for one rate, or for a pair's two rates.
std::string clockFileName(const std::string& directory, double lineRateGbps);
std::string clockFileName(const std::string& directory, double rateAGbps, double rateBGbps);

// The divider D of a generated plan's pattern clock (line rate x 1000 / D
// MHz); nothing where no band applies (exactly 3 Gb/s, from 32 Gb/s).
std::optional<double> patternClockDivider(double lineRateGbps, bool revisionOne);

// The "BertOnly" header and one "register,value" line per pair; false when
// the file cannot be written.
bool writeGeneratedClockFile(const std::string& path, const std::vector<ClockPair>& pairs);

// A plan of the 1B boards' Si5346: both PLLs' achieved outputs (MHz) and
// the chip's register pairs.
struct Si5346Plan {
  double pllAMHz = 0;
  double pllBMHz = 0;
  std::vector<ClockPair> pairs;
};
// Nothing when the chip cannot make the outputs from the inputs.
std::optional<Si5346Plan> planSi5346(double pllAInMHz, double pllAOutMHz, double pllBInMHz, double pllBOutMHz);

// An exact figure of a Si5326 plan: its decimal text when it terminates
// ("156.25"), else a fraction ("15625/3"), and its nearest double.
struct ExactFigure {
  std::string text;
  double value = 0;
};

struct Si5326Dividers {
  std::uint32_t n1HighSpeed = 0;
  std::uint32_t nc1LowSpeed = 0;
  std::uint32_t nc2LowSpeed = 0;
  std::uint32_t n2HighSpeed = 0;
  std::uint32_t n2LowSpeed = 0;
  std::uint32_t n31 = 0;
  std::uint32_t n32 = 0;
};

struct Si5326Plan {
  Si5326Dividers dividers;
  std::vector<ClockPair> pairs;  // the clock file's 45, in its order
  ExactFigure inputMHz;
  ExactFigure phaseDetectorMHz;  // f3
  ExactFigure oscillatorMHz;     // f_osc
  ExactFigure output1MHz;        // CKOUT1
  ExactFigure output2MHz;        // CKOUT2
  ExactFigure output1RateGbps;   // the line rates the outputs give at the ratio
  ExactFigure output2RateGbps;
  double output1Error = 0;  // (achieved - asked) / asked; 0 when exact
  double output2Error = 0;
};

enum class Si5326Refusal {
  none,
  reference,   // not 0.002 to 710 MHz, or not a decimal of three places
  ratio,       // not above 0 and at most 1000, or not a decimal of six places
  notARate,    // a rate that is no positive decimal
  noDividers,  // the chip cannot make the outputs from the reference
};

struct Si5326Outcome {
  Si5326Refusal refusal = Si5326Refusal::none;
  double askedOutput1MHz = 0;  // rate A over the ratio, once the facts are taken
  std::optional<Si5326Plan> plan;
};

// A Si5326 plan for rate A on CKOUT1 and, when given, rate B on CKOUT2
// (else both alike), from the reference the board feeds the chip and the
// ratio of line rate to the chip's output.
Si5326Outcome planSi5326(double referenceMHz, double ratio, double rateAGbps, std::optional<double> rateBGbps);

// The Q-scale decomposition of a bathtub across one unit interval (positions
// in ps rising, BER), fitted between 1e-3 and 1e-10; nothing when a wall has
// too few points. The eye width and TJ are taken at targetBer.
struct QScaleFigures {
  double rjPs = 0;
  double djPs = 0;
  std::optional<double> totalJitterPs;
  std::optional<double> eyeWidthPs;
};
std::optional<QScaleFigures> qScaleFit(std::span<const double> positionPs, std::span<const double> ber,
                                       double unitIntervalPs, double targetBer);

// The rate in Mb/s as the 16-bit rate registers take it (truncated).
std::uint16_t rateMbps(double lineRateGbps);

// Whether a path names a directory; creates one directory level (its
// parent must exist).
bool isDirectory(const std::string& path);
bool createDirectory(const std::string& path);

}  // namespace kxbert::offline
