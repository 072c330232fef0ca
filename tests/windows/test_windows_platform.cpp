// The Windows side of the platform layer: Winsock links that reassemble
// replies and fail as the POSIX ones do, and directories given as Windows
// users write them (drive letter, backslashes) or with forward slashes, for
// clock files and result files alike.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock_file.h"
#include "link/socket.h"
#include "platform/filesystem.h"
#include "platform/local_time.h"
#include "scans/result_files.h"
#include "temp_directory.h"

namespace {

using namespace std::chrono_literals;
namespace link = kxbert::link;

// A listening socket on a loopback port of its own, standing in for a board.
class Listener {
 public:
  // Binds to loopback with port 0, so the system picks a free port, and reads the chosen port
  // back; WSAStartup here is balanced by WSACleanup in the destructor, so Winsock stays
  // initialised for as long as the Listener lives.
  Listener() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(socket_, 1);
    // getsockname takes the address length in and out as an int, so it starts at the size of the
    // structure it fills.
    int length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // sin_port is in network byte order; ntohs turns it into the plain number connectTcp takes.
    port_ = ntohs(address.sin_port);
  }
  // The accepted peer, if there is one, is closed before the listening socket.
  ~Listener() {
    if (peer_ != INVALID_SOCKET) ::closesocket(peer_);
    ::closesocket(socket_);
    ::WSACleanup();
  }
  std::uint16_t port() const { return port_; }
  // Blocks until a client connects, so call it only after connectTcp has made the connection. The
  // socket is kept so closePeer or the destructor can close it.
  SOCKET accept() {
    peer_ = ::accept(socket_, nullptr, nullptr);
    return peer_;
  }
  // Closing the peer is how a test makes the board go away. Resetting peer_ stops the destructor
  // from closing the same socket a second time.
  void closePeer() {
    ::closesocket(peer_);
    peer_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// None of these strings is a dotted quad: an empty one, three parts, an octet above 255, a name,
// and five parts. A null address is refused too.
TEST(WinsockLink, RefusesWhatIsNotADottedQuadAndAnAddressWhereNothingListens) {
  for (const char* address : {"", "1.2.3", "256.1.1.1", "localhost", "1.2.3.4.5"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(link::connectTcp(address, 6653, 500ms), link::kInvalidSocket);
  }
  EXPECT_EQ(link::connectTcp(nullptr, 6653, 500ms), link::kInvalidSocket);
  // The Listener is destroyed at the end of this block, so nothing listens on its port any more.
  std::uint16_t closedPort = 0;
  {
    Listener gone;
    closedPort = gone.port();
  }
  // The call must give up within its 2000 ms bound; the 3 s check leaves a second of slack.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link::connectTcp("127.0.0.1", closedPort, 2000ms), link::kInvalidSocket);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(WinsockLink, ReassemblesARepliesPiecesAndReportsTimeOutAndClose) {
  Listener board;
  // The connection completes against the listen backlog of 1, and accept below takes it.
  const link::SocketHandle handle = link::connectTcp("127.0.0.1", board.port(), 2000ms);
  ASSERT_NE(handle, link::kInvalidSocket);
  const SOCKET peer = board.accept();
  ASSERT_NE(peer, INVALID_SOCKET);

  const std::array<std::uint8_t, 4> request{1, 2, 3, 4};
  EXPECT_EQ(link::sendAll(handle, request, 1000ms).status, link::IoStatus::complete);
  std::array<char, 4> seen{};
  // MSG_WAITALL makes recv wait for all four bytes, so the check sees the whole request even if it
  // arrives in pieces.
  ASSERT_EQ(::recv(peer, seen.data(), 4, MSG_WAITALL), 4);
  EXPECT_EQ(seen[3], 4);

  // The reply in two pieces, 50 ms apart: one complete reply.
  std::thread replier([peer] {
    ::send(peer, "\x10\x20\x30", 3, 0);
    // The pause makes the first three bytes arrive on their own, so receiveExact has to keep
    // reading across separate arrivals to fill all six.
    std::this_thread::sleep_for(50ms);
    ::send(peer, "\x40\x50\x60", 3, 0);
  });
  std::array<std::uint8_t, 6> reply{};
  const link::IoOutcome whole = link::receiveExact(handle, reply, 2000ms);
  // Joined before the peer is used again, so the later sends and the close never overlap with the
  // replier thread.
  replier.join();
  EXPECT_EQ(whole.status, link::IoStatus::complete);
  EXPECT_EQ(whole.bytes, 6u);
  EXPECT_EQ(reply, (std::array<std::uint8_t, 6>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));

  // Half a reply and silence: timed out within the bound, the bytes counted.
  ::send(peer, "\x01\x02", 2, 0);
  const auto start = std::chrono::steady_clock::now();
  // Only two of the six bytes ever arrive, so the call has to stop at its 300 ms bound and still
  // report the two it got.
  const link::IoOutcome half = link::receiveExact(handle, reply, 300ms);
  EXPECT_EQ(half.status, link::IoStatus::timedOut);
  EXPECT_EQ(half.bytes, 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // With the peer closed, the read sees the end of the stream and reports closed rather than a
  // timeout.
  board.closePeer();
  EXPECT_EQ(link::receiveExact(handle, reply, 1000ms).status, link::IoStatus::closed);
  EXPECT_TRUE(link::closeSocket(handle));
  EXPECT_FALSE(link::closeSocket(link::kInvalidSocket));
}

// The same folder named with backslashes (as the temporary directory gives
// it, drive letter first) and with forward slashes.
std::vector<std::string> spellingsOf(const std::string& backslashed) {
  // Every backslash becomes a forward slash: "C:\a\b\" also yields "C:/a/b/", and the backslashed
  // form is returned first.
  std::string forward = backslashed;
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  return {backslashed, forward};
}

TEST(WindowsPaths, ClockFilesGoWhereADirectoryOfEitherSpellingSays) {
  kxtest::TempDirectory temp;
  // The temporary directory starts with a drive letter, so its second character is the colon. On
  // failure the prefix is streamed into the message.
  ASSERT_EQ(temp.prefix()[1], ':') << temp.prefix();
  const std::vector<kxbert::clockfile::ClockPair> pairs = {{0x0B24, 0xC0}, {0x0B25, 0x00}, {0x0540, 0x01}};
  // Each spelling gets its own folder (clk0, clk1). Otherwise the second pass would find the first
  // pass's folder and fail the isDirectory check.
  int folder = 0;
  for (const std::string& base : spellingsOf(temp.prefix())) {
    SCOPED_TRACE(base);
    // The last character of each spelling is its separator, so the clock folder ends the way the
    // spelling under test does.
    const char separator = base.back();
    const std::string directory = base + "clk" + std::to_string(folder++) + separator;
    // The library creates the last level of a clock folder.
    ASSERT_FALSE(kxbert::platform::isDirectory(directory));
    ASSERT_TRUE(kxbert::platform::createDirectory(directory));
    EXPECT_TRUE(kxbert::platform::isDirectory(directory));
    // The rate and ".clk" are appended to the directory exactly as given, separators and all.
    const std::string path = kxbert::clockfile::fileName(directory, 10.3125);
    EXPECT_EQ(path, directory + "10.3125.clk");
    ASSERT_TRUE(kxbert::clockfile::writeGenerated(path, pairs));
    const auto read = kxbert::clockfile::readToEnd(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pairs, pairs);
  }
}

TEST(WindowsPaths, AClockFileWithWindowsLineEndsReadsAsWithUnixOnes) {
  kxtest::TempDirectory temp;
  const std::string path = temp.prefix() + "crlf.clk";
  {
    // Binary mode keeps the "\r\n" as written. Text mode on Windows would turn each "\n" into
    // "\r\n", which would give "\r\r\n".
    std::ofstream out(path, std::ios::binary);
    // The "BertOnly" header line is not a pair, so only the two lines after it come back as pairs.
    out << "BertOnly\r\n2852,192\r\n2853,0\r\n";
  }
  const auto read = kxbert::clockfile::readToEnd(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->pairs, (std::vector<kxbert::clockfile::ClockPair>{{2852, 192}, {2853, 0}}));
}

TEST(WindowsPaths, ResultFilesGoWhereADirectoryOfEitherSpellingSays) {
  kxtest::TempDirectory temp;
  const double axis[] = {-1.5, 0.0, 1.5};
  const double values[] = {0.5, 1e-9, 0.25};
  for (const std::string& base : spellingsOf(temp.prefix())) {
    SCOPED_TRACE(base);
    std::tm local{};
    // tm_year counts from 1900, so the expected stamp begins "Date-", then the four-digit local
    // year, then a dash.
    ASSERT_TRUE(kxbert::platform::localTime(std::time(nullptr), local));
    const std::string stamp = kxbert::scans::ResultFileTimeStamp(std::chrono::system_clock::now());
    // rfind(x, 0) == 0 checks that x is a prefix of the string.
    EXPECT_EQ(stamp.rfind("Date-" + std::to_string(local.tm_year + 1900) + "-", 0), 0u) << stamp;
    const std::string path = kxbert::scans::resultFileName(base, kxbert::scans::kBathtubFilePrefix, 2, stamp);
    // Only the head of the name is checked: base, the bathtub prefix and channel 2. The stamp
    // follows it.
    EXPECT_EQ(path.rfind(base + "BathTub_2_", 0), 0u) << path;
    ASSERT_TRUE(kxbert::scans::writePointFile(path, axis, values));
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    // The first line holds the first point, axis -1.5 and value 0.5, each printed fixed with six
    // decimals.
    EXPECT_EQ(first, "-1.500000,0.500000");
  }
}

}  // namespace
