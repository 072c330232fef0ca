// One SCPI connection's interpreter: program messages in, replies out.
// It keeps the connection's status (error queue, event registers), runs the
// IEEE 488.2 common commands itself and everything else through a table of
// rows with a handler each. A handler may answer later (a board call on a
// worker): the session then waits, keeping the rest of the message and any
// later message, until resume() brings the outcome. No sockets, no threads.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scpi/scpi_message.h"
#include "scpi/scpi_status.h"
#include "scpi/scpi_tree.h"

namespace kxbertd::scpi {

struct Outcome {
  enum class Kind { done, failed, pending };
  Kind kind = Kind::done;
  std::string reply;  // a query's response (without separators)
  ErrorCode error = ErrorCode::none;
  std::string detail;

  static Outcome ok() { return {}; }
  static Outcome answer(std::string reply) { return {Kind::done, std::move(reply), ErrorCode::none, {}}; }
  static Outcome fail(ErrorCode code, std::string detail = {}) { return {Kind::failed, {}, code, std::move(detail)}; }
  static Outcome later() { return {Kind::pending, {}, ErrorCode::none, {}}; }
};

struct Call {
  bool query = false;
  std::vector<unsigned> suffixes;
  std::vector<Parameter> parameters;
};

using Handler = std::function<Outcome(const Call&)>;

struct CommandRow {
  std::string pattern;  // "SOURce#:PATTern[:SELect]"
  Handler set;          // null: the row takes no command form
  Handler query;        // null: the row takes no query form
};

// What the common commands need from the instrument.
struct Instrument {
  std::function<std::string()> identity;  // *IDN?
  Handler reset;                          // *RST, may answer later
  // *OPC, *OPC? and *WAI: whether an overlapped operation of this
  // connection is still running, and a way to be told when none is.
  std::function<bool()> operationsPending;
  std::function<void(std::function<void()>)> whenOperationsComplete;
};

class Session {
 public:
  Session(std::vector<CommandRow> rows, Instrument instrument);

  // A program message (its LF optional); runs now unless the session is
  // waiting, in which case it runs after what it waits for.
  void feed(std::string message);
  // The outcome of the handler that answered later.
  void resume(Outcome outcome);
  bool waiting() const { return waiting_; }
  // Messages held behind the one that waits.
  std::size_t heldMessages() const { return queued_.size(); }
  // The replies finished so far, each ended by LF, then emptied.
  std::string takeOutput();

  Status& status() { return status_; }

 private:
  void run();
  // Runs the units of current_ from next_; false when one answered later.
  bool runUnits();
  Outcome runCommon(std::size_t row, const Call& call);
  void record(const Outcome& outcome);
  void endMessage();

  std::vector<CommandRow> rows_;
  std::size_t firstInstrumentRow_ = 0;
  Instrument instrument_;
  CommandTree tree_;
  Status status_;
  std::deque<std::string> queued_;
  ParsedMessage current_;
  std::size_t next_ = 0;
  std::vector<Mnemonic> path_;
  std::vector<std::string> replies_;
  bool started_ = false;
  bool inHandler_ = false;
  std::optional<Outcome> early_;  // an outcome that came before its handler returned
  bool waiting_ = false;
  bool waitingIsQuery_ = false;
  std::string output_;
};

}  // namespace kxbertd::scpi
