/*
 * Maps each SCPI error code to its standard text and to the Standard Event Status bit it raises.
 * The enum's numeric value carries the error class, so the bit is chosen by hundreds range rather
 * than case by case.
 */
#include "scpi/scpi_errors.h"

#include "scpi/scpi_status.h"

namespace kxbertd::scpi {

std::string_view errorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::none: return "No error";
    case ErrorCode::commandError: return "Command error";
    case ErrorCode::invalidCharacter: return "Invalid character";
    case ErrorCode::syntaxError: return "Syntax error";
    case ErrorCode::invalidSeparator: return "Invalid separator";
    case ErrorCode::dataTypeError: return "Data type error";
    case ErrorCode::parameterNotAllowed: return "Parameter not allowed";
    case ErrorCode::missingParameter: return "Missing parameter";
    case ErrorCode::headerSeparatorError: return "Header separator error";
    case ErrorCode::programMnemonicTooLong: return "Program mnemonic too long";
    case ErrorCode::undefinedHeader: return "Undefined header";
    case ErrorCode::headerSuffixOutOfRange: return "Header suffix out of range";
    case ErrorCode::invalidStringData: return "Invalid string data";
    case ErrorCode::invalidBlockData: return "Invalid block data";
    case ErrorCode::executionError: return "Execution error";
    case ErrorCode::commandProtected: return "Command protected";
    case ErrorCode::settingsConflict: return "Settings conflict";
    case ErrorCode::dataOutOfRange: return "Data out of range";
    case ErrorCode::tooMuchData: return "Too much data";
    case ErrorCode::illegalParameterValue: return "Illegal parameter value";
    case ErrorCode::hardwareError: return "Hardware error";
    case ErrorCode::hardwareMissing: return "Hardware missing";
    case ErrorCode::queueOverflow: return "Queue overflow";
    case ErrorCode::queryError: return "Query error";
    case ErrorCode::queryInterrupted: return "Query INTERRUPTED";
    case ErrorCode::queryUnterminated: return "Query UNTERMINATED";
  }
  // Reached only for a value cast into ErrorCode that names none of its enumerators.
  return "Unknown error";
}

unsigned eventBitOf(ErrorCode code) {
  const int n = static_cast<int>(code);
  // Each range runs from a multiple of -100 down to just above the next: -113 gives the
  // command-error bit, -222 fails this test and gives the execution-error bit, and -350 gives the
  // device-error bit.
  if (n <= -100 && n > -200) return esrCommandError;
  if (n <= -200 && n > -300) return esrExecutionError;
  if (n <= -300 && n > -400) return esrDeviceError;
  if (n <= -400 && n > -500) return esrQueryError;
  // Zero (no error) and any value outside -100 to -499 raise no bit.
  return 0;
}

}  // namespace kxbertd::scpi
