// A board that kxbertd holds, reached by forwarding the library's export
// calls to the server (kxbert --server URL): the functions of exports.h call
// the library here until forwardTo() names a server, and the server's board
// from then on. APIConnect attaches to the board the server holds under a
// name or address, without making the server connect anywhere; the failure
// record (KXBert_LastFailure) is the server instance's, taken right after
// each call, or why the server could not be reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export_codec.h"

namespace kxbert::exports {

// "http://HOST:PORT" (a path after it is ignored): the host and the port
// (80 when left out), or why the text is not such a URL.
struct ServerUrl {
  std::string host;
  std::string port;
};
std::optional<ServerUrl> parseServerUrl(std::string_view url, std::string& why);

// From now on the exports go to the server at url, with the token when one
// is given (without it the server lets a client read, not change).
void forwardTo(ServerUrl url, std::string token);
bool forwarding();

// APIConnect's work when forwarding: whether the server holds a board of
// that name or address and has it connected.
bool attach(const std::string& board);
void detach();

// Sends one call; the answer, positioned after the failure record, or
// nothing when the call did not go through (the failure record says why).
// keepsFailure: the export leaves the record as it was. A call the server
// refuses for want of its token throws std::runtime_error: nothing the
// program does next can change the board either, and a program written for
// a board of its own would take the refusal for a board that stopped
// answering.
std::optional<CallReader> forward(std::string_view exportName, const std::string& arguments, bool keepsFailure);
// Whether the answer held exactly what the export returns; when not, the
// failure record says the answer could not be read.
bool finishForwarded(const CallReader& answer);

// The failure record of the forwarded calls (a KXBERT_FAILURE_ number and
// its text) and the channel count the server gave at the attach.
int forwardedFailure(std::string& text);
int servedChannelCount();
// The server could not be reached or broke off an exchange.
bool serverLost();

}  // namespace kxbert::exports
