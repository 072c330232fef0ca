// The link against an emulated board: whole replies, failures that are
// failures, bounded waits, and no socket left behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "emulated_board.h"
#include "link/hw_layer.h"

namespace {

using namespace std::chrono_literals;
using kxtest::EmulatedBoard;

// Counts the entries of /proc/self/fd, which is Linux-only. The iterator's own descriptor is
// counted alike on every call, so only the difference between two calls means anything.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Each test gets a fresh emulated board and a link whose timeout is set before any open. The
// seeded registers hold distinct values, so a reply matched to the wrong request shows up as a
// wrong value.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : board(kxsim::BoardConfig{}) {
    link.setTimeout(kxtest::kTestTimeout);
    board.emulator().setRegister(0, 100, 0x1111);
    board.emulator().setRegister(0, 101, 0x2222);
    board.emulator().setRegister(3, 100, 0x3333);
  }
  // value starts at 0 on every call, so a non-zero result after a failed read can only have been
  // written by registerRead itself; the failure test relies on this.
  std::uint16_t read(std::uint16_t block, std::uint16_t address, bool expectSuccess = true) {
    std::uint16_t value = 0;
    EXPECT_EQ(link.registerRead(block, address, value), expectSuccess);
    return value;
  }
  // Declared before link, so the board is constructed first and destroyed after the link,
  // outliving any connection the link still holds.
  EmulatedBoard board;
  kxbert::HwLayer link;
};

// Blocks 0 and 3 both hold address 100 with different values, so a block ignored on the way out
// would return the wrong one. registerAccess takes the direction first: 1 writes *value and 0
// reads into it, and each returns 1 on success.
TEST_F(LinkTest, RegistersReadAndWriteThroughTheirBlock) {
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  EXPECT_EQ(read(0, 100), 0x1111);
  EXPECT_EQ(read(3, 100), 0x3333);
  ASSERT_TRUE(link.registerWrite(5, 7, 0xBEEF));
  EXPECT_EQ(board.emulator().registerValue(5, 7), 0xBEEF);
  std::uint16_t value = 0x4242;
  EXPECT_EQ(link.registerAccess(1, 6, 8, &value), 1);
  EXPECT_EQ(board.emulator().registerValue(6, 8), 0x4242);
  EXPECT_EQ(link.registerAccess(0, 6, 8, &value), 1);
  EXPECT_EQ(value, 0x4242);
}

// Every reply arrives as 100-byte pieces with 3 ms gaps. Nine reads in a row only keep their
// values if each request consumes exactly its own reply; a leftover piece taken as the next reply
// would shift every later value.
TEST_F(LinkTest, RepliesSplitIntoPiecesAreReassembledOnePerRequest) {
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  board.emulator().setFaults({.replyChunkBytes = 100, .chunkPause = 3ms});
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(read(0, 100), 0x1111);
    EXPECT_EQ(read(0, 101), 0x2222);
    EXPECT_EQ(read(3, 100), 0x3333);
  }
}

TEST_F(LinkTest, ABoardThatClosesIsAFailureAndLeavesThePreviousValue) {
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  // The first request is answered, then the board drops the connection.
  board.emulator().setFaults({.dropAfterRequests = 1});
  EXPECT_EQ(read(0, 100), 0x1111);
  // The board closes instead of answering: failure, and the value is the
  // previous reply's, as the caller was told to expect.
  EXPECT_EQ(read(0, 101, false), 0x1111);
  // After the drop the link reports itself closed, and later calls fail at once without
  // reconnecting.
  EXPECT_FALSE(link.isOpen());
  EXPECT_FALSE(link.registerWrite(0, 1, 1));
}

TEST_F(LinkTest, ASilentBoardFailsWithinTheTimeOutAndItsLateReplyIsNeverTakenForAnother) {
  link.setTimeout(300ms);
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  // Request 0 is received but never answered, so the first read can only end through the timeout.
  board.emulator().setFaults({.neverAnswerRequest = 0});
  const auto start = std::chrono::steady_clock::now();
  read(0, 100, false);
  // The 5 s bound is far above the 300 ms timeout, leaving room for scheduling delays while still
  // catching a wait that never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The link gave up on the stream; a new link reads the right registers.
  EXPECT_FALSE(link.isOpen());
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  // Reading (0,101) on the new link must give 0x2222, not the 0x1111 that the unanswered request
  // would have carried.
  EXPECT_EQ(read(0, 101), 0x2222);
  EXPECT_EQ(read(3, 100), 0x3333);
}

TEST_F(LinkTest, RepliesOfOneByteAtATimeAreReassembled) {
  // Replies of one byte at a time are the worst case for the receiving side.
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  board.emulator().setFaults({.replyChunkBytes = 1});
  EXPECT_EQ(read(0, 101), 0x2222);
  EXPECT_EQ(read(3, 100), 0x3333);
}

TEST_F(LinkTest, AnI2CBlockTooLongForOneRequestIsRefusedUnsent) {
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  // Drops anything recorded while opening, so requests() holds only what the block write sends.
  board.clearRequests();
  const std::vector<std::uint8_t> tooLong(120, 0x5A);
  EXPECT_FALSE(link.i2cBlockWrite(0xA0, 0, tooLong));
  EXPECT_TRUE(board.requests().empty());
  const std::vector<std::uint8_t> longest(119, 0x5A);
  EXPECT_TRUE(link.i2cBlockWrite(0xA0, 0, longest));
  ASSERT_EQ(board.requests().size(), 1u);
  // Data starts at request byte 9, so 119 bytes end exactly at byte 127, and 120 would not fit.
  EXPECT_EQ(board.requests()[0][127], 0x5A);
}

// 70000 is above 65535, so an address cut to 16 bits would fetch a different page. Since 3 is odd,
// i*3 mod 256 is distinct for every i below 128, so a page read from a shifted offset cannot
// match.
TEST_F(LinkTest, MemoryPagesComeFromTheAddressGiven) {
  ASSERT_TRUE(link.open(board.ip(), kxbert::kCommandPort));
  std::vector<std::uint8_t> bytes(128);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
  board.emulator().writeMemory(70000, bytes);
  std::array<std::uint8_t, 128> page{};
  ASSERT_TRUE(link.memoryPageRead(0, 70000, page));
  EXPECT_TRUE(std::equal(page.begin(), page.end(), bytes.begin()));
}

// A bare listener stands in for the board, so the test sees each connection
// the link makes and whether the link closed it.
class BareListener {
 public:
  // Binds the command port on the given loopback address and listens with a backlog of 4, so both
  // of the link's connections can queue before the test accepts them. A failed bind or listen
  // throws instead of letting the test run against nothing.
  explicit BareListener(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kxbert::kCommandPort);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd_, 4) != 0) {
      throw std::runtime_error("cannot listen");
    }
  }
  // Closes only the listening socket; accepted descriptors belong to the caller.
  ~BareListener() { ::close(fd_); }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
};

// True when the peer closed the connection (end of stream within a second).
bool closedByPeer(int fd) {
  // Waits up to 1000 ms for the descriptor to become readable. recv returning 0 is an orderly end
  // of stream. Received data, a timeout or an error all give false.
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 1000) != 1) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// The first accepted connection must see end of stream once the second open has completed. close
// returns true the first time and false once nothing is open.
TEST_F(LinkTest, OpeningAgainClosesTheOldSocket) {
  const std::string address = kxtest::uniqueLoopbackAddress();
  BareListener listener(address);
  ASSERT_TRUE(link.open(address.c_str(), kxbert::kCommandPort));
  const int first = listener.accept();
  ASSERT_TRUE(link.open(address.c_str(), kxbert::kCommandPort));
  const int second = listener.accept();
  EXPECT_TRUE(closedByPeer(first));
  EXPECT_TRUE(link.close());
  EXPECT_FALSE(link.close());
  EXPECT_TRUE(closedByPeer(second));
  ::close(first);
  ::close(second);
}

// Three kinds of failed open are tried: a loopback address with no listener, text that is no
// address, and a host name. None may leave a descriptor behind, and a read on the never-opened
// link must fail.
TEST_F(LinkTest, AFailedOpenLeavesNoSocketBehind) {
  const std::size_t before = openDescriptors();
  const std::string nobody = kxtest::uniqueLoopbackAddress();
  EXPECT_FALSE(link.open(nobody.c_str(), kxbert::kCommandPort));
  EXPECT_FALSE(link.open("not an address", kxbert::kCommandPort));
  EXPECT_FALSE(link.open("board.local", kxbert::kCommandPort));  // no name resolution
  EXPECT_EQ(openDescriptors(), before);
  std::uint16_t value = 0;
  EXPECT_FALSE(link.registerRead(0, 20, value));
}

}  // namespace
