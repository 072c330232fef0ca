// What an instance knows about its board between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kxbert {

inline constexpr std::size_t kMaxChannels = 8;
inline constexpr std::size_t kBathtubPoints = 128;
inline constexpr std::size_t kVerticalBathtubPoints = 256;

// Revision register outputs recorded at connect, by entry.
enum class Revision : std::size_t {
  eqlHvRevision = 0,
  cleanJitRv2Revision = 1,
  cleanJitRevision = 2,
  tdaOption1 = 3,
  tdaOption2 = 4,
  tdaMarker = 5,
  bert1bRevision = 6,
  bert1bBit2 = 7,
  bert1bBit6 = 8,
  bert1bBit7 = 9,
  jitRevision = 10,
  jitRevision2 = 11,
};

struct RevisionRecord {
  std::array<std::uint32_t, 12> entries{};
  std::uint32_t& operator[](Revision r) { return entries[static_cast<std::size_t>(r)]; }
  std::uint32_t operator[](Revision r) const { return entries[static_cast<std::size_t>(r)]; }
};

struct InstanceState {
  std::string ipAddress;
  std::int32_t boardId = 0;
  std::int32_t channelCount = 0;
  std::uint32_t evbRevision = 0;
  std::int32_t lastStatus = 0;
  std::uint32_t serialNumber = 0;
  std::array<std::uint32_t, kMaxChannels> channelMap{};
  RevisionRecord revisionRecord;

  std::string clockFileDirectory = "./clk/";
  std::string scanFileDirectory;
  std::string eyeFileDirectory;
  bool saveScanFiles = false;
  bool saveEyeFiles = false;

  std::array<double, kMaxChannels> lineRate{};   // Gb/s
  std::array<double, kMaxChannels> phaseStep{};  // ps
  std::array<std::int32_t, kMaxChannels> clockSource{};
  std::int32_t highRateFlag = 0;  // the last rate was at or above the variant's high-rate threshold
  std::array<std::int32_t, kMaxChannels> lineModeFlag{};
  std::int32_t lineModeBit5 = 0;
  std::array<std::uint8_t, kMaxChannels> rxConnectionStatus{};

  // ---- Patterns, transmitter and error detector (their mirrors go here)
  // The last pattern selection of each hardware channel.
  std::array<std::uint32_t, kMaxChannels> pattern{};
  std::array<std::uint32_t, kMaxChannels> patternOption1{};
  std::array<std::uint32_t, kMaxChannels> patternInvert{};  // as the caller gave it
  std::array<std::uint32_t, kMaxChannels> patternOption2{};
  // CML output-driver setting (50, 100, 150 or 200 once set) per hardware channel.
  std::array<std::uint32_t, kMaxChannels> cmlDriverSetting{};
  std::uint32_t berGate = 0;
  bool berGateWritten = false;

  // ---- Stressors and modulation (their mirrors go here)
  // Calibrated amplitudes in use; the calibration itself is in the calibration block.
  std::array<bool, kMaxChannels> sjOptimized{};
  std::array<bool, kMaxChannels> pmrjOptimized{};
  std::array<bool, kMaxChannels> bujOptimized{};
  bool fmCalibrationEnabled = false;
  std::int32_t fmCalibrationState = 0;
  // Operations that make several register accesses clear it and OR each result in.
  std::uint8_t statusAccumulator = 0;
  // The eye-centre level the last eye scan of each channel found (the eye scan stores it).
  std::array<double, kMaxChannels> eyeCenterLevel{};

  // ---- Pluggable modules (their scratch values go here)
  // OR of the access results of module operations (see modules/module_access.h).
  std::uint8_t moduleStatus = 0;
  std::array<bool, kMaxChannels> horizontalDualDiracValid{};
  std::array<bool, kMaxChannels> verticalDualDiracValid{};
  std::array<bool, kMaxChannels> eyeCaptured{};
  std::array<std::array<double, kBathtubPoints>, kMaxChannels> bathtubBer{};
  std::array<std::array<double, kBathtubPoints>, kMaxChannels> bathtubPosition{};

  // ---- Scans and analysis (the large eye buffers are in instance/scan_buffers.h)
  std::array<std::array<double, kVerticalBathtubPoints>, kMaxChannels> verticalBathtubBer{};
  std::array<std::array<double, kVerticalBathtubPoints>, kMaxChannels> verticalBathtubLevel{};  // mV
  // First and last row of the last eye scan holding an open cell.
  std::array<std::int32_t, kMaxChannels> eyeBottomRow{};
  std::array<std::int32_t, kMaxChannels> eyeTopRow{};
  // Eye level scale in mV per step against the line rate in Gb/s, c0 first.
  std::array<double, 9> levelScalePolynomial{6.495886904, 4.609947052, -3.130113801, 0.777132962, -0.095490271,
                                             0.006382248, -0.000235087, 4.47347e-6, -3.42852e-8};
};

}  // namespace kxbert
