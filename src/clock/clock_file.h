// Clock-configuration files: the register/value pairs that program a clock
// chip for one line rate, one pair per text line.
//
// A file is read and checked whole before anything is programmed: a clock
// chip left half-programmed by a file cut short is in no known state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kxbert::clockfile {

struct ClockPair {
  std::uint16_t reg;
  std::uint16_t value;
  bool operator==(const ClockPair&) const = default;
};

inline constexpr std::size_t kMaxLineLength = 99;
inline constexpr std::size_t kSi5346PlanPairs = 378;
inline constexpr std::size_t kSi5326Pairs = 45;
inline constexpr const char* kGeneratedHeader = "BertOnly";

// The rate as it appears in file names: up to 10 significant digits, no
// trailing zeros (10.3125 -> "10.3125", 25 -> "25").
std::string rateText(double lineRateGbps);
std::string fileName(const std::string& directory, double lineRateGbps);
std::string fileName(const std::string& directory, double rateA, double rateB);

// The divider D that makes a generated plan's pattern clock: line rate (Gb/s)
// x 1000 / D MHz, by rate band. Revision-one 1B boards keep 64 up to 16 Gb/s.
// At exactly 3 Gb/s and from 32 Gb/s no band applies: nothing.
std::optional<double> patternClockDivider(double lineRateGbps, bool revisionOne);

struct ClockFile {
  std::optional<std::int64_t> header;  // the header line's number, when it has one
  std::vector<ClockPair> pairs;
};

enum class Header { none, present };

// Exactly `pairCount` pair lines, each "register<any one character>value";
// lines after them are not read. Nothing when the file cannot be opened, ends
// early, has a line over 99 characters, or a field that is no number.
std::optional<ClockFile> readFixedCount(const std::string& path, Header header, std::size_t pairCount);

// A header line, then "register,value" lines up to the first line without a
// second field (a blank line, a line without a comma, or the end of the file).
std::optional<ClockFile> readToEnd(const std::string& path);

// The "BertOnly" header and one "register,value" line per pair.
bool writeGenerated(const std::string& path, std::span<const ClockPair> pairs);

// One pair line's fields; exposed for tests.
std::optional<ClockPair> parsePairLine(const std::string& line, bool commaRequired);

}  // namespace kxbert::clockfile
