// An emulated board on its own loopback address, and the library instance
// that talks to it, for tests that drive the real exports.
#pragma once

#include <KXBert_API.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/instance_table.h"
#include "emulator.h"
#include "link/packets.h"
#include "loopback.h"

namespace kxtest {

// Tests must never wait the library's 100 s default for a silent board.
inline constexpr std::chrono::milliseconds kTestTimeout{1500};

class EmulatedBoard {
 public:
  explicit EmulatedBoard(kxsim::BoardConfig config, std::string address = uniqueLoopbackAddress())
      : config_(std::move(config)), address_(std::move(address)) {
    powerOn();
  }

  // Stops the board and starts it again on the same address: registers start
  // over, memory (when it has a file) is kept.
  void powerCycle() {
    emulator_.reset();
    powerOn();
  }
  void powerOff() { emulator_.reset(); }

  kxsim::Emulator& emulator() { return *emulator_; }
  const std::string& address() const { return address_; }
  const char* ip() const { return address_.c_str(); }

  // The requests the library sent since the last clear.
  std::vector<kxsim::Request> requests() const { return emulator_->requestLog(); }
  void clearRequests() { emulator_->clearRequestLog(); }

 private:
  void powerOn() {
    emulator_ = std::make_unique<kxsim::Emulator>(config_);
    if (!emulator_->start(address_)) throw std::runtime_error("emulator cannot listen on " + address_);
  }

  kxsim::BoardConfig config_;
  std::string address_;
  std::unique_ptr<kxsim::Emulator> emulator_;
};

// The library's instance `number`, with a test time-out on its link.
inline kxbert::Instance& instance(std::uint32_t number) {
  kxbert::Instance* api = kxbert::instanceAt(number);
  if (api == nullptr) throw std::out_of_range("instance");
  api->link().setTimeout(kTestTimeout);
  return *api;
}

// Register reads and writes among logged requests, decoded.
struct RegisterAccess {
  bool write;
  unsigned block;
  unsigned address;
  std::uint16_t value;  // writes only
  bool operator==(const RegisterAccess&) const = default;
};

inline void PrintTo(const RegisterAccess& a, std::ostream* out) {
  *out << (a.write ? "write " : "read ") << a.block << ":" << a.address;
  if (a.write) *out << " = " << a.value;
}

inline std::vector<RegisterAccess> registerAccesses(const std::vector<kxsim::Request>& requests) {
  std::vector<RegisterAccess> accesses;
  for (const auto& r : requests) {
    if (r[0] != kxbert::link::kRegisterCommand) continue;
    const unsigned word = r[4] | (r[5] << 8);
    const bool write = (word & 0x8000) != 0;
    accesses.push_back({write, (word >> 11) & 0xF, word & 0x7FF,
                        write ? static_cast<std::uint16_t>(r[6] | (r[7] << 8)) : std::uint16_t{0}});
  }
  return accesses;
}

inline RegisterAccess readOf(unsigned block, unsigned address) { return {false, block, address, 0}; }
inline RegisterAccess writeOf(unsigned block, unsigned address, std::uint16_t value) {
  return {true, block, address, value};
}

}  // namespace kxtest
