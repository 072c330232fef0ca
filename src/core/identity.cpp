/*
 * Reads the board's identity registers in block 0 through the link and records what it learns in
 * the board state. Reading the model code configures the channel count and map, then stores the
 * code, then settles the profile. Serials come in a short 32-bit form from registers 21 and 22, or
 * a long form that a check word selects. Most reads return 0 when an exchange fails.
 */
#include "core/identity.h"

#include "core/board_models.h"
#include "core/board_registers.h"

namespace kxbert {

std::uint32_t Identity::readBoardId() {
  std::uint16_t id = 0;
  if (!link_.registerRead(0, board::reg::kBoardId, id)) {
    // A board that did not answer has told us nothing about its model:
    // keep the configuration we have.
    return 0;
  }
  // The model is configured before the code is stored and the profile settled; its return value is
  // always 1 and is dropped.
  static_cast<void>(configureModel(id));
  state_.boardId = id;
  board_.settleProfile(id);
  return id;
}

std::uint32_t Identity::configureModel(std::int32_t boardId) {
  // An unknown model is taken as four channels, its map left as it was.
  const board::BoardProfile& model = board::profileOf(boardId);
  state_.channelCount = model.channelCount;
  for (std::uint32_t c = 0; c < model.mappedChannels; ++c) state_.channelMap[c] = c;
  return 1;
}

bool Identity::readShortSerial(std::uint32_t& serial) {
  if (!board::readWord32(link_, 0, board::reg::kSerial, state_.serialNumber)) return false;
  serial = state_.serialNumber;
  return true;
}

std::uint32_t Identity::readBoardSerial() {
  std::uint32_t serial = 0;
  return readShortSerial(serial) ? serial : 0;
}

std::uint64_t Identity::readSerialNumber(std::uint64_t* serial, std::uint32_t* longFormat) {
  if (serial == nullptr || longFormat == nullptr) return refuse();
  *serial = 0;
  *longFormat = 0;
  std::uint16_t words[5] = {};  // registers 21 to 25
  for (std::uint16_t i = 0; i < 5; ++i) {
    if (!link_.registerRead(0, static_cast<std::uint16_t>(board::reg::kSerialLow + i), words[i])) return 0;
  }
  const std::uint16_t word4 = words[3];
  const std::uint16_t check = words[4];
  // Integer division decides the long format: a check word of 52 with word 4 at 10 gives 52 / 5 =
  // 10, so long.
  if (check / 5 == word4) {
    *longFormat = 1;
    *serial = std::uint64_t{words[3]} << 48 | std::uint64_t{words[2]} << 32 | std::uint64_t{words[1]} << 16 |
              std::uint64_t{words[0]};
    return 1;
  }
  // The short format is an unsigned 32-bit serial.
  std::uint32_t shortSerial = 0;
  // The short format reads registers 21 and 22 again and also updates the state's serialNumber.
  if (!readShortSerial(shortSerial)) return 0;
  *serial = shortSerial;
  return 1;
}

std::uint32_t Identity::writeBoardSerial(std::uint32_t serial) {
  return flag(board::writeWord32(link_, 0, board::reg::kSerial, serial, board::WordOrder::lowFirst));
}

double Identity::readFirmwareRevision() {
  std::uint16_t tenths = 0;
  if (!link_.registerRead(0, board::reg::kFirmwareRevision, tenths)) return 0.0;
  // The register holds tenths, so 23 reads as 2.3.
  return tenths / 10.0;
}

std::uint32_t Identity::accessRegister(std::uint8_t write, std::uint16_t block, std::uint16_t address,
                                       std::uint16_t* value) {
  if (value == nullptr) return refuse();
  return link_.registerAccess(write, block, address, value);
}

double Identity::readTemperature(std::uint16_t block) {
  std::uint16_t temperature = 0;
  if (!link_.registerRead(block, board::reg::kTemperature, temperature)) return 0.0;
  return temperature;
}

}  // namespace kxbert
