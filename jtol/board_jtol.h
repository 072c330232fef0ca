// A jitter tolerance run on a board, through the library's C exports only.
//
// The channel's pattern generator adds SJ (APISetPMFrequency,
// APIPMSJAmplitude with raw codes) and its detector counts (the gate and the
// instant measurement for short dwells, real-time counting for long ones).
// Each change of amplitude is followed by a settle time and a re-check of
// pattern lock (large SJ can break it: that code fails). The run checks
// once, with SJ off, that the link meets the target at all, and turns the SJ
// off when it ends, however it ends.
//
// Codes become ps through a scale the caller gives, or, without one, through
// the board's own SJ calibration of the channel: the library's calibrated
// path turns ps into a code with the calibration of the PM frequency's band
// and keeps the code it wrote as the channel's stored SJ amplitude, so the ps
// of a code is found by bisection on what the board writes for each ps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "margins.h"
#include "search.h"
#include "templates.h"

namespace kxbert::jtol {

struct JtolSettings {
  std::uint32_t instance = 0;
  std::uint32_t channel = 0;
  double lineRateGbps = 0;
  double targetBer = 1e-12;
  double confidence = 0.95;
  unsigned allowedErrors = 0;
  double psPerCode = 0;  // the SJ amplitude code's scale, peak-to-peak; 0: the board's calibration
  int maxCode = 4095;
  // After each SJ change, before lock is checked and counting starts.
  std::chrono::milliseconds settle{100};
  // Dwells longer than this many bits count in real time, polled this often.
  double realTimeAboveBits = 4.0e9;
  std::chrono::milliseconds realTimePoll{200};
  // The parts an instant dwell is split into, for the early exit.
  unsigned instantChunks = 4;
};

// What the run is doing, for a progress line.
struct JtolProgress {
  std::size_t frequencyIndex = 0;  // from 0
  std::size_t frequencyCount = 0;
  double frequencyHz = 0;
  int code = 0;  // the amplitude being tried
  double amplitudePs = 0;
  double secondsLeft = 0;  // an estimate
};

struct JtolOutcome {
  enum class Status {
    Complete,
    Stopped,          // asked to stop: `points` holds what was measured
    NoLock,           // the detector has no pattern lock with SJ off
    FailsWithoutSj,   // the link misses the target with SJ off
    BoardStopped,     // a call to the board failed
    NoScale           // no SJ scale given and no SJ calibration on the board
  };
  Status status = Status::Complete;
  std::vector<JtolPoint> points;
  std::string problem;  // what went wrong, for the user
  bool calibrated = false;  // amplitudes through the board's SJ calibration
};

class BoardJtol {
 public:
  using ProgressSink = std::function<void(const JtolProgress&)>;

  // `stop` may be set from a signal handler; the run then ends at the next
  // check (at most one poll or settle slice later).
  BoardJtol(JtolSettings settings, const std::atomic<bool>& stop, ProgressSink progress = {});

  // The bits one passing dwell counts.
  double dwellBits() const;

  JtolOutcome run(const std::vector<double>& frequenciesHz, const JtolTemplate& jtolTemplate);

 private:
  Verdict probe(int code);
  Verdict dwell();
  Verdict dwellInstant();
  Verdict dwellRealTime();
  bool pause(std::chrono::milliseconds duration);  // false when asked to stop
  bool setCode(int code);
  double estimatedSecondsLeft() const;
  // The ps of a code: the scale's, or through the board's calibration at the
  // PM frequency set (nothing when the board stops answering).
  std::optional<double> psOfCode(int code);
  std::optional<double> calibratedCode(double ps);
  void report(int code);

  JtolSettings settings_;
  const std::atomic<bool>& stop_;
  ProgressSink progress_;
  bool wordsInCounterA_ = false;
  bool boardFailed_ = false;
  bool calibrated_ = false;
  std::string problem_;
  JtolProgress current_;
  std::chrono::steady_clock::time_point started_;
  int probesDone_ = 0;
  int probesThisFrequency_ = 0;
};

}  // namespace kxbert::jtol
