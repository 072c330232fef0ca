// One instance: a facade over the parts that drive one board. The exports
// select an instance and reach one part through it; connect, disconnect and
// the file settings are the facade's own, because they touch every part.
//
// The parts are built in the order they depend on each other; each gets the
// board context (link, profile, board state, calibration values) and the
// parts it really uses, never the instance.
#pragma once

#include <cstdint>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "rate/clock_outputs.h"
#include "core/identity.h"
#include "rate/rate_control.h"
#include "instance/restore.h"
#include "memory/conversions.h"
#include "clock/clock_files.h"
#include "core/board_context.h"
#include "modules/modules.h"
#include "rx/receiver.h"
#include "signal/error_detector.h"
#include "measurements/measurements.h"
#include "scans/scans.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {

inline constexpr std::uint16_t kCommandPort = 6653;

class Instance {
 public:
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // ---- The facade's own operations (instance/lifecycle.cpp)
  double libraryRevision() const;
  // Opens the link and reads what the board keeps: identity, revisions,
  // calibration and each channel's stored rate. Forgets everything measured.
  std::uint32_t connect(const char* ipAddress);
  std::uint32_t disconnect();
  bool configureApplication(const char* clockFileDirectory, const char* scanFileDirectory, const char* eyeFileDirectory,
                            std::uint32_t saveScanFiles, std::uint32_t saveEyeFiles);

  // ---- The parts
  Identity& identity() { return identity_; }
  BoardMemory& boardMemory() { return boardMemory_; }
  Conversions& conversions() { return conversions_; }
  ClockFiles& clockFiles() { return clockFiles_; }
  Receiver& receiver() { return receiver_; }
  Stressors& stressors() { return stressors_; }
  Transmitter& transmitter() { return transmitter_; }
  ErrorDetector& detector() { return detector_; }
  RateControl& rates() { return rates_; }
  ClockOutputs& clockOutputs() { return clockOutputs_; }
  Modules& modules() { return modules_; }
  Scans& scans() { return scans_; }
  Analysis& analysis() { return analysis_; }
  Restore& restorer() { return restorer_; }

  // ---- Read access for the view, C++ users and tests
  BoardContext& board() { return board_; }
  const BoardContext& board() const { return board_; }
  HwLayer& link() { return board_.link; }
  const HwLayer& link() const { return board_.link; }
  const BoardState& state() const { return board_.state; }
  const board::BoardProfile& profile() const { return board_.profile(); }
  CalibrationBlock& calibration() { return board_.calibration; }
  Measurements& measurements() { return measurements_; }
  const Measurements& measurements() const { return measurements_; }

 private:
  BoardContext board_;
  Measurements measurements_;
  Identity identity_{board_};
  BoardMemory boardMemory_{board_};
  Conversions conversions_{board_, identity_};
  ClockFiles clockFiles_{board_};
  Receiver receiver_{board_, boardMemory_};
  Stressors stressors_{board_, boardMemory_, measurements_};
  Transmitter transmitter_{board_, boardMemory_, receiver_, stressors_};
  ErrorDetector detector_{board_, boardMemory_, identity_};
  RateControl rates_{board_, boardMemory_, clockFiles_, receiver_};
  ClockOutputs clockOutputs_{board_, boardMemory_, receiver_, transmitter_, rates_};
  Modules modules_{board_};
  Analysis analysis_{board_, detector_, measurements_};
  Scans scans_{board_, boardMemory_, detector_, analysis_, measurements_};
  Restore restorer_{board_, boardMemory_, transmitter_, stressors_, receiver_, clockOutputs_, rates_};
};

}  // namespace kxbert
