/*
 * Simulates a board that answers fixed-size requests. handle takes the board's mutex and
 * dispatches register accesses and bulk subcommands. A register access consults the pin table
 * first, then the first window that claims the address, and otherwise plain register storage. The
 * constructor builds the windows in lookup order and gives them lambdas that call back into the
 * board for line rates and receiver lock while the lock is held. The remaining public methods are
 * controls: they check their arguments, take the lock and act on the same components.
 */
#include "board/board.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "board/board_models.h"
#include "board/clock_chip_port.h"
#include "board/commands.h"
#include "board/detector_family.h"
#include "board/device_registers.h"
#include "board/divider_calibration.h"
#include "board/error_detector_registers.h"
#include "board/factory_calibration.h"
#include "board/identity.h"
#include "board/line_rate.h"
#include "board/memory_port.h"
#include "modules/module_cages.h"
#include "board/scan_pages.h"
#include "board/scan_unit.h"
#include "board/stored_settings.h"
#include "board/stressor_registers.h"
#include "board/temperature_sensors.h"
#include "board/transmitter_registers.h"

namespace kxsim {
namespace {

// Called inside the constructor's initializer list, so a bad config throws before model_ and
// memory_ are built from it.
const BoardConfig& checkedConfig(const BoardConfig& config) {
  if (auto problem = boardConfigProblem(config)) throw std::invalid_argument(*problem);
  return config;
}

// Called before locking, so an out-of-range address throws without touching any state.
void checkRegisterAddress(RegisterAddress address) {
  if (address.block >= kBlockCount || address.reg >= kRegistersPerBlock) {
    throw std::out_of_range("no register " + std::to_string(address.reg) + " in block " +
                            std::to_string(address.block) + " (16 blocks of 2048 registers)");
  }
}

void checkBlock(unsigned block) {
  if (block >= kBlockCount) {
    throw std::out_of_range("no block " + std::to_string(block) + " (the board has 16 blocks)");
  }
}

// One gate serves each group of four channels: that of the group's first bank.
constexpr unsigned kChannelsPerGateBank = 4;

// Little-endian: 0x1234 puts 0x34 at byte and 0x12 at byte + 1.
void putWord(Reply& reply, std::size_t byte, std::uint16_t value) {
  reply[byte] = static_cast<std::uint8_t>(value & 0xFF);
  reply[byte + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

Board::Board(const BoardConfig& config)
    : model_(boardModel(checkedConfig(config).boardId)),
      clockOutputRatio_(config.clockOutputRatio),
      memory_(config.memoryFile) {
  // windowFor returns the first window that claims an address, so the order of these push_backs
  // decides precedence.
  windows_.push_back(std::make_unique<MemoryPort>(memory_));
  windows_.push_back(std::make_unique<TemperatureSensors>(config.temperatures));

  auto clockChips = std::make_unique<ClockChipPort>(
      config.pllBInputMHz, model_.si5326 ? std::optional(config.clockReferenceMhz) : std::nullopt);
  // Raw pointers are kept next to the owning windows_ entries so the board can call type-specific
  // methods. They stay valid while windows_ holds the objects.
  clockChips_ = clockChips.get();
  windows_.push_back(std::move(clockChips));
  // Asked while a request is being answered, so the board's lock is held.
  auto deviceRegisters = std::make_unique<DeviceRegisters>([this](unsigned bank) { return receiverLocked(bank); });
  deviceRegisters_ = deviceRegisters.get();
  windows_.push_back(std::move(deviceRegisters));
  auto dividerCalibration = std::make_unique<DividerCalibration>(config.dividerCalibration);
  dividerCalibration_ = dividerCalibration.get();
  windows_.push_back(std::move(dividerCalibration));
  auto modules = std::make_unique<ModuleCages>(config.modules);
  modules_ = modules.get();
  windows_.push_back(std::move(modules));
  // addScanUnit dereferences link_, which addLinkWindows creates, so the two calls must stay in
  // this order.
  addLinkWindows(config);
  addScanUnit(config);

  // Bulk subcommands map to member-function pointers; answerBulkCommand gives an all-zero reply to
  // any subcommand not listed here.
  bulkCommands_[kBulkMemoryPageRead] = &Board::answerMemoryPageRead;
  bulkCommands_[kBulkCapturePageRead] = &Board::answerCapturePage;
  bulkCommands_[kBulkSweepBlockRead] = &Board::answerSweepBlock;
  bulkCommands_[kBulkVerticalScanRead] = &Board::answerVerticalScan;
  bulkCommands_[kBulkI2cBlock] = &Board::answerI2cBlock;

  // Power-up values go straight into registers_, bypassing windows and pins. Factory memory is
  // written only when memory_ reports itself fresh, and before publish is called.
  powerUpRegisters(config);
  if (memory_.fresh()) writeFreshMemory(config);
  memory_.publish();
}

void Board::addLinkWindows(const BoardConfig& config) {
  const auto channels = static_cast<unsigned>(model_.channelCount);
  // The link asks while a request is being answered, so the board's lock is held.
  const LinkModel::LineRate lineRate = [this](unsigned channel) { return lineRateOf(channel); };
  link_ = std::make_unique<LinkModel>(channels, config.link, config.cables, lineRate,
                                      [this](unsigned channel) { return receiverLocked(channel); });
  windows_.push_back(std::make_unique<TransmitterRegisters>(*link_, channels));
  auto errorDetector = std::make_unique<ErrorDetectorRegisters>(*link_, linkClock_, lineRate, model_, channels);
  errorDetector_ = errorDetector.get();
  windows_.push_back(std::move(errorDetector));
  windows_.push_back(std::make_unique<StressorRegisters>(*link_, channels));
  // Whenever the link reports a change, the listener brings the error detector's counts up to
  // date.
  link_->setChangeListener([this] { errorDetector_->catchUp(); });
}

void Board::addScanUnit(const BoardConfig& config) {
  // Asked while a request is being answered, so the board's lock is held.
  const auto gateUnits = [this](unsigned channel) -> std::uint64_t {
    // Integer division rounds down to the group's first channel, so channel 6 gives 6 / 4 * 4 = 4.
    const unsigned gateBank = channel / kChannelsPerGateBank * kChannelsPerGateBank;
    const std::uint64_t high = errorDetector_->read({gateBank, kRegisterGateHigh});
    // Two 16-bit registers are joined into one gate value: high 0x0001 and low 0x0002 give
    // 0x10002.
    return high << 16 | errorDetector_->read({gateBank, kRegisterGateLow});
  };
  const auto sampling = [this](unsigned channel) { return errorDetector_->read({channel, kRegisterSamplingPoint}); };
  const auto lineRate = [this](unsigned channel) { return lineRateOf(channel); };
  auto scans = std::make_unique<ScanUnit>(*link_, lineRate, gateUnits, sampling, model_,
                                          static_cast<unsigned>(model_.channelCount), config.link.seed);
  scans_ = scans.get();
  windows_.push_back(std::move(scans));
}

void Board::powerUpRegisters(const BoardConfig& config) {
  // Every identity register lives in block 0.
  registers_.write({0, kRegisterFirmwareRevision}, firmwareRevisionRegister(config.firmware));
  registers_.write({0, kRegisterBoardId}, config.boardId);

  const SerialRegisters serial = serialRegisters(config.serial, config.longSerial);
  const unsigned serialRegisterNumbers[] = {kRegisterSerialWord0, kRegisterSerialWord1, kRegisterSerialWord2,
                                            kRegisterSerialWord3, kRegisterSerialCheck};
  // Each serial word goes to the register at the same index in serialRegisterNumbers.
  for (std::size_t i = 0; i < serial.size(); ++i) registers_.write({0, serialRegisterNumbers[i]}, serial[i]);

  // Revision registers are written last, so a config entry naming one of the registers above
  // overrides it.
  for (const auto& [reg, value] : config.revisionRegisters) registers_.write({0, reg}, value);
}

// A board leaves the factory with its output amplitude stored for every
// channel (the host reads it back to scale its eyes): the link's swing; and
// with its transmitters' amplitude calibration (board/factory_calibration.h).
void Board::writeFreshMemory(const BoardConfig& config) {
  for (const MemoryWrite& write : factoryCalibration(model_, config.revisionRegisters)) {
    writeMemoryBytes(write.address, write.bytes);
  }
  // Every channel gets the link's amplitude, but only the channels listed in storedLineRates get a
  // stored rate.
  for (int channel = 0; channel < model_.channelCount; ++channel) {
    writeMemoryBytes(storedSettingAddress(model_, static_cast<unsigned>(channel), kStoredSettingAmplitude),
                     encodeStoredSetting(config.link.amplitudeMv));
  }
  for (unsigned channel = 0; channel < config.storedLineRates.size(); ++channel) {
    const auto bytes = encodeStoredSetting(config.storedLineRates[channel]);
    writeMemoryBytes(storedSettingAddress(model_, channel, kStoredSettingLineRate), bytes);
  }
}

Reply Board::handle(const Request& request) {
  const std::lock_guard lock(mutex_);
  // An unknown command byte gets an all-zero reply rather than an error.
  switch (request[kRequestCommandByte]) {
    case kCommandRegisterAccess:
      return answerRegisterAccess(request);
    case kCommandBulk:
      return answerBulkCommand(request);
    default:
      return Reply{};
  }
}

Reply Board::answerRegisterAccess(const Request& request) {
  const RegisterAccess access = decodeRegisterAccess(request);
  Reply reply{};
  reply[0] = kCommandRegisterAccess;
  if (access.write) {
    // A pinned address may absorb the write, as its PinnedWrites setting decides. Only otherwise
    // does the write reach a window or registers_. A write reply carries only the command byte.
    if (!pins_.absorbWrite(access.address, access.value)) writeRegister(access.address, access.value);
    return reply;
  }
  // A pinned value is answered without calling the window's read.
  const std::optional<std::uint16_t> pinned = pins_.answer(access.address);
  putWord(reply, kRegisterReadValueReplyByte, pinned ? *pinned : readRegister(access.address));
  return reply;
}

Reply Board::answerBulkCommand(const Request& request) {
  const auto command = bulkCommands_.find(request[kRequestBulkSubcommandByte]);
  if (command == bulkCommands_.end()) return Reply{};
  // Invokes the looked-up member-function pointer on this board.
  return (this->*command->second)(request);
}

Reply Board::answerMemoryPageRead(const Request& request) {
  const std::uint32_t address = longAt(request, kMemoryPageAddressByte);
  Reply reply{};
  for (std::uint32_t i = 0; i < kMemoryPageBytes; ++i) {
    // A page that runs past the end of memory must not wrap to address 0.
    if (address > UINT32_MAX - i) break;
    reply[i] = memory_.read(address + i);
  }
  return reply;
}

Reply Board::answerI2cBlock(const Request& request) {
  const std::uint8_t device = request[kI2cDeviceByte];
  const std::uint8_t firstRegister = request[kI2cRegisterByte];
  const std::size_t length = request[kI2cLengthByte];
  Reply reply{};
  if (request[kI2cDirectionByte] == kI2cDirectionRead) {
    // Module-bus addresses go to the module cages and all others to the board's own I2C bus, in
    // both directions.
    const auto bytes = ModuleCages::isModuleBusAddress(device) ? modules_->readBlock(device, firstRegister, length)
                                                                : i2cBus_.readBlock(device, firstRegister, length);
    std::copy(bytes.begin(), bytes.end(), reply.begin());
    return reply;
  }
  // A request has room for only this much data after its header.
  const std::size_t carried = std::min(length, kRequestBytes - kI2cWriteDataByte);
  const auto bytes = std::span(request).subspan(kI2cWriteDataByte, carried);
  if (ModuleCages::isModuleBusAddress(device)) {
    modules_->writeBlock(device, firstRegister, bytes);
  } else {
    i2cBus_.writeBlock(device, firstRegister, bytes);
  }
  return reply;
}

Reply Board::answerCapturePage(const Request& request) {
  const unsigned bank = request[kScanBankByte];
  // When both bytes equal the marker, the request asks for the scan's result instead of a capture
  // page.
  if (request[kCapturePageByte] == kScanResultMarker && request[kScanResultMarkerByte] == kScanResultMarker) {
    return scans_->scanResult(bank);
  }
  return scans_->capturePage(bank, request[kCapturePageByte]);
}

Reply Board::answerSweepBlock(const Request& request) { return scans_->sweepBlock(request[kScanBankByte]); }

Reply Board::answerVerticalScan(const Request& request) { return scans_->verticalScan(request[kScanBankByte]); }

// A linear search in construction order; nullptr means plain register storage.
RegisterWindow* Board::windowFor(RegisterAddress address) const {
  for (const auto& window : windows_) {
    if (window->claims(address)) return window.get();
  }
  return nullptr;
}

std::uint16_t Board::readRegister(RegisterAddress address) const {
  if (RegisterWindow* window = windowFor(address)) return window->read(address);
  return registers_.read(address);
}

void Board::catchUpBeforeRateChange(RegisterAddress address) const {
  // Real-time counts so far were made at the old rate.
  if (address.reg == kRegisterLineRate || address.reg == kRegisterClockChipData) errorDetector_->catchUp();
}

// The protocol write path, reached from handle with the lock held and pins already checked.
void Board::writeRegister(RegisterAddress address, std::uint16_t value) {
  catchUpBeforeRateChange(address);
  if (RegisterWindow* window = windowFor(address)) {
    window->write(address, value);
    return;
  }
  registers_.write(address, value);
}

// Checked before locking; answers as a protocol read would, pins first.
std::uint16_t Board::registerValue(RegisterAddress address) const {
  checkRegisterAddress(address);
  const std::lock_guard lock(mutex_);
  if (const auto pinned = pins_.answer(address)) return *pinned;
  return readRegister(address);
}

void Board::pinRegister(RegisterAddress address, std::uint16_t value, PinnedWrites writes) {
  checkRegisterAddress(address);
  const std::lock_guard lock(mutex_);
  pins_.pin(address, value, writes);
}

void Board::unpinRegister(RegisterAddress address) {
  checkRegisterAddress(address);
  const std::lock_guard lock(mutex_);
  pins_.unpin(address);
}

void Board::clearPinnedRegisters() {
  const std::lock_guard lock(mutex_);
  pins_.clear();
}

// Like a protocol write, but it ignores pins and calls the window's set rather than write.
void Board::setRegister(RegisterAddress address, std::uint16_t value) {
  checkRegisterAddress(address);
  const std::lock_guard lock(mutex_);
  catchUpBeforeRateChange(address);
  if (RegisterWindow* window = windowFor(address)) {
    window->set(address, value);
    return;
  }
  registers_.write(address, value);
}

std::uint8_t Board::memoryByte(std::uint32_t address) const {
  const std::lock_guard lock(mutex_);
  return memory_.read(address);
}

void Board::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // Testing address first keeps kSizeBytes - address from wrapping. With address equal to
  // kSizeBytes, zero bytes pass and one byte throws.
  if (address > BoardMemory::kSizeBytes || bytes.size() > BoardMemory::kSizeBytes - address) {
    throw std::out_of_range(std::to_string(bytes.size()) + " bytes at address " + std::to_string(address) +
                            " do not fit in board memory");
  }
  const std::lock_guard lock(mutex_);
  writeMemoryBytes(address, bytes);
}

// Does no bounds check of its own; writeMemory checks its range before calling, and
// writeFreshMemory writes addresses built from the model.
void Board::writeMemoryBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) memory_.write(address++, byte);
}

double Board::storedSetting(unsigned channel, unsigned setting) const {
  const std::uint32_t address = storedSettingAddress(model_, channel, setting);
  const std::lock_guard lock(mutex_);
  std::array<std::uint8_t, kStoredSettingBytes> bytes{};
  for (unsigned k = 0; k < kStoredSettingBytes; ++k) bytes[k] = memory_.read(address + k);
  return decodeStoredSetting(bytes);
}

void Board::setStoredSetting(unsigned channel, unsigned setting, double value) {
  // Goes through writeMemory, which checks the range and takes the lock.
  writeMemory(storedSettingAddress(model_, channel, setting), encodeStoredSetting(value));
}

std::optional<double> Board::lineRateOf(unsigned block) const {
  // A Si5326 board whose chip the host has programmed runs the channel at
  // the board's ratio times the chip's output, and without a rate while the
  // chip is unlocked. Until then the rate register names the rate in Mb/s.
  if (model_.si5326) {
    const Si5326Source source = si5326SourceOf(model_, block);
    const ClockChip& chip = clockChips_->chip(source.chipBlock);
    if (chip.programmed()) {
      const auto& lock = chip.si5326Lock();
      if (!lock) return std::nullopt;
      return si5326LineRateGbps(*lock, source.output, clockOutputRatio_);
    }
  }
  const std::optional<double> auxiliaryClock =
      model_.auxiliaryClock ? std::optional<double>(kAuxiliaryClockMHz) : std::nullopt;
  std::uint16_t rateRegister = readRegister({block, kRegisterLineRate});
  // On models that share block 0's rate, a block whose own rate register reads 0 uses block 0's
  // register instead.
  if (rateRegister == 0 && model_.sharesBlockZeroRate) rateRegister = readRegister({0, kRegisterLineRate});
  // The clock plan always comes from chip 0, whatever the block.
  return channelLineRateGbps(clockChips_->chip(0).plan(), rateRegister, auxiliaryClock);
}

bool Board::receiverLocked(unsigned block) const {
  // at throws for a block outside unlockedChannels_. A receiver counts as locked only when it is
  // not forced unlocked and its channel has a rate.
  return !unlockedChannels_.at(block) && lineRateOf(block).has_value();
}

std::vector<ClockChipWrite> Board::clockChipWrites(unsigned block) const {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  // Each clock-chip query checks the block before locking and then reads that block's chip from
  // the port.
  return clockChips_->chip(block).writes();
}

ClockChipImage Board::clockChipImage(unsigned block) const {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  return clockChips_->chip(block).image();
}

std::optional<Si5346Frequencies> Board::clockPlan(unsigned block) const {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  return clockChips_->chip(block).plan();
}

std::optional<Si5326Frequencies> Board::si5326Lock(unsigned block) const {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  return clockChips_->chip(block).si5326Lock();
}

std::optional<double> Board::channelLineRate(unsigned block) const {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  return lineRateOf(block);
}

void Board::setChannelUnlocked(unsigned block, bool unlocked) {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  // Catching up before the flag flips keeps the counts made so far under the old lock state.
  errorDetector_->catchUp();
  unlockedChannels_[block] = unlocked;
}

void Board::setDividerCalibration(unsigned block, std::uint16_t rateCode, std::uint16_t divider) {
  checkBlock(block);
  const std::lock_guard lock(mutex_);
  dividerCalibration_->setDivider(block, rateCode, divider);
}

std::uint16_t Board::deviceRegister(unsigned bank, std::uint16_t reg) const {
  checkBlock(bank);
  const std::lock_guard lock(mutex_);
  return deviceRegisters_->deviceRegister(bank, reg);
}

void Board::setDeviceRegister(unsigned bank, std::uint16_t reg, std::uint16_t value) {
  checkBlock(bank);
  const std::lock_guard lock(mutex_);
  deviceRegisters_->setDeviceRegister(bank, reg, value);
}

void Board::withModules(const std::function<void(ModuleCages&)>& use) {
  const std::lock_guard lock(mutex_);
  // The callback runs under the board's lock, so module changes cannot interleave with a request
  // being answered.
  use(*modules_);
}

LinkParameters Board::linkParameters() const {
  const std::lock_guard lock(mutex_);
  return link_->parameters();
}

void Board::setLinkParameters(const LinkParameters& parameters) {
  const std::lock_guard lock(mutex_);
  // Only a change of seed reseeds the error detector and the scan unit; other parameters go to the
  // link alone.
  const bool reseeding = parameters.seed != link_->parameters().seed;
  link_->setParameters(parameters);
  if (!reseeding) return;
  errorDetector_->reseed(parameters.seed);
  scans_->reseed(parameters.seed);
}

CableMap Board::cables() const {
  const std::lock_guard lock(mutex_);
  return link_->cables();
}

void Board::setCables(const CableMap& cables) {
  const std::lock_guard lock(mutex_);
  link_->setCables(cables);
}

void Board::checkChannel(unsigned channel) const {
  // Channels are limited by the model's channel count, which is a separate check from the 16-block
  // check.
  if (channel >= static_cast<unsigned>(model_.channelCount)) {
    throw std::out_of_range("no channel " + std::to_string(channel) + " on a board of " +
                            std::to_string(model_.channelCount) + " channels");
  }
}

double Board::expectedBer(unsigned channel, unsigned phaseStep, int thresholdStep) const {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  // A channel without a rate counts as 0 when the sampling point is placed.
  const double rate = lineRateOf(channel).value_or(0);
  return link_->ber(channel, samplingPointOf(model_, phaseStep, thresholdStep, rate));
}

bool Board::patternLocked(unsigned channel) const {
  const std::lock_guard lock(mutex_);
  return link_->patternLocked(channel);
}

void Board::skipLinkTime(std::chrono::nanoseconds duration) {
  const std::lock_guard lock(mutex_);
  // The detector's counts are brought up to date before the link clock jumps ahead.
  errorDetector_->catchUp();
  linkClock_.skip(duration);
}

void Board::setRepeatableScans(bool repeatable) {
  const std::lock_guard lock(mutex_);
  scans_->setRepeatable(repeatable);
}

void Board::setPam4Signalling(unsigned channel, bool pam4) {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  scans_->setPam4(channel, pam4);
}

std::vector<double> Board::expectedBathtub(unsigned channel) const {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  return scans_->expectedBathtub(channel);
}

std::vector<double> Board::expectedVerticalBathtub(unsigned channel) const {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  return scans_->expectedVerticalBathtub(channel);
}

std::vector<double> Board::expectedEye(unsigned channel) const {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  return scans_->expectedEye(channel);
}

std::vector<double> Board::expectedPam4Histogram(unsigned channel) const {
  checkChannel(channel);
  const std::lock_guard lock(mutex_);
  return scans_->expectedPam4Histogram(channel);
}

void Board::setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page, const Reply& bytes) {
  const std::lock_guard lock(mutex_);
  // Like the other scan controls, this only forwards to the scan unit under the board's lock.
  scans_->setScriptedPage(kind, bank, page, bytes);
}

void Board::clearScriptedPages() {
  const std::lock_guard lock(mutex_);
  scans_->clearScriptedPages();
}

}  // namespace kxsim
