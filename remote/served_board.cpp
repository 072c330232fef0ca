/*
 * Forwards the library's export calls over HTTP/1.1 to a kxbertd server, keeping one process-wide
 * record: the server and token from forwardTo, the attached board, one kept-alive TCP stream and
 * the last failure. attach asks the server about a board by GET and keeps its name and channel
 * count only when the server reports it connected. forward then POSTs encoded arguments to that
 * board's export path and hands back a reader over the kept answer bytes. Each exchange blocks on
 * one io_context run, opening a new connection when none is open or the open one has been idle too
 * long. Every call rewrites the failure record from the server's answer or from the transport
 * error, and forwardedFailure reads it back.
 */
#include "served_board.h"

#include <kxbert/last_failure.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace kxbert::exports {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::asio::ip::tcp;

// The server drops a connection idle for a minute; one idle this long is
// opened anew before a call rather than found closed after sending it.
constexpr auto kIdleReconnect = std::chrono::seconds(30);
// The deadline for one request's write and its answer's read together, set freshly before each
// call.
constexpr auto kLongestCall = std::chrono::minutes(30);
// The answer to the largest call (three parallel eye maps) and its margin.
constexpr std::size_t kLongestAnswer = 8u << 20;

// lost is set only when an exchange got no answer, and only attach clears it; board empty means
// forward refuses every call.
struct Forwarding {
  bool active = false;
  ServerUrl url;
  std::string token;
  std::string board;  // the name or address the server holds it under; empty before the attach
  int channelCount = 0;
  int failure = KXBERT_FAILURE_NONE;
  std::string failureText;
  bool lost = false;
  boost::asio::io_context io;
  std::unique_ptr<beast::tcp_stream> stream;
  std::chrono::steady_clock::time_point lastUse{};
  std::string answer;  // the last answer's bytes, which its reader views
};

Forwarding& state() {
  // Constructed on first use and shared by every caller in the process; nothing here takes a lock
  // around it.
  static Forwarding forwarding;
  return forwarding;
}

void recordFailure(int code, std::string text) {
  Forwarding& f = state();
  f.failure = code;
  f.failureText = std::move(text);
}

// Percent-encodes a board name for the request path.
std::string pathSegment(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Each byte outside the unreserved set becomes two hex digits, e.g. a space (0x20) gives c >> 4
  // = 2 and c & 15 = 0, so "a b" becomes "a%20b".
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

struct Exchange {
  bool sent = false;  // an answer came back
  unsigned status = 0;
  std::string body;
  std::string failure;  // why no answer came back
};

// Runs the io_context until the operations started on it end; the stream's
// deadline bounds them.
void runToEnd(boost::asio::io_context& io) {
  // run() leaves the context stopped when it returns, so without restart every run after the first
  // would return at once.
  io.restart();
  io.run();
}

Exchange exchange(http::verb method, const std::string& target, std::string body, const char* contentType) {
  Forwarding& f = state();
  Exchange result;
  const auto now = std::chrono::steady_clock::now();
  // Dropping a stream idle past kIdleReconnect forces the resolve and connect below.
  if (f.stream && now - f.lastUse > kIdleReconnect) f.stream.reset();
  beast::error_code failure;
  if (!f.stream) {
    tcp::resolver resolver(f.io);
    // Resolution is synchronous, so the 10-second connect deadline does not bound it.
    const auto addresses = resolver.resolve(f.url.host, f.url.port, failure);
    auto stream = std::make_unique<beast::tcp_stream>(f.io);
    if (!failure) {
      stream->expires_after(std::chrono::seconds(10));
      // The handler writes to a local by reference, which holds because runToEnd blocks until the
      // handler has run.
      stream->async_connect(addresses, [&failure](beast::error_code e, const tcp::endpoint&) { failure = e; });
      runToEnd(f.io);
    }
    if (failure) {
      result.failure = failure.message();
      return result;
    }
    // An error here lands in failure, but every path of the write below assigns failure again, so
    // it never ends the exchange.
    stream->socket().set_option(tcp::no_delay(true), failure);
    f.stream = std::move(stream);
  }
  // 11 is HTTP/1.1, which keeps the connection open for reuse.
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, f.url.host);
  request.set(http::field::user_agent, "kxbert");
  if (!f.token.empty()) request.set(http::field::authorization, "Bearer " + f.token);
  if (contentType != nullptr) request.set(http::field::content_type, contentType);
  request.body() = std::move(body);
  request.keep_alive(true);
  request.prepare_payload();
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kLongestAnswer);
  // A scan takes as long on the server as it would here; nothing takes longer.
  f.stream->expires_after(kLongestCall);
  // The read starts inside the write's handler, so both run in order within the one runToEnd
  // below.
  http::async_write(*f.stream, request, [&](beast::error_code written, std::size_t) {
    if (written) {
      failure = written;
      return;
    }
    http::async_read(*f.stream, buffer, parser, [&failure](beast::error_code read, std::size_t) { failure = read; });
  });
  runToEnd(f.io);
  if (failure) {
    // A transport error leaves the stream in an unknown state; resetting it makes the next call
    // reconnect.
    f.stream.reset();
    result.failure = failure.message();
    return result;
  }
  auto response = parser.release();
  // Any status counts as sent; callers judge 404, 401 and the rest themselves.
  result.sent = true;
  result.status = response.result_int();
  result.body = std::move(response.body());
  if (!response.keep_alive()) f.stream.reset();
  f.lastUse = std::chrono::steady_clock::now();
  return result;
}

// The server's reason in an error answer ({"error": "..."}), or the status.
std::string reasonOf(const Exchange& answer) {
  // Parsing without exceptions yields a discarded value on bad JSON, so an empty 500 body gives
  // "HTTP status 500".
  const auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string())
    return parsed["error"].get<std::string>();
  return "HTTP status " + std::to_string(answer.status);
}

std::string serverName() {
  const Forwarding& f = state();
  return "kxbertd at " + f.url.host + ":" + f.url.port;
}

}  // namespace

std::optional<ServerUrl> parseServerUrl(std::string_view url, std::string& why) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) {
    why = "the server's URL must start with http://";
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme.size());
  // With no slash find gives npos and the whole rest is kept.
  rest = rest.substr(0, rest.find('/'));
  ServerUrl parsed;
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    parsed.host = std::string(rest);
    parsed.port = "80";
  } else {
    parsed.host = std::string(rest.substr(0, colon));
    parsed.port = std::string(rest.substr(colon + 1));
  }
  // The length check keeps stoul from overflowing; "0", "65536" and an empty port after "lab:" are
  // all refused.
  const bool portIsNumber = !parsed.port.empty() && parsed.port.size() <= 5 &&
                            parsed.port.find_first_not_of("0123456789") == std::string::npos &&
                            std::stoul(parsed.port) > 0 && std::stoul(parsed.port) <= 65535;
  if (parsed.host.empty() || !portIsNumber) {
    why = "the server's URL must be http://HOST:PORT";
    return std::nullopt;
  }
  return parsed;
}

void forwardTo(ServerUrl url, std::string token) {
  Forwarding& f = state();
  f.active = true;
  f.url = std::move(url);
  f.token = std::move(token);
}

bool forwarding() { return state().active; }

bool attach(const std::string& board) {
  Forwarding& f = state();
  // Cleared first, so a failed attach leaves forward refusing calls instead of reaching the
  // previous board.
  f.board.clear();
  f.lost = false;
  const Exchange answer = exchange(http::verb::get, "/api/boards/" + pathSegment(board), {}, nullptr);
  if (!answer.sent) {
    f.lost = true;
    recordFailure(KXBERT_FAILURE_NO_BOARD_ANSWERS, "no " + serverName() + " answers (" + answer.failure + ")");
    return false;
  }
  if (answer.status == 404) {
    recordFailure(KXBERT_FAILURE_NO_BOARD_ANSWERS, serverName() + " holds no board " + board);
    return false;
  }
  const auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.status != 200 || !parsed.is_object()) {
    recordFailure(KXBERT_FAILURE_NO_BOARD_ANSWERS, serverName() + ": " + reasonOf(answer));
    return false;
  }
  // A missing "state" yields the empty string and so the refusal below.
  const std::string linkState = parsed.value("state", "");
  if (linkState != "connected") {
    recordFailure(KXBERT_FAILURE_NO_BOARD_ANSWERS, "board " + board + " is " + linkState + " on " + serverName());
    return false;
  }
  // The server's own name for the board is preferred in later request paths, falling back to what
  // the caller gave.
  f.board = parsed.value("name", board);
  f.channelCount = parsed.value("channels", 0);
  recordFailure(KXBERT_FAILURE_NONE, "");
  return true;
}

void detach() {
  Forwarding& f = state();
  f.board.clear();
  f.stream.reset();
}

std::optional<CallReader> forward(std::string_view exportName, const std::string& arguments, bool keepsFailure) {
  Forwarding& f = state();
  if (f.board.empty()) {
    if (!keepsFailure) recordFailure(KXBERT_FAILURE_NOT_CONNECTED, "not attached to a board on " + serverName());
    return std::nullopt;
  }
  // Only the board name is percent-encoded; the export name goes into the path as given.
  const std::string target = "/api/boards/" + pathSegment(f.board) + "/exports/" + std::string(exportName);
  Exchange answer = exchange(http::verb::post, target, arguments, "application/octet-stream");
  if (!answer.sent) {
    f.lost = true;
    recordFailure(KXBERT_FAILURE_CONNECTION_LOST, serverName() + " connection lost (" + answer.failure + ")");
    return std::nullopt;
  }
  if (answer.status == 401)
    throw std::runtime_error(serverName() +
                             ": changing a board needs the server's token (KXBERTD_TOKEN or --token-file)");
  if (answer.status != 200) {
    // 503: the server's link to the board is down.
    const int code = answer.status == 503   ? KXBERT_FAILURE_CONNECTION_LOST
                     : answer.status == 400 ? KXBERT_FAILURE_REFUSED_ARGUMENT
                                            : KXBERT_FAILURE_INTERNAL_ERROR;
    recordFailure(code, serverName() + ": " + reasonOf(answer));
    return std::nullopt;
  }
  // The reader only views these bytes, so they are kept here; the next forward replaces them and
  // leaves any earlier reader dangling.
  f.answer = std::move(answer.body);
  CallReader reader(f.answer);
  // Every answer starts with the server instance's failure code and its text of at most 4096
  // bytes, before the export's own results.
  const auto code = reader.number<std::int32_t>();
  const auto text = reader.text(4096);
  if (!reader.ok()) {
    recordFailure(KXBERT_FAILURE_INTERNAL_ERROR, serverName() + " answered what this program cannot read");
    return std::nullopt;
  }
  // The server's failure record becomes this side's, unless the export keeps the record as it was.
  if (!keepsFailure) recordFailure(code, text.value_or(""));
  return reader;
}

bool finishForwarded(const CallReader& answer) {
  // Called after the caller has read every result, so leftover or missing bytes show here.
  if (answer.complete()) return true;
  recordFailure(KXBERT_FAILURE_INTERNAL_ERROR, serverName() + " answered what this program cannot read");
  return false;
}

int forwardedFailure(std::string& text) {
  text = state().failureText;
  return state().failure;
}

int servedChannelCount() { return state().channelCount; }

bool serverLost() { return state().lost; }

}  // namespace kxbert::exports
