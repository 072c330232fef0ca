// A test fixture: one library instance connected to one emulated board, and
// what the library sent to it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "emulated_board.h"

namespace kxtest {

class BoardTest : public ::testing::Test {
 protected:
  explicit BoardTest(std::uint32_t instanceNumber) : instanceNumber_(instanceNumber) {}

  // Starts a board of the model and connects the instance to it; the request
  // log starts empty after the connect.
  void connect(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisionRegisters = {}) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    config.revisionRegisters = std::move(revisionRegisters);
    connect(std::move(config));
  }
  void connect(kxsim::BoardConfig config) {
    board = std::make_unique<EmulatedBoard>(std::move(config));
    instance(instanceNumber_);
    ASSERT_EQ(APIConnect(instanceNumber_, board->ip()), 1u);
    board->clearRequests();
  }
  // The same, with the line rates the board keeps stored for its channels.
  void connectWithRates(std::uint16_t boardId, std::vector<double> rates,
                        std::map<std::uint16_t, std::uint16_t> revisionRegisters = {}) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    config.storedLineRates = std::move(rates);
    config.revisionRegisters = std::move(revisionRegisters);
    connect(std::move(config));
  }
  void TearDown() override { APIDisconnect(instanceNumber_); }

  kxsim::Emulator& emulator() { return board->emulator(); }
  kxbert::Instance& api() { return instance(instanceNumber_); }
  const kxbert::BoardState& state() { return api().state(); }

  // Every register access the library made since the connect.
  std::vector<RegisterAccess> accesses() const { return registerAccesses(board->requests()); }
  // The same without the board-memory traffic of stored settings (registers
  // 10 and 11 of banks 0 and 1).
  std::vector<RegisterAccess> boardAccesses() const {
    std::vector<RegisterAccess> result;
    for (const auto& a : accesses()) {
      if (a.block <= 1 && (a.address == 10 || a.address == 11)) continue;
      result.push_back(a);
    }
    return result;
  }

  const std::uint32_t instanceNumber_;
  std::unique_ptr<EmulatedBoard> board;
};

}  // namespace kxtest
