// An emulated board whose channels run at a line rate, for the commands that
// need a signal: each channel locks on its own looped-back pattern.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board_models.h"
#include "emulator.h"
#include "loopback.h"

namespace kxtest {

// Above the 20 Gb/s from which the library sends a user word whole.
inline constexpr double kRunningRateGbps = 25.781;
inline constexpr std::uint16_t kRunningRateMbps = 25781;
// A value of 1000 or more in this register is the channel's rate in Mb/s.
inline constexpr unsigned kLineRateRegister = 517;

inline kxsim::BoardConfig boardOfModel(std::uint16_t boardId) {
  kxsim::BoardConfig config;
  config.boardId = boardId;
  return config;
}

class RunningBoard {
 public:
  // Channels in `withoutRate` get no rate, and so no signal. The rate is
  // also stored in board memory, where the library learns it on connecting.
  // `rateMbps` is the rate every other channel runs at.
  explicit RunningBoard(kxsim::BoardConfig config, const std::vector<unsigned>& withoutRate = {},
                        std::uint16_t rateMbps = kRunningRateMbps) {
    const auto hasRate = [&](unsigned c) {
      return std::find(withoutRate.begin(), withoutRate.end(), c) == withoutRate.end();
    };
    const auto channels = static_cast<unsigned>(kxsim::channelCountOf(config.boardId));
    config.storedLineRates.clear();
    for (unsigned c = 0; c < channels; ++c) config.storedLineRates.push_back(hasRate(c) ? rateMbps / 1000.0 : 0.0);
    board_ = std::make_unique<kxsim::Emulator>(config);
    if (!board_->start(address_)) throw std::runtime_error("emulator cannot listen on " + address_);
    for (unsigned c = 0; c < channels; ++c) {
      if (hasRate(c)) board_->setRegister(c, kLineRateRegister, rateMbps);
    }
  }

  kxsim::Emulator& emulator() { return *board_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_ = uniqueLoopbackAddress();
  std::unique_ptr<kxsim::Emulator> board_;
};

}  // namespace kxtest
