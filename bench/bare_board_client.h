// The board's wire protocol spoken directly, without the library: one
// 128-byte request out, the whole 1024-byte reply in. What a round trip
// costs when nothing but the link and the board stands in the way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kxbench {

inline constexpr std::uint16_t kBoardCommandPort = 6653;
inline constexpr std::size_t kRequestBytes = 128;
inline constexpr std::size_t kReplyBytes = 1024;

class BareBoardClient {
 public:
  BareBoardClient() = default;
  BareBoardClient(const BareBoardClient&) = delete;
  BareBoardClient& operator=(const BareBoardClient&) = delete;
  ~BareBoardClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connect(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    // The library sends each request at once too.
    const int noDelay = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(kBoardCommandPort);
    if (::inet_pton(AF_INET, address.c_str(), &board.sin_addr) != 1) return false;
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&board), sizeof board) == 0;
  }

  bool exchange(std::span<const std::uint8_t, kRequestBytes> request, std::span<std::uint8_t, kReplyBytes> reply) {
    return sendAll(request.data(), request.size()) && receiveAll(reply.data(), reply.size());
  }

 private:
  bool sendAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  bool receiveAll(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t received = ::recv(fd_, data, size, 0);
      if (received <= 0) return false;
      data += received;
      size -= static_cast<std::size_t>(received);
    }
    return true;
  }

  int fd_ = -1;
};

}  // namespace kxbench
