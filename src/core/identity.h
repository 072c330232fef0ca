// The board's identity: its model (which settles the profile), serial numbers, firmware
// revision, temperatures, the revision registers of each model, and direct register access.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

class Identity : public BoardPart {
 public:
  explicit Identity(BoardContext& board) : BoardPart(board) {}

  [[nodiscard]] std::uint32_t readBoardId();
  [[nodiscard]] std::uint32_t readBoardSerial();
  std::uint64_t readSerialNumber(std::uint64_t* serial, std::uint32_t* longFormat);
  [[nodiscard]] std::uint32_t writeBoardSerial(std::uint32_t serial);
  double readFirmwareRevision();
  [[nodiscard]] std::uint32_t accessRegister(std::uint8_t write, std::uint16_t block, std::uint16_t address,
                                             std::uint16_t* value);
  double readTemperature(std::uint16_t block);
  [[nodiscard]] std::uint32_t configureModel(std::int32_t boardId);
  [[nodiscard]] std::uint32_t check1BRevision(std::uint32_t* revision, std::uint32_t* bit2, std::uint32_t* bit6,
                                              std::uint32_t* bit7);
  [[nodiscard]] std::uint32_t checkEqlRevision(std::uint32_t* revision);
  [[nodiscard]] std::uint32_t check79BEqlHvRevision(std::uint32_t* revision);
  [[nodiscard]] std::uint32_t check79ACleanJitRevision(std::uint32_t* revision);
  [[nodiscard]] std::uint32_t check79Brv2CleanJitRevision(std::uint32_t* revision);
  [[nodiscard]] std::uint32_t checkTdaRevision(std::uint32_t* cleanJitRevision, std::uint32_t* option1,
                                               std::uint32_t* option2, std::uint32_t* marker);
  [[nodiscard]] std::uint32_t check7279JitRevision(std::uint32_t* revision, std::uint32_t* revision2);
  [[nodiscard]] std::uint32_t check7279EvbRevision(std::uint32_t* revision);
  [[nodiscard]] std::uint32_t checkJitAte();
  // The revision check of the connected model, recorded in the revision record.
  void runModelRevisionCheck();

 private:
  // Reads registers 21 and 22 into `serialNumber`.
  [[nodiscard]] bool readShortSerial(std::uint32_t& serial);
};

}  // namespace kxbert
