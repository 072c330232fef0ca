// kxbert-sim: an emulated board on the network, for developing test
// automation without hardware.
//
//   kxbert-sim --listen 127.0.0.2:6653 --board-id 9101 --memory board.mem
//   kxbert-sim --config board.json --print-truth 10.3125
//   kxbert-sim --config board.json --print-jtol 10 --ber 1e-9 --frequencies 1e6,1e7,1e8
//   kxbert-sim --listen 127.0.0.3 --hostile 7 --hostile-after 40
//   kxbert-sim --listen 127.0.0.5 --board-id 7279 --pin 1:0x21C=1 --pin 1:0x303=500
//
// --print-truth prints the exact RJ, DJ, TJ and eye width of the configured
// link at a line rate (and the SNR a PAM4 channel of it reports), for judging what an analysis of its scans reports,
// and exits without listening. --print-jtol prints the link's exact jitter tolerance, one line per SJ frequency (Hz,
// then UI peak-to-peak), solved on the model at the detector's power-up sampling point of the described board.
//
// --pin [BLOCK:]REGISTER=VALUE (repeatable) makes the register answer the
// host VALUE whatever the board computes there; the host's writes still
// reach the board (board/register_pins.h).
//
// --hostile SEED answers every request with seeded arbitrary bytes over or
// instead of the true reply, after --hostile-after N true ones.
//
// Exit codes: 0 after SIGINT or SIGTERM, 1 when the board cannot start
// (address in use, memory file unusable), 2 for bad arguments.

#include <fmt/core.h>
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <asio/ip/address_v4.hpp>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "board/detector_family.h"
#include "link/jitter_tolerance.h"
#include "link/jitter_truth.h"

namespace {

constexpr int kExitCannotStart = 1;
constexpr int kExitBadArguments = 2;
constexpr std::uint16_t kCommandPort = 6653;
constexpr double kDefaultTruthBer = 1e-12;
constexpr double kDefaultJtolBer = 1e-12;

struct ListenAddress {
  std::string address;
  std::uint16_t port = kCommandPort;
};

struct Arguments {
  std::string listen = "127.0.0.1:6653";
  std::optional<unsigned> boardId;
  std::optional<std::uint64_t> serial;
  bool longSerial = false;
  std::optional<double> firmware;
  std::optional<std::string> memoryFile;
  std::optional<std::string> configFile;
  std::optional<double> truthRateGbps;
  double truthBer = kDefaultTruthBer;
  std::optional<double> jtolRateGbps;
  double jtolBer = kDefaultJtolBer;
  std::vector<double> jtolFrequenciesHz;
  std::optional<std::uint64_t> hostileSeed;
  std::uint64_t hostileAfter = 0;
  std::vector<std::string> pins;
};

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string* error) {
  ListenAddress listen;
  const auto colon = text.rfind(':');
  listen.address = text.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string portText = text.substr(colon + 1);
    try {
      std::size_t parsed = 0;
      const unsigned long port = std::stoul(portText, &parsed);
      if (parsed != portText.size() || port == 0 || port > 65535) throw std::out_of_range(portText);
      listen.port = static_cast<std::uint16_t>(port);
    } catch (const std::exception&) {
      *error = "--listen: \"" + portText + "\" is not a port (1 to 65535)";
      return std::nullopt;
    }
  }
  asio::error_code invalid;
  asio::ip::make_address_v4(listen.address, invalid);
  if (invalid) {
    *error = "--listen: \"" + listen.address + "\" is not an IPv4 address";
    return std::nullopt;
  }
  return listen;
}

std::string knownBoardIdList() {
  std::string list;
  for (const std::uint16_t id : kxsim::knownBoardIds()) list += (list.empty() ? "" : ", ") + std::to_string(id);
  return list;
}

// The board described by the config file (if any) with the flags on top.
std::optional<kxsim::BoardConfig> boardConfigFrom(const Arguments& args, std::string* error) {
  kxsim::BoardConfig config;
  if (args.configFile) {
    auto loaded = kxsim::loadBoardConfig(*args.configFile, error);
    if (!loaded) return std::nullopt;
    config = *loaded;
  } else if (!args.boardId) {
    *error = "--board-id is required (or a --config that gives boardId)";
    return std::nullopt;
  }
  if (args.boardId) config.boardId = static_cast<std::uint16_t>(*args.boardId);
  if (args.serial) config.serial = *args.serial;
  if (args.longSerial) config.longSerial = true;
  if (args.firmware) config.firmware = *args.firmware;
  if (args.memoryFile) config.memoryFile = *args.memoryFile;

  if (!kxsim::isKnownBoardId(config.boardId)) {
    *error = "unknown board id " + std::to_string(config.boardId) + " (known: " + knownBoardIdList() + ")";
    return std::nullopt;
  }
  if (auto problem = kxsim::boardConfigProblem(config)) {
    *error = *problem;
    return std::nullopt;
  }
  return config;
}

// Blocked before any thread starts, so that every thread inherits the mask
// and the signals wait for sigwait() in main.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

int fail(int exitCode, const std::string& message) {
  fmt::print(stderr, "kxbert-sim: {}\n", message);
  return exitCode;
}

// The link of the config file (the defaults without one), as the model
// sees it: no board is built, so no board id is needed.
int printTruth(const Arguments& args) {
  kxsim::LinkParameters link;
  if (args.configFile) {
    std::string error;
    const auto loaded = kxsim::loadBoardConfig(*args.configFile, &error);
    if (!loaded) return fail(kExitBadArguments, error);
    link = loaded->link;
  }
  const double rate = *args.truthRateGbps;
  const kxsim::JitterTruth truth = kxsim::jitterTruth(link, rate, args.truthBer);
  fmt::print("line rate:     {:g} Gb/s (unit interval {:.3f} ps)\n", rate, 1000.0 / rate);
  fmt::print("target BER:    {:.0e}\n", args.truthBer);
  fmt::print("RJ:            {:.3f} ps rms\n", truth.rjPs);
  fmt::print("DJ:            {:.3f} ps\n", truth.djPs);
  fmt::print("TJ:            {:.3f} ps\n", truth.tjPs);
  fmt::print("eye width:     {:.3f} ps\n", truth.eyeWidthPs);
  fmt::print("eye height:    {:.3f} mV (at mid unit interval)\n", truth.eyeHeightMv);
  // A PAM4 channel's levels sit a third of the swing apart, each spread by
  // the link's amplitude noise (what 0x30E reports).
  if (link.noiseMv > 0) {
    fmt::print("PAM4 SNR:      {:.1f} dB\n", 20 * std::log10(link.amplitudeMv / 3 / link.noiseMv));
  }
  return 0;
}

// The exact tolerance curve of the described link (the default link and
// board without a config).
int printJitterTolerance(const Arguments& args) {
  kxsim::BoardConfig config;
  if (args.configFile) {
    std::string error;
    const auto loaded = kxsim::loadBoardConfig(*args.configFile, &error);
    if (!loaded) return fail(kExitBadArguments, error);
    config = *loaded;
  }
  if (args.jtolFrequenciesHz.empty()) return fail(kExitBadArguments, "--print-jtol needs --frequencies F1,F2,...");
  const double rate = *args.jtolRateGbps;
  const kxsim::BoardModel model = kxsim::boardModel(config.boardId);
  const kxsim::SamplingPoint point = kxsim::samplingPointOf(model, kxsim::powerUpSamplingPoint(model), rate);
  const double unitIntervalPs = 1000.0 / rate;
  for (const double frequency : args.jtolFrequenciesHz) {
    const double tolerancePs =
        kxsim::exactJitterTolerancePs(config.link, rate, args.jtolBer, frequency, point);
    fmt::print("{:g} {:.6g}\n", frequency, tolerancePs / unitIntervalPs);
  }
  return 0;
}

// Channels the description sets to PAM4 answer their level histogram.
void applyPam4Channels(kxsim::Emulator& emulator, const kxsim::BoardConfig& config) {
  for (const unsigned channel : config.pam4Channels) emulator.setPam4Signalling(channel, true);
}

}  // namespace

int main(int argc, char** argv) {
  const sigset_t stopSignals = blockStopSignals();

  Arguments args;
  CLI::App app{"Emulated kxbert board: answers the board's command protocol over TCP."};
  app.add_option("--listen", args.listen, "ADDRESS[:PORT] to listen on (IPv4; port 6653 if not given)")
      ->capture_default_str();
  app.add_option("--board-id", args.boardId, "identity code of the board model")->check(CLI::Range(0, 65535));
  app.add_option("--serial", args.serial, "serial number");
  app.add_flag("--long-serial", args.longSerial, "present the serial in the 64-bit format");
  app.add_option("--firmware", args.firmware, "firmware revision, e.g. 2.3");
  app.add_option("--memory", args.memoryFile, "file that keeps the board memory across restarts");
  app.add_option("--hostile", args.hostileSeed,
                 "a hostile board: every reply damaged by arbitrary bytes drawn from this seed");
  app.add_option("--hostile-after", args.hostileAfter, "requests --hostile still answers truly first (to connect)")
      ->needs("--hostile");
  app.add_option("--pin", args.pins,
                 "[BLOCK:]REGISTER=VALUE (decimal or 0x hex, block 0 if not given): the register answers the host "
                 "VALUE whatever the board computes there, the host's writes still reach the board; repeatable");
  app.add_option("--config", args.configFile, "JSON board description; the flags above override it");
  app.add_option("--print-truth", args.truthRateGbps,
                 "print the link's exact RJ, DJ, TJ and eye width at this line rate (Gb/s) and exit")
      ->check(CLI::PositiveNumber);
  app.add_option("--truth-ber", args.truthBer, "target BER of --print-truth's TJ and eye width")
      ->check(CLI::Range(1e-18, 1e-3))
      ->capture_default_str();
  auto* printJtol =
      app.add_option("--print-jtol", args.jtolRateGbps,
                     "print the link's exact jitter tolerance at this line rate (Gb/s), Hz and UI peak-to-peak a "
                     "line, and exit")
          ->check(CLI::PositiveNumber);
  app.add_option("--ber", args.jtolBer, "target BER of --print-jtol")
      ->check(CLI::Range(1e-18, 1e-3))
      ->capture_default_str()
      ->needs(printJtol);
  app.add_option("--frequencies", args.jtolFrequenciesHz, "SJ frequencies of --print-jtol in Hz: F1,F2,...")
      ->delimiter(',')
      ->check(CLI::PositiveNumber)
      ->needs(printJtol);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int printed = app.exit(e);
    return printed == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kExitBadArguments;
  }

  if (args.truthRateGbps) return printTruth(args);
  if (args.jtolRateGbps) return printJitterTolerance(args);

  std::string error;
  const auto listen = parseListenAddress(args.listen, &error);
  if (!listen) return fail(kExitBadArguments, error);
  const auto config = boardConfigFrom(args, &error);
  if (!config) return fail(kExitBadArguments, error);
  std::vector<kxsim::RegisterPinText> pins;
  for (const std::string& text : args.pins) {
    const auto pin = kxsim::parseRegisterPin(text, &error);
    if (!pin) return fail(kExitBadArguments, error);
    pins.push_back(*pin);
  }

  std::optional<kxsim::Emulator> emulator;
  try {
    emulator.emplace(*config);
  } catch (const std::exception& e) {
    return fail(kExitCannotStart, e.what());
  }
  applyPam4Channels(*emulator, *config);
  emulator->setRepeatableScans(config->repeatableScans);
  for (const auto& pin : pins) emulator->pinRegister(pin.address.block, pin.address.reg, pin.value);
  if (args.hostileSeed) emulator->setHostile(*args.hostileSeed, args.hostileAfter);
  if (!emulator->start(listen->address, listen->port)) return fail(kExitCannotStart, emulator->lastError());

  fmt::print("kxbert-sim: board {} ({} channels) listening on {}:{}\n", config->boardId, emulator->channelCount(),
             emulator->address(), emulator->port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  emulator->stop();
  return 0;
}
