/*
 * KXBert_API: flat C interface to the kxbert family of bit-error-rate-test boards.
 *
 * Every export but APIGetAPIRev takes an instance number first. Only its low
 * byte selects one of the 32 instances (APIMonitor takes all 32 bits); a number
 * of 32 or more has no instance and the call fails with 0, false or 0.0
 * without touching anything. A null pointer argument fails the same way.
 *
 * Results: most operations return 1 for success and 0 for failure; measured
 * values come back through the pointer arguments.
 */
#ifndef KXBERT_API_H
#define KXBERT_API_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define KXBERT_CALL __stdcall
#if defined(KXBERT_BUILDING_LIBRARY)
#define KXBERT_EXPORT __declspec(dllexport)
#else
#define KXBERT_EXPORT __declspec(dllimport)
#endif
#else
#define KXBERT_CALL
#if defined(KXBERT_BUILDING_LIBRARY)
#define KXBERT_EXPORT __attribute__((visibility("default")))
#else
#define KXBERT_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library and connection ------------------------------------------- */

/* Revision of this library (2.6); needs no instance and no connection. */
KXBERT_EXPORT double KXBERT_CALL APIGetAPIRev(void);
/* Opens the link to the board at a dotted-quad IPv4 address, reads its
 * identity, revisions, calibration and stored line rates. 1 on success. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIConnect(uint32_t instance, const char* ipAddress);
KXBERT_EXPORT uint32_t KXBERT_CALL APIDisconnect(uint32_t instance);
/* Directories are used verbatim as path prefixes (end them with a separator). */
KXBERT_EXPORT bool KXBERT_CALL APIConfigureApplication(uint32_t instance, const char* clockFileDirectory,
                                                       const char* scanFileDirectory, const char* eyeFileDirectory,
                                                       uint32_t saveScanFiles, uint32_t saveEyeFiles);

/* ---- Board identity and revisions ------------------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadBoardID(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadBoardSN(uint32_t instance);
KXBERT_EXPORT uint64_t KXBERT_CALL APIReadSerialNumber(uint32_t instance, uint64_t* serial, uint32_t* longFormat);
KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteBoardSN(uint32_t instance, uint32_t serial);
KXBERT_EXPORT double KXBERT_CALL APIReadFirmwareRevision(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIAccessBoardRegister(uint32_t instance, uint8_t write, uint16_t block,
                                                          uint16_t address, uint16_t* value);
/* Reads stored channel setting `setting` of `channel` from board memory. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIMonitor(uint32_t instance, uint8_t channel, uint8_t setting, double* value);
KXBERT_EXPORT double KXBERT_CALL APITempRead(uint32_t instance, uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck1BRevision(uint32_t instance, uint32_t* revision, uint32_t* bit2,
                                                      uint32_t* bit6, uint32_t* bit7);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheckEQLRevision(uint32_t instance, uint32_t* revision);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79B_EQLHVRevision(uint32_t instance, uint32_t* revision);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79A_CleanJitRevision(uint32_t instance, uint32_t* revision);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79Brv2_CleanJitRevision(uint32_t instance, uint32_t* revision);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheckTDA_Revision(uint32_t instance, uint32_t* cleanJitRevision,
                                                        uint32_t* option1, uint32_t* option2, uint32_t* marker);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck7279Jit_Revision(uint32_t instance, uint32_t* revision, uint32_t* revision2);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheck7279EVBRev(uint32_t instance, uint32_t* revision);
KXBERT_EXPORT uint32_t KXBERT_CALL APICheckBertJitisATE(uint32_t instance);

/* ---- Calibration store and board memory ------------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL APILoadDefaultCalibration(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteStatusToEEProm(uint32_t instance, uint32_t channel, uint32_t setting,
                                                          double value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteEEPROMAddress(uint32_t instance, uint32_t address, uint16_t value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadEEPROMAddress(uint32_t instance, int32_t address, uint16_t* value);
/* `table` holds 70 values, 10 rows of 7, row by row. */
KXBERT_EXPORT uint8_t KXBERT_CALL APISaveSJCalibrationValues(uint32_t instance, uint32_t channel, double scalar,
                                                             const double* table);
KXBERT_EXPORT uint8_t KXBERT_CALL APISavePMRJCalibrationValues(uint32_t instance, uint32_t channel, double scalar,
                                                               const double* table);
/* `values` holds the 5 coefficients of one polynomial, highest power first. */
KXBERT_EXPORT uint8_t KXBERT_CALL APISaveCalibrationValues(uint32_t instance, uint32_t channel, int32_t kind,
                                                           const double* values);
/* `values` must hold 320 doubles: 10 per hardware channel (low-rate then
 * high-rate amplitude polynomial), or 40 driver-set coefficients per channel
 * on the boards with driver-dependent amplitude tables. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadCalibrationValues(uint32_t instance, double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APILoadCalibrationValue(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APISaveAvagoCalibrationSpecificRates(uint32_t instance, uint16_t kind,
                                                                        double lineRate, uint32_t value);

/* ---- Line rate --------------------------------------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadAvogoDividerCalibration(uint32_t instance, uint32_t block, double lineRate);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration(uint32_t instance, double lineRate, uint32_t clockSource);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration79EVB(uint32_t instance, double lineRate,
                                                                 uint32_t clockSource);
KXBERT_EXPORT uint32_t KXBERT_CALL APISaveLineRatetoFW(uint32_t instance, uint32_t block, double lineRate);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_VCOCalibration(uint32_t instance, double lineRate,
                                                                           uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert1B(uint32_t instance, double lineRate,
                                                                  uint32_t clockSource);
/* Fin_Bert, Fout_BERT, Fin_DSO, Fout_DSO in MHz; the clock plan rewrites them to what it achieved. */
KXBERT_EXPORT uint32_t KXBERT_CALL APITDALineRateConfigurationBert1B(uint32_t instance, double lineRate,
                                                                     uint32_t clockSource, double* Fin_Bert,
                                                                     double* Fout_BERT, double* Fin_DSO,
                                                                     double* Fout_DSO);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_04(uint32_t instance, double lineRate, uint32_t a1,
                                                               uint32_t a2, uint32_t a3, uint32_t a4,
                                                               uint32_t clockSource, uint32_t a6, uint32_t a7);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert79B(uint32_t instance, int32_t pair, double rateA,
                                                                   double rateB, uint32_t clockSource,
                                                                   uint32_t rateValueA, uint32_t rateValueB);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_8475(uint32_t instance, double rateLow, double rateHigh);
KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert79Brv2(uint32_t instance, int32_t pair, double rateA,
                                                                      double rateB, uint32_t clockSource,
                                                                      uint32_t setting);

/* ---- Clock outputs ----------------------------------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut(uint32_t instance, uint32_t channel, int32_t setting);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut1b(uint32_t instance, uint32_t channel, int32_t divider);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut79B(uint32_t instance, int32_t selection);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut9775(uint32_t instance, int32_t selection, int32_t divider);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut79A(uint32_t instance, uint32_t source, uint32_t dividerA,
                                                  uint32_t dividerB);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut8475(uint32_t instance, int32_t source, uint32_t dividerBlock,
                                                   uint32_t sourceBlock, uint32_t divider);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOutTDArevB(uint32_t instance, uint32_t clockBlock, uint32_t outputBlock,
                                                      uint32_t source);
KXBERT_EXPORT uint32_t KXBERT_CALL APITXClockOut_RateOverEight(uint32_t instance);

/* ---- Receiver equalization --------------------------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL apiDFEEnable(uint32_t instance, uint32_t channel, uint32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APIDFESetValue(uint32_t instance, uint32_t channel, int32_t value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableInternalLoopbcak(uint32_t instance, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteEqualizerRegister(uint32_t instance, uint32_t block, uint16_t address,
                                                             uint16_t value);
/* Equalizer registers: the block is the channel's register bank, not mapped. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadEqualizerRegister(uint32_t instance, uint32_t block, uint16_t address,
                                                            uint16_t* value);
KXBERT_EXPORT void KXBERT_CALL APISetAvagoRxConnectionStatus(uint32_t instance, int32_t channel, uint8_t status);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetAvagoCTLEvalue(uint32_t instance, uint32_t block, double value);
KXBERT_EXPORT uint32_t KXBERT_CALL APICoarseTuning(uint32_t instance, uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APIHaltTuning(uint32_t instance, uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APIFineTuning(uint32_t instance, uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APIContinuousTuning(uint32_t instance, uint32_t block);
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Clk_Output_Divider(uint32_t instance, uint32_t block, uint32_t write,
                                                              uint32_t* value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnable_Deep_System_Loopback_GB2(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIDisable_Deep_System_Loopback_GB2(uint32_t instance);

/* ---- Patterns, transmitter and error detector ------------------------- */

KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPattern79B(uint32_t instance, uint32_t channel, uint32_t lowA,
                                                          uint32_t highA, uint32_t lowB, uint32_t highB);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetPRBSPattern(uint32_t instance, uint32_t channel, int32_t pattern,
                                                     int32_t option1, uint32_t invert, uint32_t option2);
/* A 40-bit NRZ word: bits 39..32 in the low byte of high32. */
KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPattern(uint32_t instance, uint32_t channel, int32_t low32,
                                                       uint32_t high32);
/* A 160-bit PAM word: w0 bits 63..0, w1 bits 127..64, the low half of w2 bits 159..128. */
KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPatternPAM(uint32_t instance, uint32_t channel, uint64_t w0,
                                                          uint64_t w1, uint64_t w2);
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Write_PatternLength(uint32_t instance, uint32_t channel, uint16_t length);
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Read_PatternLength(uint32_t instance, uint32_t channel, uint16_t* length);
/* Writes *data (write nonzero) or reads the board's word into it. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Pattern_Data(uint32_t instance, uint32_t channel, uint32_t write,
                                                        uint64_t* data);
/* format 1: quaternary digits, 2: hexadecimal digits, otherwise binary digits.
 * 1 once the pattern is loaded and enabled; 0 for an empty text, an invalid
 * digit or a pattern longer than 415 blocks of 80 bits. */
KXBERT_EXPORT uint8_t KXBERT_CALL APISetPAM4UserDefinedPattern(uint32_t instance, int32_t channel, const char* pattern,
                                                               uint32_t format);
KXBERT_EXPORT uint32_t KXBERT_CALL APICML_OutputDriver(uint32_t instance, uint32_t channel, double drive);
/* Output amplitude in mV. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIOutputLevel(uint32_t instance, uint32_t channel, double level);
KXBERT_EXPORT uint32_t KXBERT_CALL APIKX727bHVAmpltiude(uint32_t instance, double amplitude, double value2,
                                                        double value3);
KXBERT_EXPORT uint32_t KXBERT_CALL APIErrorInserationMode(uint32_t instance, uint32_t channel, uint16_t mode);
KXBERT_EXPORT uint32_t KXBERT_CALL APIInnerEyeLevel(uint32_t instance, uint32_t channel, int32_t value);
/* Attenuation in dB between the board and the receiver under test. */
KXBERT_EXPORT void KXBERT_CALL APISetAttenuator(uint32_t instance, uint32_t channel, double value);
/* Percent, 0 to 100; anything else fails with 0. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIPreEmphasis(uint32_t instance, uint32_t channel, int32_t value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPostEmphasis(uint32_t instance, uint32_t channel, int32_t value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPhaseSkew(uint32_t instance, uint32_t channel, double skew);
KXBERT_EXPORT double KXBERT_CALL APIGetSkewOptimizedValue(uint32_t instance, uint32_t channel);
KXBERT_EXPORT uint32_t KXBERT_CALL APIRXEnable(uint32_t instance, uint32_t channel, uint8_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APITXEnable(uint32_t instance, uint32_t channel, uint8_t enable);
/* The pattern-verification word of the channel's detector; 0 when the board did not answer. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIPRBSVerfication(uint32_t instance, uint32_t channel);
/* Measurement gate of the instant BER; 0 leaves the instant BER without a gate (it then fails). */
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBERCounter(uint32_t instance, uint32_t value);
KXBERT_EXPORT uint32_t KXBERT_CALL APIChangeBERPhase(uint32_t instance, uint32_t channel, uint8_t phase,
                                                     uint8_t threshold);
/* `ber` holds 8 entries. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIDoInstantBER(uint32_t instance, double* ber);
KXBERT_EXPORT uint32_t KXBERT_CALL APIRealTimeBEREnable(uint32_t instance, uint32_t enable);
/* `counters` holds 8 entries, `errorCount` 1; a count beyond 32 bits reads 0xFFFFFFFF. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRealTimeBER(uint32_t instance, uint32_t* counters, uint32_t* errorCount);
/* Each array holds 4 entries; a count beyond 32 bits reads 0xFFFFFFFF. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRealTimeBER_FEC(uint32_t instance, uint32_t* counterAOfBankTwo,
                                                          uint32_t* counterAOfBankOne, uint32_t* counterB);
/* Sampling point: phase in ps, threshold offset in mV. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIChangeBERPhaseAndOffset_pS_mV(uint32_t instance, uint32_t channel, int32_t phase,
                                                                    int32_t offset);

/* ---- Stressors and modulation ------------------------------------------ */

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMEnable(uint32_t instance, uint32_t channel, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPMEnable(uint32_t instance, uint32_t channel, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableSJRJBUJ(uint32_t instance, int32_t channel, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetPMFrequency(uint32_t instance, uint32_t channel, double frequency);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPMSJAmplitude(uint32_t instance, uint32_t channel, double amplitude);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJEnable(uint32_t instance, uint32_t channel, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude);
KXBERT_EXPORT uint32_t KXBERT_CALL APIAMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude);
KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedSJ(uint32_t instance, uint32_t channel, double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedSJ(uint32_t instance, int32_t channel);
KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedPMRJ(uint32_t instance, uint32_t channel, double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedPMRJ(uint32_t instance, int32_t channel);
KXBERT_EXPORT uint32_t KXBERT_CALL APILoadDynamicStressers(uint32_t instance, const uint16_t* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableDynamicStressers(uint32_t instance, uint32_t setting1, uint32_t setting2,
                                                             uint32_t setting3, uint32_t mode);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableBUJ(uint32_t instance, uint32_t channel, int32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJfreq(uint32_t instance, uint32_t channel, uint32_t frequency);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJamplitude(uint32_t instance, uint32_t channel, int32_t amplitude,
                                                      uint32_t setting);
KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedBUJ(uint32_t instance, uint32_t channel, double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedBUJ(uint32_t instance, int32_t channel);
KXBERT_EXPORT uint32_t KXBERT_CALL APISaveBUJCalibrationValues(uint32_t instance, uint32_t channel, double value,
                                                               const double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetVCOFrequency(uint32_t instance, double frequency);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnable_DisableFM(uint32_t instance, uint32_t enable);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMFrequency(uint32_t instance, double frequency);
KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMAmplitude(uint32_t instance, int32_t amplitude);
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockSource_LoadDefaultCalibration(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APISaveFMCalibrationValues(uint32_t instance, double value, const double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableFMFrequencyCalibration(uint32_t instance, double* values);
KXBERT_EXPORT uint32_t KXBERT_CALL APIDisableFMFrequencyCalibration(uint32_t instance);
KXBERT_EXPORT double KXBERT_CALL APIGetPhaseShiftValue(uint32_t instance, uint32_t channel);
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadVCOLock(uint32_t instance);

/* ---- Skew and EQL amplitude conversions -------------------------------- */

KXBERT_EXPORT double KXBERT_CALL APISkewCalibration(uint32_t instance, uint32_t channel, uint32_t direction,
                                                    double value);
KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(uint32_t instance, uint32_t channel,
                                                                              uint32_t step, double lineRate);
KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeCalibration_MV_T0_Step(uint32_t instance, uint32_t channel,
                                                                              uint32_t millivolts, double lineRate);
KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV(uint32_t instance, uint32_t channel,
                                                                                uint32_t step, double lineRate);
KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeHVCalibration_MV_T0_Step(uint32_t instance, uint32_t channel,
                                                                                uint32_t millivolts, double lineRate);

/* ---- Pluggable modules ------------------------------------------------- */

/* Module operations return 1 only when every register access they made went
 * through; a failed read leaves its output as it was. QSFP operations address
 * a cage by its register bank, 0 to 15; any other cage fails with 0. Monitors
 * of a QSFP keep the fraction of the board's 1/256 units, those of an SFP
 * report whole units. Pin writes send 1 only for a state of exactly 1; a
 * 32-bit value wider than the board's 16-bit register fails with 0 unsent. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetRegister(uint32_t instance, uint32_t port, uint16_t reg, uint16_t value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetRegister(uint32_t instance, uint32_t port, uint16_t reg,
                                                      uint16_t* value);
/* The cage's 3.3 V supply current in A. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIQSFP_P3V3_Current_Monitor(uint32_t instance, int32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODPRS(uint32_t instance, uint32_t port, uint8_t* state);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_LPMODE(uint32_t instance, uint32_t port, uint8_t state);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_RESET(uint32_t instance, uint32_t port, uint8_t state);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODSEL(uint32_t instance, uint32_t port, uint8_t state);
/* 1 while the module signals an interrupt. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_IntL(uint32_t instance, uint32_t port, uint8_t* state);
/* Supply voltages in V, temperature in degrees Celsius, TX current in mA. The
 * RX current read answers with the supply voltage: the board has no register
 * of its own for it. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetVCC(uint32_t instance, uint32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCTX(uint32_t instance, uint32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCRX(uint32_t instance, uint32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_temperature(uint32_t instance, uint32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_TX_Current(uint32_t instance, uint32_t port, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_RX_Current(uint32_t instance, uint32_t port, double* value);
/* Nonzero powers the cage. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetPower(uint32_t instance, uint32_t port, uint32_t setting);
/* Two-wire block transfers; the low 8 bits of `device` are the bus address
 * (0xA0 for a QSFP). A write carries at most 119 bytes; a longer one fails
 * with 0 and sends nothing. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Write(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                      const uint8_t* data);
KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Read(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                     uint8_t* data);
/* The bus address (0xA0 or 0xA2) at which the SFP register operations reach the module. */
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_ReadSlaveAddress(uint32_t instance, uint32_t* address);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetSlaveAddress(uint32_t instance, uint32_t address);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value);
/* Status lines: true when asserted; false also when the board did not answer. */
KXBERT_EXPORT bool KXBERT_CALL APISFP_TXFaultStatus(uint32_t instance);
KXBERT_EXPORT bool KXBERT_CALL APISFP_RXLOSStatus(uint32_t instance);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_TXDisable(uint32_t instance, uint32_t state);
KXBERT_EXPORT bool KXBERT_CALL APISFP_ModulePresent(uint32_t instance);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS0RateSelect(uint32_t instance, uint32_t state);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS1RateSelect(uint32_t instance, uint32_t state);
/* Whole degrees Celsius, whole volts, whole mA of TX bias. */
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetTemperature(uint32_t instance, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetVolt_sens(uint32_t instance, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetCurrent_sens(uint32_t instance, double* value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value);
KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value);
/* Reads the interrupt line; the result says only whether the board answered. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_Interrupt(uint32_t instance, uint16_t value);
/* Status lines: the board's register value; 0 also when it did not answer. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_RXLOSStatus(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_TXFaultStatus(uint32_t instance);
KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModulePresent(uint32_t instance);
KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_TXDisable(uint32_t instance, uint32_t state);
KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModuleSelection(uint32_t instance, uint32_t state);
KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_PowerDown(uint32_t instance, uint32_t state);
/* Sends `setting` to the sense of the supply *value names (read, not
 * written): exactly 1.8 or 5.0 V. Any other supply sends nothing and fails with 0. */
KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetVolt_sens(uint32_t instance, uint32_t setting, double* value);

/* ---- Bathtub scans ----------------------------------------------------- */

/* The decision threshold of the bathtub scans (register 0x30B), in steps or
 * in mV; 1 when the write succeeded. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIBathTubVerticalOffset(uint32_t instance, uint32_t channel, uint8_t step);
KXBERT_EXPORT uint32_t KXBERT_CALL APIBathTubVerticalOffset_mv(uint32_t instance, uint32_t channel, uint8_t offsetMv);
/* Horizontal bathtub: time (ps) and BER of 129 points (64 on boards 7883,
 * 9775 and 9101). 1 also when the pattern is not locked (arrays untouched)
 * or the curve is not usable (no file); 0 when the file cannot be written
 * or the link failed during the call. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetBathTub(uint32_t instance, uint32_t channel, double* time, double* ber);
/* Up to four channels in one scan (mask[4], 1 = selected), 64 points each;
 * with several selected, channel c fills entries 64c..64c+63 of arrays of
 * 256. 1 when the board's page was read. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetBathTubparallel(uint32_t instance, const uint32_t* mask, double* time,
                                                         double* ber);
/* 129 phase steps over the caller's gate (x 25,000 bits); arrays of 129. */
KXBERT_EXPORT void KXBERT_CALL APIGetFullSweepBathTub(uint32_t instance, uint32_t channel, uint64_t gate,
                                                      uint8_t byte1, uint8_t byte2, double* time, double* ber);
/* Vertical bathtub: level (mV) and BER of 256 rows. */
KXBERT_EXPORT void KXBERT_CALL APIGetVBathTub(uint32_t instance, uint32_t channel, uint8_t setting, double* voltage,
                                              double* ber);

/* ---- Eye scans and PAM4 ------------------------------------------------ */

/* Eye maps: 256 rows x 128 columns, row-major (x 64 on boards 7883, 9775 and
 * 9101), in arrays of 32768 entries; time in ps, voltage in mV. 0 when the
 * board has no eye data (every BER then 1.0). */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEye(uint32_t instance, uint32_t channel, double* time, double* voltage,
                                             double* ber);
/* One column of channels 0..3 (mask[c] = 1), called for columns 0, 1, 2, ...
 * in turn; arrays of 131072 entries, channel c's map from entry 32768c
 * (16384c on the 64-column boards). A column beyond the map fails with 0. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEyeparallel(uint32_t instance, const uint32_t* mask, uint32_t column,
                                                     double* time, double* voltage, double* ber);
/* mV per row of the last eye scan on boards 7883, 9775 and 9101; on other
 * boards *value is left as it was. */
KXBERT_EXPORT void KXBERT_CALL APIGetEyeScale(uint32_t instance, int32_t channel, double* value);
/* 160 bins: level[i] = i / 16 - 5, count[i] signed. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetPam4Histogram(uint32_t instance, uint32_t channel, double* level,
                                                       double* count);
/* dB, from register 0x30E of block `channel` (no channel map). */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetPam4SignalToNoiseRatio(uint32_t instance, uint32_t channel, double* value);

/* ---- Jitter decomposition and estimates -------------------------------- */
/* Splits the channel's bathtub (position in ps, or level in mV, and BER; 1024
 * entries each) into RJ and DJ and overwrites both arrays with the completed
 * curve: left high-BER points, the left wall continued to 1e-15, one (0, 0)
 * separator, the right wall, the right high-BER points. 0 when the stored
 * curve is not a usable bathtub (the arrays then hold its measured points) or
 * the fit fails. */
KXBERT_EXPORT int32_t KXBERT_CALL APICalculateBathtubDualDirac(uint32_t instance, uint32_t channel, double* position,
                                                               double* ber);
KXBERT_EXPORT int32_t KXBERT_CALL APICalculateVerticalBathtubDualDirac(uint32_t instance, uint32_t channel,
                                                                       double* level, double* ber);
/* The last decomposition's DJ into first and RJ into second (ps or mV); 0
 * with -1 in both when no decomposition has run since the connect. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRJDJ(uint32_t instance, int32_t channel, double* first, double* second);
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadVerticalRJDJ(uint32_t instance, int32_t channel, double* first,
                                                       double* second);
/* Total jitter (ps), vertical noise (mV), eye width (ps) and eye height (mV)
 * at a target BER, from the channel's decomposition when it has one, else
 * from its stored bathtub. 0 with -1 in value when there is no figure. */
KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateJitter(uint32_t instance, uint32_t channel, double targetBer,
                                                      double* value);
KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateVerticalJitter(uint32_t instance, uint32_t channel, double targetBer,
                                                              double* value);
KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateDeep_EyeWidth(uint32_t instance, uint32_t channel, double targetBer,
                                                             double* value);
KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateDeep_eyeHeight(uint32_t instance, uint32_t channel, double targetBer,
                                                              double* value);

/* ---- Eye analysis ------------------------------------------------------ */
/* The edges of the channel's last eye where its BER falls below threshold:
 * left and right in ps, bottom and top in mV. 0 (with -1 in each output)
 * when the channel has no eye captured or no line rate. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEyeMeasurements(uint32_t instance, uint32_t channel, double threshold,
                                                         double* left, double* right, double* bottom,
                                                         double* top);
/* The eye's width (ps) and height (mV) as the board measures them. */
KXBERT_EXPORT uint32_t KXBERT_CALL APIFastDiamond(uint32_t instance, uint32_t channel, double* width,
                                                  double* height);
/* The number of points of the channel's last eye inside the mask p1..p13 or
 * its keep-out regions (a point in both counts twice). */
KXBERT_EXPORT int32_t KXBERT_CALL APICalculateMaskMeasurements(uint32_t instance, uint32_t channel, double p1,
                                                               double p2, double p3, double p4, double p5,
                                                               double p6, double p7, double p8, double p9,
                                                               double p10, double p11, double p12, double p13);

/* ---- Restore ----------------------------------------------------------- */

/* Replays the configuration the board keeps in its memory (line rate, clock
 * output, patterns, levels, equalizer, emphasis or stressors). */
KXBERT_EXPORT uint32_t KXBERT_CALL APIRestoreAllConfig(uint32_t instance);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_API_H */
