// The link to one board: a TCP connection to its command port carrying strict
// request/reply exchanges, and the commands built on them.
//
// The board answers every 128-byte request with exactly 1024 bytes. An
// exchange succeeds only when the whole reply has arrived; a reply that does
// not come in time, or comes short, fails the exchange and closes the link,
// because a late reply would otherwise be read as the answer to the next
// request.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "link/link_failure.h"
#include "link/packets.h"
#include "link/socket.h"

namespace kxbert {

class HwLayer {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{100'000};

  HwLayer() = default;
  HwLayer(const HwLayer&) = delete;
  HwLayer& operator=(const HwLayer&) = delete;
  virtual ~HwLayer();

  // Connects to a dotted-quad IPv4 address. An open link is closed first.
  bool open(const char* ipAddress, std::uint16_t port);
  // True when the socket closed without error; false when none was open.
  bool close();
  bool isOpen() const { return socket_ != link::kInvalidSocket; }

  // Bounds every connect, send and receive (100 s unless set lower).
  void setTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds timeout() const { return timeout_; }

  // One request, one whole reply into `reply`. On failure `reply` is left as it was.
  bool exchange(const link::Request& request, std::span<std::uint8_t, link::kReplyLength> reply);

  // Register access: a read stores the value through `value` (the previous
  // reply's bytes when the exchange failed, so callers test the result); a
  // write sends *value. Returns 1 on success, 0 on failure.
  std::uint8_t registerAccess(std::uint16_t write, std::uint16_t block, std::uint16_t address,
                              std::uint16_t* value);
  bool registerRead(std::uint16_t block, std::uint16_t address, std::uint16_t& value);
  bool registerWrite(std::uint16_t block, std::uint16_t address, std::uint16_t value);

  // Bulk reads. Each fills its output only when its exchange succeeded.
  bool memoryPageRead(std::uint8_t device, std::uint32_t address,
                      std::span<std::uint8_t, link::kMemoryPageLength> page);
  // Pages 0 to count-1 into consecutive 1024-byte slices of `pages`; true when every page arrived.
  bool capturePageRead(std::uint8_t channel, std::uint16_t pageCount, std::span<std::uint8_t> pages);
  bool capturePageReadSingle(std::uint8_t channel, std::uint16_t page, std::span<std::uint8_t, link::kReplyLength> out);
  bool scanResultRead(std::uint8_t channel, std::span<std::uint8_t, link::kReplyLength> out);
  bool sweepBlockRead(std::uint8_t channel, std::uint8_t a, std::uint8_t b,
                      std::span<std::uint8_t, link::kReplyLength> out);
  bool verticalScanRead(std::uint8_t channel, std::uint8_t a, std::span<std::uint8_t, link::kReplyLength> out);
  // A block longer than one request can carry is refused: nothing is sent.
  bool i2cBlockWrite(std::uint8_t device, std::uint8_t reg, std::span<const std::uint8_t> data);
  bool i2cBlockRead(std::uint8_t device, std::uint8_t length, std::uint8_t reg, std::uint8_t* out);

  // Why the last exchange failed (none after a success). Once the board
  // lost the link, every exchange until the next open reports that loss.
  LinkFailure lastFailure() const { return lastFailure_; }
  // How many connects and exchanges have failed so far; a caller compares two
  // readings to learn whether the link failed in between.
  std::uint64_t failureCount() const { return failures_; }

 private:
  link::Reply reply_{};     // the last reply received
  link::Reply incoming_{};  // a reply being received; copied out only when whole
  link::SocketHandle socket_ = link::kInvalidSocket;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  LinkFailure lastFailure_ = LinkFailure::notConnected;
  // What closed the link, when a failure did; none when the host closed it.
  LinkFailure closedBy_ = LinkFailure::none;
  std::uint64_t failures_ = 0;

  // Closes the link after a failed exchange, keeping why.
  void lose(link::IoStatus status);
};

}  // namespace kxbert
