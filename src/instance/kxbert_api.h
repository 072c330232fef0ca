// One instance: everything the library knows about one board, and every
// operation on it. The exports select an instance and call the operation of
// the same name; the operations live in the folder of their subsystem.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "analysis/dual_dirac.h"
#include "analysis/eye_area_grid.h"
#include "analysis/eye_mask.h"
#include "board/board_profile.h"
#include "calibration/calibration_block.h"
#include "clock/clock_file.h"
#include "clock/clock_source_736_79b.h"
#include "clock/si5346_planner.h"
#include "instance/instance_state.h"
#include "instance/scan_buffers.h"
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

  // ---- Line rate (board/line_rate*.cpp, board/rate_register.cpp)
  std::uint32_t APILineRateConfiguration(double lineRate, std::uint32_t clockSource);
  std::uint32_t APILineRateConfiguration79EVB(double lineRate, std::uint32_t clockSource);
  std::uint32_t APISaveLineRatetoFW(std::uint16_t block, double lineRate);
  std::uint32_t APILineRateConfiguration_VCOCalibration(double lineRate, std::uint16_t block);
  std::uint32_t APILineRateConfigurationBert1B(double lineRate, std::uint32_t clockSource);
  std::uint32_t APITDALineRateConfigurationBert1B(double lineRate, std::uint32_t clockSource, double* finBert,
                                                  double* foutBert, double* finDso, double* foutDso);
  std::uint32_t APILineRateConfiguration_04(double lineRate, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                            std::uint32_t a4, std::uint32_t clockSource, std::uint32_t a6,
                                            std::uint32_t a7);
  std::uint32_t APILineRateConfigurationBert79B(std::int32_t pair, double rateA, double rateB,
                                                std::uint32_t clockSource, std::uint16_t rateValueA,
                                                std::uint16_t rateValueB);
  std::uint32_t APILineRateConfiguration_8475(double rateLow, double rateHigh);
  std::uint32_t APILineRateConfigurationBert79Brv2(std::int32_t pair, double rateA, double rateB,
                                                   std::uint32_t clockSource, std::uint32_t setting);
  void GroupRateUpdate(double rate, std::uint32_t group);
  std::uint32_t EnableRateUpdate(std::uint16_t block);
  std::uint32_t DisableRateUpdate(std::uint16_t block);
  std::uint32_t StrobeRateUpdate(std::uint16_t block);
  bool channelLockCheck(std::uint16_t block);

  // ---- Clock outputs (board/clock_outputs.cpp)
  std::uint32_t APIClockOut(std::uint32_t channel, std::int32_t setting);
  std::uint32_t APIClockOut1b(std::uint32_t channel, std::int32_t divider);
  std::uint32_t APIClockOut79B(std::int32_t selection);
  std::uint32_t APIClockOut9775(std::int32_t selection, std::int32_t divider);
  std::uint32_t APIClockOut79A(std::uint32_t source, std::uint32_t dividerA, std::uint32_t dividerB);
  std::uint32_t APIClockOut8475(std::int32_t source, std::uint32_t dividerBlock, std::uint32_t sourceBlock,
                                std::uint32_t divider);
  std::uint32_t APIClockOutTDArevB(std::uint32_t clockBlock, std::uint32_t outputBlock, std::uint32_t source);
  std::uint32_t APITXClockOut_RateOverEight();
  std::uint32_t DataChannelClock(std::uint32_t output, std::int32_t divider);

  // ---- Clock files (clock/clock_file_loaders.cpp, clock/clock_file_generate.cpp)
  std::uint32_t LoadClockFileDualRate(std::string directory, double rateA, double rateB);
  std::uint32_t LoadClockFileWithOutputSelect(std::string directory, double rate);
  std::uint32_t LoadClockFileToEnd(std::string directory, double rate);
  std::uint32_t GenerateClockFile(std::string directory, double lineRate, double* finBert, double* foutBert,
                                  double* finDso, double* foutDso);
  std::uint32_t LoadSi5326File(std::string directory, double rate);
  std::uint32_t LoadSi5326FileDualRate(std::uint16_t block, std::string directory, double rateA, double rateB);
  std::uint32_t LoadClockFileDualRateToBlock(std::uint16_t block, std::string directory, double rateA, double rateB);

  // ---- User patterns (signal/)
  std::uint32_t APISetTxUserPattern79B(std::uint32_t channel, std::uint32_t lowA, std::uint32_t highA,
                                       std::uint32_t lowB, std::uint32_t highB);

  // ---- Receiver equalization (rx/)
  std::uint32_t apiDFEEnable(std::uint32_t channel, std::uint32_t enable);
  std::uint32_t APIDFESetValue(std::uint32_t channel, std::int32_t value);
  std::uint32_t APIWriteEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t value);
  std::uint32_t ReadEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t* value);
  std::uint32_t APIEnableInternalLoopbcak(std::int32_t enable);
  void APISetAvagoRxConnectionStatus(std::int32_t channel, std::uint8_t status);
  std::uint32_t APISetAvagoCTLEvalue(std::uint16_t bank, double ctle);
  std::uint32_t APICoarseTuning(std::uint16_t bank);
  std::uint32_t APIHaltTuning(std::uint16_t bank);
  std::uint32_t APIFineTuning(std::uint16_t bank);
  std::uint32_t APIContinuousTuning(std::uint16_t bank);
  std::uint32_t APIFPGA_Clk_Output_Divider(std::uint16_t block, std::uint32_t write, std::uint32_t* value);
  std::uint32_t APIEnable_Deep_System_Loopback_GB2();
  std::uint32_t APIDisable_Deep_System_Loopback_GB2();
  std::uint32_t APIReadAvogoDividerCalibration(std::uint16_t block, double lineRate);

  // ---- Patterns, transmitter and error detector (signal/)
  // Test patterns (signal/pattern_selection.cpp, signal/user_patterns.cpp, signal/pam4_text_pattern.cpp)
  std::uint32_t APISetPRBSPattern(std::uint32_t channel, std::int32_t pattern, std::int32_t option1,
                                  std::uint32_t invert, std::uint32_t option2);
  std::uint32_t APISetTxUserPattern(std::uint32_t channel, std::int32_t low32, std::uint32_t high32);
  std::uint32_t APISetTxUserPatternPAM(std::uint32_t channel, std::uint64_t w0, std::uint64_t w1, std::uint64_t w2);
  std::uint32_t APIFPGA_Write_PatternLength(std::uint32_t channel, std::uint16_t length);
  std::uint32_t APIFPGA_Read_PatternLength(std::uint32_t channel, std::uint16_t* length);
  std::uint32_t APIFPGA_Pattern_Data(std::uint32_t channel, std::uint32_t write, std::uint64_t* data);
  std::uint8_t APISetPAM4UserDefinedPattern(std::int32_t channel, const std::string& pattern, std::uint32_t format);
  // Transmitter output (signal/output_level.cpp, signal/transmitter_controls.cpp)
  std::uint32_t APICML_OutputDriver(std::uint32_t channel, double drive);
  std::uint32_t APIOutputLevel(std::uint32_t channel, double amplitudeMv);
  std::uint32_t APIKX727bHVAmpltiude(double amplitudeMv, double value2, double value3);
  std::uint32_t APIErrorInserationMode(std::uint32_t channel, std::uint16_t mode);
  std::uint32_t APIInnerEyeLevel(std::uint32_t channel, std::int32_t level);
  void APISetAttenuator(std::uint32_t channel, double attenuationDb);
  std::uint32_t APIPreEmphasis(std::uint32_t channel, std::int32_t percent);
  std::uint32_t APIPostEmphasis(std::uint32_t channel, std::int32_t percent);
  std::uint32_t APIPhaseSkew(std::uint32_t channel, double skew);
  double APIGetSkewOptimizedValue(std::uint32_t channel) const;
  std::uint32_t APIRXEnable(std::uint32_t channel, std::uint8_t enable);
  std::uint32_t APITXEnable(std::uint32_t channel, std::uint8_t enable);
  // Error detector (signal/error_detector.cpp, signal/ber_counters.cpp)
  std::uint32_t APIPRBSVerfication(std::uint32_t channel);
  std::uint32_t APISetBERCounter(std::uint32_t gate);
  std::uint32_t APIChangeBERPhase(std::uint32_t channel, std::uint8_t phaseStep, std::uint8_t thresholdStep);
  std::uint32_t APIChangeBERPhaseAndOffset_pS_mV(std::uint32_t channel, std::int32_t timePs, std::int32_t offsetMv);
  std::uint32_t APIDoInstantBER(double* ber);
  std::uint32_t APIRealTimeBEREnable(std::uint32_t mode);
  // counterA: one 48-bit count per channel; counterB: the board's one 32-bit count.
  std::uint32_t APIReadRealTimeBER(std::uint64_t* counterA, std::uint32_t* counterB);
  // One entry per counter group (up to four): counter A of banks 4g + 2 and
  // 4g + 1, counter B of bank g.
  std::uint32_t APIReadRealTimeBER_FEC(std::uint64_t* counterAOfBankTwo, std::uint64_t* counterAOfBankOne,
                                       std::uint32_t* counterB);
  // Millivolts per decision-threshold step of a channel at a line rate (the
  // scans convert levels with it too).
  double verticalStepMv(std::uint32_t channel, double lineRate);

 private:
  std::uint32_t selectPatternOn(std::uint32_t hardware, std::uint32_t pattern, std::uint32_t option1,
                                std::uint32_t invert, std::uint32_t option2);
  std::uint32_t loadUserWordOn(std::uint32_t hardware, std::uint32_t& low32, std::uint32_t& high32);
  std::int64_t amplitudeStep(bool highRate, std::uint32_t hardware, double amplitudeMv);
  std::uint32_t writeEmphasis(std::uint32_t channel, std::int32_t percent, std::uint32_t setting,
                              std::uint16_t reg);
  std::uint32_t recordAccessStatus(bool ok);

 public:

  // ---- Stressors and modulation (stress/)
  // (declarations of the SJ, PM, RJ, BUJ, AM, dynamic-stresser, FM and VCO operations go here)
  std::uint32_t APIAMEnable(std::uint32_t channel, std::int32_t enable);
  std::uint32_t APIAMRJAmplitude(std::uint32_t channel, double amplitude);
  std::uint32_t APIPMEnable(std::uint32_t channel, std::int32_t enable);
  std::uint32_t APIEnableSJRJBUJ(std::int32_t channel, std::int32_t enable);
  std::uint32_t APISetPMFrequency(std::uint32_t channel, double frequencyMHz);
  std::uint32_t APIPMSJAmplitude(std::uint32_t channel, double amplitude);
  std::uint32_t APIPMRJEnable(std::uint32_t channel, std::int32_t enable);
  std::uint32_t APIPMRJAmplitude(std::uint32_t channel, double amplitude);
  std::uint32_t APIOptimizedSJ(std::uint32_t channel, double* values);
  std::uint32_t APIUnOptimizedSJ(std::int32_t channel);
  std::uint32_t APIOptimizedPMRJ(std::uint32_t channel, double* values);
  std::uint32_t APIUnOptimizedPMRJ(std::int32_t channel);
  std::uint32_t APIEnableBUJ(std::uint32_t channel, std::int32_t enable);
  std::uint32_t APISetBUJfreq(std::uint32_t channel, std::uint32_t code);
  std::uint32_t APISetBUJamplitude(std::uint32_t channel, std::int32_t code, std::uint32_t band);
  std::uint32_t APIOptimizedBUJ(std::uint32_t channel, double* values);
  std::uint32_t APIUnOptimizedBUJ(std::int32_t channel);
  std::uint32_t APISaveBUJCalibrationValues(std::uint32_t channel, double state, const double* values);
  std::uint32_t APILoadDynamicStressers(const std::uint16_t* values);
  std::uint32_t APIEnableDynamicStressers(std::uint16_t parameter1, std::uint16_t parameter2,
                                          std::uint16_t parameter3, std::uint32_t mode);
  std::uint32_t APIEnable_DisableFM(std::uint16_t enable);
  std::uint32_t APISetFMFrequency(double frequencyMHz);
  std::uint32_t APISetFMAmplitude(std::int32_t code);
  std::uint32_t APIClockSource_LoadDefaultCalibration();
  std::uint32_t APISaveFMCalibrationValues(double state, const double* values);
  std::uint32_t APIEnableFMFrequencyCalibration(double* values);
  std::uint32_t APIDisableFMFrequencyCalibration();
  std::uint32_t APISetVCOFrequency(double frequencyMHz);
  std::uint32_t APIReadVCOLock();
  double APIGetPhaseShiftValue(std::uint32_t channel);
  // Steps the stressor operations share. A Stressor names where one
  // optimizable stressor (SJ, PMRJ, BUJ) keeps its flag, calibration and registers.
  struct Stressor;
  std::optional<std::uint16_t> stressorBlock(std::uint32_t channel) const;
  std::uint32_t setPhaseModulatorAmplitude(const Stressor& stressor, std::uint32_t channel, double amplitude);
  std::uint32_t loadStressorCalibration(const Stressor& stressor, std::uint32_t channel, double* values);
  std::uint32_t leaveStressorCalibration(const Stressor& stressor, std::int32_t channel);

  // ---- Skew and EQL amplitude conversions (calibration/)
  // (declarations of the skew and EQL conversions go here)
  double APISkewCalibration(std::uint32_t channel, std::uint32_t direction, double value);
  double APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(std::uint32_t channel, std::uint32_t step, double lineRate);
  double APIKX7279BEQLAmplitudeCalibration_MV_T0_Step(std::uint32_t channel, std::uint32_t millivolts,
                                                      double lineRate);
  double APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV(std::uint32_t channel, std::uint32_t step, double lineRate);
  double APIKX7279BEQLAmplitudeHVCalibration_MV_T0_Step(std::uint32_t channel, std::uint32_t millivolts,
                                                        double lineRate);

  // ---- Pluggable modules (modules/)
  // (declarations of the QSFP, SFP and XFP operations go here)
  // Each returns 1 only when every register access it made went through; a
  // failed read leaves its output as it was. QSFP operations take the cage
  // number as the register bank (0 to 15; any other cage fails untouched).
  std::uint8_t APIQSFP_SetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t value);
  std::uint8_t APIQSFP_GetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t* value);
  std::uint32_t APIQSFP_P3V3_Current_Monitor(std::int32_t cage, double* amperes);
  std::uint32_t ReadModuleSupplyCurrent(std::uint32_t cage, double* amperes);
  std::uint8_t APIQSFP_MODPRS(std::uint32_t cage, std::uint8_t* present);
  std::uint8_t APIQSFP_LPMODE(std::uint32_t cage, std::uint8_t on);
  std::uint8_t APIQSFP_RESET(std::uint32_t cage, std::uint8_t on);
  std::uint8_t APIQSFP_MODSEL(std::uint32_t cage, std::uint8_t on);
  std::uint8_t APIQSFP_IntL(std::uint32_t cage, std::uint8_t* interrupt);
  std::uint8_t APIQSFP_GetVCC(std::uint32_t cage, double* volts);
  std::uint8_t APIQSFP_Get_VCCTX(std::uint32_t cage, double* volts);
  std::uint8_t APIQSFP_Get_VCCRX(std::uint32_t cage, double* volts);
  std::uint8_t APIQSFP_Get_temperature(std::uint32_t cage, double* celsius);
  std::uint8_t APIQSFP_Get_TX_Current(std::uint32_t cage, double* milliamperes);
  std::uint8_t APIQSFP_Get_RX_Current(std::uint32_t cage, double* value);
  std::uint8_t APIQSFP_SetPower(std::uint32_t cage, std::uint32_t setting);
  std::uint8_t APIQSFP_Block_Write(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                   const std::uint8_t* data);
  std::uint8_t APIQSFP_Block_Read(std::uint32_t device, std::uint8_t length, std::uint8_t reg, std::uint8_t* data);
  std::uint8_t APISFP_ReadSlaveAddress(std::uint32_t* address);
  std::uint8_t APISFP_SetSlaveAddress(std::uint32_t address);
  std::uint8_t APISFP_SetRegister(std::uint16_t reg, std::uint16_t value);
  std::uint8_t APISFP_GetRegister(std::uint16_t reg, std::uint16_t* value);
  bool APISFP_TXFaultStatus();
  bool APISFP_RXLOSStatus();
  std::uint8_t APISFP_TXDisable(std::uint32_t value);
  bool APISFP_ModulePresent();
  std::uint8_t APISFP_RS0RateSelect(std::uint32_t value);
  std::uint8_t APISFP_RS1RateSelect(std::uint32_t value);
  std::uint8_t APISFP_GetTemperature(double* celsius);
  std::uint8_t APISFP_GetVolt_sens(double* volts);
  std::uint8_t APISFP_GetCurrent_sens(double* milliamperes);
  std::uint8_t APIXFP_SetRegister(std::uint16_t reg, std::uint16_t value);
  std::uint8_t APIXFP_GetRegister(std::uint16_t reg, std::uint16_t* value);
  std::uint8_t APIXFP_Interrupt(std::uint16_t value);
  std::uint32_t APIXFP_RXLOSStatus();
  std::uint32_t APIXFP_TXFaultStatus();
  std::uint32_t APIXFP_ModulePresent();
  std::uint8_t APIXFP_TXDisable(std::uint32_t value);
  std::uint32_t APIXFP_ModuleSelection(std::uint32_t value);
  std::uint32_t APIXFP_PowerDown(std::uint32_t value);
  std::uint8_t APIXFP_GetVolt_sens(std::uint32_t value, const double* supplyVolts);

  // ---- Bathtub scans (signal/scans/)
  std::uint32_t APIBathTubVerticalOffset(std::uint32_t channel, std::uint8_t step);
  std::uint32_t APIBathTubVerticalOffset_mv(std::uint32_t channel, std::uint8_t offsetMv);
  // Time (ps) and BER of 129 points (64 on boards 7883, 9775, 9101); 1 also
  // when the pattern is not locked (outputs untouched) or the curve is not
  // usable (no file), 0 when the file cannot be written or the page not read.
  std::uint32_t APIGetBathTub(std::uint32_t channel, double* time, double* ber);
  // Up to four channels' 64 points in one page, channel c from entry 64c of
  // arrays of 256 when several are selected; 1 when the page was read.
  std::uint32_t APIGetBathTubparallel(const std::uint32_t* mask, double* time, double* ber);
  void APIGetFullSweepBathTub(std::uint32_t channel, std::uint64_t gate, std::uint8_t byte1, std::uint8_t byte2,
                              double* time, double* ber);
  // Level (mV) and BER of 256 rows.
  void APIGetVBathTub(std::uint32_t channel, std::uint8_t setting, double* voltage, double* ber);
  // The instance's check that a stored bathtub has two walls and an opening
  // (true = usable), over the first n stored points of the orientation.
  bool IsBathtubShapeValid(DualDirac::Orientation orientation, std::uint32_t channel, std::int32_t n);
  // Drops the wall points of the first n stored points that do not fall
  // towards the opening; every point keeps its position (bathtub_cleaning.h).
  void CleanBathtubShape(DualDirac::Orientation orientation, std::uint32_t channel, std::int32_t n);

 private:
  // Stores a 64-step board's points in the channel's rows, with entry 64
  // (the next crossing) and zeros after it.
  void storeSixtyFourStepBathtub(std::uint32_t hardware, std::span<const double> ber);
  // The "BathTub_"/"VerticalBathTub_" file of a scan when files are on;
  // false only when one was due and could not be written.
  bool writeBathtubFile(const char* prefix, std::uint32_t hardware, std::span<const double> axis,
                        std::span<const double> ber);

 public:

  // ---- Eye scans and PAM4 (signal/scans/)
  // Eye maps of 256 rows x 128 columns (x 64 on boards 7883, 9775, 9101),
  // row-major, into caller arrays of 32768 entries; 0 when the board has no
  // eye data (the outputs then read BER 1.0 everywhere).
  std::uint32_t APIGetEye(std::uint32_t channel, double* time, double* voltage, double* ber);
  // One column of up to four channels' maps (channel c from entry 32768c, or
  // 16384c on the 64-column boards); columns beyond the map are refused.
  std::uint32_t APIGetEyeparallel(const std::uint32_t* mask, std::uint32_t column, double* time, double* voltage,
                                  double* ber);
  // 1 when the scale was written (64-column boards only).
  std::uint32_t APIGetEyeScale(std::int32_t channel, double* mvPerRow);
  std::uint32_t APIGetPam4Histogram(std::uint32_t channel, double* level, double* count);
  std::uint32_t APIGetPam4SignalToNoiseRatio(std::uint32_t channel, double* snr);

 private:
  std::uint32_t getOrdinaryEye(std::uint32_t hardware, double* time, double* voltage, double* ber);
  std::uint32_t getSixtyFourStepEye(std::uint32_t hardware, double* time, double* voltage, double* ber);
  void completeEyeScan(std::uint32_t hardware, const double* time, const double* voltage, const double* ber,
                       std::size_t cells);
  // The channel's eye scale (returned too) from the open rows of its
  // 64-column map; left as it was before the scan when the eye has no height
  // or the amplitude could not be read.
  std::optional<double> measureEyeScale(std::uint32_t hardware, std::optional<double> amplitudeMv,
                                        std::span<const double> ber64, double scaleBeforeScan);

 public:

  // ---- Jitter decomposition and estimates (analysis/)
  // Dual-Dirac analysis of the channel's curve in the caller's arrays (1024
  // entries each, overwritten with the completed curve); on a curve the shape
  // check refuses, the stored measured points are handed back and 0 returned.
  std::int32_t APICalculateBathtubDualDirac(std::uint32_t channel, double* position, double* ber);
  std::int32_t APICalculateVerticalBathtubDualDirac(std::uint32_t channel, double* level, double* ber);
  // DJ into the first pointer, RJ into the second.
  std::uint32_t APIReadRJDJ(std::int32_t channel, double* dj, double* rj);
  std::uint32_t APIReadVerticalRJDJ(std::int32_t channel, double* dj, double* rj);
  // Figures at a target BER: 1 with the value, or 0 with -1 stored.
  std::uint32_t APICalculateJitter(std::uint32_t channel, double targetBer, double* jitterPs);
  std::uint32_t APICalculateVerticalJitter(std::uint32_t channel, double targetBer, double* noiseMv);
  std::uint32_t APICalculateDeep_EyeWidth(std::uint32_t channel, double targetBer, double* widthPs);
  std::uint32_t APICalculateDeep_eyeHeight(std::uint32_t channel, double targetBer, double* heightMv);

  // ---- Eye analysis (analysis/)
  // Finds the eye's vertical centre in the arrays an eye scan handed out,
  // moves the sampling point there and returns the centre in vertical steps.
  double EyeCenterSearch(std::uint32_t channel, const double* position, const double* level, const double* value);
  // Eye width and height by threshold search over the channel's last eye map:
  // left and right edge times in ps, bottom and top levels in mV.
  std::uint32_t APIGetEyeMeasurements(std::uint32_t channel, double threshold, double* left, double* right,
                                      double* bottom, double* top);
  // The eye's width (ps) and height (mV) as the board measures them.
  std::uint32_t APIFastDiamond(std::uint32_t channel, double* width, double* height);
  // The number of hits of the channel's last eye map against a mask.
  std::int32_t APICalculateMaskMeasurements(std::uint32_t channel, const analysis::MaskParameters& mask);
  // Millivolts per vertical step the eye-centre search converts with.
  double LevelScale(std::uint32_t channel, double lineRate);
  const analysis::EyeMask& eyeMask() const { return eyeMask_; }
  const analysis::EyeAreaGrid& eyeAreaGrid() const { return eyeAreaGrid_; }

  // ---- Restore (board/restore.cpp)
  std::uint32_t APIRestoreAllConfig();
  // Loads a user word as the board memory keeps it (signal/user_patterns.cpp).
  std::uint32_t restoreUserWord(std::uint32_t channel, std::uint64_t storedWord);

  // ---- Access for C++ users and tests
  HwLayer& link() { return link_; }
  const HwLayer& link() const { return link_; }
  const InstanceState& state() const { return state_; }
  // What the library knows of the connected model, settled when its identity was read.
  const board::BoardProfile& profile() const { return *profile_; }
  CalibrationBlock& calibration() { return calibration_; }
  // The eye buffers; allocated on first use.
  ScanBuffers& scanBuffers() {
    if (!scanBuffers_) scanBuffers_ = std::make_unique<ScanBuffers>();
    return *scanBuffers_;
  }
  const DualDirac& horizontalDualDirac(std::size_t channel) const { return horizontalDualDirac_.at(channel); }
  const DualDirac& verticalDualDirac(std::size_t channel) const { return verticalDualDirac_.at(channel); }

 private:
  // Clears every scan row, eye map, decomposition and eye-analysis object, so
  // a new connection starts with nothing measured.
  void forgetMeasurements();
  // Line-rate steps every variant shares.
  void saveChannelRate(std::uint32_t channel, double lineRate, double clockSource);
  void setRate(std::uint32_t channel, double lineRate, int phaseStepsPerUnitInterval);
  void restoreEqualizers(double lineRate, std::uint32_t channels);
  void setEyeLevelStep(double lineRate);
  void settleEveryChannel(double lineRate, std::uint32_t clockSource);
  std::uint32_t configureBert1B(double lineRate, std::uint32_t clockSource,
                                const std::function<std::uint32_t()>& programClock, bool negativeCalibrationIsADivider);
  std::uint32_t configureFromAuxiliaryClock(double lineRate, std::uint32_t candidate);
  // Writes the rate register and checks the lock, rewriting while it fails
  // as long as rewrites are left (two per channel unless a budget is shared).
  bool writeRateWithLockCheck(std::uint16_t block, std::uint16_t value);
  bool writeRateWithLockCheck(std::uint16_t block, std::uint16_t value, int& rewritesLeft);
  static int lockRewritesPerChannel();
  std::uint32_t saveClockOutputSelection(double selection);
  std::uint32_t programClockPairs(std::uint16_t block, std::span<const clockfile::ClockPair> pairs);
  std::uint32_t loadFixedCountFile(const std::string& path, clockfile::Header header, std::size_t pairCount,
                                   std::uint16_t block);
  std::uint32_t writeUserPattern79B(std::uint16_t block, std::uint64_t wordA, std::uint64_t wordB);
  std::uint32_t writeDeviceRegisterByHost(std::uint16_t bank, std::uint16_t reg, std::uint16_t value);
  std::uint32_t setDeepSystemLoopback(bool enable);

  // The option remaps of the channel resolution, each on its own.
  std::uint32_t servedBy7126Option(std::uint32_t channel) const;
  std::uint32_t servedBy9101Option(std::uint32_t channel) const;
  // Reads registers 21 and 22 into `serialNumber`.
  bool readShortSerial(std::uint32_t& serial);
  // Board-memory range (first, end) of the amplitude polynomials this model keeps.
  std::pair<std::uint32_t, std::uint32_t> amplitudeCalibrationChannels() const;

  HwLayer link_;
  SI5346_API planner_;
  ClockSource_736_79B clockSource_;
  CalibrationBlock calibration_;
  InstanceState state_;
  const board::BoardProfile* profile_ = &board::profileOf(0);

  // ---- Scan data (signal/scans/)
  // The eye scale each channel had before a parallel eye scan began to
  // overwrite it column by column; restored when that scan finds no height.
  std::array<std::optional<double>, kMaxChannels> eyeScaleBeforeParallelScan_;
  // The eye buffers, allocated by the first operation that needs them.
  std::unique_ptr<ScanBuffers> scanBuffers_;

  // ---- Jitter analysis data (analysis/)
  std::array<DualDirac, kMaxChannels> horizontalDualDirac_;
  std::array<DualDirac, kMaxChannels> verticalDualDirac_;

  // ---- Eye analysis data (analysis/)
  // The mask of the last mask test with its hits, and the grid of the last eye-centre search.
  analysis::EyeMask eyeMask_;
  analysis::EyeAreaGrid eyeAreaGrid_;
};

}  // namespace kxbert
