// The large buffers of the eye scans and the eye analysis. They take about
// 3 MiB, so an instance allocates them on its first eye scan rather than
// every one of the 32 instances carrying them from the start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/channels.h"
#include "link/packets.h"

namespace kxbert {

inline constexpr std::size_t kEyeRows = 256;
inline constexpr std::size_t kEyeColumns = 128;          // 64 on boards 7883, 9775, 9101
inline constexpr std::size_t kEyeCells = kEyeRows * kEyeColumns;
inline constexpr std::size_t kCapturePages = 256;
inline constexpr std::size_t kParallelEyeChannels = 4;
inline constexpr std::size_t kParallelEyePages = 128;

struct ScanBuffers {
  // The last eye map of each channel, row-major: row r, column c at
  // r x 128 + c (r x 64 + c on the 64-column boards). 0 is no error, 1 saturated.
  std::array<std::array<double, kEyeCells>, kMaxChannels> eyeBer{};
  // The pages of one single-channel eye capture.
  std::array<std::array<std::uint8_t, link::kReplyLength>, kCapturePages> captureArea{};
  // The raw pages of a parallel eye scan, per channel, page = column.
  std::array<std::array<std::array<std::uint8_t, link::kReplyLength>, kParallelEyePages>, kParallelEyeChannels>
      parallelPages{};
  // Scratch of the mask test: the measured points of the eye.
  std::array<double, kEyeCells> maskPointPosition{};
  std::array<double, kEyeCells> maskPointLevel{};
};

}  // namespace kxbert
