/*
 * Walks cages 1 to 15 of a board and lists, for each one whose presence reads, whether a module is
 * in it. For a present module it reads the management memory over the board's two-wire bus,
 * decodes the identity text and monitors into JSON, and adds the board's own temperature and
 * supply reading for that cage. Selection is a scope guard: it selects the module and its identity
 * page for the reads, and puts the pin and the page back when it goes out of scope, so readModule
 * leaves the cage as it found it.
 */
#include "board/modules.h"

#include <KXBert_API.h>

#include <array>
#include <cstdint>
#include <string>

namespace kxbertd::ops {

namespace {

constexpr std::uint32_t identityBus = 0xA0;
constexpr std::uint8_t upperPageSelect = 127;
constexpr std::uint8_t identityPage = 0x00;
constexpr std::uint16_t selectRegister = 45;  // the cage's bank: its module-select pin
constexpr std::uint32_t firstCage = 1;
constexpr std::uint32_t lastCage = 15;  // a cage is a register bank
constexpr int lanes = 4;

using Memory = std::array<std::uint8_t, 256>;

// A big-endian 16-bit value from at and at plus one, e.g. the bytes 0x01 0x90 give 400.
std::uint16_t word(const Memory& memory, std::size_t at) {
  return static_cast<std::uint16_t>((memory[at] << 8) | memory[at + 1]);
}

// Copies length bytes and replaces every byte outside printable ASCII with a space, then trims
// trailing spaces; a field of only spaces gives an empty string.
std::string text(const Memory& memory, std::size_t first, std::size_t length) {
  std::string value(memory.begin() + static_cast<std::ptrdiff_t>(first),
                    memory.begin() + static_cast<std::ptrdiff_t>(first + length));
  for (char& c : value) {
    if (c < 0x20 || c > 0x7E) c = ' ';
  }
  const auto end = value.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : value.substr(0, end + 1);
}

// The module's bus selected while the reads run, then the pin and the upper
// page put back as they were.
class Selection {
 public:
  Selection(std::uint32_t instance, std::uint32_t cage) : instance_(instance), cage_(cage) {
    std::uint16_t before = 0;
    // If the select register cannot be read, selected_ stays false and wasSelected_ stays true, so
    // the destructor touches nothing.
    if (APIAccessBoardRegister(instance, 0, static_cast<std::uint16_t>(cage), selectRegister, &before) == 0) return;
    // A module that is already selected is used as it is and stays selected afterwards; otherwise
    // it is selected here and the destructor deselects it.
    wasSelected_ = before != 0;
    selected_ = wasSelected_ || APIQSFP_MODSEL(instance, cage, 1) != 0;
    if (!selected_) return;
    // The current page is saved before any switch, and a failed read abandons the selection.
    if (APIQSFP_Block_Read(instance, identityBus, 1, upperPageSelect, &pageBefore_) == 0) {
      selected_ = false;
      return;
    }
    std::uint8_t page = identityPage;
    // The page is written only when it differs, and the destructor restores it only if that write
    // took.
    if (pageBefore_ != page) {
      pageChanged_ = APIQSFP_Block_Write(instance, identityBus, 1, upperPageSelect, &page) != 0;
      selected_ = pageChanged_;
    }
  }
  // Undoes the steps in reverse: the page first, while the module is still selected, then the pin.
  ~Selection() {
    if (pageChanged_) APIQSFP_Block_Write(instance_, identityBus, 1, upperPageSelect, &pageBefore_);
    if (!wasSelected_) APIQSFP_MODSEL(instance_, cage_, 0);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool selected() const { return selected_; }

 private:
  std::uint32_t instance_;
  std::uint32_t cage_;
  // Starts true, so a return before the register read never deselects.
  bool wasSelected_ = true;
  bool selected_ = false;
  std::uint8_t pageBefore_ = 0;
  bool pageChanged_ = false;
};

// Identity and monitors from the lower page's monitors (22 to 57; the latched
// flags before them are not read, since a read clears them) and upper page
// 00h. Null when the module does not drive the bus or is no QSFP.
nlohmann::json readModule(std::uint32_t instance, std::uint32_t cage) {
  // The selection lives for the whole function, so the bus stays selected through both block reads
  // and is released on every return.
  const Selection selection(instance, cage);
  if (!selection.selected()) return nullptr;
  Memory memory{};
  // 36 bytes from 22 cover the monitors through 57, and 128 bytes from 128 cover upper page 00h.
  // Each lands at its own offset in memory, so the offsets below are memory addresses.
  if (APIQSFP_Block_Read(instance, identityBus, 36, 22, memory.data() + 22) == 0 ||
      APIQSFP_Block_Read(instance, identityBus, 128, 128, memory.data() + 128) == 0)
    return nullptr;
  const std::uint8_t identifier = memory[128];
  // Only these three identifier values are decoded; any other gives null, the same as an
  // unreadable module.
  if (identifier != 0x0C && identifier != 0x0D && identifier != 0x11) return nullptr;
  nlohmann::json laneList = nlohmann::json::array();
  for (int lane = 0; lane < lanes; ++lane) {
    // Each lane's values are two bytes wide, so lane 2 (index 1) reads RX power at 36, bias at 44
    // and TX power at 52. A raw 5000 is 0.5 mW, and a raw bias of 3000 is 6 mA.
    const auto at = static_cast<std::size_t>(2 * lane);
    // RX and TX power in 0.1 uW, TX bias in 2 uA.
    laneList.push_back({{"lane", lane + 1},
                        {"rx_power_mw", word(memory, 34 + at) * 1e-4},
                        {"tx_bias_ma", word(memory, 42 + at) * 2e-3},
                        {"tx_power_mw", word(memory, 50 + at) * 1e-4}});
  }
  return {{"identifier", identifier},
          {"vendor", text(memory, 148, 16)},
          {"part_number", text(memory, 168, 16)},
          {"revision", text(memory, 184, 2)},
          {"serial", text(memory, 196, 16)},
          {"date_code", text(memory, 212, 8)},
          // Signed 1/256 degrees; the supply in 100 uV.
          {"temperature_c", static_cast<std::int16_t>(word(memory, 22)) / 256.0},
          {"supply_v", word(memory, 26) * 1e-4},
          {"lanes", laneList}};
}

}  // namespace

Result moduleMonitors(BoardAccess& board) {
  nlohmann::json cages = nlohmann::json::array();
  for (std::uint32_t cage = firstCage; cage <= lastCage; ++cage) {
    std::uint8_t present = 0;
    // A failed presence read ends the walk with a refusal only on a lost link; otherwise that cage
    // is left out of the list and the walk goes on.
    if (APIQSFP_MODPRS(board.instance, cage, &present) == 0) {
      if (lastFailureOf(board.instance).linkLost)
        return Result::refused(Refusal::boardFailed, "the module read failed: " + lastFailureOf(board.instance).text);
      continue;
    }
    if (present == 0) {
      cages.push_back({{"cage", cage}, {"present", false}});
      continue;
    }
    // module is null when the selection or the reads fail or the identifier is not decoded, yet
    // the cage is still listed as present.
    nlohmann::json entry = {{"cage", cage}, {"present", true}, {"module", readModule(board.instance, cage)}};
    double temperature = 0, supply = 0;
    // The cage monitor is added only when both reads succeed; the supply is not read when the
    // temperature read failed.
    if (APIQSFP_Get_temperature(board.instance, cage, &temperature) != 0 && APIQSFP_GetVCC(board.instance, cage, &supply) != 0)
      entry["cage_monitor"] = {{"temperature_c", temperature}, {"supply_v", supply}};
    cages.push_back(std::move(entry));
  }
  return Result::done({{"board_id", board.identity.boardId}, {"cages", cages}});
}

}  // namespace kxbertd::ops
