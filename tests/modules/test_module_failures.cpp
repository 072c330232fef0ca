// How module operations fail, and the module status they leave behind.
#include <gtest/gtest.h>

#include <functional>

#include "module_board_test.h"

namespace {

using modtest::kCage;

// Instance number shared by the fixture and every export call below.
constexpr std::uint32_t kInstance = 31;

class ModuleFailures : public modtest::ModuleBoardTest {
 protected:
  // The constructor connects, so every test starts with a live link to a board fitted with all
  // module kinds.
  ModuleFailures() : ModuleBoardTest(kInstance) { connectWithModules(); }

  // Opens the instance's link directly on the command port instead of running a full APIConnect,
  // so a test can bring the link back after dropLink while the instance keeps its module status.
  void reopenLink() { ASSERT_TRUE(api().link().open(board->ip(), kxbert::kCommandPort)); }
  // Closing the link makes the next board access fail while the instance stays connected.
  void dropLink() { api().link().close(); }
  // A QSFP operation that went through leaves the status at 1.
  void leaveStatusAtOne() {
    std::uint8_t present = 0;
    // A successful presence read forces the status to 1, so each later check starts from a known
    // value.
    ASSERT_EQ(APIQSFP_MODPRS(kInstance, kCage, &present), 1);
    ASSERT_EQ(moduleStatus(), 1);
  }
};

struct Operation {
  const char* name;
  // Each call returns the export's result widened to uint32_t; bool results are mapped to 1u or 0u
  // so every call compares against 0u.
  std::function<std::uint32_t()> call;
};

// Every export, with outputs that hold a recognisable value until written.
struct Outputs {
  // Sentinel values that no successful call here would plausibly write; untouched() compares
  // against them.
  std::uint16_t word = 0xBEEF;
  std::uint32_t address = 0xBEEF;
  std::uint8_t state = 0x77;
  double value = -7.0;
  double supply1V8 = 1.8;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(8, 0x77);

  // Operations whose failure resets the module status to 0. The lambdas capture this, so the
  // Outputs object must outlive the returned vector.
  std::vector<Operation> startingAfresh() {
    return {
        {"QSFP SetRegister", [this] { return APIQSFP_SetRegister(kInstance, kCage, 1, 2); }},
        {"QSFP GetRegister", [this] { return APIQSFP_GetRegister(kInstance, kCage, 1, &word); }},
        {"QSFP P3V3", [this] { return APIQSFP_P3V3_Current_Monitor(kInstance, kCage, &value); }},
        {"QSFP MODPRS", [this] { return APIQSFP_MODPRS(kInstance, kCage, &state); }},
        {"QSFP LPMODE", [] { return APIQSFP_LPMODE(kInstance, kCage, 1); }},
        {"QSFP RESET", [] { return APIQSFP_RESET(kInstance, kCage, 0); }},
        {"QSFP MODSEL", [] { return APIQSFP_MODSEL(kInstance, kCage, 1); }},
        {"QSFP IntL", [this] { return APIQSFP_IntL(kInstance, kCage, &state); }},
        {"QSFP GetVCC", [this] { return APIQSFP_GetVCC(kInstance, kCage, &value); }},
        {"QSFP Get_VCCTX", [this] { return APIQSFP_Get_VCCTX(kInstance, kCage, &value); }},
        {"QSFP Get_VCCRX", [this] { return APIQSFP_Get_VCCRX(kInstance, kCage, &value); }},
        {"QSFP Get_temperature", [this] { return APIQSFP_Get_temperature(kInstance, kCage, &value); }},
        {"QSFP Get_TX_Current", [this] { return APIQSFP_Get_TX_Current(kInstance, kCage, &value); }},
        {"QSFP Get_RX_Current", [this] { return APIQSFP_Get_RX_Current(kInstance, kCage, &value); }},
        {"QSFP SetPower", [] { return APIQSFP_SetPower(kInstance, kCage, 1); }},
        {"QSFP Block_Write", [this] { return APIQSFP_Block_Write(kInstance, 0xA0, 8, 0x80, block.data()); }},
        {"QSFP Block_Read", [this] { return APIQSFP_Block_Read(kInstance, 0xA0, 8, 0x80, block.data()); }},
        {"XFP SetRegister", [] { return APIXFP_SetRegister(kInstance, 1, 2); }},
        {"XFP GetRegister", [this] { return APIXFP_GetRegister(kInstance, 1, &word); }},
        {"XFP Interrupt", [] { return APIXFP_Interrupt(kInstance, 0); }},
    };
  }

  // Operations whose failure adds to the status, so a status of 1 left by an earlier success
  // survives the failure.
  std::vector<Operation> accumulating() {
    return {
        {"SFP ReadSlaveAddress", [this] { return APISFP_ReadSlaveAddress(kInstance, &address); }},
        {"SFP SetSlaveAddress", [] { return APISFP_SetSlaveAddress(kInstance, 0xA0); }},
        {"SFP SetRegister", [] { return APISFP_SetRegister(kInstance, 1, 2); }},
        {"SFP GetRegister", [this] { return APISFP_GetRegister(kInstance, 1, &word); }},
        {"SFP TXFaultStatus", [] { return APISFP_TXFaultStatus(kInstance) ? 1u : 0u; }},
        {"SFP RXLOSStatus", [] { return APISFP_RXLOSStatus(kInstance) ? 1u : 0u; }},
        {"SFP TXDisable", [] { return APISFP_TXDisable(kInstance, 0); }},
        {"SFP ModulePresent", [] { return APISFP_ModulePresent(kInstance) ? 1u : 0u; }},
        {"SFP RS0RateSelect", [] { return APISFP_RS0RateSelect(kInstance, 0); }},
        {"SFP RS1RateSelect", [] { return APISFP_RS1RateSelect(kInstance, 0); }},
        {"SFP GetTemperature", [this] { return APISFP_GetTemperature(kInstance, &value); }},
        {"SFP GetVolt_sens", [this] { return APISFP_GetVolt_sens(kInstance, &value); }},
        {"SFP GetCurrent_sens", [this] { return APISFP_GetCurrent_sens(kInstance, &value); }},
        {"XFP RXLOSStatus", [] { return APIXFP_RXLOSStatus(kInstance); }},
        {"XFP TXFaultStatus", [] { return APIXFP_TXFaultStatus(kInstance); }},
        {"XFP ModulePresent", [] { return APIXFP_ModulePresent(kInstance); }},
        {"XFP TXDisable", [] { return APIXFP_TXDisable(kInstance, 0); }},
        {"XFP ModuleSelection", [] { return APIXFP_ModuleSelection(kInstance, 0); }},
        {"XFP PowerDown", [] { return APIXFP_PowerDown(kInstance, 0); }},
        {"XFP GetVolt_sens", [this] { return APIXFP_GetVolt_sens(kInstance, 1, &supply1V8); }},
    };
  }

  // True only while the outputs it compares still hold their sentinels, which shows that no failed
  // call wrote through its output pointer.
  bool untouched() const {
    return word == 0xBEEF && address == 0xBEEF && state == 0x77 && value == -7.0 &&
           block == std::vector<std::uint8_t>(8, 0x77);
  }
};

TEST_F(ModuleFailures, AFailedOperationFailsWhateverStatusItInherits) {
  Outputs outputs;
  // The order matters: the link must be open for the status to be set to 1 before dropLink, and
  // the operation then runs on the dropped link.
  auto check = [&](const Operation& operation, std::uint8_t statusAfter) {
    SCOPED_TRACE(operation.name);
    reopenLink();
    leaveStatusAtOne();
    dropLink();
    EXPECT_EQ(operation.call(), 0u) << "the link is down";
    EXPECT_EQ(moduleStatus(), statusAfter);
    EXPECT_TRUE(outputs.untouched());
  };
  // QSFP and the XFP register and interrupt operations start the status
  // afresh; the others add to it, so an earlier success stays in it.
  for (const Operation& operation : outputs.startingAfresh()) check(operation, 0);
  for (const Operation& operation : outputs.accumulating()) check(operation, 1);
}

TEST_F(ModuleFailures, TheStatusIsTheOrOfTheAccessesThatWentThrough) {
  // The second of the two accesses fails: the status keeps the first, the
  // operation still fails.
  board->emulator().setFaults({.dropAfterRequests = 1});
  // This write takes two accesses; with dropAfterRequests at 1 the first gets through and the
  // second fails, so the call reports 0 while the status keeps 1 from the first.
  EXPECT_EQ(APIQSFP_SetRegister(kInstance, kCage, 127, 2), 0);
  EXPECT_EQ(moduleStatus(), 1);
  // Register 34 of the cage's bank holds the 127 the first access sent.
  EXPECT_EQ(board->emulator().registerValue(kCage, 34), 127) << "the first write arrived";

  // The fault dropped the link, so it is reopened before the same fault is set for the XFP read.
  reopenLink();
  std::uint16_t value = 0xBEEF;
  board->emulator().setFaults({.dropAfterRequests = 1});
  EXPECT_EQ(APIXFP_GetRegister(kInstance, 0, &value), 0);
  EXPECT_EQ(value, 0xBEEF) << "a failed read leaves the output as it was";
  EXPECT_EQ(moduleStatus(), 1);

  // A fresh start after a failure: 0 until an access goes through.
  EXPECT_EQ(APIQSFP_MODSEL(kInstance, kCage, 1), 0);
  // The link is still down from the XFP fault. MODSEL starts the status afresh and fails, leaving
  // 0.
  EXPECT_EQ(moduleStatus(), 0);
  // ModulePresent accumulates, so its failure leaves the 0 from MODSEL unchanged.
  EXPECT_FALSE(APISFP_ModulePresent(kInstance));
  EXPECT_EQ(moduleStatus(), 0);
  reopenLink();
  // With the link back, the same accumulating call succeeds and raises the status to 1.
  EXPECT_TRUE(APISFP_ModulePresent(kInstance));
  EXPECT_EQ(moduleStatus(), 1);
}

TEST_F(ModuleFailures, NullPointersAndMissingCagesFailBeforeAnythingIsSent) {
  // Status is set to 1 first and the request log cleared afterwards, so the final checks see only
  // the refused calls.
  leaveStatusAtOne();
  board->clearRequests();
  // Cage numbers of no bank: 16, 255, one that needs more than 16 bits, and the largest uint32_t.
  const std::uint32_t noBank[] = {16, 255, 0x10001, 0xFFFFFFFF};
  std::uint16_t word = 0xBEEF;
  double value = -7.0;
  std::uint8_t state = 0x77;
  std::uint8_t byte = 0;
  for (const std::uint32_t cage : noBank) {
    SCOPED_TRACE(cage);
    EXPECT_EQ(APIQSFP_SetRegister(kInstance, cage, 1, 2), 0);
    EXPECT_EQ(APIQSFP_GetRegister(kInstance, cage, 1, &word), 0);
    EXPECT_EQ(APIQSFP_GetVCC(kInstance, cage, &value), 0);
    EXPECT_EQ(APIQSFP_MODPRS(kInstance, cage, &state), 0);
    EXPECT_EQ(APIQSFP_LPMODE(kInstance, cage, 1), 0);
    EXPECT_EQ(APIQSFP_SetPower(kInstance, cage, 1), 0);
  }
  // -1 converts to the largest unsigned cage number.
  EXPECT_EQ(APIQSFP_P3V3_Current_Monitor(kInstance, -1, &value), 0u);
  // Cut to 16 bits these would turn the cage off and the transmitters on.
  EXPECT_EQ(APIQSFP_SetPower(kInstance, kCage, 0x10000), 0);
  EXPECT_EQ(APISFP_TXDisable(kInstance, 0x10000), 0);
  EXPECT_EQ(APIXFP_TXDisable(kInstance, 0x10000), 0);
  EXPECT_EQ(APIXFP_PowerDown(kInstance, 0x20000), 0u);
  // 0x100A0 cut to 16 bits would become 0x00A0, an accepted address, so the full value has to be
  // checked.
  EXPECT_EQ(APISFP_SetSlaveAddress(kInstance, 0x100A0), 0);
  EXPECT_EQ(APIQSFP_GetRegister(kInstance, kCage, 1, nullptr), 0);
  EXPECT_EQ(APIQSFP_P3V3_Current_Monitor(kInstance, kCage, nullptr), 0u);
  EXPECT_EQ(APIQSFP_MODPRS(kInstance, kCage, nullptr), 0);
  EXPECT_EQ(APIQSFP_IntL(kInstance, kCage, nullptr), 0);
  EXPECT_EQ(APIQSFP_Get_temperature(kInstance, kCage, nullptr), 0);
  // A null buffer is refused even when the length is 0.
  EXPECT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 0, 0, nullptr), 0);
  EXPECT_EQ(APIQSFP_Block_Read(kInstance, 0xA0, 1, 0, nullptr), 0);
  EXPECT_EQ(APISFP_ReadSlaveAddress(kInstance, nullptr), 0);
  EXPECT_EQ(APISFP_GetRegister(kInstance, 0, nullptr), 0);
  EXPECT_EQ(APISFP_GetTemperature(kInstance, nullptr), 0);
  EXPECT_EQ(APISFP_GetVolt_sens(kInstance, nullptr), 0);
  EXPECT_EQ(APISFP_GetCurrent_sens(kInstance, nullptr), 0);
  EXPECT_EQ(APIXFP_GetRegister(kInstance, 0, nullptr), 0);
  EXPECT_EQ(APIXFP_GetVolt_sens(kInstance, 1, nullptr), 0);
  EXPECT_EQ(APIQSFP_GetRegister(32, kCage, 1, &word), 0) << "no instance 32";
  EXPECT_EQ(APISFP_ModulePresent(32), false);
  EXPECT_EQ(APIQSFP_Block_Read(32, 0xA0, 1, 0, &byte), 0);

  // None of the refused calls reached the board.
  EXPECT_TRUE(board->requests().empty());
  EXPECT_EQ(moduleStatus(), 1) << "refused calls leave the status alone";
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_EQ(value, -7.0);
  EXPECT_EQ(state, 0x77);
}

TEST_F(ModuleFailures, ABlockWriteLongerThanARequestCarriesIsRefusedUnsent) {
  // The cage is selected and 2 is written at offset 127 before the log is cleared, so only the
  // later block writes are counted.
  ASSERT_EQ(APIQSFP_MODSEL(kInstance, kCage, 1), 1);
  const std::uint8_t userPage = 2;
  ASSERT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 1, 127, &userPage), 1);
  board->clearRequests();
  std::vector<std::uint8_t> data(200, 0x3C);
  // 120 and 200 bytes are both refused without sending anything; 119, below, is accepted, so the
  // limit lies between 119 and 120.
  EXPECT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 120, 0x80, data.data()), 0);
  EXPECT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 200, 0x80, data.data()), 0);
  EXPECT_TRUE(board->requests().empty());

  // A marker in the last of the 119 bytes: it appears at byte 127 of the single request, so the
  // data starts 9 bytes into the request.
  data[118] = 0xE7;
  EXPECT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 119, 0x80, data.data()), 1);
  ASSERT_EQ(board->requests().size(), 1u);
  EXPECT_EQ(board->requests()[0][127], 0xE7);
  std::vector<std::uint8_t> back(119);
  // Reading the same 119 bytes back shows that the whole block was stored, not just the marker.
  ASSERT_EQ(APIQSFP_Block_Read(kInstance, 0xA0, 119, 0x80, back.data()), 1);
  EXPECT_EQ(back, std::vector<std::uint8_t>(data.begin(), data.begin() + 119));
}

}  // namespace
