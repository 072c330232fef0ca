#include "link/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxbert::link {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); 0 when it has passed.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits until the socket is ready for `events`; false when the deadline passed.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // let the following call report the error
  }
}

}  // namespace

SocketHandle connectTcp(const char* dottedQuad, std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (dottedQuad == nullptr || ::inet_pton(AF_INET, dottedQuad, &remote.sin_addr) != 1) return kInvalidSocket;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return kInvalidSocket;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  const int noDelay = 1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    ::close(fd);
    return kInvalidSocket;
  }

  const auto deadline = Clock::now() + timeout;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    if (errno != EINPROGRESS || !waitReady(fd, POLLOUT, deadline)) {
      ::close(fd);
      return kInvalidSocket;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      return kInvalidSocket;
    }
  }
  return fd;
}

IoOutcome sendAll(SocketHandle socket, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(socket);
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!waitReady(fd, POLLOUT, deadline)) return {IoStatus::timedOut, sent};
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      return {n == 0 ? IoStatus::closed : IoStatus::failed, sent};
    }
  }
  return {IoStatus::complete, sent};
}

IoOutcome receiveExact(SocketHandle socket, std::span<std::uint8_t> data, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(socket);
  const auto deadline = Clock::now() + timeout;
  std::size_t received = 0;
  while (received < data.size()) {
    if (!waitReady(fd, POLLIN, deadline)) return {IoStatus::timedOut, received};
    const ssize_t n = ::recv(fd, data.data() + received, data.size() - received, 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return {IoStatus::closed, received};
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return {IoStatus::failed, received};
    }
  }
  return {IoStatus::complete, received};
}

bool closeSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return false;
  return ::close(static_cast<int>(socket)) == 0;
}

}  // namespace kxbert::link
