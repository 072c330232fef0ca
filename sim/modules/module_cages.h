// The module cages of a board: the QSFP cages, the SFP and the XFP, as one
// register window, and the module end of the two-wire bus that the block
// transfers reach.
//
// Register windows: registers 34 to 48 of every QSFP cage's bank, 31 to 42
// of bank 0 with an SFP, 60 to 70 of bank 0 with an XFP. Where a module is
// fitted its registers win over any other meaning of the same numbers.
//
// Bus addresses 0xA0 and 0xA2 belong to the modules. 0xA0 is answered by
// the selected QSFP (45 = 1; the lowest cage when several are selected),
// else by the XFP while selected (67 = 1), else by the SFP's A0h; 0xA2 by
// the SFP's A2h. Where nobody answers, reads give 0xFF and writes are lost.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "modules/module_config.h"
#include "modules/qsfp_module.h"
#include "modules/sfp_module.h"
#include "modules/xfp_module.h"
#include "registers/register_window.h"

namespace kxsim {

class ModuleCages : public RegisterWindow {
 public:
  explicit ModuleCages(const ModulesConfig& config);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;
  void set(RegisterAddress address, std::uint16_t value) override;

  static bool isModuleBusAddress(std::uint8_t device);
  // The register pointer wraps from 255 to 0, as on the modules.
  std::vector<std::uint8_t> readBlock(std::uint8_t device, std::uint8_t firstRegister, std::size_t length) const;
  void writeBlock(std::uint8_t device, std::uint8_t firstRegister, std::span<const std::uint8_t> bytes);

  // The modules themselves, for tests; std::out_of_range for a cage or
  // module the board does not have.
  QsfpModule& qsfp(unsigned cage);
  SfpModule& sfp();
  XfpModule& xfp();

 private:
  enum class Cage { none, qsfp, sfp, xfp };
  Cage cageAt(RegisterAddress address) const;
  const QsfpModule* selectedQsfp() const;
  std::uint8_t busRead(std::uint8_t device, std::uint8_t address) const;
  void busWrite(std::uint8_t device, std::uint8_t address, std::uint8_t value);

  std::map<unsigned, QsfpModule> qsfp_;  // by bank
  std::optional<SfpModule> sfp_;
  std::optional<XfpModule> xfp_;
};

}  // namespace kxsim
