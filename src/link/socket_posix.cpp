/*
 * Implements the link's socket calls with POSIX sockets. connectTcp makes one IPv4 TCP socket,
 * binds it to the wildcard address, sets TCP_NODELAY and the send and receive time-outs, then
 * connects without blocking and puts the socket back into blocking mode. sendAll and receiveExact
 * then loop over blocking calls. The socket's SO_SNDTIMEO and SO_RCVTIMEO options bound each
 * single call, and a steady-clock deadline bounds the whole transfer. receiveExact briefly
 * shortens the socket's time-out while a reply arrives in pieces, then sets it back to the
 * time-out it was given.
 */
#include "link/socket.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <algorithm>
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
  // ceil keeps a fraction of a millisecond from becoming 0, which would make poll return at once;
  // 0.3 ms left gives 1. The result is capped at the largest int because poll takes an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Bounds every blocking send or receive on the socket. The exchange is one
// small request and one reply, so blocking calls with a time-out cost one
// system call each, where polling first would cost two.
bool setTimeouts(int fd, std::chrono::milliseconds timeout) {
  // A zero timeval means no time-out at all for SO_RCVTIMEO and SO_SNDTIMEO, so 0 or a negative
  // value becomes 1 ms. For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
  const auto total = std::max<std::chrono::milliseconds::rep>(timeout.count(), 1);
  timeval value{};
  value.tv_sec = static_cast<time_t>(total / 1000);
  value.tv_usec = static_cast<suseconds_t>((total % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

// Non-blocking mode makes connect return EINPROGRESS instead of waiting, so poll can bound the
// wait. The original flags are restored only on success; on false the caller closes the
// descriptor.
bool connectWithin(int fd, const sockaddr_in& remote, std::chrono::milliseconds timeout) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    if (errno != EINPROGRESS) return false;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      pollfd entry{fd, POLLOUT, 0};
      const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
      if (ready > 0) break;
      // A zero result means the deadline passed. Any error other than EINTR ends the attempt,
      // while EINTR polls again with the time that is left.
      if (ready == 0 || errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended. SO_ERROR tells a refused or unreachable peer from a
    // made connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// A blocking call whose SO_RCVTIMEO or SO_SNDTIMEO runs out reports EAGAIN or EWOULDBLOCK.
bool timedOut(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

SocketHandle connectTcp(const char* dottedQuad, std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // The address is checked before any socket exists, so a bad address leaves nothing to close.
  if (dottedQuad == nullptr || ::inet_pton(AF_INET, dottedQuad, &remote.sin_addr) != 1) return kInvalidSocket;

  // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return kInvalidSocket;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  const int noDelay = 1;
  // The steps short-circuit in order, and any failure closes fd below.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0 &&
                  setTimeouts(fd, timeout) && connectWithin(fd, remote, timeout);
  if (!ok) {
    ::close(fd);
    return kInvalidSocket;
  }
  return fd;
}

IoOutcome sendAll(SocketHandle socket, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(socket);
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error, reported as failed, instead
    // of a SIGPIPE signal.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR && Clock::now() < deadline) {
      continue;
    } else {
      // A return of 0 and errors other than a time-out report failed. sent still counts the bytes
      // already out.
      return {n < 0 && timedOut(errno) ? IoStatus::timedOut : IoStatus::failed, sent};
    }
    // The deadline is checked only after a partial send, never before the first call.
    if (sent < data.size() && Clock::now() >= deadline) return {IoStatus::timedOut, sent};
  }
  return {IoStatus::complete, sent};
}

IoOutcome receiveExact(SocketHandle socket, std::span<std::uint8_t> data, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(socket);
  const auto deadline = Clock::now() + timeout;
  std::size_t received = 0;
  bool shortened = false;  // the socket's time-out was cut to what is left of the deadline
  IoOutcome outcome{IoStatus::complete, 0};
  while (received < data.size()) {
    const ssize_t n = ::recv(fd, data.data() + received, data.size() - received, 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      // A full buffer returns complete at once, with no deadline check.
      if (received == data.size()) break;
      // A reply in pieces: the pieces together must still arrive in time.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.status = IoStatus::timedOut;
        break;
      }
      shortened = setTimeouts(fd, left);
    } else if (n == 0) {
      // recv returning 0 means the peer shut down in order. bytes tells how much of the reply came
      // first.
      outcome.status = IoStatus::closed;
      break;
    } else if (errno != EINTR || Clock::now() >= deadline) {
      // An EINTR after the deadline counts as a time-out, not a failure.
      outcome.status = timedOut(errno) || errno == EINTR ? IoStatus::timedOut : IoStatus::failed;
      break;
    }
  }
  // This restores the time-out passed to this call, so later calls are not bounded by the leftover
  // slice.
  if (shortened) setTimeouts(fd, timeout);
  outcome.bytes = received;
  return outcome;
}

bool setTimeout(SocketHandle socket, std::chrono::milliseconds timeout) {
  return socket != kInvalidSocket && setTimeouts(static_cast<int>(socket), timeout);
}

bool closeSocket(SocketHandle socket) {
  // An invalid handle reports false without a system call.
  if (socket == kInvalidSocket) return false;
  return ::close(static_cast<int>(socket)) == 0;
}

}  // namespace kxbert::link
