// Stands in for the POSIX socket calls (src/link/socket.h) in the fuzz tree.
#include "scripted_socket.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/socket.h"

namespace kxfuzz {
namespace {

// sendAll and receiveExact refuse any other handle.
constexpr kxbert::link::SocketHandle kScriptedSocket = 7;

struct Script {
  Responder responder;
  std::array<std::uint8_t, 128> request{};
  std::size_t requestBytes = 0;
};

// One script for the whole process, so every connect reaches the same responder.
Script& script() {
  static Script s;
  return s;
}

}  // namespace

void setResponder(Responder responder) { script().responder = std::move(responder); }

}  // namespace kxfuzz

namespace kxbert::link {

SocketHandle connectTcp(const char* dottedQuad, std::uint16_t, std::chrono::milliseconds) {
  if (dottedQuad == nullptr || !kxfuzz::script().responder) return kInvalidSocket;
  // A connect discards any request kept from an earlier link, so the next receive needs a fresh
  // send.
  kxfuzz::script().requestBytes = 0;
  return kxfuzz::kScriptedSocket;
}

IoOutcome sendAll(SocketHandle socket, std::span<const std::uint8_t> data, std::chrono::milliseconds) {
  auto& s = kxfuzz::script();
  if (socket != kxfuzz::kScriptedSocket) return {IoStatus::failed, 0};
  // Requests are whole 128-byte frames; keep the last one.
  const std::size_t n = std::min(data.size(), s.request.size());
  std::copy_n(data.begin(), n, s.request.begin());
  s.requestBytes = n;
  return {IoStatus::complete, data.size()};
}

IoOutcome receiveExact(SocketHandle socket, std::span<std::uint8_t> data, std::chrono::milliseconds) {
  auto& s = kxfuzz::script();
  if (socket != kxfuzz::kScriptedSocket || s.requestBytes != s.request.size() || data.size() != 1024) {
    return {IoStatus::failed, 0};
  }
  // Clearing the request means a second receive without a new send fails instead of answering the
  // same request twice.
  s.requestBytes = 0;
  // A responder that returns false looks to the link code like the peer closing the connection.
  if (!s.responder(s.request, data.first<1024>())) return {IoStatus::closed, 0};
  return {IoStatus::complete, data.size()};
}

bool setTimeout(SocketHandle, std::chrono::milliseconds) { return true; }

bool closeSocket(SocketHandle) { return true; }

}  // namespace kxbert::link
