/*
 * Each command builds a request with the packet functions and hands it to exchange, which sends
 * it, receives a whole reply into incoming_ and only then copies it out. A send or receive that
 * does not complete goes through lose, which closes the socket and keeps the reason in both
 * lastFailure_ and closedBy_. Later exchanges on the closed link report that reason until open or
 * close resets closedBy_. failures_ grows by one for each failed connect or exchange. Register
 * reads, register writes, memory pages and I2C reads share reply_, so its bytes are whatever the
 * last of these received.
 */
#include "link/hw_layer.h"

#include <algorithm>

namespace kxbert {

HwLayer::~HwLayer() { close(); }

bool HwLayer::open(const char* ipAddress, std::uint16_t port) {
  // Closing first means reopening never leaks the earlier socket, and it clears closedBy_ from any
  // earlier loss.
  close();
  socket_ = link::connectTcp(ipAddress, port, timeout_);
  // A failed connect is always reported as noBoardAnswers, whatever the socket layer's reason; a
  // successful one clears the earlier failure.
  lastFailure_ = isOpen() ? LinkFailure::none : LinkFailure::noBoardAnswers;
  closedBy_ = LinkFailure::none;
  if (!isOpen()) ++failures_;
  return isOpen();
}

void HwLayer::setTimeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  // A closed link picks up the new bound at the next open, which passes timeout_ to connectTcp.
  if (isOpen()) link::setTimeout(socket_, timeout_);
}

bool HwLayer::close() {
  // Cleared even when nothing is open: after a host close, exchanges report notConnected rather
  // than an older loss.
  closedBy_ = LinkFailure::none;
  if (!isOpen()) return false;
  const bool closed = link::closeSocket(socket_);
  socket_ = link::kInvalidSocket;
  return closed;
}

bool HwLayer::exchange(const link::Request& request, std::span<std::uint8_t, link::kReplyLength> reply) {
  if (!isOpen()) {
    // For example, after a receive times out, closedBy_ is noReplyInTime, so every later exchange
    // reports noReplyInTime until open or close.
    lastFailure_ = closedBy_ != LinkFailure::none ? closedBy_ : LinkFailure::notConnected;
    ++failures_;
    return false;
  }
  const link::IoOutcome sent = link::sendAll(socket_, request, timeout_);
  if (sent.status != link::IoStatus::complete) {
    lose(sent.status);
    return false;
  }
  const link::IoOutcome received = link::receiveExact(socket_, incoming_, timeout_);
  if (received.status != link::IoStatus::complete) {
    // The board closed, failed or fell silent mid-reply: whatever it sends
    // later belongs to this request, not the next one.
    lose(received.status);
    return false;
  }
  // The caller's buffer is written only here, after the whole reply arrived, so a failed exchange
  // leaves it as it was.
  std::copy(incoming_.begin(), incoming_.end(), reply.begin());
  lastFailure_ = LinkFailure::none;
  return true;
}

void HwLayer::lose(link::IoStatus status) {
  // close clears closedBy_, so it must run before closedBy_ is set below; the other order would
  // lose the reason.
  close();
  lastFailure_ = status == link::IoStatus::timedOut ? LinkFailure::noReplyInTime : LinkFailure::connectionLost;
  closedBy_ = lastFailure_;
  ++failures_;
}

std::uint8_t HwLayer::registerAccess(std::uint16_t write, std::uint16_t block, std::uint16_t address,
                                     std::uint16_t* value) {
  if (value == nullptr) return 0;
  // Any nonzero write selects a write of *value; zero selects a read into *value.
  const bool ok = write != 0 ? registerWrite(block, address, *value) : registerRead(block, address, *value);
  return ok ? 1 : 0;
}

bool HwLayer::registerRead(std::uint16_t block, std::uint16_t address, std::uint16_t& value) {
  const bool ok = exchange(link::registerReadRequest(block, address), reply_);
  // Read whether or not the exchange succeeded, so a failure yields bytes of the previous reply in
  // reply_.
  value = link::registerValueOf(reply_);
  return ok;
}

bool HwLayer::registerWrite(std::uint16_t block, std::uint16_t address, std::uint16_t value) {
  return exchange(link::registerWriteRequest(block, address, value), reply_);
}

bool HwLayer::memoryPageRead(std::uint8_t device, std::uint32_t address,
                             std::span<std::uint8_t, link::kMemoryPageLength> page) {
  const bool ok = exchange(link::memoryPageReadRequest(device, address), reply_);
  // Only the first 128 bytes of the 1024-byte reply are kept.
  if (ok) std::copy_n(reply_.begin(), page.size(), page.begin());
  return ok;
}

bool HwLayer::capturePageRead(std::uint8_t channel, std::uint16_t pageCount, std::span<std::uint8_t> pages) {
  // Each page needs its own 1024 bytes: 3 pages need at least 3072.
  if (pages.size() < std::size_t{pageCount} * link::kReplyLength) return false;
  bool all = true;
  for (std::uint16_t page = 0; page < pageCount; ++page) {
    // The call comes before && all, so a failed page never keeps the later pages from being
    // requested.
    all = capturePageReadSingle(channel, page, pages.subspan(std::size_t{page} * link::kReplyLength)
                                                   .first<link::kReplyLength>()) && all;
  }
  return all;
}

bool HwLayer::capturePageReadSingle(std::uint8_t channel, std::uint16_t page,
                                    std::span<std::uint8_t, link::kReplyLength> out) {
  return exchange(link::capturePageRequest(channel, page), out);
}

bool HwLayer::scanResultRead(std::uint8_t channel, std::span<std::uint8_t, link::kReplyLength> out) {
  return exchange(link::scanResultRequest(channel), out);
}

bool HwLayer::sweepBlockRead(std::uint8_t channel, std::uint8_t a, std::uint8_t b,
                             std::span<std::uint8_t, link::kReplyLength> out) {
  return exchange(link::sweepBlockRequest(channel, a, b), out);
}

bool HwLayer::verticalScanRead(std::uint8_t channel, std::uint8_t a, std::span<std::uint8_t, link::kReplyLength> out) {
  return exchange(link::verticalScanRequest(channel, a), out);
}

bool HwLayer::i2cBlockWrite(std::uint8_t device, std::uint8_t reg, std::span<const std::uint8_t> data) {
  // At most 119 bytes fit (128 minus the data offset 9).
  if (data.size() > link::kI2CMaxWriteLength) return false;
  return exchange(link::i2cBlockWriteRequest(device, reg, data), reply_);
}

bool HwLayer::i2cBlockRead(std::uint8_t device, std::uint8_t length, std::uint8_t reg, std::uint8_t* out) {
  if (out == nullptr) return false;
  const bool ok = exchange(link::i2cBlockReadRequest(device, length, reg), reply_);
  // length is at most 255, well inside the 1024-byte reply_.
  if (ok) std::copy_n(reply_.begin(), length, out);
  return ok;
}

}  // namespace kxbert
