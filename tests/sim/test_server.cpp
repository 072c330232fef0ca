// The board's network side: framing, the one-host policy, listening, the
// request log and fault injection.
#include <gtest/gtest.h>

#include "board_client.h"

namespace simtest {
namespace {

// Reads bytes 1 and 2 as a little-endian 16-bit value: reply[1] = 0x21 and reply[2] = 0x43 give
// 0x4321.
std::uint16_t replyValue(const Reply& reply) { return static_cast<std::uint16_t>(reply[1] | (reply[2] << 8)); }

// ---- Framing ------------------------------------------------------------------

struct Split {
  const char* name;
  std::vector<std::size_t> pieces;
};

// Gives gtest the case name to print in place of a dump of the byte vector.
void PrintTo(const Split& split, std::ostream* os) { *os << split.name; }

class SplitRequests : public ::testing::TestWithParam<Split> {};

// The three requests depend on their order. The write to 78 must be executed before the third
// request reads 78 back as 0x1111, while 77 was set directly on the emulator.
TEST_P(SplitRequests, EachRequestGetsExactlyOneWholeReply) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.setRegister(5, 77, 0x4321);
  const Request requests[] = {registerRequest(true, 5, 78, 0x1111), registerRequest(false, 5, 77),
                              registerRequest(false, 5, 78)};

  for (const Request& request : requests) {
    std::size_t offset = 0;
    for (const std::size_t piece : GetParam().pieces) {
      board.host->sendBytes(request.data() + offset, piece);
      offset += piece;
      std::this_thread::sleep_for(5ms);  // let each piece travel on its own
    }
    ASSERT_EQ(offset, request.size());
    const auto reply = board.host->receiveReply();
    ASSERT_TRUE(reply.has_value());
    // Requests are compared by value; the three differ, so each check matches one iteration.
    if (request == requests[1]) {
      EXPECT_EQ(replyValue(*reply), 0x4321);
    }
    if (request == requests[2]) {
      EXPECT_EQ(replyValue(*reply), 0x1111);
    }
  }

  // Three whole replies have been consumed, so any leftover byte would mean a reply overran its
  // fixed size.
  EXPECT_TRUE(board.host->silentFor(100ms)) << "a reply longer than 1024 bytes";
  const auto log = board.emulator.requestLog();
  ASSERT_EQ(log.size(), 3u);
  // The log holds each request as sent and in order, however its bytes were split in transit.
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], requests[i]) << "request " << i;
}

INSTANTIATE_TEST_SUITE_P(Pieces, SplitRequests,
                         ::testing::Values(Split{"Whole", {128}}, Split{"OneByteThenTheRest", {1, 127}},
                                           Split{"ThreePieces", {7, 50, 71}},
                                           Split{"ByteByByte", std::vector<std::size_t>(128, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Framing, RequestsSentBackToBackAreAnsweredInOrder) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.setRegister(0, 100, 1);
  board.emulator.setRegister(0, 101, 2);
  std::vector<std::uint8_t> both;
  for (const Request& r : {registerRequest(false, 0, 100), registerRequest(false, 0, 101)}) {
    both.insert(both.end(), r.begin(), r.end());
  }

  // Both 128-byte requests go out in one send, so the board must split them by length itself and
  // answer 100 before 101.
  board.host->sendBytes(both.data(), both.size());

  EXPECT_EQ(replyValue(board.host->receiveReply().value()), 1);
  EXPECT_EQ(replyValue(board.host->receiveReply().value()), 2);
}

TEST(RequestLog, ClearingStartsItAfresh) {
  ConnectedBoard board(boardConfig(7279));
  // This read is logged and then discarded by the clear, leaving only the read of register 9.
  board.host->readRegister(0, 20);
  board.emulator.clearRequestLog();
  board.host->readRegister(0, 9);

  const auto log = board.emulator.requestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], registerRequest(false, 0, 9));
}

// ---- Connections and listening ---------------------------------------------

TEST(Connections, ANewHostReplacesTheCurrentOne) {
  ConnectedBoard board(boardConfig(7279));
  BoardClient& first = *board.host;
  first.writeRegister(0, 100, 5);

  // Opening this second connection makes the board close the first one. Register 100 still holds
  // 5, because the registers belong to the board and not to the connection.
  BoardClient second(board.address, kCommandPort);
  EXPECT_EQ(second.readRegister(0, 100), 5);

  EXPECT_TRUE(first.closedByBoard());
  EXPECT_EQ(board.emulator.connectionsAccepted(), 2u);
  // Register 20 of block 0 reads back the board number given to boardConfig, here 7279; the
  // port-zero test reads 9101 the same way.
  EXPECT_EQ(second.readRegister(0, 20), 7279);
}

TEST(Connections, StopClosesTheHostsConnectionAndStartServesAgain) {
  ConnectedBoard board(boardConfig(7279));
  board.host->writeRegister(0, 100, 5);

  board.emulator.stop();
  EXPECT_TRUE(board.host->closedByBoard());

  // Restarting the same emulator object on the same address works, and its register state survives
  // the stop.
  ASSERT_TRUE(board.emulator.start(board.address, kCommandPort)) << board.emulator.lastError();
  BoardClient again(board.address, kCommandPort);
  EXPECT_EQ(again.readRegister(0, 100), 5) << "the same emulator keeps its registers";
}

TEST(Listening, FailsWhenTheAddressIsTakenOrInvalid) {
  ConnectedBoard running(boardConfig(7279));
  kxsim::Emulator other(boardConfig(9101));

  // The address is taken because `running` already listens there. A failed start leaves a
  // non-empty lastError, and malformed addresses are refused too.
  EXPECT_FALSE(other.start(running.address, kCommandPort));
  EXPECT_NE(other.lastError(), "");
  EXPECT_FALSE(other.start("not-an-address", kCommandPort));
  EXPECT_FALSE(other.start("127.0.0.1.5", kCommandPort));
}

TEST(Listening, PortZeroTakesAFreePortAndReportsIt) {
  kxsim::Emulator emulator(boardConfig(9101));
  const std::string address = kxtest::uniqueLoopbackAddress();
  // Port 0 lets the system choose a port; port() then reports the real one, which the client
  // connects to.
  ASSERT_TRUE(emulator.start(address, 0));

  EXPECT_EQ(emulator.address(), address);
  ASSERT_NE(emulator.port(), 0);
  BoardClient host(address, emulator.port());
  EXPECT_EQ(host.readRegister(0, 20), 9101);
}

// ---- Fault injection --------------------------------------------------------

TEST(Faults, ChunkedRepliesArriveInPiecesAndReassembleWhole) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.setRegister(0, 100, 0xBEEF);
  // Replies are sent 100 bytes at a time with 30 ms between pieces, so a single receive returns
  // less than the whole 1024-byte reply.
  board.emulator.setFaults({.replyChunkBytes = 100, .chunkPause = 30ms});

  board.host->send(registerRequest(false, 0, 100));
  const auto firstPiece = board.host->receiveSome(1024);
  ASSERT_FALSE(firstPiece.empty());
  EXPECT_LT(firstPiece.size(), 1024u) << "the reply came in one piece";

  Reply reply{};
  std::copy(firstPiece.begin(), firstPiece.end(), reply.begin());
  std::size_t have = firstPiece.size();
  // Keeps receiving until the whole reply has arrived, asking each time only for the bytes still
  // missing so nothing past the reply is consumed.
  while (have < reply.size()) {
    const auto piece = board.host->receiveSome(reply.size() - have);
    ASSERT_FALSE(piece.empty()) << "the reply stopped after " << have << " bytes";
    std::copy(piece.begin(), piece.end(), reply.begin() + static_cast<std::ptrdiff_t>(have));
    have += piece.size();
  }
  // Byte 0 of a reply is 0xF0, and the value sits in bytes 1 and 2.
  EXPECT_EQ(reply[0], 0xF0);
  EXPECT_EQ(replyValue(reply), 0xBEEF);
  EXPECT_EQ(board.host->readRegister(0, 20), 7279) << "the next reply is paced the same way";
  EXPECT_TRUE(board.host->silentFor(100ms));
}

TEST(Faults, DropAfterRequestsClosesOnTheNextRequestWithoutAnswering) {
  ConnectedBoard board(boardConfig(7279));
  // Faults count requests from setFaults, so this read falls outside the count of 2.
  board.host->readRegister(0, 20);  // before the faults: not counted
  board.emulator.clearRequestLog();
  board.emulator.setFaults({.dropAfterRequests = 2});

  board.host->readRegister(0, 20);
  board.host->readRegister(0, 9);
  // This is the third request after setFaults. The board reads it and logs it, giving 3 entries
  // since the clear, but closes without executing it, so register 100 stays 0.
  board.host->send(registerRequest(true, 0, 100, 9));

  EXPECT_TRUE(board.host->closedByBoard());
  EXPECT_EQ(board.emulator.registerValue(0, 100), 0) << "the dropped request is not executed";
  EXPECT_EQ(board.emulator.requestLog().size(), 3u) << "the dropped request was still read";

  BoardClient reconnected(board.address, kCommandPort);
  // The drop does not carry over to the next connection.
  EXPECT_EQ(reconnected.readRegister(0, 20), 7279) << "the drop happens once";
}

TEST(Faults, ANeverAnsweredRequestLeavesTheConnectionUsable) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.setRegister(0, 101, 0x0A0A);
  // The index counts from 0 at setFaults, so 1 is the second request: the write to register 100.
  board.emulator.setFaults({.neverAnswerRequest = 1});

  EXPECT_EQ(board.host->readRegister(0, 20), 7279);
  board.host->send(registerRequest(true, 0, 100, 9));
  EXPECT_TRUE(board.host->silentFor(200ms));
  // The unanswered request leaves no reply pending, so this read gets its own value rather than a
  // late reply to the write.
  EXPECT_EQ(board.host->readRegister(0, 101), 0x0A0A) << "the next request gets its own answer";
  EXPECT_EQ(board.host->readRegister(0, 101), 0x0A0A);

  EXPECT_EQ(board.emulator.registerValue(0, 100), 0) << "the unanswered request is not executed";
  EXPECT_EQ(board.emulator.connectionsAccepted(), 1u);
}

TEST(Faults, RequestsAreCountedFromWhenTheFaultsAreSet) {
  ConnectedBoard board(boardConfig(7279));
  for (int i = 0; i < 5; ++i) board.host->readRegister(0, 20);

  // Index 0 after five earlier reads catches the very next request, which shows the count restarts
  // at setFaults.
  board.emulator.setFaults({.neverAnswerRequest = 0});
  board.host->send(registerRequest(false, 0, 20));
  EXPECT_TRUE(board.host->silentFor(200ms));

  // An empty fault set turns fault injection off again on the same connection.
  board.emulator.setFaults({});
  EXPECT_EQ(board.host->readRegister(0, 9), 23);
}

TEST(Faults, ACutReplyStopsPartWayAndTheConnectionFallsSilent) {
  ConnectedBoard board(boardConfig(7279));
  // The reply to the second request after setFaults is cut off after 300 bytes.
  board.emulator.setFaults({.cutReplyRequest = 1, .cutReplyBytes = 300});

  EXPECT_EQ(board.host->readRegister(0, 20), 7279);
  board.host->send(registerRequest(true, 0, 100, 9));
  std::size_t received = 0;
  // The first wait is 500 ms; later waits are 300 ms, and an empty result ends the count.
  for (auto piece = board.host->receiveSome(2048, 500ms); !piece.empty();
       piece = board.host->receiveSome(2048, 300ms)) {
    received += piece.size();
  }
  EXPECT_EQ(received, 300u) << "only the first bytes of the reply arrive";
  // Unlike a dropped or unanswered request, a cut reply's request is carried out.
  EXPECT_EQ(board.emulator.registerValue(0, 100), 9) << "a cut reply's request is executed";
  board.host->send(registerRequest(false, 0, 20));
  EXPECT_TRUE(board.host->silentFor(200ms)) << "nothing more on this connection";

  BoardClient reconnected(board.address, kCommandPort);
  EXPECT_EQ(reconnected.readRegister(0, 20), 7279) << "a new connection is answered in full";
}

}  // namespace
}  // namespace simtest
