#include "link/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace kxbert::link {
namespace {

using Clock = std::chrono::steady_clock;

// Windows Sockets is started once per process, before the first link opens,
// and stays up until the process ends: links come and go, and closing it
// under another instance's open link would break that link.
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET toSocket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// Bounds every blocking send or receive on the socket, as on POSIX: one
// small request and one reply per exchange, one system call each.
bool setTimeouts(SOCKET socket, std::chrono::milliseconds timeout) {
  const auto total = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 0x7FFFFFFF);
  const DWORD value = static_cast<DWORD>(total);
  const char* bytes = reinterpret_cast<const char*>(&value);
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, bytes, sizeof value) == 0 &&
         ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, bytes, sizeof value) == 0;
}

bool setBlocking(SOCKET socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

bool connectWithin(SOCKET socket, const sockaddr_in& remote, std::chrono::milliseconds timeout) {
  if (!setBlocking(socket, false)) return false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // A refused connection shows in the exception set, a made one in the
    // write set.
    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 0x7FFFFFFF);
    timeval limit{};
    limit.tv_sec = static_cast<long>(milliseconds / 1000);
    limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    if (::select(0, nullptr, &writable, &failed, &limit) <= 0 || FD_ISSET(socket, &failed)) return false;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
        error != 0) {
      return false;
    }
  }
  return setBlocking(socket, true);
}

bool timedOut(int error) { return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK; }

// One call moves at most this much; a span is never that long in practice.
int chunkSize(std::size_t left) { return static_cast<int>(std::min<std::size_t>(left, 0x7FFFFFFF)); }

}  // namespace

SocketHandle connectTcp(const char* dottedQuad, std::uint16_t port, std::chrono::milliseconds timeout) {
  if (dottedQuad == nullptr || !winsockStarted()) return kInvalidSocket;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, dottedQuad, &remote.sin_addr) != 1) return kInvalidSocket;

  // Overlapped, so that the send and receive time-outs apply; not inherited
  // by programs the host starts.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return kInvalidSocket;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  const BOOL noDelay = TRUE;
  const bool ok = ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                               sizeof noDelay) == 0 &&
                  setTimeouts(socket, timeout) && connectWithin(socket, remote, timeout);
  if (!ok) {
    ::closesocket(socket);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(socket);
}

IoOutcome sendAll(SocketHandle handle, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
  const SOCKET socket = toSocket(handle);
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < data.size()) {
    const int n = ::send(socket, reinterpret_cast<const char*>(data.data() + sent), chunkSize(data.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && ::WSAGetLastError() == WSAEINTR && Clock::now() < deadline) {
      continue;
    } else {
      return {n < 0 && timedOut(::WSAGetLastError()) ? IoStatus::timedOut : IoStatus::failed, sent};
    }
    if (sent < data.size() && Clock::now() >= deadline) return {IoStatus::timedOut, sent};
  }
  return {IoStatus::complete, sent};
}

IoOutcome receiveExact(SocketHandle handle, std::span<std::uint8_t> data, std::chrono::milliseconds timeout) {
  const SOCKET socket = toSocket(handle);
  const auto deadline = Clock::now() + timeout;
  std::size_t received = 0;
  bool shortened = false;  // the socket's time-out was cut to what is left of the deadline
  IoOutcome outcome{IoStatus::complete, 0};
  while (received < data.size()) {
    const int n = ::recv(socket, reinterpret_cast<char*>(data.data() + received), chunkSize(data.size() - received), 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      if (received == data.size()) break;
      // A reply in pieces: the pieces together must still arrive in time.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.status = IoStatus::timedOut;
        break;
      }
      shortened = setTimeouts(socket, left);
    } else if (n == 0) {
      outcome.status = IoStatus::closed;
      break;
    } else {
      const int error = ::WSAGetLastError();
      if (error != WSAEINTR || Clock::now() >= deadline) {
        outcome.status = timedOut(error) || error == WSAEINTR ? IoStatus::timedOut : IoStatus::failed;
        break;
      }
    }
  }
  if (shortened) setTimeouts(socket, timeout);
  outcome.bytes = received;
  return outcome;
}

bool setTimeout(SocketHandle handle, std::chrono::milliseconds timeout) {
  return handle != kInvalidSocket && setTimeouts(toSocket(handle), timeout);
}

bool closeSocket(SocketHandle handle) {
  if (handle == kInvalidSocket) return false;
  return ::closesocket(toSocket(handle)) == 0;
}

}  // namespace kxbert::link
