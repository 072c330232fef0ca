// The standard SCPI error and event numbers this instrument reports, with
// the texts SYSTem:ERRor? gives them.
#pragma once

#include <string_view>

namespace kxbertd::scpi {

enum class ErrorCode : int {
  none = 0,
  commandError = -100,
  invalidCharacter = -101,
  syntaxError = -102,
  invalidSeparator = -103,
  dataTypeError = -104,
  parameterNotAllowed = -108,
  missingParameter = -109,
  headerSeparatorError = -111,
  programMnemonicTooLong = -112,
  undefinedHeader = -113,
  headerSuffixOutOfRange = -114,
  invalidStringData = -151,
  invalidBlockData = -161,
  executionError = -200,
  commandProtected = -203,
  settingsConflict = -221,
  dataOutOfRange = -222,
  tooMuchData = -223,
  illegalParameterValue = -224,
  hardwareError = -240,
  hardwareMissing = -241,
  queueOverflow = -350,
  queryError = -400,
  queryInterrupted = -410,
  queryUnterminated = -420,
};

// The standard text of a code ("Undefined header").
std::string_view errorText(ErrorCode code);

// Which Standard Event Status bit a code sets: command errors (-100s) the
// CME bit, execution errors (-200s) EXE, device errors (-300s) DDE, query
// errors (-400s) QYE.
unsigned eventBitOf(ErrorCode code);

}  // namespace kxbertd::scpi
