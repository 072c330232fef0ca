/*
 * Serves SCPI over TCP: ScpiServer accepts connections and gives each a Connection that owns a
 * Session built from that connection's tables. Bytes read are split into messages by
 * findMessageEnd and fed to the session, and flush then sends the session's output. Work that
 * finishes later reaches the session through the ScpiClient callbacks, which hold only a weak
 * pointer to the Connection. closed() runs once, frees the client's board locks and clears those
 * callbacks.
 */
#include "daemon/scpi_server.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <deque>
#include <string>

#include "daemon/scpi_instrument.h"
#include "scpi/scpi_message.h"
#include "scpi/scpi_session.h"

namespace kxbertd {

namespace {

using boost::asio::ip::tcp;

// A client that sends without reading, or floods messages behind a held
// *OPC?, is cut off rather than let the server's memory grow.
constexpr std::size_t maxUnsentBytes = 64 << 20;
constexpr std::size_t maxHeldMessages = 10000;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Hub& hub, tcp::socket socket)
      : hub_(hub), socket_(std::move(socket)), client_(std::make_shared<ScpiClient>(hub)) {}

  void start() {
    ScpiTables tables = scpiTablesFor(client_);
    session_ = std::make_unique<scpi::Session>(std::move(tables.rows), std::move(tables.instrument));
    // The callbacks are stored in client_, which the Connection owns, so a strong pointer here
    // would form a cycle that keeps both alive.
    std::weak_ptr<Connection> weak = shared_from_this();
    client_->resume = [weak](scpi::Outcome outcome) {
      if (auto self = weak.lock()) {
        self->session_->resume(std::move(outcome));
        self->flush();
      }
    };
    client_->flush = [weak] {
      if (auto self = weak.lock()) self->flush();
    };
    client_->queueError = [weak](scpi::ErrorCode code, std::string detail) {
      if (auto self = weak.lock()) self->session_->status().push(code, std::move(detail));
    };
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // flush() writes what the socket takes at once itself, without blocking.
    socket_.non_blocking(true, ignored);
    read();
  }

 private:
  void read() {
    // The handler's shared pointer keeps the Connection alive while a read is pending; once
    // closed_ is set no new read starts, so the last reference goes when pending handlers end.
    socket_.async_read_some(boost::asio::buffer(chunk_), [self = shared_from_this()](boost::system::error_code error,
                                                                                    std::size_t length) {
      if (error) {
        self->closed();
        return;
      }
      self->received(std::string_view(self->chunk_.data(), length));
      if (!self->closed_) self->read();
    });
  }

  void received(std::string_view bytes) {
    if (closed_) return;
    buffer_.append(bytes);
    for (;;) {
      const auto end = scpi::findMessageEnd(buffer_);
      if (!end) break;
      // end indexes the terminator, so *end + 1 keeps it with the message: "A\nB" with end 1
      // yields "A\n" and leaves "B".
      std::string message = buffer_.substr(0, *end + 1);
      buffer_.erase(0, *end + 1);
      if (discarding_) {
        // The rest of a message that was too long.
        discarding_ = false;
        continue;
      }
      session_->feed(std::move(message));
      if (session_->heldMessages() > maxHeldMessages) return closed();
    }
    // An unterminated tail longer than maxMessageBytes is dropped, and the next message end is
    // skipped too, since it ends that same message.
    if (buffer_.size() > scpi::maxMessageBytes) {
      buffer_.clear();
      discarding_ = true;
      session_->status().push(scpi::ErrorCode::tooMuchData, "message longer than 1 MiB");
    }
    flush();
  }

  void flush() {
    if (closed_) return;
    std::string output = session_->takeOutput();
    if (output.empty()) return;
    // Only an empty queue writes directly; with writes pending, new output goes behind them so
    // bytes stay in order.
    const bool idle = writes_.empty();
    if (idle) {
      // A reply almost always fits the socket's buffer: written here, it goes
      // out without another round through the io_context. What the socket
      // does not take now is written as before, when it can take it.
      boost::system::error_code error;
      const std::size_t sent = socket_.write_some(boost::asio::buffer(output), error);
      // would_block or try_again leaves sent at zero, so all the output is queued.
      if (error && error != boost::asio::error::would_block && error != boost::asio::error::try_again) return closed();
      if (sent == output.size()) return;
      output.erase(0, sent);
    }
    unsent_ += output.size();
    // unsent_ counts queued bytes, including the front buffer being written; the write handler
    // subtracts each buffer once it is fully sent.
    if (unsent_ > maxUnsentBytes) return closed();
    writes_.push_back(std::move(output));
    if (idle) write();
  }

  void write() {
    boost::asio::async_write(socket_, boost::asio::buffer(writes_.front()),
                             [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                               if (error) return self->closed();
                               self->unsent_ -= self->writes_.front().size();
                               self->writes_.pop_front();
                               if (!self->writes_.empty()) self->write();
                             });
  }

  // Runs once, whatever the cause: a read or write error, or a limit being passed.
  void closed() {
    if (closed_) return;
    closed_ = true;
    hub_.releaseLocksOf(client_->id);
    boost::system::error_code ignored;
    socket_.close(ignored);
    // Break the session's ties so nothing resumes a closed connection.
    client_->resume = nullptr;
    client_->queueError = nullptr;
    client_->flush = nullptr;
    client_->whenIdle.clear();
  }

  Hub& hub_;
  tcp::socket socket_;
  std::shared_ptr<ScpiClient> client_;
  std::unique_ptr<scpi::Session> session_;
  std::array<char, 4096> chunk_{};
  std::string buffer_;
  bool discarding_ = false;
  bool closed_ = false;
  std::deque<std::string> writes_;
  std::size_t unsent_ = 0;
};

}  // namespace

ScpiServer::ScpiServer(Hub& hub, const tcp::endpoint& endpoint) : hub_(hub), acceptor_(hub.io()) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  accept();
}

unsigned short ScpiServer::port() const { return acceptor_.local_endpoint().port(); }

void ScpiServer::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void ScpiServer::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    // operation_aborted comes after close(); other accept errors are skipped and accepting goes
    // on.
    if (error == boost::asio::error::operation_aborted) return;
    if (!error) std::make_shared<Connection>(hub_, std::move(socket))->start();
    accept();
  });
}

}  // namespace kxbertd
