// A bare host for the emulator tests: raw POSIX sockets and hand-built
// request bytes, so the tests check the wire format itself rather than the
// emulator's own decoding of it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "loopback.h"

namespace simtest {

using kxsim::Reply;
using kxsim::Request;
using namespace std::chrono_literals;

inline constexpr std::uint16_t kCommandPort = 6653;
// Long enough for a loaded machine; only reached when something is wrong.
inline constexpr std::chrono::milliseconds kReplyTimeout = 5s;

// ---- Requests, built the way the host builds them --------------------------

inline Request registerRequest(bool write, unsigned block, unsigned reg, std::uint16_t value = 0) {
  std::uint16_t word = static_cast<std::uint16_t>(reg | (block << 11));
  word = write ? (word | 0x8000) : (word & 0x7FFF);
  Request request{};
  request[0] = 0xF0;
  request[4] = static_cast<std::uint8_t>(word & 0xFF);
  request[5] = static_cast<std::uint8_t>(word >> 8);
  if (write) {
    request[6] = static_cast<std::uint8_t>(value & 0xFF);
    request[7] = static_cast<std::uint8_t>(value >> 8);
  }
  return request;
}

inline Request memoryPageRequest(std::uint32_t address) {
  Request request{};
  request[0] = 0xF1;
  request[1] = 0x00;
  request[2] = 0x01;
  request[3] = 0x80;
  request[4] = 0;  // device
  for (int k = 0; k < 4; ++k) request[5 + k] = static_cast<std::uint8_t>(address >> (8 * k));
  return request;
}

inline Request i2cWriteRequest(std::uint8_t device, std::uint8_t reg, const std::vector<std::uint8_t>& data) {
  Request request{};
  request[0] = 0xF1;
  request[1] = 0x06;
  request[2] = 0x00;
  request[3] = static_cast<std::uint8_t>(data.size());
  request[4] = device;
  request[5] = reg;
  for (std::size_t i = 0; i < data.size() && 9 + i < request.size(); ++i) request[9 + i] = data[i];
  return request;
}

// The scan requests as the host builds them (the caller bytes of the sweep
// and the vertical scan are arbitrary: the board ignores them).
inline Request bulkRequest(std::uint8_t command, std::uint8_t bank, std::uint8_t a, std::uint8_t b) {
  Request request{};
  request[0] = 0xF1;
  request[1] = command;
  request[2] = bank;
  request[3] = a;
  request[4] = b;
  return request;
}
inline Request scanResultRequest(std::uint8_t bank) { return bulkRequest(0x02, bank, 0x7F, 0x7F); }
inline Request capturePageRequest(std::uint8_t bank, unsigned page) {
  return bulkRequest(0x02, bank, static_cast<std::uint8_t>(page), 0x00);
}
inline Request sweepRequest(std::uint8_t bank) { return bulkRequest(0x03, bank, 0x12, 0x34); }
inline Request verticalRequest(std::uint8_t bank) { return bulkRequest(0x04, bank, 0x05, 0x7F); }

inline Request i2cReadRequest(std::uint8_t device, std::uint8_t reg, std::uint8_t length) {
  Request request{};
  request[0] = 0xF1;
  request[1] = 0x06;
  request[2] = 0x01;
  request[3] = length;
  request[4] = device;
  request[5] = reg;
  return request;
}

// ---- Connection ------------------------------------------------------------

class BoardClient {
 public:
  BoardClient(const std::string& address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    // Pieces of a split request must leave as they are sent.
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &board.sin_addr) != 1) throw std::runtime_error("bad address " + address);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&board), sizeof board) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot connect to " + address);
    }
  }
  ~BoardClient() { ::close(fd_); }
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;

  void sendBytes(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t sent = ::send(fd_, bytes, count, MSG_NOSIGNAL);
      if (sent <= 0) throw std::runtime_error("send failed");
      bytes += sent;
      count -= static_cast<std::size_t>(sent);
    }
  }

  void send(const Request& request) { sendBytes(request.data(), request.size()); }

  // Up to `count` bytes as one recv returns them; empty on end of stream or
  // when nothing arrives in time.
  std::vector<std::uint8_t> receiveSome(std::size_t count, std::chrono::milliseconds timeout = kReplyTimeout) {
    if (!readable(timeout)) return {};
    std::vector<std::uint8_t> bytes(count);
    const ssize_t got = ::recv(fd_, bytes.data(), count, 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }

  // One whole reply, reassembled from however many pieces it came in.
  std::optional<Reply> receiveReply(std::chrono::milliseconds timeout = kReplyTimeout) {
    Reply reply{};
    std::size_t have = 0;
    while (have < reply.size()) {
      const auto piece = receiveSome(reply.size() - have, timeout);
      if (piece.empty()) return std::nullopt;
      std::copy(piece.begin(), piece.end(), reply.begin() + static_cast<std::ptrdiff_t>(have));
      have += piece.size();
    }
    return reply;
  }

  Reply exchange(const Request& request) {
    send(request);
    const auto reply = receiveReply();
    if (!reply) throw std::runtime_error("the board did not answer");
    return *reply;
  }

  // True when the board closed the connection (end of stream or reset).
  bool closedByBoard(std::chrono::milliseconds timeout = kReplyTimeout) {
    if (!readable(timeout)) return false;
    std::uint8_t byte = 0;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

  // True when not a byte arrives for the whole window.
  bool silentFor(std::chrono::milliseconds window) { return !readable(window); }

  std::uint16_t readRegister(unsigned block, unsigned reg) {
    const Reply reply = exchange(registerRequest(false, block, reg));
    return static_cast<std::uint16_t>(reply[1] | (reply[2] << 8));
  }

  void writeRegister(unsigned block, unsigned reg, std::uint16_t value) {
    exchange(registerRequest(true, block, reg, value));
  }

  std::array<std::uint8_t, 128> readMemoryPage(std::uint32_t address) {
    const Reply reply = exchange(memoryPageRequest(address));
    std::array<std::uint8_t, 128> page{};
    std::copy_n(reply.begin(), page.size(), page.begin());
    return page;
  }

 private:
  bool readable(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
  }

  int fd_ = -1;
};

// ---- An emulator with a host already connected ------------------------------

struct ConnectedBoard {
  explicit ConnectedBoard(const kxsim::BoardConfig& config)
      : address(kxtest::uniqueLoopbackAddress()), emulator(config) {
    if (!emulator.start(address, kCommandPort)) throw std::runtime_error(emulator.lastError());
    host = std::make_unique<BoardClient>(address, kCommandPort);
  }

  std::string address;
  kxsim::Emulator emulator;
  std::unique_ptr<BoardClient> host;
};

inline kxsim::BoardConfig boardConfig(std::uint16_t boardId) {
  kxsim::BoardConfig config;
  config.boardId = boardId;
  return config;
}

}  // namespace simtest
