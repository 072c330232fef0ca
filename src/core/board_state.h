// What the library knows about the connected board itself: its identity,
// channel map and revisions (read at connect), where files go, and the line
// rate of each channel. Every part reads it; identity, connect and the
// line-rate operations write it. What a single part keeps (pattern mirrors,
// stressor flags, measurements) lives in that part.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/channels.h"

namespace kxbert {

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

struct BoardState {
  // ---- Identity, settled at connect
  std::string ipAddress;
  std::int32_t boardId = 0;
  std::int32_t channelCount = 0;
  std::uint32_t evbRevision = 0;
  std::uint32_t serialNumber = 0;
  std::array<std::uint32_t, kMaxChannels> channelMap{};
  RevisionRecord revisionRecord;

  // ---- Where files are read and written
  std::string clockFileDirectory = "./clk/";
  std::string scanFileDirectory;
  std::string eyeFileDirectory;
  bool saveScanFiles = false;
  bool saveEyeFiles = false;

  // ---- Line rate of each block, as the rate operations set it
  std::array<double, kMaxChannels> lineRate{};   // Gb/s
  std::array<double, kMaxChannels> phaseStep{};  // ps
  std::array<std::int32_t, kMaxChannels> clockSource{};
  std::int32_t highRateFlag = 0;  // the last rate was at or above the variant's high-rate threshold
  std::array<std::int32_t, kMaxChannels> lineModeFlag{};
  std::int32_t lineModeBit5 = 0;
  // The receiver's connection status a caller set per channel.
  std::array<std::uint8_t, kMaxChannels> rxConnectionStatus{};
};

}  // namespace kxbert
