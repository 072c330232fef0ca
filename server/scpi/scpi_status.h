// The IEEE 488.2 status of one SCPI connection: the error queue, the
// Standard Event Status Register and its enable mask, and the status byte
// made of them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "scpi/scpi_errors.h"

namespace kxbertd::scpi {

// Standard Event Status Register bits.
inline constexpr unsigned esrOperationComplete = 0x01;
inline constexpr unsigned esrQueryError = 0x04;
inline constexpr unsigned esrDeviceError = 0x08;
inline constexpr unsigned esrExecutionError = 0x10;
inline constexpr unsigned esrCommandError = 0x20;
inline constexpr unsigned esrPowerOn = 0x80;

// Status byte bits.
inline constexpr unsigned stbErrorAvailable = 0x04;
inline constexpr unsigned stbMessageAvailable = 0x10;
inline constexpr unsigned stbEventSummary = 0x20;

struct QueuedError {
  ErrorCode code = ErrorCode::none;
  std::string detail;  // what the instrument adds after the standard text
};

class Status {
 public:
  // The queue keeps this many entries; one more replaces the newest with
  // -350 "Queue overflow" and later ones are dropped until it is read.
  static constexpr std::size_t queueCapacity = 20;

  void push(ErrorCode code, std::string detail = {});
  // The oldest entry, removed; "0,"No error"" when the queue is empty.
  QueuedError pop();
  std::size_t count() const { return queue_.size(); }
  // As SYSTem:ERRor? sends it: -113,"Undefined header;FOO".
  static std::string format(const QueuedError& error);

  void setEvent(unsigned bits) { esr_ |= bits & 0xFF; }
  // *ESR?: the register's value, then cleared.
  unsigned readAndClearEvents();
  void setEventEnable(unsigned mask) { ese_ = mask & 0xFF; }
  unsigned eventEnable() const { return ese_; }
  void setServiceEnable(unsigned mask) { sre_ = mask & 0xBF; }
  unsigned serviceEnable() const { return sre_; }
  // *STB?: bit 2 an error queued, bit 5 an enabled event, bit 6 a summary of
  // the enabled bits; messageAvailable sets bit 4.
  unsigned statusByte(bool messageAvailable) const;
  // *CLS: the queue and the event register emptied (the masks stay).
  void clear();

 private:
  std::deque<QueuedError> queue_;
  unsigned esr_ = esrPowerOn;
  unsigned ese_ = 0;
  unsigned sre_ = 0;
};

}  // namespace kxbertd::scpi
