// The few socket calls the link needs, behind one small interface so that the
// POSIX and Winsock implementations live in their own files.
//
// Every call that waits takes a time-out: the link never blocks without bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kxbert::link {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

enum class IoStatus {
  complete,  // every byte moved
  closed,    // the peer closed the connection before every byte moved
  timedOut,  // the time-out ran out first
  failed,    // the socket reported an error
};

struct IoOutcome {
  IoStatus status;
  std::size_t bytes;  // bytes moved before the outcome was decided
};

// Opens a TCP connection to a dotted-quad IPv4 address (no name resolution).
// The socket is bound to the wildcard address first and has TCP_NODELAY set:
// every exchange is one small request waiting for its reply. Returns
// kInvalidSocket when the address is not a dotted quad or the connection
// cannot be made within the time-out; nothing is left open then.
SocketHandle connectTcp(const char* dottedQuad, std::uint16_t port, std::chrono::milliseconds timeout);

// Sends all of `data`, or reports why it could not.
IoOutcome sendAll(SocketHandle socket, std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

// Receives exactly `data.size()` bytes, however the network splits them.
IoOutcome receiveExact(SocketHandle socket, std::span<std::uint8_t> data, std::chrono::milliseconds timeout);

// Bounds each later send and receive on an open socket.
bool setTimeout(SocketHandle socket, std::chrono::milliseconds timeout);

// True when the socket closed without error.
bool closeSocket(SocketHandle socket);

}  // namespace kxbert::link
