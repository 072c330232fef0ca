// The files the scans leave behind when the application asks for them:
// <directory><prefix><channel>_<time stamp>.csv, one point a row, numbers
// in fixed notation with six decimals whatever the host's locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace kxbert::scans {

inline constexpr const char* kBathtubFilePrefix = "BathTub_";
inline constexpr const char* kVerticalBathtubFilePrefix = "VerticalBathTub_";
inline constexpr const char* kHistogramFilePrefix = "Histogram_";
inline constexpr const char* kEyeFilePrefix = "eyeChannel_";

// "Date-2026-03-02-Time-14-03-07-45": local time, then the milliseconds
// without leading zeros.
std::string ResultFileTimeStamp(std::chrono::system_clock::time_point now);

// The directory is a plain prefix: it carries its own trailing separator.
std::string resultFileName(const std::string& directory, const char* prefix, std::uint32_t channel,
                           const std::string& timeStamp);

// "axis,value" rows; false when the file cannot be created or written.
bool writePointFile(const std::string& path, std::span<const double> axis, std::span<const double> values);
// One value a row.
bool writeValueFile(const std::string& path, std::span<const double> values);

}  // namespace kxbert::scans
