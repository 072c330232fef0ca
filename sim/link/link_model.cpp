/*
 * Models every channel's link from a transmitter, through a cable path, to a receiver. The setters
 * validate first, then tell the change listener, then change state, so a rejected value leaves
 * everything as it was. arrivingEye follows transmitterFeeding to a source and builds an EyeModel
 * from the link parameters, the source's settings and stressors, and the clock modulation.
 * lockedEye adds the clock-recovery, pattern and synchronisation checks. ber evaluates that eye,
 * or returns the coin-toss ratio without lock.
 */
#include "link/link_model.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace kxsim {
namespace {

const LinkParameters& checkedParameters(const LinkParameters& parameters) {
  // Used in the initializer list as well as in setParameters, so a bad set throws before the model
  // or its listener sees it.
  if (auto problem = linkParametersProblem(parameters)) throw std::invalid_argument(*problem);
  return parameters;
}

// Emphasis moves a quarter of a percent of the swing per percent into the
// pre- or post-cursor; the link has no loss to compensate, so the eye only
// loses what the main cursor gave up, twice.
double emphasisFactor(const Transmitter& transmitter) {
  // For example, 10% pre- and 20% post-emphasis give 30 / 400 = 0.075, so the factor is 1 - 0.15 =
  // 0.85. At 200% in total or more, the factor stays at 0 instead of going negative.
  const double cursorShare = (transmitter.preEmphasisPercent + transmitter.postEmphasisPercent) / 400.0;
  return std::max(0.0, 1.0 - 2 * cursorShare);
}

}  // namespace

std::optional<std::string> cableMapProblem(const CableMap& cables, unsigned channelCount) {
  std::set<unsigned> fedReceivers;
  for (const auto& [from, to] : cables) {
    if (from >= channelCount || to >= channelCount) {
      return "cable " + std::to_string(from) + " -> " + std::to_string(to) + " names a channel the board (" +
             std::to_string(channelCount) + " channels) does not have";
    }
    // A sender can appear only once, because it is the map key; only receivers need this duplicate
    // check.
    if (!fedReceivers.insert(to).second) return "two cables arrive at the receiver of channel " + std::to_string(to);
  }
  return std::nullopt;
}

LinkModel::LinkModel(unsigned channelCount, LinkParameters parameters, CableMap cables, LineRate lineRate,
                     ClockRecovery clockRecovery)
    : parameters_(checkedParameters(parameters)),
      lineRate_(std::move(lineRate)),
      clockRecovery_(std::move(clockRecovery)),
      transmitters_(channelCount),
      receivers_(channelCount) {
  // channelCount() reads transmitters_, which is already sized in the initializer list. No
  // listener can be set yet, so the announcement does nothing.
  setCables(cables);
}

void LinkModel::announceChange() const {
  if (changeListener_) changeListener_();
}

Transmitter& LinkModel::editTransmitter(unsigned channel) {
  // at() throws on a bad channel before the listener hears of a change.
  Transmitter& transmitter = transmitters_.at(channel);
  announceChange();
  return transmitter;
}

Receiver& LinkModel::editReceiver(unsigned channel) {
  Receiver& receiver = receivers_.at(channel);
  announceChange();
  return receiver;
}

void LinkModel::setParameters(const LinkParameters& parameters) {
  const LinkParameters& checked = checkedParameters(parameters);
  // The listener runs while the old parameters are still in place, so it can close its stretch at
  // the old ratio.
  announceChange();
  parameters_ = checked;
}

void LinkModel::setCables(const CableMap& cables) {
  if (auto problem = cableMapProblem(cables, channelCount())) throw std::invalid_argument(*problem);
  announceChange();
  cables_ = cables;
}

void LinkModel::setClockModulation(const ClockModulation& modulation) {
  announceChange();
  modulation_ = modulation;
}

std::optional<unsigned> LinkModel::transmitterFeeding(unsigned receiverChannel) const {
  for (const auto& [from, to] : cables_) {
    if (to == receiverChannel) return from;
  }
  // No cable arrives here, but this channel's own transmitter is cabled elsewhere, so nothing
  // reaches the receiver.
  if (cables_.contains(receiverChannel)) return std::nullopt;
  return receiverChannel;
}

std::optional<EyeModel> LinkModel::arrivingEye(unsigned receiverChannel) const {
  const Receiver& receiver = receivers_.at(receiverChannel);
  const auto source = transmitterFeeding(receiverChannel);
  if (!receiver.enabled || !source) return std::nullopt;
  const Transmitter& transmitter = transmitters_.at(*source);
  if (!transmitter.enabled) return std::nullopt;

  const auto receiverRate = lineRate_(receiverChannel);
  const auto transmitterRate = lineRate_(*source);
  if (!receiverRate || !transmitterRate || !(*receiverRate > 0)) return std::nullopt;
  // For example, a receiver at 10 Gb/s accepts transmitters within 0.001 Gb/s of it: 10.0005 locks
  // and 10.002 does not.
  if (std::abs(*transmitterRate - *receiverRate) > kRateToleranceRatio * *receiverRate) return std::nullopt;

  const Stressors& stress = transmitter.stressors;
  EyeModel eye;
  eye.unitIntervalPs = 1000.0 / *receiverRate;
  // Independent random jitters add in quadrature; the amplitude noise below is combined the same
  // way.
  eye.rjRmsPs = std::hypot(parameters_.rjPsAt(eye.unitIntervalPs), stress.pmRjRmsPs);
  eye.djPpPs = parameters_.djPsAt(eye.unitIntervalPs) + stress.bujPpPs;
  // Only the share of SJ that the loop fails to track at its frequency reaches the eye.
  eye.sjPpPs = stress.sjPpPs * untrackedFraction(parameters_.cdr, stress.sjFrequencyHz, *receiverRate);
  eye.fmPpPs = seenModulationPpPs(modulation_, *receiverRate, parameters_.cdr);
  eye.eyeAmplitudeMv = transmitter.swingMv.value_or(parameters_.amplitudeMv) * emphasisFactor(transmitter);
  eye.noiseRmsMv = std::hypot(parameters_.noiseMv, stress.amRjRmsMv);
  eye.insertedErrorRatio = transmitter.insertedErrorRatio;
  eye.transitionPs = parameters_.transitionPs;
  return eye;
}

bool LinkModel::patternLocked(unsigned receiverChannel) const { return lockedEye(receiverChannel).has_value(); }

std::optional<EyeModel> LinkModel::lockedEye(unsigned receiverChannel) const {
  if (receiverChannel >= channelCount() || !clockRecovery_(receiverChannel)) return std::nullopt;
  auto eye = arrivingEye(receiverChannel);
  if (!eye) return std::nullopt;
  // Dereferencing is sound here, because arrivingEye returns an eye only when a source exists.
  const unsigned source = *transmitterFeeding(receiverChannel);
  if (!detectorMatches(transmitters_[source].pattern, receivers_[receiverChannel].expected)) return std::nullopt;
  // Inserted errors are too sparse to stop synchronisation; only the eye is judged.
  EyeModel withoutInsertion = *eye;
  withoutInsertion.insertedErrorRatio = 0;
  // The check is made at the eye's centre, mid unit interval on the centre threshold, whatever
  // point is later sampled.
  if (withoutInsertion.ber(0.5, 0.0) >= kSynchronisationLimitBer) return std::nullopt;
  return eye;
}

double LinkModel::ber(unsigned receiverChannel, const SamplingPoint& point) const {
  const auto eye = lockedEye(receiverChannel);
  if (!eye) return kUnlockedBer;
  return eye->ber(point.phaseUi, point.thresholdMv);
}

}  // namespace kxsim
