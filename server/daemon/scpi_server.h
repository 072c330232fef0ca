// The SCPI acceptor (raw socket, port 5025 by default): one session per
// connection, messages ended by LF, replies written as the session makes
// them. A dropped connection frees the board locks it held.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "daemon/hub.h"

namespace kxbertd {

class ScpiServer {
 public:
  ScpiServer(Hub& hub, const boost::asio::ip::tcp::endpoint& endpoint);
  unsigned short port() const;
  void close();

 private:
  void accept();
  Hub& hub_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace kxbertd
