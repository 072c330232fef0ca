// kxbert module ADDRESS [--cage N | --sfp | --xfp]: a pluggable module's
// identity and monitors, read from its management memory over the board's
// two-wire bus, with the board's own monitors of the cage.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "common.h"
#include "exports.h"
#include "module_fields.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// Bus addresses of the module memories: the identity (and a QSFP's or XFP's
// whole memory) at A0h, an SFP's diagnostics at A2h.
constexpr std::uint32_t kIdentityBus = 0xA0;
constexpr std::uint32_t kDiagnosticsBus = 0xA2;
// A QSFP's page select and an XFP's table select share this byte; it picks
// what bytes 128 to 255 show.
constexpr std::uint8_t kUpperPageSelect = 127;
constexpr std::uint8_t kQsfpIdentityPage = 0x00;
constexpr std::uint8_t kXfpIdentityTable = 0x01;

// The select pins, read back where the select exports write them so that the
// tool leaves the bus selected as it found it.
constexpr std::uint16_t kQsfpSelectRegister = 45;
constexpr std::uint16_t kXfpSelectRegister = 67;
constexpr std::uint16_t kSfpXfpBank = 0;

constexpr unsigned kDefaultCage = 1;
constexpr unsigned kLastCage = 15;  // a cage is a register bank
constexpr int kLabelWidth = 44;

enum class CageKind { qsfp, sfp, xfp };

struct ModuleOptions {
  std::string address;
  unsigned cage = kDefaultCage;
  bool sfp = false;
  bool xfp = false;
};

CageKind kindOf(const ModuleOptions& options) {
  if (options.sfp) return CageKind::sfp;
  if (options.xfp) return CageKind::xfp;
  return CageKind::qsfp;
}

std::string cageName(const ModuleOptions& options) {
  switch (kindOf(options)) {
    case CageKind::sfp:
      return "SFP cage";
    case CageKind::xfp:
      return "XFP cage";
    case CageKind::qsfp:
      break;
  }
  return fmt::format("QSFP cage {}", options.cage);
}

// A stretch of module memory one block read fetches. Blocks stay within one
// 128-byte half: the reply carries far more, but a module's register pointer
// wraps at the end of its memory.
struct ByteRange {
  std::uint8_t first;
  std::uint8_t length;
};
constexpr ByteRange kUpperPage{128, 128};
// Lower-page reads skip the latched flags, which a read would clear before
// the host's own program saw them.
constexpr ByteRange kQsfpLowerIdentity{0, 3};
constexpr ByteRange kQsfpLowerMonitors{22, 36};
constexpr ByteRange kXfpLowerIdentity{0, 1};
constexpr ByteRange kXfpLowerMonitors{96, 14};
constexpr ByteRange kSfpIdentity{0, 96};
constexpr ByteRange kSfpDiagnostics{56, 56};  // calibration constants, monitors and status

bool readBlocks(ModuleMemory& memory, std::uint32_t device, std::initializer_list<ByteRange> ranges) {
  for (const ByteRange& range : ranges) {
    if (exports::APIQSFP_Block_Read(kInstance, device, range.length, range.first, memory.data() + range.first) == 0) {
      return false;
    }
  }
  return true;
}

// Selects a module's two-wire bus for the life of the guard, then puts the
// select pin back as it was.
class BusSelection {
 public:
  using SelectPin = std::function<bool(std::uint8_t on)>;

  BusSelection(std::uint16_t bank, std::uint16_t selectRegister, SelectPin select) : select_(std::move(select)) {
    std::uint16_t before = 0;
    if (exports::APIAccessBoardRegister(kInstance, 0, bank, selectRegister, &before) == 0) return;
    wasSelected_ = before != 0;
    selected_ = wasSelected_ || select_(1);
  }
  ~BusSelection() {
    if (selected_ && !wasSelected_) select_(0);
  }
  BusSelection(const BusSelection&) = delete;
  BusSelection& operator=(const BusSelection&) = delete;

  bool selected() const { return selected_; }

 private:
  SelectPin select_;
  bool wasSelected_ = false;
  bool selected_ = false;
};

// Shows one upper page at bytes 128 to 255 for the life of the guard, then
// the page the module showed before.
class UpperPageSelection {
 public:
  explicit UpperPageSelection(std::uint8_t page) {
    if (exports::APIQSFP_Block_Read(kInstance, kIdentityBus, 1, kUpperPageSelect, &before_) == 0) return;
    if (before_ == page) {
      selected_ = true;
      return;
    }
    selected_ = changed_ = exports::APIQSFP_Block_Write(kInstance, kIdentityBus, 1, kUpperPageSelect, &page) != 0;
  }
  ~UpperPageSelection() {
    if (changed_) exports::APIQSFP_Block_Write(kInstance, kIdentityBus, 1, kUpperPageSelect, &before_);
  }
  UpperPageSelection(const UpperPageSelection&) = delete;
  UpperPageSelection& operator=(const UpperPageSelection&) = delete;

  bool selected() const { return selected_; }

 private:
  std::uint8_t before_ = 0;
  bool selected_ = false;
  bool changed_ = false;
};

// What the tool prints besides the memory, and why it stops.
struct Reading {
  enum class Outcome { read, boardSilent, moduleSilent } outcome = Outcome::boardSilent;
  ModuleLines lines;
  std::uint8_t identifier = 0;
};

// A module that does not drive the bus reads as all ones.
bool undriven(const ModuleMemory& memory, ByteRange range) {
  return std::all_of(memory.begin() + range.first, memory.begin() + range.first + range.length,
                     [](std::uint8_t byte) { return byte == 0xFF; });
}

std::string describeLine(bool asserted) { return asserted ? "asserted" : "clear"; }

Reading readQsfp(unsigned cage) {
  Reading reading;
  const BusSelection bus(static_cast<std::uint16_t>(cage), kQsfpSelectRegister,
                         [cage](std::uint8_t on) { return exports::APIQSFP_MODSEL(kInstance, cage, on) != 0; });
  if (!bus.selected()) return reading;
  ModuleMemory memory{};
  {
    const UpperPageSelection page(kQsfpIdentityPage);
    if (!page.selected() || !readBlocks(memory, kIdentityBus, {kQsfpLowerIdentity, kQsfpLowerMonitors, kUpperPage})) {
      return reading;
    }
  }
  if (undriven(memory, kUpperPage)) {
    reading.outcome = Reading::Outcome::moduleSilent;
    return reading;
  }
  reading.identifier = memory[kUpperPage.first];
  reading.lines = describeQsfp(memory);

  double temperature = 0, supply = 0, supplyTx = 0, supplyRx = 0, current = 0, bias = 0;
  std::uint8_t interrupt = 0;
  const bool monitored =
      exports::APIQSFP_Get_temperature(kInstance, cage, &temperature) != 0 &&
      exports::APIQSFP_GetVCC(kInstance, cage, &supply) != 0 &&
      exports::APIQSFP_Get_VCCTX(kInstance, cage, &supplyTx) != 0 &&
      exports::APIQSFP_Get_VCCRX(kInstance, cage, &supplyRx) != 0 &&
      exports::APIQSFP_P3V3_Current_Monitor(kInstance, static_cast<std::int32_t>(cage), &current) != 0 &&
      exports::APIQSFP_Get_TX_Current(kInstance, cage, &bias) != 0 &&
      exports::APIQSFP_IntL(kInstance, cage, &interrupt) != 0;
  if (!monitored) return reading;
  reading.lines.insert(reading.lines.end(),
                       {{"Cage temperature monitor", describeTemperature(temperature)},
                        {"Cage supply voltage monitor", describeVolts(supply)},
                        {"Cage VCC TX monitor", describeVolts(supplyTx)},
                        {"Cage VCC RX monitor", describeVolts(supplyRx)},
                        {"Cage 3.3 V supply current", fmt::format("{:.3f} A", current)},
                        {"Cage tx bias monitor (Channel 1)", describeBias(bias)},
                        {"Interrupt", describeLine(interrupt != 0)}});
  reading.outcome = Reading::Outcome::read;
  return reading;
}

Reading readSfp() {
  Reading reading;
  ModuleMemory a0{};
  ModuleMemory a2{};
  if (!readBlocks(a0, kIdentityBus, {kSfpIdentity})) return reading;
  if (undriven(a0, kSfpIdentity)) {
    reading.outcome = Reading::Outcome::moduleSilent;
    return reading;
  }
  if (sfpHasDiagnostics(a0) && !readBlocks(a2, kDiagnosticsBus, {kSfpDiagnostics})) return reading;
  reading.identifier = a0[kSfpIdentity.first];
  reading.lines = describeSfp(a0, a2);

  // The board reports its SFP monitors in whole units.
  double temperature = 0, supply = 0, bias = 0;
  const bool monitored = exports::APISFP_GetTemperature(kInstance, &temperature) != 0 &&
                         exports::APISFP_GetVolt_sens(kInstance, &supply) != 0 &&
                         exports::APISFP_GetCurrent_sens(kInstance, &bias) != 0;
  if (!monitored) return reading;
  reading.lines.insert(reading.lines.end(), {{"Cage temperature monitor", fmt::format("{:.0f} degrees C", temperature)},
                                             {"Cage supply voltage monitor", fmt::format("{:.0f} V", supply)},
                                             {"Cage tx bias monitor", fmt::format("{:.0f} mA", bias)},
                                             {"TX fault", describeLine(exports::APISFP_TXFaultStatus(kInstance))},
                                             {"Loss of signal", describeLine(exports::APISFP_RXLOSStatus(kInstance))}});
  reading.outcome = Reading::Outcome::read;
  return reading;
}

Reading readXfp() {
  Reading reading;
  const BusSelection bus(kSfpXfpBank, kXfpSelectRegister,
                         [](std::uint8_t on) { return exports::APIXFP_ModuleSelection(kInstance, on) != 0; });
  if (!bus.selected()) return reading;
  ModuleMemory memory{};
  {
    const UpperPageSelection table(kXfpIdentityTable);
    if (!table.selected() || !readBlocks(memory, kIdentityBus, {kXfpLowerIdentity, kXfpLowerMonitors, kUpperPage})) {
      return reading;
    }
  }
  if (undriven(memory, kUpperPage)) {
    reading.outcome = Reading::Outcome::moduleSilent;
    return reading;
  }
  reading.identifier = memory[kUpperPage.first];
  reading.lines = describeXfp(memory);
  reading.lines.insert(reading.lines.end(),
                       {{"TX fault", describeLine(exports::APIXFP_TXFaultStatus(kInstance) != 0)},
                        {"Loss of signal", describeLine(exports::APIXFP_RXLOSStatus(kInstance) != 0)}});
  reading.outcome = Reading::Outcome::read;
  return reading;
}

// Nothing when the board did not answer.
std::optional<bool> modulePresent(const ModuleOptions& options) {
  switch (kindOf(options)) {
    case CageKind::sfp:
      // The export cannot tell an empty cage from a silent board.
      return exports::APISFP_ModulePresent(kInstance);
    case CageKind::xfp: return exports::APIXFP_ModulePresent(kInstance) != 0;
    case CageKind::qsfp:
      break;
  }
  std::uint8_t present = 0;
  if (exports::APIQSFP_MODPRS(kInstance, options.cage, &present) == 0) return std::nullopt;
  return present != 0;
}

// Identifiers of the modules each cage takes. Another selected module can
// answer A0h in place of the one asked for; its identifier gives it away.
const std::set<std::uint8_t>& identifiersOf(CageKind kind) {
  static const std::set<std::uint8_t> qsfp{0x0C, 0x0D, 0x11};
  static const std::set<std::uint8_t> sfp{0x02, 0x03, 0x0B};
  static const std::set<std::uint8_t> xfp{0x06};
  switch (kind) {
    case CageKind::sfp:
      return sfp;
    case CageKind::xfp:
      return xfp;
    case CageKind::qsfp:
      break;
  }
  return qsfp;
}

void printModuleLine(const std::string& label, const std::string& value) {
  fmt::print("{:<{}}{}\n", fmt::format("{}:", label), kLabelWidth, value);
}

// A decoded line as JSON members: a measurement as a number under its label
// with the unit in the key ("Module voltage: 3.3000 V" gives
// "module_voltage_v": 3.3), a code as an integer with its meaning beside it
// ("identifier": 17, "identifier_text": "QSFP28 or later"); the rest (names,
// part numbers, date codes, states) as the text the memory gave.
void addModuleMember(nlohmann::json& document, const std::string& label, const std::string& value) {
  static const std::regex celsius(R"(^(\S+) degrees C(?: / \S+ degrees F)?$)");
  static const std::regex power(R"(^(\S+) mW / (\S+) dBm$)");
  static const std::regex measured(R"(^(\S+) (V|mA|A|nm)$)");
  static const std::regex code(R"(^(?:raw )?0x([0-9a-fA-F]+)(?: \((.*)\))?$)");
  const std::string key = jsonKeyOf(label);
  const auto number = [](const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json();
  };
  std::smatch m;
  if (std::regex_match(value, m, celsius)) {
    document[key + "_c"] = number(m[1]);
  } else if (std::regex_match(value, m, power)) {
    document[key + "_mw"] = number(m[1]);
    document[key + "_dbm"] = number(m[2]);
  } else if (std::regex_match(value, m, measured)) {
    document[key + "_" + jsonKeyOf(m[2].str())] = number(m[1]);
  } else if (std::regex_match(value, m, code)) {
    document[key] = std::stoul(m[1].str(), nullptr, 16);
    if (m[2].matched) document[key + "_text"] = m[2].str();
  } else {
    document[key] = value;
  }
}

int runModule(const ModuleOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;

  const std::string cage = cageName(options);
  const std::optional<bool> present = modulePresent(options);
  if (!present) {
    fmt::print(stderr, "kxbert: board {} stopped answering\n", boardId);
    return 1;
  }
  if (!*present) {
    fmt::print(stderr, "kxbert: no module in the {} of board {}\n", cage, boardId);
    return 1;
  }

  Reading reading;
  switch (kindOf(options)) {
    case CageKind::qsfp:
      reading = readQsfp(options.cage);
      break;
    case CageKind::sfp:
      reading = readSfp();
      break;
    case CageKind::xfp:
      reading = readXfp();
      break;
  }
  switch (reading.outcome) {
    case Reading::Outcome::boardSilent:
      fmt::print(stderr, "kxbert: board {} stopped answering while its module was read\n", boardId);
      return 1;
    case Reading::Outcome::moduleSilent:
      fmt::print(stderr,
                 "kxbert: the module in the {} does not answer on its two-wire bus (held in reset or unpowered?)\n",
                 cage);
      return 1;
    case Reading::Outcome::read:
      break;
  }
  if (!identifiersOf(kindOf(options)).contains(reading.identifier)) {
    fmt::print(stderr,
               "kxbert: warning: the memory read identifies itself as {}, which the {} does not take: "
               "another selected module may be answering the bus\n",
               describeIdentifier(reading.identifier), cage);
  }

  if (jsonOutput()) {
    auto& document = jsonDocument();
    document["board_id"] = boardId;
    document["cage"] = cage;
    for (const auto& [label, value] : reading.lines) addModuleMember(document, label, value);
    return 0;
  }
  printModuleLine("Cage", cage);
  for (const auto& [label, value] : reading.lines) printModuleLine(label, value);
  return 0;
}

}  // namespace

void addModuleCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "module", "Show a pluggable module's identity and monitors (QSFP cage 1 unless told otherwise)");
  auto options = std::make_shared<ModuleOptions>();
  addBoardAddressArgument(*command, options->address);
  auto* cage = command->add_option("--cage", options->cage, "QSFP cage, by its register bank")
                   ->check(CLI::Range(0u, kLastCage))
                   ->capture_default_str();
  auto* sfp = command->add_flag("--sfp", options->sfp, "The SFP cage")->excludes(cage);
  command->add_flag("--xfp", options->xfp, "The XFP cage")->excludes(cage)->excludes(sfp);
  addExample(*command, "kxbert module 192.168.1.10");
  command->callback([options] { finishCommand(runModule(*options)); });
}

}  // namespace kxbert::tools
