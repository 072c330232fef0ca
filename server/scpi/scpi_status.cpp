/*
 * Keeps one connection's error queue and event bits. push sets the code's event bit even when the
 * entry itself is dropped, pop and format serve SYSTem:ERRor?, and statusByte only reads.
 */
#include "scpi/scpi_status.h"

namespace kxbertd::scpi {

void Status::push(ErrorCode code, std::string detail) {
  setEvent(eventBitOf(code));
  // When the queue is full, the newest slot is overwritten with the overflow error, so the size
  // stays at queueCapacity however many more arrive.
  if (queue_.size() >= queueCapacity) {
    queue_.back() = {ErrorCode::queueOverflow, {}};
    return;
  }
  queue_.push_back({code, std::move(detail)});
}

QueuedError Status::pop() {
  if (queue_.empty()) return {};
  QueuedError error = std::move(queue_.front());
  queue_.pop_front();
  return error;
}

std::string Status::format(const QueuedError& error) {
  std::string text = std::to_string(static_cast<int>(error.code)) + ",\"";
  text += errorText(error.code);
  if (!error.detail.empty()) {
    text += ';';
    // A quote inside a string is doubled.
    for (char c : error.detail) {
      if (c == '"') text += '"';
      text += c;
    }
  }
  return text + '"';
}

unsigned Status::readAndClearEvents() {
  const unsigned value = esr_;
  esr_ = 0;
  return value;
}

unsigned Status::statusByte(bool messageAvailable) const {
  unsigned stb = 0;
  if (!queue_.empty()) stb |= stbErrorAvailable;
  if (messageAvailable) stb |= stbMessageAvailable;
  if (esr_ & ese_) stb |= stbEventSummary;
  // Bit 6 is set last, from the bits already gathered and masked by sre_; setServiceEnable keeps
  // bit 6 out of sre_.
  if (stb & sre_) stb |= 0x40;
  return stb;
}

void Status::clear() {
  queue_.clear();
  esr_ = 0;
}

}  // namespace kxbertd::scpi
