// The SCPI interpreter on arbitrary bytes: framing, parsing, header lookup,
// parameter reading and the session's queue, with handlers that answer at
// once or later. Every reply must be whole lines and the error queue must
// stay within its capacity.
#include <cstdlib>
#include <string>
#include <string_view>

#include "scpi/scpi_session.h"

using namespace kxbertd::scpi;

namespace {

Outcome readAll(const Call& call) {
  for (const Parameter& parameter : call.parameters) {
    double number = 0;
    long long integer = 0;
    bool flag = false;
    (void)readNumber(parameter, number);
    (void)readInteger(parameter, integer);
    (void)readBoolean(parameter, flag);
    (void)matchesKeyword(parameter, "MAXimum");
  }
  if (!call.suffixes.empty() && call.suffixes[0] > 8) return Outcome::fail(ErrorCode::headerSuffixOutOfRange);
  return call.query ? Outcome::answer(definiteBlock(std::to_string(call.parameters.size()))) : Outcome::ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool running = false;
  std::function<void()> whenDone;
  Session* sessionPointer = nullptr;
  std::vector<CommandRow> rows = {
      {"[SOURce#]:VOLTage[:LEVel]", readAll, readAll},
      {"SOURce#:PATTern[:SELect]", readAll, readAll},
      {"SENSe#:BATHtub:INITiate", [&](const Call&) { running = true; return Outcome::ok(); }, nullptr},
      {"SENSe#:BATHtub:DATA", nullptr, [](const Call&) { return Outcome::later(); }},
      {"INSTrument[:SELect]", readAll, readAll},
  };
  Instrument instrument{[] { return std::string("KXBERT,kxbertd,0,0"); }, readAll, [&] { return running; },
                        [&](std::function<void()> done) { whenDone = std::move(done); }};
  Session session(std::move(rows), std::move(instrument));
  sessionPointer = &session;

  std::string buffer(reinterpret_cast<const char*>(data), size);
  std::size_t step = 0;
  while (!buffer.empty()) {
    const auto end = findMessageEnd(buffer);
    const std::size_t length = end ? *end + 1 : buffer.size();
    session.feed(buffer.substr(0, length));
    buffer.erase(0, length);
    // Let what waits finish now and then, as a board call would.
    if (session.waiting() && (++step % 2 == 0)) {
      if (whenDone) {
        running = false;
        auto done = std::move(whenDone);
        whenDone = nullptr;
        done();
      } else {
        sessionPointer->resume(Outcome::answer("1"));
      }
    }
    const std::string output = session.takeOutput();
    if (!output.empty() && output.back() != '\n') std::abort();
    if (session.status().count() > Status::queueCapacity) std::abort();
  }
  return 0;
}
