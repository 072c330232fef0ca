// kxbert info ADDRESS: what a board says about itself.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "board_facts.h"
#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

constexpr std::uint32_t kBoardWideBlock = 0;
constexpr std::uint8_t kLineRateSetting = 1;  // stored channel setting: line rate in Gb/s

std::string describeSerial(std::uint64_t serial, bool longFormat) {
  if (!longFormat) {
    // A short serial has 32 bits; the library may widen it with its sign.
    return fmt::format("{}", static_cast<std::uint32_t>(serial));
  }
  return fmt::format("{} (long format: {:04X} {:04X} {:04X} {:04X})", serial, (serial >> 48) & 0xFFFF,
                     (serial >> 32) & 0xFFFF, (serial >> 16) & 0xFFFF, serial & 0xFFFF);
}

// A channel's stored line rate: the rate, none stored, or unreadable.
struct StoredLineRate {
  const char* status = "unreadable";  // "stored", "none stored" or "unreadable"
  double gbps = 0;
};

StoredLineRate storedLineRate(std::uint8_t channel) {
  double rateGbps = 0;
  if (exports::APIMonitor(kInstance, channel, kLineRateSetting, &rateGbps) != 1) return {};
  // Board memory that was never written reads back as all ones (NaN) or zeros.
  if (!std::isfinite(rateGbps) || rateGbps <= 0) return {"none stored", 0};
  return {"stored", rateGbps};
}

int runInfo(const std::string& address) {
  const BoardConnection board(address);
  if (!board.connected()) {
    reportNoBoard(address);
    return kExitNoBoard;
  }
  // Something accepted the connection, but a board always reports a non-zero id.
  const std::uint32_t boardId = exports::APIReadBoardID(kInstance);
  if (boardId == 0) {
    reportNoBoard(address);
    return kExitNoBoard;
  }

  const ModelFacts model = modelFacts(static_cast<std::int32_t>(boardId));
  const int channelCount = model.channelCount;
  report("board id", fmt::format("{}", boardId), "board_id", boardId);
  report("model family",
         model.known ? fmt::format("{}-channel, {}-step sampling", channelCount, model.phaseStepsPerUnitInterval)
                     : "unknown model",
         "model_known", model.known);
  if (jsonOutput()) jsonDocument()["phase_steps_per_unit_interval"] = model.phaseStepsPerUnitInterval;
  report("channels",
         model.known ? fmt::format("{}", channelCount) : fmt::format("{} (assumed for an unknown model)", channelCount),
         "channel_count", channelCount);

  std::uint64_t serial = 0;
  std::uint32_t longFormat = 0;
  exports::APIReadSerialNumber(kInstance, &serial, &longFormat);
  // A short serial has 32 bits; the library may widen it with its sign.
  const std::uint64_t serialNumber = longFormat != 0 ? serial : static_cast<std::uint32_t>(serial);
  report("serial", describeSerial(serial, longFormat != 0), "serial", serialNumber);
  if (jsonOutput()) jsonDocument()["serial_long_format"] = longFormat != 0;
  const double firmware = exports::APIReadFirmwareRevision(kInstance);
  report("firmware", fmt::format("{:.1f}", firmware), "firmware_revision", firmware);
  const double temperature = exports::APITempRead(kInstance, kBoardWideBlock);
  report("temperature", fmt::format("{} °C", temperature), "temperature_c", temperature);

  nlohmann::json channels = nlohmann::json::array();
  for (int channel = 0; channel < channelCount; ++channel) {
    const StoredLineRate rate = storedLineRate(static_cast<std::uint8_t>(channel));
    const bool stored = std::string_view(rate.status) == "stored";
    if (jsonOutput()) {
      channels.push_back({{"channel", channel},
                          {"line_rate_gbps", stored ? nlohmann::json(rate.gbps) : nlohmann::json()},
                          {"line_rate_status", rate.status}});
    } else {
      printField(fmt::format("channel {}", channel), stored ? fmt::format("{} Gb/s", rate.gbps) : rate.status);
    }
  }
  if (jsonOutput()) jsonDocument()["channels"] = channels;
  return 0;
}

}  // namespace

void addInfoCommand(CLI::App& app) {
  auto* command = app.add_subcommand("info", "Show a board's identity, temperature and stored line rates");
  auto address = std::make_shared<std::string>();
  addBoardAddressArgument(*command, *address);
  addExample(*command, "kxbert info 192.168.1.10");
  command->callback([address] { finishCommand(runInfo(*address)); });
}

}  // namespace kxbert::tools
