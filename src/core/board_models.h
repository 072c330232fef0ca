// The board models and the behaviours they share.
//
// Every model-specific branch of the library asks the board profile
// (board_profile.h); these helpers answer from it for code that holds only
// the id.
#pragma once

#include <cstdint>

namespace kxbert::board {

// Identity codes (register 20) of the models with behaviour of their own.
namespace model {
inline constexpr std::int32_t k5497 = 5497;
inline constexpr std::int32_t k5897 = 5897;
inline constexpr std::int32_t k6155 = 6155;
inline constexpr std::int32_t k7279 = 7279;
inline constexpr std::int32_t k7395 = 7395;
inline constexpr std::int32_t k7701 = 7701;
inline constexpr std::int32_t k8161 = 8161;
inline constexpr std::int32_t k8625 = 8625;
inline constexpr std::int32_t k9091 = 9091;
inline constexpr std::int32_t k7126 = 7126;
inline constexpr std::int32_t k7505 = 7505;
inline constexpr std::int32_t k7883 = 7883;
inline constexpr std::int32_t k8475 = 8475;
inline constexpr std::int32_t k8601 = 8601;
inline constexpr std::int32_t k9101 = 9101;
inline constexpr std::int32_t k9457 = 9457;
inline constexpr std::int32_t k9775 = 9775;
}  // namespace model

// 64 phase steps per unit interval, 64-column eyes, 32-bit scan counts;
// every other model samples with 129 steps per unit interval.
bool usesSixtyFourPhaseSteps(std::int32_t boardId);
// The 64-step boards' step when a channel has no rate to divide: a unit
// interval of 10 Gb/s.
inline constexpr double kSixtyFourStepPhaseStepPs = 1.5625;
inline constexpr int kPhaseStepsPerUnitInterval = 129;
// The 1B and paired line-rate variants divide the unit interval into 64.
inline constexpr int kSixtyFourPhaseSteps = 64;

// One unit interval (1000 / rate ps) divided into `steps`; 0 when the rate is
// not a positive finite number or so small that the interval overflows.
double unitIntervalStepPs(double lineRateGbps, int steps);

// Phase step in ps of a channel at a line rate in Gb/s: its unit interval
// divided into the model's steps. A rate that is not a positive finite number
// has no unit interval: the step is 0, or 1.5625 ps on the 64-step boards.
double phaseStepPs(std::int32_t boardId, double lineRateGbps);

// Stored channel settings: 96 doubles of 8 bytes per channel in board memory.
inline constexpr std::uint32_t kStoredSettingsPerChannel = 96;
inline constexpr std::uint32_t kStoredChannelStride = kStoredSettingsPerChannel * 8;
std::uint32_t storedSettingBase(std::int32_t boardId);
// Kept to 16 bits: the address travels as one register value.
std::uint16_t storedSettingAddress(std::int32_t boardId, std::uint32_t channel, std::uint32_t setting);

// Board-memory base of the amplitude tables of the models whose calibration
// has one polynomial per output-driver set (0 on other models).
std::uint32_t driverSetTableBase(std::int32_t boardId);

}  // namespace kxbert::board
