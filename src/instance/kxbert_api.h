// One instance: everything the library knows about one board, and every
// operation on it. The exports select an instance and call the operation of
// the same name; the operations live in the folder of their subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calibration/calibration_block.h"
#include "instance/instance_state.h"
#include "link/hw_layer.h"

namespace kxbert {

inline constexpr std::uint16_t kCommandPort = 6653;

class KXBert_API {
 public:
  KXBert_API() = default;
  KXBert_API(const KXBert_API&) = delete;
  KXBert_API& operator=(const KXBert_API&) = delete;

  // ---- Lifecycle (instance/lifecycle.cpp)
  double APIGetAPIRev() const;
  std::uint32_t APIConnect(const char* ipAddress);
  std::uint32_t APIDisconnect();
  bool APIConfigureApplication(const char* clockFileDirectory, const char* scanFileDirectory,
                               const char* eyeFileDirectory, std::uint32_t saveScanFiles,
                               std::uint32_t saveEyeFiles);

  // ---- Identity (board/identity.cpp)
  std::uint32_t APIReadBoardID();
  std::uint32_t APIReadBoardSN();
  std::uint64_t APIReadSerialNumber(std::uint64_t* serial, std::uint32_t* longFormat);
  std::uint32_t APIWriteBoardSN(std::uint32_t serial);
  double APIReadFirmwareRevision();
  std::uint32_t APIAccessBoardRegister(std::uint8_t write, std::uint16_t block, std::uint16_t address,
                                       std::uint16_t* value);
  double APITempRead(std::uint16_t block);
  std::uint32_t ConfigureModel(std::int32_t boardId);
  // The register block that serves caller channel `channel`; nothing for a
  // channel the instance has no entry for.
  std::optional<std::uint32_t> hardwareChannel(std::uint32_t channel) const;

  // ---- Revisions (board/revisions.cpp)
  std::uint32_t APICheck1BRevision(std::uint32_t* revision, std::uint32_t* bit2, std::uint32_t* bit6,
                                   std::uint32_t* bit7);
  std::uint32_t APICheckEQLRevision(std::uint32_t* revision);
  std::uint32_t APICheck79B_EQLHVRevision(std::uint32_t* revision);
  std::uint32_t APICheck79A_CleanJitRevision(std::uint32_t* revision);
  std::uint32_t APICheck79Brv2_CleanJitRevision(std::uint32_t* revision);
  std::uint32_t APICheckTDA_Revision(std::uint32_t* cleanJitRevision, std::uint32_t* option1,
                                     std::uint32_t* option2, std::uint32_t* marker);
  std::uint32_t APICheck7279Jit_Revision(std::uint32_t* revision, std::uint32_t* revision2);
  std::uint32_t APICheck7279EVBRev(std::uint32_t* revision);
  std::uint32_t APICheckBertJitisATE();
  // The revision check of the connected model, recorded in the revision record.
  void RunModelRevisionCheck();

  // ---- Stored channel settings (board/stored_settings.cpp)
  std::uint32_t APIMonitor(std::uint8_t channel, std::uint8_t setting, double* value);
  std::uint32_t ReadStoredChannelSetting(std::uint32_t hardwareChannel, std::uint32_t setting, double* value);

  // ---- Calibration store (calibration/calibration_store.cpp)
  std::uint32_t APILoadDefaultCalibration();
  std::uint32_t APILoadCalibrationValue();
  std::uint32_t APIReadCalibrationValues(double* values);
  std::uint8_t APISaveCalibrationValues(std::uint32_t channel, std::int32_t kind, const double* values);
  std::uint8_t APISaveSJCalibrationValues(std::uint32_t channel, double scalar, const double* table);
  std::uint8_t APISavePMRJCalibrationValues(std::uint32_t channel, double scalar, const double* table);
  std::uint32_t APIWriteStatusToEEProm(std::uint32_t channel, std::uint32_t setting, double value);
  std::uint32_t APIWriteEEPROMAddress(std::uint32_t address, double value);
  std::uint32_t APIReadEEPROMAddress(std::int32_t address, std::uint16_t* value);
  std::uint32_t APISaveAvagoCalibrationSpecificRates(std::uint16_t kind, double lineRate, std::uint32_t value);
  std::uint32_t ReadDividerCalibrationWord(std::uint16_t index, double lineRate, std::uint32_t* word);

  // ---- Access for C++ users and tests
  HwLayer& link() { return link_; }
  const InstanceState& state() const { return state_; }
  CalibrationBlock& calibration() { return calibration_; }

 private:
  // The option remaps of the channel resolution, each on its own.
  std::uint32_t servedBy7126Option(std::uint32_t channel) const;
  std::uint32_t servedBy9101Option(std::uint32_t channel) const;
  // Reads registers 21 and 22 into `serialNumber`.
  bool readShortSerial(std::uint32_t& serial);
  // Board-memory range (first, end) of the amplitude polynomials this model keeps.
  std::pair<std::uint32_t, std::uint32_t> amplitudeCalibrationChannels() const;

  HwLayer link_;
  CalibrationBlock calibration_;
  InstanceState state_;
};

}  // namespace kxbert
