// The board's network side: a TCP listener that serves one host at a time,
// cuts the byte stream into 128-byte requests, hands each to the board and
// sends back its 1024-byte reply. It knows nothing of what the requests mean.
//
// A new connection replaces the current one, as a board with one command
// port does when a host reconnects without closing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet.h"
#include "server/fault_injector.h"
#include "server/faults.h"
#include "server/request_log.h"

namespace kxsim {

using RequestHandler = std::function<Reply(const Request&)>;

class Server {
 public:
  // The handler runs on the server's own thread, one request at a time.
  explicit Server(RequestHandler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts serving on its own thread. Port 0 takes any free port (see
  // port()). Returns false, with the reason in `error`, when it cannot listen.
  bool listen(const std::string& address, std::uint16_t port, std::string* error = nullptr);
  // Closes the connection and the listener; the address is free again at once.
  void stop();

  std::string address() const;
  std::uint16_t port() const;

  std::vector<Request> requestLog() const { return log_.copy(); }
  void clearRequestLog() { log_.clear(); }
  void setFaults(const Faults& faults) { faults_.set(faults); }
  std::size_t connectionsAccepted() const { return connectionsAccepted_.load(); }

 private:
  class Listener;
  friend class Listener;

  RequestHandler handler_;
  RequestLog log_;
  FaultInjector faults_;
  std::atomic<std::size_t> connectionsAccepted_{0};
  std::unique_ptr<Listener> listener_;
};

}  // namespace kxsim
