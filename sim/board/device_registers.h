// Registers 0x200 and 0x201 of every block: the indirect door to the
// equalizer, retimer and loopback devices of that bank. The host writes a
// device register number to 0x200; writing 0x201 stores a value in that
// device register of the bank, reading 0x201 returns it. Read-modify-write
// sequences therefore behave as on the board.
//
// Device register 0 of a bank is also the channel receiver's lock detector.
// Writing 0 to it restarts the detector; until the next write to it, it
// reads 0x104B while the receiver is locked and 0 while it is not. This is
// the host's lock check: 0 to 0x200, 0 to 0x201, a pause, a read of 0x201.
// Any other value written to it is kept and read back as usual.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "registers/register_window.h"
#include "registers/registers.h"

namespace kxsim {

inline constexpr std::uint16_t kLockDetectorDeviceRegister = 0;
inline constexpr std::uint16_t kReceiverLockedStatus = 0x104B;

class DeviceRegisters : public RegisterWindow {
 public:
  // Whether the receiver of a bank is locked, asked when the host reads the
  // lock detector.
  using LockSensor = std::function<bool(unsigned bank)>;

  explicit DeviceRegisters(LockSensor receiverLocked) : receiverLocked_(std::move(receiverLocked)) {}

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

  // What the host would read from device register `reg` of `bank`, and a
  // write as if from the host.
  std::uint16_t deviceRegister(unsigned bank, std::uint16_t reg) const;
  void setDeviceRegister(unsigned bank, std::uint16_t reg, std::uint16_t value);

 private:
  struct Bank {
    std::uint16_t selected = 0;
    std::map<std::uint16_t, std::uint16_t> values;
    bool lockDetectorRunning = false;
  };

  LockSensor receiverLocked_;
  std::array<Bank, kBlockCount> banks_{};
};

}  // namespace kxsim
