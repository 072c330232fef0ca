// The physical link of every channel: a transmitter (pattern, swing,
// emphasis, inserted errors, stressors), a path, and a receiver (expected
// pattern, enable) whose eye gives a bit-error ratio at any sampling point.
// Knows nothing of registers: the board's windows translate them into the
// settings below, and the board tells it each channel's line rate.
//
// Path. By default the transmitter of each channel is looped back to its
// own receiver. A cable map sends the transmitter of channel a to the
// receiver of channel b instead. A transmitter the map does not name stays
// looped back unless a cable already arrives at its receiver (the cable
// wins); a receiver nothing reaches has no signal.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/eye_model.h"
#include "link/link_parameters.h"
#include "link/pattern_selection.h"
#include "link/stressors.h"

namespace kxsim {

struct Transmitter {
  bool enabled = true;
  PatternSelection pattern;
  std::optional<double> swingMv;  // nothing: the link's amplitudeMv
  double preEmphasisPercent = 0;
  double postEmphasisPercent = 0;
  double insertedErrorRatio = 0;
  Stressors stressors;
};

struct Receiver {
  bool enabled = true;
  PatternSelection expected;
};

// Where a detector decides: the phase from the left crossing in unit
// intervals, and the threshold in mV above the eye's centre.
struct SamplingPoint {
  double phaseUi = 0.5;
  double thresholdMv = 0;
};

using CableMap = std::map<unsigned, unsigned>;  // transmitter channel -> receiver channel

// Channels the board does not have, or two transmitters on one receiver.
std::optional<std::string> cableMapProblem(const CableMap& cables, unsigned channelCount);

class LinkModel {
 public:
  using LineRate = std::function<std::optional<double>(unsigned channel)>;
  // Whether the receiver's clock recovery holds lock (the board can keep a
  // receiver from locking whatever its signal).
  using ClockRecovery = std::function<bool(unsigned channel)>;

  // What a detector without pattern lock counts: every bit is a coin toss.
  static constexpr double kUnlockedBer = 0.5;
  // A detector cannot synchronise to an eye this bad at its centre.
  static constexpr double kSynchronisationLimitBer = 0.1;
  // Transmitter and receiver rates further apart than this do not lock.
  static constexpr double kRateToleranceRatio = 100e-6;

  // Throws std::invalid_argument for bad parameters or cables.
  LinkModel(unsigned channelCount, LinkParameters parameters, CableMap cables, LineRate lineRate,
            ClockRecovery clockRecovery);

  unsigned channelCount() const { return static_cast<unsigned>(transmitters_.size()); }

  // Throw std::out_of_range past the last channel. The edit forms first
  // tell the change listener.
  const Transmitter& transmitter(unsigned channel) const { return transmitters_.at(channel); }
  const Receiver& receiver(unsigned channel) const { return receivers_.at(channel); }
  Transmitter& editTransmitter(unsigned channel);
  Receiver& editReceiver(unsigned channel);

  // Called before anything a receiver sees changes, so that counting can
  // close the stretch it counted at the old ratio.
  void setChangeListener(std::function<void()> listener) { changeListener_ = std::move(listener); }

  const LinkParameters& parameters() const { return parameters_; }
  void setParameters(const LinkParameters& parameters);  // throws std::invalid_argument
  const CableMap& cables() const { return cables_; }
  void setCables(const CableMap& cables);  // throws std::invalid_argument
  void setClockModulation(const ClockModulation& modulation);

  std::optional<unsigned> transmitterFeeding(unsigned receiverChannel) const;
  bool patternLocked(unsigned receiverChannel) const;
  // The eye at a receiver with pattern lock; nothing without.
  std::optional<EyeModel> lockedEye(unsigned receiverChannel) const;
  // The exact ratio the receiver's counters follow at a sampling point.
  double ber(unsigned receiverChannel, const SamplingPoint& point) const;

 private:
  // The eye from whatever reaches the receiver, lock or not.
  std::optional<EyeModel> arrivingEye(unsigned receiverChannel) const;
  void announceChange() const;

  LinkParameters parameters_;
  CableMap cables_;
  LineRate lineRate_;
  ClockRecovery clockRecovery_;
  std::function<void()> changeListener_;
  ClockModulation modulation_;
  std::vector<Transmitter> transmitters_;
  std::vector<Receiver> receivers_;
};

}  // namespace kxsim
