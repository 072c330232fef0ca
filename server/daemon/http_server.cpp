/*
 * Serves the HTTP API, the static dashboard and a WebSocket stream on the hub's io_context. State
 * owns the acceptor, the options and one Router. Each accepted connection becomes an HttpSession,
 * which reads a header, widens the body limit for forwarded export calls and reads the body. It
 * then either hands the socket to a WebSocketSession or passes the request to the Router. The
 * Router answers through a Send callback that may run after a board's worker finishes, and the
 * session writes that answer before reading its next request.
 */
#include "daemon/http_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "board/jtol_job.h"
#include "board/modules.h"
#include "board/readback.h"
#include "board/served_exports.h"
#include "daemon/token.h"

namespace kxbertd {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// Ordinary bodies stop at 1 << 20 = 1,048,576 bytes. The export route's 8 << 20 = 8,388,608 bytes
// fits the three eye maps (3 × 131,072 × 8 = 3,145,728 bytes).
constexpr std::size_t maxBodyBytes = 1 << 20;
// A forwarded export call carries the arrays the export fills: the
// parallel eye maps are three of 131,072 doubles.
constexpr std::size_t maxExportCallBytes = 8 << 20;
// A viewer that falls this many messages behind is dropped rather than
// letting its queue grow.
constexpr std::size_t maxQueuedMessages = 256;

// Wraps the same characters as a std::string_view; nothing is copied.
std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Splits a target into its non-empty segments, ignoring the query and repeated slashes:
// "/api//boards/b1?x=1" gives api, boards, b1. Segments are kept exactly as sent, without percent
// decoding, and routes compare them byte for byte.
std::vector<std::string> splitPath(std::string_view target) {
  const auto query = target.find('?');
  if (query != std::string_view::npos) target = target.substr(0, query);
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < target.size()) {
    while (at < target.size() && target[at] == '/') ++at;
    const std::size_t end = target.find('/', at);
    const std::size_t stop = end == std::string_view::npos ? target.size() : end;
    if (stop > at) parts.emplace_back(target.substr(at, stop - at));
    at = stop;
  }
  return parts;
}

// Builds every JSON answer: the body is dumped compactly, caching is off, and keep-alive follows
// the request. prepare_payload sets Content-Length from the body.
Response json(const Request& request, http::status status, const nlohmann::json& body) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(request.keep_alive());
  response.body() = body.dump();
  response.prepare_payload();
  return response;
}

// Every error has the same shape, {"error": reason}, whatever its status.
Response error(const Request& request, http::status status, const std::string& reason) {
  return json(request, status, {{"error", reason}});
}

// Maps each refusal to the status named in the operations header; cancelled also answers 409.
http::status statusOf(ops::Refusal refusal) {
  switch (refusal) {
    case ops::Refusal::none: return http::status::ok;
    case ops::Refusal::outOfRange:
    case ops::Refusal::illegalValue: return http::status::bad_request;
    case ops::Refusal::noSuchChannel: return http::status::not_found;
    case ops::Refusal::boardFailed: return http::status::bad_gateway;
    case ops::Refusal::noLock: return http::status::conflict;
    case ops::Refusal::cancelled: return http::status::conflict;
  }
  // Reached only by a value outside the enumerators.
  return http::status::internal_server_error;
}

// The content type is chosen by extension alone, and case counts: "app.JS" is served as
// application/octet-stream.
std::string mimeOf(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".yaml") return "application/yaml";
  return "application/octet-stream";
}

// "Authorization: Bearer TOKEN", compared in constant time.
bool carriesToken(const Request& request, const std::string& token) {
  const auto header = request.find(http::field::authorization);
  if (header == request.end()) return false;
  const std::string_view value = view(header->value());
  constexpr std::string_view bearer = "Bearer ";
  // The scheme must match exactly, with this capitalisation and one space; "bearer TOKEN" is
  // refused.
  if (value.substr(0, bearer.size()) != bearer) return false;
  return tokensEqual(value.substr(bearer.size()), token);
}

// Parses a segment as a non-negative decimal: digits only, no sign, and at most 9 of them, so the
// largest value, 999,999,999, fits in an int. "007" gives 7, while "-1", "" and "1e3" give
// nothing.
std::optional<int> integerOf(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

namespace {

using Send = std::function<void(Response)>;

// One WebSocket viewer. It is kept alive by its pending handlers, each of which holds a
// shared_ptr. The hub's callback holds only a weak_ptr and skips a session that is already gone.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(Hub& hub, tcp::socket socket) : hub_(hub), ws_(std::move(socket)) {}

  void start(Request request) {
    // Beast's suggested server timeouts replace the HTTP deadline, which handle() cleared.
    // Incoming messages are capped at 64 KiB.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(64 * 1024);
    // Completes the upgrade with the request HttpSession already read. On failure the handler
    // returns, and the session is freed with its last shared_ptr.
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      std::weak_ptr<WebSocketSession> weak = self;
      // The subscription is made before the snapshot is built, and its id is kept so end() can
      // unsubscribe.
      self->subscription_ = self->hub_.subscribe([weak](std::shared_ptr<const std::string> message) {
        if (auto session = weak.lock()) session->send(std::move(message));
      });
      // The boards as they are now, then every change.
      nlohmann::json boards = nlohmann::json::array();
      // Each board's description carries its live figures under "figures".
      for (std::size_t i = 0; i < self->hub_.boardCount(); ++i) {
        nlohmann::json board = self->hub_.boardJson(i);
        board["figures"] = self->hub_.liveJson(i);
        boards.push_back(std::move(board));
      }
      // The hello is the first message queued. Reading starts after it, so a peer that closes is
      // noticed.
      self->send(std::make_shared<const std::string>(nlohmann::json{{"type", "hello"}, {"boards", boards}}.dump()));
      self->read();
    });
  }

 private:
  // The stream is one way; what a viewer sends is read and dropped, which
  // also notices when it goes away.
  void read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->end();
      // What arrived is discarded, so the buffer does not grow from one message to the next.
      self->incoming_.consume(self->incoming_.size());
      self->read();
    });
  }

  // A write starts only when the queue was empty, because the stream takes one write at a time and
  // write() chains the rest.
  void send(std::shared_ptr<const std::string> message) {
    if (ended_) return;
    // Once 256 messages are waiting, the viewer is ended rather than queued further.
    if (queue_.size() >= maxQueuedMessages) {
      end();
      return;
    }
    queue_.push_back(std::move(message));
    if (queue_.size() == 1) write();
  }

  void write() {
    // Each message is sent as a text frame.
    ws_.text(true);
    // The buffer points into the string at the front of the queue, which stays held until this
    // write completes and pops it.
    ws_.async_write(boost::asio::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->end();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  // Runs once: a failed read or write that follows the close calls it again and stops at ended_.
  void end() {
    if (ended_) return;
    ended_ = true;
    hub_.unsubscribe(subscription_);
    queue_.clear();
    // Closing the TCP socket makes the pending read and write complete with an error.
    beast::get_lowest_layer(ws_).close();
  }

  Hub& hub_;
  websocket::stream<beast::tcp_stream> ws_;
  // Holds each incoming message until read() discards it.
  beast::flat_buffer incoming_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  // The hub's id for this viewer's subscription, set when the upgrade succeeds.
  std::uint64_t subscription_ = 0;
  bool ended_ = false;
};

// Works out what each request asks for and answers through send, either at once or from a Hub
// callback that runs later. It holds only references, so the Hub and the HttpOptions owned by
// HttpServer::State must outlive it.
class Router {
 public:
  Router(Hub& hub, const HttpOptions& options) : hub_(hub), options_(options) {}

  void route(const Request& request, const Send& send) {
    const auto parts = splitPath(view(request.target()));
    const http::verb method = request.method();
    const bool reading = method == http::verb::get || method == http::verb::head;
    // With tokenToView set, every request, static files included, needs the token before anything
    // else is looked at.
    if (options_.tokenToView && !authorised(request))
      return send(error(request, http::status::unauthorized, "this server needs its token (Authorization: Bearer TOKEN)"));
    // Any path that is not under api is treated as a dashboard file.
    if (parts.empty() || parts[0] != "api") return serveStatic(request, send);
    // A forwarded export call decides for itself what needs the token: a
    // call that only reads does not.
    if (parts.size() == 5 && parts[1] == "boards" && parts[3] == "exports") return exportCall(request, parts, send);
    // Other API requests that change something need the token; reads do not, unless tokenToView is
    // set.
    if (!reading && !authorised(request))
      return send(error(request, http::status::unauthorized, "changing a board needs the server's token (Authorization: Bearer TOKEN)"));
    // The OpenAPI text is served as held in the options.
    if (parts.size() == 2 && parts[1] == "openapi.yaml" && reading) {
      Response response{http::status::ok, request.version()};
      response.set(http::field::content_type, "application/yaml");
      response.keep_alive(request.keep_alive());
      response.body() = options_.openApi;
      response.prepare_payload();
      return send(std::move(response));
    }
    if (parts.size() >= 2 && parts[1] == "boards") return boards(request, parts, send);
    if (parts.size() >= 3 && parts[1] == "jobs") return jobs(request, parts, send);
    send(error(request, http::status::not_found, "no such resource"));
  }

 private:
  bool authorised(const Request& request) const { return carriesToken(request, options_.token); }

  // Reads the body as a JSON object, with an empty body counting as {}. On failure the 400 has
  // already been sent, so callers only return when they get nullopt.
  static std::optional<nlohmann::json> body(const Request& request, const Send& send) {
    if (request.body().empty()) return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::parse(request.body(), nullptr, false);
    if (parsed.is_discarded()) {
      send(error(request, http::status::bad_request, "the body is not JSON"));
      return std::nullopt;
    }
    if (!parsed.is_object()) {
      send(error(request, http::status::bad_request, "the body must be a JSON object"));
      return std::nullopt;
    }
    return parsed;
  }

  // Sends an operation's outcome: its value with 200, or its reason with the status that statusOf
  // gives its refusal.
  void finish(const Request& request, const Send& send, const ops::Result& result) {
    if (!result.ok()) return send(error(request, statusOf(result.refusal), result.reason));
    send(json(request, http::status::ok, result.value));
  }

  // Routes /api/boards and everything under a board, which is named by the third segment.
  void boards(const Request& request, const std::vector<std::string>& parts, const Send& send) {
    const http::verb method = request.method();
    const bool reading = method == http::verb::get || method == http::verb::head;
    const bool changing = method == http::verb::post || method == http::verb::put;
    if (parts.size() == 2) {
      // /api/boards lists every board without live figures.
      if (!reading) return send(error(request, http::status::method_not_allowed, "GET only"));
      nlohmann::json list = nlohmann::json::array();
      for (std::size_t i = 0; i < hub_.boardCount(); ++i) list.push_back(hub_.boardJson(i));
      return send(json(request, http::status::ok, {{"boards", list}}));
    }
    // An unknown board name is 404 for every method.
    const auto found = hub_.findBoard(parts[2]);
    if (!found) return send(error(request, http::status::not_found, "no board " + parts[2]));
    const std::size_t b = *found;
    const std::string what = parts.size() > 3 ? parts[3] : "";
    if (parts.size() == 3 && reading) return send(json(request, http::status::ok, hub_.boardJson(b)));
    if (what == "live" && parts.size() == 4 && reading) return send(json(request, http::status::ok, hub_.liveJson(b)));
    if (what == "channels") return channels(request, parts, b, send);
    // Module monitors are read on the board's worker, and the answer is sent from the callback.
    if (what == "modules" && parts.size() == 4 && reading) {
      return hub_.run(
          b, [](BoardAccess& access) { return ops::moduleMonitors(access); },
          [this, request, send](ops::Result result) { finish(request, send, result); });
    }
    // A board's jobs: GET lists them without results, and POST starts one.
    if (what == "jobs" && parts.size() == 4) {
      if (reading) {
        nlohmann::json list = nlohmann::json::array();
        for (const Job* job : hub_.jobsOf(b)) list.push_back(jobJson(*job, false));
        return send(json(request, http::status::ok, {{"jobs", list}}));
      }
      if (method == http::verb::post) return startJob(request, b, send);
    }
    // Only rate, gate and ber writes are refused here when the board is not connected. Requests
    // routed above are not held to this check at this point.
    const bool connected = hub_.board(b).state() == LinkState::connected;
    if (changing && !connected && (what == "rate" || what == "gate" || what == "ber"))
      return send(error(request, http::status::service_unavailable,
                        "board " + hub_.board(b).name() + " is " + describe(hub_.board(b).state())));
    // Takes line_rate_gbps as a number and an optional integer clock_source, which defaults to 0.
    // The change goes through Hub::setLineRate, not run.
    if (what == "rate" && parts.size() == 4 && changing) {
      const auto parsed = body(request, send);
      if (!parsed) return;
      const auto rate = parsed->find("line_rate_gbps");
      if (rate == parsed->end() || !rate->is_number())
        return send(error(request, http::status::bad_request, "line_rate_gbps must be a number"));
      const double gbps = rate->get<double>();
      const auto sourceField = parsed->find("clock_source");
      if (sourceField != parsed->end() && !sourceField->is_number_integer())
        return send(error(request, http::status::bad_request, "clock_source must be an integer"));
      const int source = sourceField == parsed->end() ? 0 : sourceField->get<int>();
      return hub_.setLineRate(b, gbps, source, [this, request, send](ops::Result result) { finish(request, send, result); });
    }
    if (what == "gate" && parts.size() == 4 && changing) {
      const auto parsed = body(request, send);
      if (!parsed) return;
      const auto gate = parsed->find("gate");
      if (gate == parsed->end() || !gate->is_number_unsigned())
        return send(error(request, http::status::bad_request, "gate must be a positive integer"));
      const auto value = gate->get<std::uint64_t>();
      // The gate must be 1 to 171798; 0 and anything larger are refused before the board is asked.
      if (value == 0 || value > 171798) return send(error(request, http::status::bad_request, "gate beyond 1 to 171798"));
      return hub_.run(
          b, [value](BoardAccess& access) { return ops::setGate(access, static_cast<std::uint32_t>(value)); },
          [this, request, send](ops::Result result) { finish(request, send, result); });
    }
    // start and stop switch the board's counting and answer at once, without the worker; instant
    // reads one figure on the worker.
    if (what == "ber" && parts.size() == 5 && method == http::verb::post) {
      if (parts[4] == "start") {
        hub_.board(b).startCounting();
        return send(json(request, http::status::ok, {{"counting", true}}));
      }
      if (parts[4] == "stop") {
        hub_.board(b).stopCounting();
        return send(json(request, http::status::ok, {{"counting", false}}));
      }
      if (parts[4] == "instant") {
        return hub_.run(
            b, [](BoardAccess& access) { return ops::instantBer(access); },
            [this, request, send](ops::Result result) { finish(request, send, result); });
      }
    }
    send(error(request, http::status::not_found, "no such resource"));
  }

  // Routes /api/boards/{board}/channels and /channels/{n}/settings or /stored.
  void channels(const Request& request, const std::vector<std::string>& parts, std::size_t b, const Send& send) {
    const http::verb method = request.method();
    const bool reading = method == http::verb::get || method == http::verb::head;
    const int count = hub_.board(b).identity().channelCount;
    // The list merges each channel's live figures with the settings the hub holds for it.
    if (parts.size() == 4 && reading) {
      const nlohmann::json live = hub_.liveJson(b);
      nlohmann::json list = nlohmann::json::array();
      for (int c = 0; c < count; ++c) {
        nlohmann::json channel = live["channels"][static_cast<std::size_t>(c)];
        channel["settings"] = hub_.settingsOf(b, c);
        list.push_back(std::move(channel));
      }
      return send(json(request, http::status::ok, {{"channels", list}}));
    }
    if (parts.size() != 6 || (parts[5] != "settings" && parts[5] != "stored"))
      return send(error(request, http::status::not_found, "no such resource"));
    // integerOf never yields a negative number, so only numbers at or past the channel count need
    // refusing as 404.
    const auto channel = integerOf(parts[4]);
    if (!channel || *channel >= count)
      return send(error(request, http::status::not_found, "board " + hub_.board(b).name() + " has no channel " + parts[4]));
    // stored reads the settings back from the board on its worker, and answers GET only.
    if (parts[5] == "stored") {
      if (!reading) return send(error(request, http::status::method_not_allowed, "GET only"));
      const int c = static_cast<int>(*channel);
      return hub_.run(
          b, [c](BoardAccess& access) { return ops::readBackSettings(access, c); },
          [this, request, send](ops::Result result) { finish(request, send, result); });
    }
    // A GET of settings answers with what the hub holds, without asking the board.
    if (reading) return send(json(request, http::status::ok, hub_.settingsOf(b, *channel)));
    if (method != http::verb::put && method != http::verb::post)
      return send(error(request, http::status::method_not_allowed, "GET, PUT or POST"));
    const auto parsed = body(request, send);
    if (!parsed) return;
    ops::ChannelSettings settings;
    // A body the parser refuses is answered with its refusal's status, and nothing reaches the
    // board.
    if (const ops::Result refused = ops::parseChannelSettings(*parsed, settings); !refused.ok())
      return finish(request, send, refused);
    hub_.applySettings(b, *channel, settings, [this, request, send](ops::Result result) { finish(request, send, result); });
  }

  nlohmann::json jobJson(const Job& job, bool withResult) const { return hub_.jobJson(job, withResult); }

  // POST /api/boards/{board}/exports/{export}: one of the library's exports
  // called on the server's instance of the board (kxbert --server), its
  // arguments and answer in the bytes of remote/export_codec.h.
  void exportCall(const Request& request, const std::vector<std::string>& parts, const Send& send) {
    if (request.method() != http::verb::post)
      return send(error(request, http::status::method_not_allowed, "POST only"));
    const auto found = hub_.findBoard(parts[2]);
    if (!found) return send(error(request, http::status::not_found, "no board " + parts[2]));
    const std::size_t b = *found;
    // The call is checked and decoded here on the io thread. The token decides only whether
    // exports that change the board may be prepared.
    PreparedCall prepared = prepareServedExport(parts[4], request.body(), authorised(request));
    switch (prepared.refusal) {
      case PreparedCall::Refusal::none: break;
      case PreparedCall::Refusal::unknownExport:
        return send(error(request, http::status::not_found, "this server does not serve the export " + parts[4]));
      case PreparedCall::Refusal::malformed:
        return send(error(request, http::status::bad_request,
                          "the arguments of " + parts[4] + " are not as the export takes them"));
      case PreparedCall::Refusal::needsToken:
        return send(error(request, http::status::unauthorized,
                          "changing a board needs the server's token (Authorization: Bearer TOKEN)"));
    }
    // Connection is checked after decoding, so a malformed call gets 400 even when the board is
    // down.
    if (hub_.board(b).state() != LinkState::connected)
      return send(error(request, http::status::service_unavailable,
                        "board " + hub_.board(b).name() + " is " + describe(hub_.board(b).state())));
    // The prepared function runs on the board's worker. When ok is false, bytes holds a reason,
    // which is answered as 503.
    hub_.forwardCall(b, parts[4], request.body(), std::move(prepared.run), [request, send](bool ok, std::string bytes) {
      if (!ok) return send(error(request, http::status::service_unavailable, bytes));
      Response response{http::status::ok, request.version()};
      response.set(http::field::content_type, "application/octet-stream");
      response.set(http::field::cache_control, "no-store");
      response.keep_alive(request.keep_alive());
      response.body() = std::move(bytes);
      response.prepare_payload();
      send(std::move(response));
    });
  }

  // Checks the whole request before starting anything: the kind, a channel below the board's
  // count, an optional gate of 1 to 429496729 and, for jtol, whatever parseJtolRequest accepts.
  void startJob(const Request& request, std::size_t b, const Send& send) {
    const auto parsed = body(request, send);
    if (!parsed) return;
    const auto kindField = parsed->find("kind");
    const std::string kind = kindField != parsed->end() && kindField->is_string() ? kindField->get<std::string>() : "";
    if (kind != "bathtub" && kind != "eye" && kind != "histogram" && kind != "jtol")
      return send(error(request, http::status::bad_request, "kind must be bathtub, eye, histogram or jtol"));
    const auto channel = parsed->find("channel");
    if (channel == parsed->end() || !channel->is_number_unsigned())
      return send(error(request, http::status::bad_request, "channel must be a channel number"));
    const auto c = channel->get<std::uint64_t>();
    if (c >= static_cast<std::uint64_t>(hub_.board(b).identity().channelCount))
      return send(error(request, http::status::not_found, "board " + hub_.board(b).name() + " has no channel " + std::to_string(c)));
    nlohmann::json options = nlohmann::json::object();
    if (const auto g = parsed->find("gate"); g != parsed->end()) {
      if (!g->is_number_unsigned() || g->get<std::uint64_t>() == 0 || g->get<std::uint64_t>() > 429496729)
        return send(error(request, http::status::bad_request, "gate beyond 1 to 429496729"));
      options["gate"] = g->get<std::uint64_t>();
    }
    if (kind == "jtol") {
      ops::JtolRequest jtol;
      if (const ops::Result refused = ops::parseJtolRequest(*parsed, jtol); !refused.ok()) return finish(request, send, refused);
      // Only these jtol keys are copied into the job's options, exactly as the client gave them.
      for (const char* key : {"template", "target_ber", "sj_ps_per_code", "frequencies_hz"})
        if (parsed->contains(key)) options[key] = (*parsed)[key];
    }
    if (hub_.board(b).state() != LinkState::connected)
      return send(error(request, http::status::service_unavailable,
                        "board " + hub_.board(b).name() + " is " + describe(hub_.board(b).state())));
    // Answers 202 at once with the job's description; its progress and result are read later
    // through /api/jobs/{id}.
    const std::uint64_t id = hub_.startJob(b, kind, static_cast<int>(c), std::move(options));
    send(json(request, http::status::accepted, jobJson(*hub_.job(id), false)));
  }

  // Routes /api/jobs/{id}: the job with its result, cancellation by DELETE or by POST .../cancel,
  // and its CSV.
  void jobs(const Request& request, const std::vector<std::string>& parts, const Send& send) {
    // Job ids also go through integerOf, so ids above 999,999,999 cannot be named here.
    const auto id = integerOf(parts[2]);
    Job* job = id ? hub_.job(static_cast<std::uint64_t>(*id)) : nullptr;
    if (job == nullptr) return send(error(request, http::status::not_found, "no job " + parts[2]));
    const http::verb method = request.method();
    const bool reading = method == http::verb::get || method == http::verb::head;
    if (parts.size() == 3 && reading) return send(json(request, http::status::ok, jobJson(*job, true)));
    if ((parts.size() == 3 && method == http::verb::delete_) ||
        (parts.size() == 4 && parts[3] == "cancel" && method == http::verb::post)) {
      // cancelJob returns false for a job that has ended, which is answered 409.
      if (!hub_.cancelJob(job->id)) return send(error(request, http::status::conflict, "the job has ended"));
      return send(json(request, http::status::accepted, jobJson(*job, false)));
    }
    if (parts.size() == 4 && parts[3] == "csv" && reading) {
      // A job whose CSV is empty has none to serve, whether or not it has finished.
      if (job->csv.empty()) return send(error(request, http::status::not_found, "the job has no CSV"));
      Response response{http::status::ok, request.version()};
      response.set(http::field::content_type, "text/csv");
      response.keep_alive(request.keep_alive());
      response.body() = job->csv;
      response.prepare_payload();
      return send(std::move(response));
    }
    send(error(request, http::status::not_found, "no such resource"));
  }

  // Reads the whole file into memory and answers with the type its extension gives.
  void serveFile(const Request& request, const std::string& path, const Send& send) {
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return send(error(request, http::status::not_found, "not found"));
    std::ostringstream content;
    content << in.rdbuf();
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, mimeOf(path));
    response.keep_alive(request.keep_alive());
    response.body() = content.str();
    response.prepare_payload();
    send(std::move(response));
  }

  // Files under the static directory only: the path is resolved and must
  // stay inside it.
  void serveStatic(const Request& request, const Send& send) {
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return send(error(request, http::status::method_not_allowed, "GET only"));
    if (options_.staticDir.empty()) return send(error(request, http::status::not_found, "no static files are served"));
    const auto parts = splitPath(view(request.target()));
    std::filesystem::path path = options_.staticDir;
    for (const std::string& part : parts) {
      // Segments that are . or .., or that hold a backslash or NUL, are refused before any path is
      // built.
      if (part == ".." || part == "." || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
        return send(error(request, http::status::not_found, "not found"));
      path /= part;
    }
    std::error_code ignored;
    // A directory is served as its index.html, so / gives the dashboard's index.html.
    if (std::filesystem::is_directory(path, ignored)) path /= "index.html";
    // Both paths are canonicalised, following symbolic links, and the file must lie under the
    // root. With root /srv/web, /srv/web/app.js is relative app.js and is served; anything
    // resolving outside starts with .. and is 404.
    const auto root = std::filesystem::weakly_canonical(options_.staticDir, ignored);
    const auto resolved = std::filesystem::weakly_canonical(path, ignored);
    const auto relative = resolved.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return send(error(request, http::status::not_found, "not found"));
    serveFile(request, resolved.string(), send);
  }

  Hub& hub_;
  const HttpOptions& options_;
};

}  // namespace

// Holds what the server shares with its sessions. Each session keeps a shared_ptr to it, so it
// outlives HttpServer while connections remain.
struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  // Opens, binds and listens at once, so a failure throws from the constructor. reuse_address lets
  // a restart bind a port still in TIME_WAIT.
  State(Hub& hub, const tcp::endpoint& endpoint, HttpOptions options)
      : hub(hub), options(std::move(options)), acceptor(hub.io()) {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  }
  Hub& hub;
  HttpOptions options;
  tcp::acceptor acceptor;
  // Declared after options, so the Router refers to a member that is already constructed.
  Router router{hub, options};
  void accept();
};

namespace {

// One HTTP connection handling one request at a time: the next read starts only after the answer
// to the last has been written.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<HttpServer::State> server, tcp::socket socket)
      : server_(std::move(server)), stream_(std::move(socket)) {}

  void start() { read(); }

 private:
  void read() {
    // Each request gets a fresh parser, since a Beast parser reads one message. Each starts with
    // the 1 MiB limit and a 60 second deadline.
    parser_.emplace();
    parser_->body_limit(maxBodyBytes);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read_header(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
          // A peer that closes between requests is answered with a half close; other errors just
          // let the session go.
          if (error == http::error::end_of_stream) return self->shut();
          if (error) return;
          // Only a forwarded export call may carry more than the usual body.
          const auto parts = splitPath(view(self->parser_->get().target()));
          if (parts.size() == 5 && parts[0] == "api" && parts[1] == "boards" && parts[3] == "exports")
            self->parser_->body_limit(maxExportCallBytes);
          self->readBody();
        });
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error == http::error::end_of_stream) return self->shut();
      if (error) {
        // A body past its limit is answered 413 and the connection closes; other read errors drop
        // the connection without an answer.
        if (error == http::error::body_limit) {
          // The parser's request is incomplete, so the answer takes its version from a default
          // Request.
          Request request;
          self->reply(error_response(request, http::status::payload_too_large,
                                     "the body is larger than this request may carry"),
                      false);
        }
        return;
      }
      self->handle(self->parser_->release());
    });
  }

  // Error answers that end the connection: keep-alive is cleared, so reply shuts the connection
  // after writing.
  static Response error_response(const Request& request, http::status status, const std::string& reason) {
    Response response = error(request, status, reason);
    response.keep_alive(false);
    return response;
  }

  void handle(Request request) {
    // An upgrade is held to tokenToView like any other request, and is accepted only at /ws.
    if (websocket::is_upgrade(request)) {
      if (server_->options.tokenToView && !carriesToken(request, server_->options.token)) {
        reply(error_response(request, http::status::unauthorized, "this server needs its token (Authorization: Bearer TOKEN)"), false);
        return;
      }
      if (splitPath(view(request.target())) != std::vector<std::string>{"ws"}) {
        reply(error_response(request, http::status::not_found, "the stream is at /ws"), false);
        return;
      }
      // The deadline is cleared before the socket is taken. From then on the WebSocket session
      // owns the connection, and this HttpSession reads no more.
      stream_.expires_never();
      std::make_shared<WebSocketSession>(server_->hub, stream_.release_socket())->start(std::move(request));
      return;
    }
    // send may run long after route returns; its capture keeps this session alive until the answer
    // is written.
    const bool head = request.method() == http::verb::head;
    // The answer may come later from a board's worker: it is posted back to
    // the io_context and written then; the next request waits for it, and
    // the answer keeps the session alive until then.
    auto send = [self = shared_from_this(), head](Response response) {
      // HEAD drops the body, but the header keeps the Content-Length that prepare_payload set.
      if (head) response.body().clear();
      self->reply(std::move(response), true);
    };
    try {
      // Anything thrown while routing on this thread becomes 400. Work already handed to a board
      // answers through send instead.
      server_->router.route(request, send);
    } catch (const std::exception&) {
      // A body of the right syntax with a field of the wrong type.
      send(error(request, http::status::bad_request, "a field of the body has the wrong type"));
    }
  }

  void reply(Response response, bool thenRead) {
    // An answer may come long after its request (a forwarded scan): the
    // read's deadline does not cover its write.
    stream_.expires_after(std::chrono::seconds(60));
    // The response lives on the heap, held by the write's handler, because async_write needs it
    // until completion.
    auto shared = std::make_shared<Response>(std::move(response));
    const bool keepAlive = shared->keep_alive();
    http::async_write(stream_, *shared, [self = shared_from_this(), shared, keepAlive, thenRead](beast::error_code error, std::size_t) {
      if (error) return;
      // An answer without keep-alive, or one sent with thenRead false, is followed by a half
      // close; otherwise the next request is read.
      if (!keepAlive || !thenRead) return self->shut();
      self->read();
    });
  }

  // Only the sending side is shut; the socket itself closes when the session's last shared_ptr
  // goes.
  void shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::shared_ptr<HttpServer::State> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// Each accepted socket gets a session, and the loop goes on. A failed accept is skipped; only
// operation_aborted, which close() causes, ends the loop.
void HttpServer::State::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    if (error == boost::asio::error::operation_aborted) return;
    if (!error) std::make_shared<HttpSession>(self, std::move(socket))->start();
    self->accept();
  });
}

// Listening and accepting both start in the constructor.
HttpServer::HttpServer(Hub& hub, const tcp::endpoint& endpoint, HttpOptions options)
    : state_(std::make_shared<State>(hub, endpoint, std::move(options))) {
  state_->accept();
}

HttpServer::~HttpServer() { close(); }

// The port actually bound, which differs from the configured one when that was 0.
unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

// Stops accepting; sessions already open keep their shared State and run on.
void HttpServer::close() {
  beast::error_code ignored;
  state_->acceptor.close(ignored);
}

}  // namespace kxbertd
