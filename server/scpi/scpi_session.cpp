/*
 * Runs the SCPI messages of one connection in arrival order. feed queues the text, run parses one
 * message at a time, and runUnits dispatches each program unit through the header tree, either to
 * the common and error-queue rows in runCommon or to the instrument's handlers. A handler may
 * return a pending outcome; the session then stops until resume delivers the result, so later
 * units and messages wait. The replies of one message are collected in replies_ and joined into
 * one line by endMessage, and takeOutput hands that text to the caller.
 */
#include "scpi/scpi_session.h"

#include <utility>

namespace kxbertd::scpi {

namespace {

// The rows the session answers itself: the IEEE 488.2 common commands and
// the error queue. Their order is the order of the switch in runCommon.
enum CommonRow : std::size_t {
  idn, rst, cls, ese, esr, opc, wai, stb, sre, tst, opt, errorNext, errorCount, version, commonRowCount
};

// Indexed by CommonRow, so each entry must stay in step with the enum.
constexpr const char* commonPatterns[commonRowCount] = {
    "*IDN", "*RST", "*CLS", "*ESE", "*ESR", "*OPC", "*WAI", "*STB", "*SRE", "*TST", "*OPT",
    "SYSTem:ERRor[:NEXT]", "SYSTem:ERRor:COUNt", "SYSTem:VERSion"};

ErrorCode readMask(const Call& call, unsigned& mask) {
  // Exactly one parameter is allowed: none gives -109, two or more give -108.
  if (call.parameters.size() != 1) return call.parameters.empty() ? ErrorCode::missingParameter : ErrorCode::parameterNotAllowed;
  long long value = 0;
  if (const ErrorCode error = readInteger(call.parameters[0], value); error != ErrorCode::none) return error;
  // The enable registers are eight bits wide, so 256 gives -222.
  if (value < 0 || value > 255) return ErrorCode::dataOutOfRange;
  mask = static_cast<unsigned>(value);
  return ErrorCode::none;
}

}  // namespace

Session::Session(std::vector<CommandRow> rows, Instrument instrument)
    : rows_(std::move(rows)), instrument_(std::move(instrument)) {
  // Common patterns go in first; runUnits treats row numbers below firstInstrumentRow_ as these
  // rows and offsets rows_ indexes by it.
  for (const char* pattern : commonPatterns) tree_.add(pattern);
  firstInstrumentRow_ = commonRowCount;
  for (const CommandRow& row : rows_) tree_.add(row.pattern);
}

void Session::feed(std::string message) {
  queued_.push_back(std::move(message));
  // While a unit waits for its outcome or a handler is running, the message only queues; run picks
  // it up later.
  if (!waiting_ && !inHandler_) run();
}

void Session::resume(Outcome outcome) {
  if (inHandler_) {
    // A handler called resume before returning; its outcome is kept here and used by runUnits in
    // place of the pending one.
    early_ = std::move(outcome);
    return;
  }
  // A resume with nothing waiting is dropped.
  if (!waiting_) return;
  waiting_ = false;
  // Resuming with another pending outcome becomes -200, so the session never waits twice on one
  // unit.
  if (outcome.kind == Outcome::Kind::pending) outcome = Outcome::fail(ErrorCode::executionError, "no outcome");
  record(outcome);
  ++next_;
  run();
}

std::string Session::takeOutput() { return std::exchange(output_, {}); }

void Session::run() {
  for (;;) {
    // runUnits returns false only when a unit is left waiting, and the message stays current until
    // resume.
    if (!runUnits()) return;
    if (started_) endMessage();
    if (queued_.empty()) return;
    // Each message resets the unit index and the header path, so relative headers never carry over
    // between messages.
    current_ = parseMessage(queued_.front());
    queued_.pop_front();
    next_ = 0;
    path_.clear();
    started_ = true;
  }
}

bool Session::runUnits() {
  while (started_ && next_ < current_.units.size()) {
    const ProgramUnit& unit = current_.units[next_];
    const auto match = tree_.find(unit, path_);
    if (!match) {
      // An unknown header queues -113, and the units after it still run.
      status_.push(ErrorCode::undefinedHeader);
      ++next_;
      continue;
    }
    if (!unit.common) {
      // The next relative header continues below this one's branch.
      path_ = match->header;
      path_.pop_back();
    }
    Call call{unit.query, match->suffixes, unit.parameters};
    Outcome outcome;
    inHandler_ = true;
    if (match->row < firstInstrumentRow_) {
      outcome = runCommon(match->row, call);
    } else {
      const CommandRow& row = rows_[match->row - firstInstrumentRow_];
      const Handler& handler = unit.query ? row.query : row.set;
      // A row that has no handler for this form, set or query, answers -113.
      outcome = handler ? handler(call) : Outcome::fail(ErrorCode::undefinedHeader);
    }
    inHandler_ = false;
    if (outcome.kind == Outcome::Kind::pending) {
      // Set when the handler called resume from inside itself.
      if (early_) {
        outcome = std::move(*early_);
        early_.reset();
        if (outcome.kind == Outcome::Kind::pending) outcome = Outcome::fail(ErrorCode::executionError, "no outcome");
      } else {
        waiting_ = true;
        // Kept so that the record call made from resume knows whether to keep the reply.
        waitingIsQuery_ = unit.query;
        return false;
      }
    }
    waitingIsQuery_ = unit.query;
    record(outcome);
    ++next_;
  }
  return true;
}

void Session::record(const Outcome& outcome) {
  if (outcome.kind == Outcome::Kind::failed) {
    status_.push(outcome.error, outcome.detail);
    return;
  }
  // A set command's answer is dropped; only queries add replies.
  if (waitingIsQuery_) replies_.push_back(outcome.reply);
}

void Session::endMessage() {
  // The parse fault is queued after the errors of the units before it, which have already run.
  if (current_.error != ErrorCode::none) status_.push(current_.error, current_.detail);
  if (!replies_.empty()) {
    for (std::size_t i = 0; i < replies_.size(); ++i) {
      // All query replies of a message form one response: "*IDN?;*OPC?" gives the identity, ';'
      // and 1 on one line.
      if (i > 0) output_ += ';';
      output_ += replies_[i];
    }
    output_ += '\n';
    replies_.clear();
  }
  started_ = false;
  // Clearing current_ also drops its units, so a later runUnits finds nothing to run.
  current_ = {};
}

Outcome Session::runCommon(std::size_t row, const Call& call) {
  const bool hasParameters = !call.parameters.empty();
  auto noParameters = [&](Outcome outcome) {
    // Used by rows that take no parameter: any parameter turns the answer into -108.
    return hasParameters ? Outcome::fail(ErrorCode::parameterNotAllowed) : std::move(outcome);
  };
  unsigned mask = 0;
  switch (static_cast<CommonRow>(row)) {
    case idn:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer(instrument_.identity ? instrument_.identity() : std::string{}));
    case rst:
      if (call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      if (hasParameters) return Outcome::fail(ErrorCode::parameterNotAllowed);
      // Without a reset hook, *RST simply succeeds.
      return instrument_.reset ? instrument_.reset(call) : Outcome::ok();
    case cls:
      if (call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      status_.clear();
      return noParameters(Outcome::ok());
    case ese:
      if (call.query) return noParameters(Outcome::answer(std::to_string(status_.eventEnable())));
      if (const ErrorCode error = readMask(call, mask); error != ErrorCode::none) return Outcome::fail(error);
      status_.setEventEnable(mask);
      return Outcome::ok();
    case esr:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer(std::to_string(status_.readAndClearEvents())));
    case opc:
    case wai: {
      if (hasParameters) return Outcome::fail(ErrorCode::parameterNotAllowed);
      const bool isOpc = row == opc;
      if (!isOpc && call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      const bool pending = instrument_.operationsPending && instrument_.operationsPending();
      if (isOpc && !call.query) {
        // *OPC: the event bit once every overlapped operation has ended.
        if (!pending) {
          // With nothing pending the bit is set now; otherwise the callback sets it later without
          // holding the connection.
          status_.setEvent(esrOperationComplete);
        } else {
          instrument_.whenOperationsComplete([this] { status_.setEvent(esrOperationComplete); });
        }
        return Outcome::ok();
      }
      const std::string reply = call.query ? "1" : "";
      // *WAI answers with an empty reply, which record keeps only for a query, so *WAI adds no
      // text.
      if (!pending) return Outcome::answer(reply);
      // *OPC? and *WAI hold this connection (only this one) until then.
      instrument_.whenOperationsComplete([this, reply] { resume(Outcome::answer(reply)); });
      return Outcome::later();
    }
    case stb:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      // statusByte is passed whether replies are already collected in this message.
      return noParameters(Outcome::answer(std::to_string(status_.statusByte(!replies_.empty()))));
    case sre:
      if (call.query) return noParameters(Outcome::answer(std::to_string(status_.serviceEnable())));
      if (const ErrorCode error = readMask(call, mask); error != ErrorCode::none) return Outcome::fail(error);
      status_.setServiceEnable(mask);
      return Outcome::ok();
    case tst:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer("0"));
    case opt:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer("0"));
    case errorNext:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      // Each query pops one entry from the status queue and formats it.
      return noParameters(Outcome::answer(Status::format(status_.pop())));
    case errorCount:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer(std::to_string(status_.count())));
    case version:
      if (!call.query) return Outcome::fail(ErrorCode::undefinedHeader);
      return noParameters(Outcome::answer("1999.0"));
    case commonRowCount:
      break;
  }
  // Reached only for commonRowCount, which no pattern maps to.
  return Outcome::fail(ErrorCode::undefinedHeader);
}

}  // namespace kxbertd::scpi
