// The instrument's SCPI tree: each row's header pattern and what its
// command and query forms do through the hub. One ScpiClient per
// connection keeps what SCPI keeps per connection (the selected board, the
// data format, the overlapped operations it started).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/hub.h"
#include "scpi/scpi_session.h"

namespace kxbertd {

struct ScpiClient {
  explicit ScpiClient(Hub& hub) : hub(hub), id(hub.newClientId()) {}
  Hub& hub;
  const std::uint64_t id;
  std::size_t selected = 0;
  bool binaryBlocks = false;  // FORMat REAL: data as blocks of float64
  std::size_t runningOperations = 0;
  std::vector<std::function<void()>> whenIdle;
  std::vector<std::uint64_t> jobs;  // started by this connection, for ABORt
  // Resumes the connection's session with an outcome that came later.
  std::function<void(scpi::Outcome)> resume;
  // Sends what the session has made since the last message.
  std::function<void()> flush;
  // Queues an error that came later (a failed overlapped operation).
  std::function<void(scpi::ErrorCode, std::string)> queueError;
};

struct ScpiTables {
  std::vector<scpi::CommandRow> rows;
  scpi::Instrument instrument;
};

// The rows and common-command hooks of one connection.
ScpiTables scpiTablesFor(const std::shared_ptr<ScpiClient>& client);

}  // namespace kxbertd
