// What an emulated board is: its model, identity and what its memory holds
// when it is first powered.
//
// JSON form (every key optional, unknown keys refused):
//   {"boardId":9101,"serial":1234,"longSerial":false,"firmware":2.3,
//    "revisionRegisters":{"57":68},"temperatures":[41,42],
//    "storedLineRates":[10.3125,25.78125],"memoryFile":"board.mem",
//    "pllBInputMHz":50,"dividerCalibration":{"10312":66,"25781":100},
//    "clockReferenceMhz":125,"clockOutputRatio":64,
//    "link":{"rjPs":2.0,"djPs":5.0,"noiseMv":2.0,"amplitudeMv":400,"transitionPs":15,"seed":1},
//    "cables":{"0":1,"1":0},"pam4Channels":[2],"repeatableScans":false}
// "modules" fits the pluggable modules: {"qsfpCages":[1,2,3],"sfp":true,"xfp":false,
// "qsfp":{"vendor":...}} (see modules/module_config.h).
// A relative memoryFile is taken from the config file's folder.
// dividerCalibration maps a rate code (line rate in Mb/s, integer part) to
// the divider every block answers for it. link sets the physical link's
// base (every key optional, see link/link_parameters.h); cables sends the
// transmitter of each named channel to the receiver of another instead of
// looping it back (see link/link_model.h). pam4Channels names the channels
// that signal PAM4 and so answer their level histogram to a scan result read;
// kxbert-sim sets them with Emulator::setPam4Signalling once the board is up.
// repeatableScans makes every scan count with the counting noise its
// channel's first scan had: the same link and settings give the same
// counts, scan after scan and connection after connection (a test of what
// a host does with a scan, not of the noise).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/module_config.h"
#include "link/link_model.h"

namespace kxsim {

// The emulated Si5326 boards feed their clock chip 125 MHz and run a channel
// at 64 times the chip's output (10.3125 Gb/s from 161.1328125 MHz).
inline constexpr double kDefaultClockReferenceMhz = 125.0;
inline constexpr double kDefaultClockOutputRatio = 64.0;

struct BoardConfig {
  std::uint16_t boardId = 7279;
  std::uint64_t serial = 1001;
  bool longSerial = false;
  double firmware = 2.3;                                    // register 9 = round(firmware * 10)
  std::map<std::uint16_t, std::uint16_t> revisionRegisters;  // block-0 registers 30, 31, 32, 33, 38, 57
  std::vector<std::uint16_t> temperatures;                   // register 16 of block b; missing entries: 40
  std::vector<double> storedLineRates;                       // setting 1 per channel, written into fresh memory
  std::string memoryFile;                                    // empty: memory lives only as long as the emulator
  double pllBInputMHz = 50.0;                                // input of the clock chip's PLL B
  double clockReferenceMhz = kDefaultClockReferenceMhz;       // a Si5326 board's chip input (CKIN1)
  double clockOutputRatio = kDefaultClockOutputRatio;         // a Si5326 board's line rate / chip output
  std::map<std::uint16_t, std::uint16_t> dividerCalibration; // rate code (Mb/s) -> divider; none: every code answers 0
  ModulesConfig modules;                                     // "modules": cages and contents, see modules/module_config.h
  LinkParameters link;                                       // jitter, noise, swing and seed of every channel's link
  CableMap cables;                                           // transmitter channel -> receiver channel; none: loopback
  std::vector<unsigned> pam4Channels;                        // channels set to PAM4 signalling; none: all NRZ
  bool repeatableScans = false;                              // every scan counts with the noise of the first
};

// Reads and checks a JSON board description. On failure returns nothing and,
// when `error` is given, says what is wrong and where.
std::optional<BoardConfig> loadBoardConfig(const std::string& path, std::string* error);

// Checks what the board cannot represent (a serial too wide for its format, a
// line rate for a channel the model does not have, ...). Returns the problem,
// or nothing when the board can be built. Unknown board ids are accepted as
// four-channel boards.
std::optional<std::string> boardConfigProblem(const BoardConfig& config);

}  // namespace kxsim
