// The SCPI session: replies, the error queue and event registers, the path
// rule of compound messages, and handlers that answer later (a board call on
// a worker) holding the connection's later messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scpi/scpi_session.h"

using namespace kxbertd::scpi;

namespace {

// A small instrument: a per-source level, a slow operation that answers
// later, and a log of what ran.
struct Fixture {
  std::vector<std::string> log;
  double level[3] = {0, 0, 0};
  bool operationRunning = false;
  std::vector<std::function<void()>> whenDone;
  Session* session = nullptr;

  std::vector<CommandRow> rows() {
    return {
        {"[SOURce#]:VOLTage[:LEVel]",
         [this](const Call& call) {
           if (call.suffixes[0] < 1 || call.suffixes[0] > 2) return Outcome::fail(ErrorCode::headerSuffixOutOfRange);
           if (call.parameters.size() != 1) return Outcome::fail(ErrorCode::missingParameter);
           double value = 0;
           if (const ErrorCode e = readNumber(call.parameters[0], value); e != ErrorCode::none) return Outcome::fail(e);
           if (value < 0 || value > 1000) return Outcome::fail(ErrorCode::dataOutOfRange);
           level[call.suffixes[0]] = value;
           log.push_back("level" + std::to_string(call.suffixes[0]) + "=" + formatNumber(value));
           return Outcome::ok();
         },
         [this](const Call& call) { return Outcome::answer(formatNumber(level[call.suffixes[0]])); }},
        {"SOURce#:PATTern",
         [this](const Call& call) {
           log.push_back("pattern" + std::to_string(call.suffixes[0]));
           return Outcome::ok();
         },
         nullptr},
        {"SENSe:SLOW",
         [this](const Call&) {
           log.push_back("slow started");
           operationRunning = true;
           return Outcome::ok();
         },
         [this](const Call&) {
           log.push_back("slow query");
           return Outcome::later();
         }},
    };
  }

  Instrument instrument() {
    return {[] { return std::string("KXBERT,kxbertd,0,2.6.0"); },
            [this](const Call&) {
              log.push_back("reset");
              return Outcome::ok();
            },
            [this] { return operationRunning; },
            [this](std::function<void()> done) { whenDone.push_back(std::move(done)); }};
  }

  void finishOperation() {
    operationRunning = false;
    auto callbacks = std::move(whenDone);
    whenDone.clear();
    for (auto& callback : callbacks) callback();
  }
};

struct SessionTest : ::testing::Test {
  Fixture fixture;
  Session session{fixture.rows(), fixture.instrument()};
  SessionTest() { fixture.session = &session; }

  std::string send(const std::string& message) {
    session.feed(message);
    return session.takeOutput();
  }
};

TEST_F(SessionTest, QueriesAnswerWithOneLineAndCommandsWithNothing) {
  struct Case {
    std::string sent;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"*IDN?\n", "KXBERT,kxbertd,0,2.6.0\n"},
      {"*idn?\r\n", "KXBERT,kxbertd,0,2.6.0\n"},
      {"VOLT 400\n", ""},
      {"SOURCE2:VOLTAGE:LEVEL 300\n", ""},
      {"volt?;:sour2:volt?\n", "400;300\n"},
      {"*RST\n", ""},
      {"*OPC?\n", "1\n"},
      {"SYST:ERR:COUN?\n", "0\n"},
      {"SYSTEM:ERROR?\n", "0,\"No error\"\n"},
      {"*TST?;SYST:VERS?\n", "0;1999.0\n"},
      {"\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.sent), c.reply) << "sent: " << c.sent;
  EXPECT_EQ(fixture.log, (std::vector<std::string>{"level1=400", "level2=300", "reset"}));
}

TEST_F(SessionTest, FaultsGoToTheErrorQueueInOrderWithTheirStandardCodes) {
  EXPECT_EQ(send("FOO:BAR 1\n"), "");
  EXPECT_EQ(send("VOLT 2000\n"), "");
  EXPECT_EQ(send("SOUR3:VOLT 1\n"), "");
  EXPECT_EQ(send("VOLT ON\n"), "");
  EXPECT_EQ(send("SOUR:PATT?\n"), "");  // a row without a query form
  EXPECT_EQ(send("VOLT 1,,\n"), "");
  EXPECT_EQ(send("*ESE 300\n"), "");
  EXPECT_EQ(send("*IDN? 1\n"), "");
  EXPECT_EQ(send("SYST:ERR:COUN?\n"), "8\n");
  const std::vector<std::string> expected = {
      "-113,\"Undefined header\"",  "-222,\"Data out of range\"",      "-114,\"Header suffix out of range\"",
      "-104,\"Data type error\"",   "-113,\"Undefined header\"",       "-109,\"Missing parameter\"",
      "-222,\"Data out of range\"", "-108,\"Parameter not allowed\"", "0,\"No error\"",
  };
  for (const std::string& error : expected) EXPECT_EQ(send("SYST:ERR?\n"), error + "\n");
  EXPECT_DOUBLE_EQ(fixture.level[1], 0);  // nothing out of range was set
}

TEST_F(SessionTest, UnitsBeforeAParseFaultRunAndTheirRepliesAreSent) {
  EXPECT_EQ(send("VOLT 5;VOLT?;VOLT 1 2;VOLT 7\n"), "5\n");
  EXPECT_DOUBLE_EQ(fixture.level[1], 5);
  EXPECT_EQ(send("SYST:ERR?\n"), "-103,\"Invalid separator\"\n");
}

TEST_F(SessionTest, ARelativeHeaderContinuesBelowThePreviousBranch) {
  // SOUR2:PATT leaves the path at SOUR2, so VOLT is SOUR2:VOLT; the colon
  // of :VOLT goes back to the root (SOURce 1).
  EXPECT_EQ(send("SOUR2:PATT 3;VOLT 250;:VOLT 100\n"), "");
  EXPECT_EQ(fixture.log, (std::vector<std::string>{"pattern2", "level2=250", "level1=100"}));
  // A common command between them leaves the path alone.
  EXPECT_EQ(send("SOUR2:PATT 1;*CLS;VOLT 260\n"), "");
  EXPECT_DOUBLE_EQ(fixture.level[2], 260);
}

TEST_F(SessionTest, EventRegistersAndStatusByte) {
  EXPECT_EQ(send("*ESR?\n"), "128\n");  // power on, once
  EXPECT_EQ(send("*ESR?\n"), "0\n");
  send("NOPE\n");         // command error: bit 5
  send("VOLT 5000\n");    // execution error: bit 4
  EXPECT_EQ(send("*STB?\n"), "4\n");  // an error queued; no enabled event yet
  EXPECT_EQ(send("*ESE 48;*ESE?\n"), "48\n");
  EXPECT_EQ(send("*STB?\n"), "36\n");
  EXPECT_EQ(send("*ESR?\n"), "48\n");
  EXPECT_EQ(send("*OPC;*ESR?\n"), "1\n");
  send("NOPE\n");
  EXPECT_EQ(send("*CLS;*STB?;SYST:ERR:COUN?\n"), "0;0\n");
  EXPECT_EQ(send("*ESE?\n"), "48\n");  // *CLS keeps the masks
}

TEST_F(SessionTest, QueueOverflowKeepsTheOldestAndEndsWithMinus350) {
  for (int i = 0; i < 25; ++i) send("NOPE\n");
  EXPECT_EQ(send("SYST:ERR:COUN?\n"), "20\n");
  for (int i = 0; i < 19; ++i) EXPECT_EQ(send("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(send("SYST:ERR?\n"), "-350,\"Queue overflow\"\n");
  EXPECT_EQ(send("SYST:ERR?\n"), "0,\"No error\"\n");
}

TEST_F(SessionTest, OpcQueryWaitsForTheOverlappedOperationAndHoldsLaterMessages) {
  EXPECT_EQ(send("SENS:SLOW;*OPC?\n"), "");
  EXPECT_TRUE(session.waiting());
  EXPECT_EQ(send("VOLT 9;VOLT?\n"), "");  // held behind the *OPC?
  EXPECT_DOUBLE_EQ(fixture.level[1], 0);
  fixture.finishOperation();
  EXPECT_FALSE(session.waiting());
  EXPECT_EQ(session.takeOutput(), "1\n9\n");
  // *OPC sets its event bit only when the operation ends.
  send("SENS:SLOW;*OPC");
  EXPECT_EQ(send("*ESR?\n"), "128\n");
  fixture.finishOperation();
  EXPECT_EQ(send("*ESR?\n"), "1\n");
  // *WAI holds too, with no reply of its own.
  send("SENS:SLOW;*WAI;VOLT?\n");
  EXPECT_EQ(session.takeOutput(), "");
  fixture.finishOperation();
  EXPECT_EQ(session.takeOutput(), "9\n");
}

TEST_F(SessionTest, AHandlerAnsweringLaterResumesTheMessage) {
  EXPECT_EQ(send("VOLT 1;SENS:SLOW?;VOLT 2;VOLT?\n"), "");
  EXPECT_TRUE(session.waiting());
  EXPECT_DOUBLE_EQ(fixture.level[1], 1);
  session.resume(Outcome::answer("42"));
  EXPECT_EQ(session.takeOutput(), "42;2\n");
  // A failure that comes later is queued like any other.
  send("SENS:SLOW?\n");
  session.resume(Outcome::fail(ErrorCode::hardwareMissing, "connection lost"));
  EXPECT_EQ(session.takeOutput(), "");
  EXPECT_EQ(send("SYST:ERR?\n"), "-241,\"Hardware missing;connection lost\"\n");
  // A stray outcome while nothing waits changes nothing.
  session.resume(Outcome::answer("stray"));
  EXPECT_EQ(session.takeOutput(), "");
}

}  // namespace
