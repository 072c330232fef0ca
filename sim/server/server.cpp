#include "server/server.h"

#include <algorithm>
#include <asio.hpp>
#include <thread>

namespace kxsim {
namespace {

using asio::ip::tcp;

// What a connection needs from the server; all of it outlives the connection.
struct ConnectionServices {
  const RequestHandler& handler;
  RequestLog& log;
  FaultInjector& faults;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ConnectionServices services)
      : socket_(std::move(socket)), pauseTimer_(socket_.get_executor()), services_(services) {}

  void start() { readRequest(); }

  void close() {
    asio::error_code ignored;
    pauseTimer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  void readRequest() {
    // async_read completes only once all 128 bytes are in, however TCP split them.
    asio::async_read(socket_, asio::buffer(request_),
                     [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                       if (error) return;
                       self->onRequest();
                     });
  }

  void onRequest() {
    services_.log.append(request_);
    const RequestFate fate = services_.faults.fateOfNextRequest();
    switch (fate) {
      case RequestFate::DropConnection:
        close();
        return;
      case RequestFate::LeaveUnanswered:
        readRequest();
        return;
      case RequestFate::Answer:
      case RequestFate::CutShort:
        break;
    }
    reply_ = services_.handler(request_);
    pacing_ = services_.faults.replyPacing();
    replyEnd_ = reply_.size();
    silentAfterReply_ = fate == RequestFate::CutShort;
    if (silentAfterReply_) replyEnd_ = std::min(services_.faults.cutReplyBytes(), reply_.size());
    writeReply(0);
  }

  void writeReply(std::size_t offset) {
    const std::size_t remaining = replyEnd_ - offset;
    if (remaining == 0) return;  // a reply cut to nothing: silence at once
    const std::size_t chunk = pacing_.chunkBytes == 0 ? remaining : std::min(pacing_.chunkBytes, remaining);
    asio::async_write(socket_, asio::buffer(reply_.data() + offset, chunk),
                      [self = shared_from_this(), next = offset + chunk](const asio::error_code& error,
                                                                         std::size_t) {
                        if (error) return;
                        if (next == self->replyEnd_) {
                          // After a cut reply the board says nothing more on this connection.
                          if (!self->silentAfterReply_) self->readRequest();
                          return;
                        }
                        self->pauseBeforeChunk(next);
                      });
  }

  void pauseBeforeChunk(std::size_t offset) {
    pauseTimer_.expires_after(pacing_.pause);
    pauseTimer_.async_wait([self = shared_from_this(), offset](const asio::error_code& error) {
      if (error) return;
      self->writeReply(offset);
    });
  }

  tcp::socket socket_;
  asio::steady_timer pauseTimer_;
  ConnectionServices services_;
  Request request_{};
  Reply reply_{};
  ReplyPacing pacing_;
  std::size_t replyEnd_ = 0;  // bytes of reply_ to send
  bool silentAfterReply_ = false;
};

}  // namespace

// One listening session, from listen() to stop(): the I/O context, its
// thread, the acceptor and the connection being served. Everything in it is
// touched only by its thread until that thread has been joined.
class Server::Listener {
 public:
  Listener(Server& server, tcp::endpoint endpoint)
      : server_(server), acceptor_(io_), address_(endpoint.address().to_string()) {
    acceptor_.open(endpoint.protocol());
    // A restarted board must get its address back at once, not after the
    // previous connection's TIME_WAIT.
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptNext();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Listener() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
    asio::error_code ignored;
    acceptor_.close(ignored);
    if (current_) current_->close();
    current_.reset();
  }

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

 private:
  void acceptNext() {
    acceptor_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) serve(std::move(socket));
      acceptNext();
    });
  }

  void serve(tcp::socket socket) {
    asio::error_code ignored;
    // Chunked replies must leave as separate segments, not be coalesced.
    socket.set_option(tcp::no_delay(true), ignored);
    if (current_) current_->close();
    ++server_.connectionsAccepted_;
    current_ = std::make_shared<Connection>(std::move(socket),
                                            ConnectionServices{server_.handler_, server_.log_, server_.faults_});
    current_->start();
  }

  Server& server_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Connection> current_;
  std::thread thread_;
};

Server::Server(RequestHandler handler) : handler_(std::move(handler)) {}

Server::~Server() { stop(); }

bool Server::listen(const std::string& address, std::uint16_t port, std::string* error) {
  stop();
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    listener_ = std::make_unique<Listener>(*this, endpoint);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + e.what();
    return false;
  }
}

void Server::stop() { listener_.reset(); }

std::string Server::address() const { return listener_ ? listener_->address() : std::string(); }

std::uint16_t Server::port() const { return listener_ ? listener_->port() : 0; }

}  // namespace kxsim
