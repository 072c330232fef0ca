/*
 * Puts a board model behind a network server: the server hands each request to a handler that lets
 * the board execute it and then passes the board's honest reply through HostileReplies, which may
 * damage it. Every other method forwards a test's control or query to one of the three owned
 * parts. Register, memory, clock, link, scan and module controls go to the board. Listening, the
 * request log, faults and connection counts go to the server. Hostility goes to HostileReplies.
 */
#include "emulator.h"

#include "board/board.h"
#include "server/hostile_replies.h"
#include "server/server.h"

namespace kxsim {

// board_ is built from config_, not from the moved-from `config`; this works because config_ is
// declared first and so is initialised before board_.
Emulator::Emulator(BoardConfig config)
    : config_(std::move(config)),
      board_(std::make_unique<Board>(config_)),
      hostile_(std::make_unique<HostileReplies>()),
      server_(std::make_unique<Server>([board = board_.get(), hostile = hostile_.get()](const Request& request) {
        // The board always handles the request before damage is applied, so its state changes even
        // when the reply the host sees is corrupted.
        return hostile->damage(request, board->handle(request));
      })) {}

// Stopping here closes the listener and connection before any member is destroyed, so no request
// can reach the handler while the board is being torn down.
Emulator::~Emulator() { stop(); }

bool Emulator::start(const std::string& address, std::uint16_t port) {
  // Cleared first so that whatever lastError() shows afterwards comes from this call alone.
  lastError_.clear();
  return server_->listen(address, port, &lastError_);
}

void Emulator::stop() { server_->stop(); }

void Emulator::setHostile(std::optional<std::uint64_t> seed, std::uint64_t honestFirst) {
  // A seed of nothing disarms hostility; honestFirst counts requests still answered untouched from
  // this call on.
  hostile_->arm(seed, honestFirst);
}

std::string Emulator::address() const { return server_->address(); }

std::uint16_t Emulator::port() const { return server_->port(); }

// The board, built from the config's board id, decides the channel count.
int Emulator::channelCount() const { return board_->channelCount(); }

std::uint16_t Emulator::registerValue(unsigned block, unsigned address) const {
  // Block and address are joined into the board's register key; range checks, such as those of the
  // pin calls, happen in the board.
  return board_->registerValue({block, address});
}

void Emulator::setRegister(unsigned block, unsigned address, std::uint16_t value) {
  board_->setRegister({block, address}, value);
}

void Emulator::pinRegister(unsigned block, unsigned address, std::uint16_t value, PinnedWrites writes) {
  board_->pinRegister({block, address}, value, writes);
}

void Emulator::unpinRegister(unsigned block, unsigned address) { board_->unpinRegister({block, address}); }

void Emulator::clearPinnedRegisters() { board_->clearPinnedRegisters(); }

std::uint8_t Emulator::memoryByte(std::uint32_t address) const { return board_->memoryByte(address); }

void Emulator::writeMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  board_->writeMemory(address, bytes);
}

double Emulator::storedSetting(unsigned channel, unsigned setting) const {
  return board_->storedSetting(channel, setting);
}

void Emulator::setStoredSetting(unsigned channel, unsigned setting, double value) {
  board_->setStoredSetting(channel, setting, value);
}

std::vector<ClockChipWrite> Emulator::clockChipWrites(unsigned block) const { return board_->clockChipWrites(block); }

ClockChipImage Emulator::clockChipImage(unsigned block) const { return board_->clockChipImage(block); }

std::optional<Si5346Frequencies> Emulator::clockPlan(unsigned block) const { return board_->clockPlan(block); }

std::optional<Si5326Frequencies> Emulator::si5326Lock(unsigned block) const { return board_->si5326Lock(block); }

std::optional<double> Emulator::channelLineRate(unsigned block) const { return board_->channelLineRate(block); }

void Emulator::setChannelUnlocked(unsigned block, bool unlocked) { board_->setChannelUnlocked(block, unlocked); }

void Emulator::setDividerCalibration(unsigned block, std::uint16_t rateCode, std::uint16_t divider) {
  board_->setDividerCalibration(block, rateCode, divider);
}

std::uint16_t Emulator::deviceRegister(unsigned bank, std::uint16_t reg) const {
  return board_->deviceRegister(bank, reg);
}

void Emulator::setDeviceRegister(unsigned bank, std::uint16_t reg, std::uint16_t value) {
  board_->setDeviceRegister(bank, reg, value);
}

LinkParameters Emulator::linkParameters() const { return board_->linkParameters(); }

void Emulator::setLinkParameters(const LinkParameters& parameters) { board_->setLinkParameters(parameters); }

CableMap Emulator::cables() const { return board_->cables(); }

void Emulator::setCables(const CableMap& cables) { board_->setCables(cables); }

double Emulator::expectedBer(unsigned channel, unsigned phaseStep, int thresholdStep) const {
  return board_->expectedBer(channel, phaseStep, thresholdStep);
}

bool Emulator::patternLocked(unsigned channel) const { return board_->patternLocked(channel); }

void Emulator::skipLinkTime(std::chrono::nanoseconds duration) { board_->skipLinkTime(duration); }

void Emulator::setPam4Signalling(unsigned channel, bool pam4) { board_->setPam4Signalling(channel, pam4); }
void Emulator::setRepeatableScans(bool repeatable) { board_->setRepeatableScans(repeatable); }

std::vector<double> Emulator::expectedBathtub(unsigned channel) const { return board_->expectedBathtub(channel); }

std::vector<double> Emulator::expectedVerticalBathtub(unsigned channel) const {
  return board_->expectedVerticalBathtub(channel);
}

std::vector<double> Emulator::expectedEye(unsigned channel) const { return board_->expectedEye(channel); }

std::vector<double> Emulator::expectedPam4Histogram(unsigned channel) const {
  return board_->expectedPam4Histogram(channel);
}

void Emulator::setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page,
                               const std::array<std::uint8_t, 1024>& bytes) {
  board_->setScriptedPage(kind, bank, page, bytes);
}

void Emulator::clearScriptedPages() { board_->clearScriptedPages(); }

void Emulator::withModules(const std::function<void(ModuleCages&)>& use) { board_->withModules(use); }

// The request log, the faults and the connection count are kept by the server, not the board, so
// they cover requests the board never executed.
std::vector<Request> Emulator::requestLog() const { return server_->requestLog(); }

void Emulator::clearRequestLog() { server_->clearRequestLog(); }

void Emulator::setFaults(const Faults& faults) { server_->setFaults(faults); }

std::size_t Emulator::connectionsAccepted() const { return server_->connectionsAccepted(); }

}  // namespace kxsim
