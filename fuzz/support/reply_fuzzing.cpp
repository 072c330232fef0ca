/*
 * The fuzz targets' board behind the scripted socket: the constructor makes every channel lock,
 * installs this object as the responder and connects the library instance, and feed points it at
 * the next input. answer passes every request to the emulated board, including those whose reply
 * it replaces. It then returns either the board's reply or, for the command under test, 1024 bytes
 * read from the input through a cursor that wraps around.
 */
#include "reply_fuzzing.h"

#include <KXBert_API.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "scripted_socket.h"

namespace kxfuzz {

ReplyFuzzing::ReplyFuzzing(kxsim::BoardConfig config, kxbert::link::BulkCommand command, std::uint32_t instance)
    : board_(std::make_unique<kxsim::Board>(config)), command_(command), instance_(instance) {
  // Every channel runs at 10.3125 Gb/s (rate register 517 in Mb/s), so its
  // receiver locks and the scans get as far as their pages.
  constexpr unsigned kRateRegister = 517;
  for (int block = 0; block < board_->channelCount(); ++block) {
    board_->setRegister({static_cast<unsigned>(block), kRateRegister}, 10312);
  }
  // The responder must be set before connecting, since the scripted connect fails while none is
  // installed.
  answerFromHere();
  if (APIConnect(instance_, "127.0.0.1") != 1) {
    std::fprintf(stderr, "fuzz: the emulated board %u does not connect\n", config.boardId);
    std::abort();
  }
}

void ReplyFuzzing::answerFromHere() {
  setResponder([this](std::span<const std::uint8_t, 128> request, std::span<std::uint8_t, 1024> reply) {
    answer(request, reply);
    return true;
  });
}

void ReplyFuzzing::feed(const std::uint8_t* data, std::size_t size) {
  // The responder is process-wide, so another instance fed earlier may hold it; taking it back
  // makes this board answer.
  answerFromHere();
  bytes_ = {data, size};
  next_ = 0;
}

void ReplyFuzzing::answer(std::span<const std::uint8_t, 128> request, std::span<std::uint8_t, 1024> reply) {
  kxsim::Request frame;
  std::copy(request.begin(), request.end(), frame.begin());
  const kxsim::Reply honest = board_->handle(frame);
  const bool fuzzed = request[0] == kxbert::link::kBulkCommand && request[1] == static_cast<std::uint8_t>(command_);
  if (!fuzzed) {
    std::copy(honest.begin(), honest.end(), reply.begin());
    return;
  }
  std::fill(reply.begin(), reply.end(), 0);
  if (bytes_.empty()) return;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    // A three-byte input b0 b1 b2 fills the reply as b0 b1 b2 b0 b1 ...; next_ carries over, so
    // the next fuzzed reply of the same input resumes where this one stopped.
    if (next_ >= bytes_.size()) next_ = 0;
    reply[i] = bytes_[next_++];
  }
}

}  // namespace kxfuzz
