/*
 * Identity and housekeeping calls on the instance: reading the model code and reconfiguring to it,
 * and reading or writing the serial number in short or long form. The rest are the firmware
 * revision, raw register access and temperature. All go through the link's register reads and
 * writes, on block 0 unless a block is passed. APIReadBoardID is the one call here that changes
 * the instance's model and profile_.
 */
#include "board/board_models.h"
#include "board/board_registers.h"
#include "instance/kxbert_api.h"

namespace kxbert {

std::uint32_t KXBert_API::APIReadBoardID() {
  std::uint16_t id = 0;
  if (!link_.registerRead(0, board::reg::kBoardId, id)) {
    // A board that did not answer has told us nothing about its model:
    // keep the configuration we have.
    state_.lastStatus = 0;
    return 0;
  }
  // ConfigureModel looks up the profile for the new code itself, so it can run before boardId and
  // profile_ change.
  ConfigureModel(id);
  state_.boardId = id;
  profile_ = &board::profileOf(id);
  state_.lastStatus = 1;
  return id;
}

std::uint32_t KXBert_API::ConfigureModel(std::int32_t boardId) {
  // An unknown model is taken as four channels, its map left as it was.
  const board::BoardProfile& model = board::profileOf(boardId);
  state_.channelCount = model.channelCount;
  // Only the first mappedChannels entries are reset to map each channel to itself; later entries
  // keep their earlier values.
  for (std::uint32_t c = 0; c < model.mappedChannels; ++c) state_.channelMap[c] = c;
  return 1;
}

bool KXBert_API::readShortSerial(std::uint32_t& serial) {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  if (!link_.registerRead(0, board::reg::kSerialLow, low) || !link_.registerRead(0, board::reg::kSerialHigh, high)) {
    return false;
  }
  // The high word fills the top 16 bits: high 0x0001 and low 0x0002 give 65538.
  state_.serialNumber = static_cast<std::uint32_t>(high) << 16 | low;
  serial = state_.serialNumber;
  return true;
}

std::uint32_t KXBert_API::APIReadBoardSN() {
  std::uint32_t serial = 0;
  return readShortSerial(serial) ? serial : 0;
}

std::uint64_t KXBert_API::APIReadSerialNumber(std::uint64_t* serial, std::uint32_t* longFormat) {
  if (serial == nullptr || longFormat == nullptr) return 0;
  *serial = 0;
  *longFormat = 0;
  std::uint16_t words[5] = {};  // registers 21 to 25
  for (std::uint16_t i = 0; i < 5; ++i) {
    if (!link_.registerRead(0, static_cast<std::uint16_t>(board::reg::kSerialLow + i), words[i])) return 0;
  }
  const std::uint16_t word4 = words[3];
  const std::uint16_t check = words[4];
  // The long form is recognised when the fifth word divided by 5, in integer division, equals the
  // fourth. A fourth word of 7 matches any fifth word from 35 to 39. The fifth word is only a
  // check and is not part of the serial.
  if (check / 5 == word4) {
    *longFormat = 1;
    *serial = std::uint64_t{words[3]} << 48 | std::uint64_t{words[2]} << 32 | std::uint64_t{words[1]} << 16 |
              std::uint64_t{words[0]};
    return 1;
  }
  // The short format is an unsigned 32-bit serial.
  std::uint32_t shortSerial = 0;
  // Otherwise the serial registers are read again through the short path, which also caches the
  // serial in the state.
  if (!readShortSerial(shortSerial)) return 0;
  *serial = shortSerial;
  return 1;
}

std::uint32_t KXBert_API::APIWriteBoardSN(std::uint32_t serial) {
  const bool low = link_.registerWrite(0, board::reg::kSerialLow, static_cast<std::uint16_t>(serial & 0xFFFF));
  // If the low write fails, the high word is left untouched. If the high write fails, the low word
  // has already changed.
  if (!low) return 0;
  return link_.registerWrite(0, board::reg::kSerialHigh, static_cast<std::uint16_t>(serial >> 16)) ? 1 : 0;
}

double KXBert_API::APIReadFirmwareRevision() {
  std::uint16_t tenths = 0;
  if (!link_.registerRead(0, board::reg::kFirmwareRevision, tenths)) return 0.0;
  // The register holds tenths: 35 reads as 3.5.
  return tenths / 10.0;
}

std::uint32_t KXBert_API::APIAccessBoardRegister(std::uint8_t write, std::uint16_t block, std::uint16_t address,
                                                 std::uint16_t* value) {
  if (value == nullptr) return 0;
  // lastStatus keeps the link's result of each raw access, read or write as write selects.
  state_.lastStatus = link_.registerAccess(write, block, address, value);
  return static_cast<std::uint32_t>(state_.lastStatus);
}

double KXBert_API::APITempRead(std::uint16_t block) {
  std::uint16_t temperature = 0;
  // A failed read returns 0.0, the same as a reading of 0.
  if (!link_.registerRead(block, board::reg::kTemperature, temperature)) return 0.0;
  return temperature;
}

}  // namespace kxbert
