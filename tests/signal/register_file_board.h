// A board that is nothing but a register file: what the host writes it keeps,
// what a test sets it answers, and it logs every access.
//
// The emulated board counts errors and locks patterns through its link
// model. The error-detector tests need counter and lock registers of chosen
// values instead, to check how the library combines what it reads; this
// board gives them that on a loopback address, speaking the same packets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulated_board.h"
#include "link/packets.h"
#include "loopback.h"

namespace kxtest {

class RegisterFileBoard {
 public:
  explicit RegisterFileBoard(std::string address = uniqueLoopbackAddress()) : address_(std::move(address)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kxbert::kCommandPort);
    ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 1) != 0) {
      ::close(listener_);
      throw std::runtime_error("register-file board cannot listen on " + address_);
    }
    server_ = std::thread([this] { serve(); });
  }
  ~RegisterFileBoard() {
    stopping_ = true;
    server_.join();
    ::close(listener_);
  }
  RegisterFileBoard(const RegisterFileBoard&) = delete;
  RegisterFileBoard& operator=(const RegisterFileBoard&) = delete;

  const char* ip() const { return address_.c_str(); }
  void set(unsigned block, unsigned address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    registers_[{block, address}] = value;
  }
  // Counter A (48 bits) and counter B (32 bits) of a bank, low word first.
  void setCounterA(unsigned bank, std::uint64_t value) {
    for (unsigned k = 0; k < 3; ++k) set(bank, 0x303 + k, static_cast<std::uint16_t>(value >> (16 * k)));
  }
  void setCounterB(unsigned bank, std::uint32_t value) {
    set(bank, 0x306, static_cast<std::uint16_t>(value));
    set(bank, 0x307, static_cast<std::uint16_t>(value >> 16));
  }
  std::vector<RegisterAccess> accesses() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clearAccesses() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  // Closes the connection and answers no more.
  void powerOff() { silent_ = true; }

 private:
  static constexpr int kPollMs = 20;

  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, kPollMs) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    kxbert::link::Request request{};
    std::size_t received = 0;
    while (!stopping_ && !silent_) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, kPollMs) <= 0) continue;
      const ssize_t n = ::recv(connection, request.data() + received, request.size() - received, 0);
      if (n <= 0) return;
      received += static_cast<std::size_t>(n);
      if (received < request.size()) continue;
      received = 0;
      const kxbert::link::Reply reply = execute(request);
      if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
  }

  kxbert::link::Reply execute(const kxbert::link::Request& request) {
    kxbert::link::Reply reply{};
    reply[0] = request[0];
    if (request[0] != kxbert::link::kRegisterCommand) return reply;
    const std::vector<RegisterAccess> decoded = registerAccesses({request});
    const RegisterAccess access = decoded.front();
    std::lock_guard lock(mutex_);
    log_.push_back(access);
    std::uint16_t& value = registers_[{access.block, access.address}];
    if (access.write) value = access.value;
    reply[1] = static_cast<std::uint8_t>(value & 0xFF);
    reply[2] = static_cast<std::uint8_t>(value >> 8);
    return reply;
  }

  std::string address_;
  int listener_ = -1;
  std::thread server_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> silent_{false};
  mutable std::mutex mutex_;
  std::map<std::pair<unsigned, unsigned>, std::uint16_t> registers_;
  std::vector<RegisterAccess> log_;
};

}  // namespace kxtest
