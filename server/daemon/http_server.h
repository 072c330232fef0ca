// The HTTP JSON API and the WebSocket stream on one port (8080 by default):
// the routes of api/openapi.yaml, static files for a dashboard, and /ws,
// which pushes every poll's figures and every job's progress.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "daemon/hub.h"

namespace kxbertd {

struct HttpOptions {
  std::string token;       // needed by every request that changes a board
  std::string staticDir;   // served under /, empty for none
  std::string openApi;      // the API's description, served as /api/openapi.yaml
  bool tokenToView = false; // listening beyond loopback: every request needs the token
};

class HttpServer {
 public:
  HttpServer(Hub& hub, const boost::asio::ip::tcp::endpoint& endpoint, HttpOptions options);
  ~HttpServer();
  unsigned short port() const;
  void close();

  struct State;  // the acceptor and the routes, shared with the sessions

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kxbertd
