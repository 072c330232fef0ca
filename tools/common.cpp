/*
 * Implements the helpers shared by the subcommands: argument validation, the board connection,
 * failure reporting and field output. A subcommand builds a BoardConnection, which connects at
 * construction and disconnects at destruction, then calls answeringBoardId and treats 0 as the end
 * of the run. channelOnBoard, lineRateKnownOrSay and patternLockedOrSay each print their own
 * reason to stderr before returning false. printField writes an aligned text line, or a member of
 * the JSON document in --json runs, and finishCommand prints that document only when the exit code
 * is 0.
 */
#include "common.h"

#include <KXBert_API.h>
#include <arpa/inet.h>
#include <fmt/core.h>
#include <kxbert/last_failure.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board_facts.h"
#include "exports.h"
#include "output.h"
#include "plot.h"
#include "server_option.h"

namespace kxbert::tools {
namespace {

constexpr int kLabelWidth = 14;

// Built once as a function-local static. A string that inet_pton parses as IPv4 passes. Through a
// server, a name of 1 to 64 letters, digits, '.', '_' or '-' also passes.
const CLI::Validator& boardAddressValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        in_addr parsed{};
        if (::inet_pton(AF_INET, text.c_str(), &parsed) == 1) return {};
        // Through a server, a board is also named as the server names it.
        if (throughServer() && !text.empty() && text.size() <= 64 &&
            text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                std::string::npos)
          return {};
        return fmt::format("'{}' is not a dotted-quad IPv4 address", text);
      },
      "IPv4");
  return validator;
}

// The message names the whole input, for example "'0' is not a line rate in Gb/s".
const CLI::Validator& lineRateValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        double rate = 0;
        // CLI11 also takes "nan" and "inf" for a double; neither is a line rate.
        if (!CLI::detail::lexical_cast(text, rate) || !std::isfinite(rate) || rate <= 0) {
          return fmt::format("'{}' is not a line rate in Gb/s (a number above 0)", text);
        }
        return {};
      },
      "Gb/s");
  return validator;
}

}  // namespace

void addLineRateArgument(CLI::App& command, double& lineRateGbps) {
  command.add_option("RATE", lineRateGbps, "Line rate in Gb/s, e.g. 10.3125")->required()->check(lineRateValidator());
}

// "" gives "./", "clk" gives "clk/", and "clk/" is returned unchanged.
std::string directoryPrefix(std::string directory) {
  if (directory.empty()) return "./";
  if (directory.back() != '/') directory += '/';
  return directory;
}

void addBoardAddressArgument(CLI::App& command, std::string& address) {
  command.add_option("ADDRESS", address, "IPv4 address of the board")->required()->check(boardAddressValidator());
}

// A failed command throws before the JSON document is printed, so a --json run that fails prints
// no document.
void finishCommand(int exitCode) {
  if (exitCode != 0) throw CLI::RuntimeError(exitCode);
  printJsonDocument();
}

// The connection counts as made only when APIConnect returns exactly 1.
BoardConnection::BoardConnection(const std::string& address)
    : connected_(exports::APIConnect(kInstance, address.c_str()) == 1) {}

BoardConnection::~BoardConnection() {
  // Disconnects only a connection that was made.
  if (connected_) exports::APIDisconnect(kInstance);
}

// Both ways to fail report the address and return 0: no connection, or a connection whose board id
// reads 0.
std::uint32_t answeringBoardId(const BoardConnection& board, std::string_view address) {
  if (!board.connected()) {
    reportNoBoard(address);
    return 0;
  }
  const std::uint32_t boardId = exports::APIReadBoardID(kInstance);
  if (boardId == 0) reportNoBoard(address);
  return boardId;
}

int connectedChannelCount() {
  // The exports hand back no channel count; the instance holds the one the
  // connect worked out from the board id.
  return instanceChannelCount();
}

// Only the upper bound is checked here; addChannelOption's range keeps negative channels out. With
// 4 channels, channel 5 prints "its channels are 0 to 3".
bool channelOnBoard(int channel, std::uint32_t boardId) {
  const int count = connectedChannelCount();
  if (channel < count) return true;
  fmt::print(stderr, "kxbert: board {} has no channel {}: its channels are 0 to {}\n", boardId, channel, count - 1);
  return false;
}

std::string lastFailureText(std::string_view otherwise) {
  // The library's reason is read into a zeroed 64-byte buffer. A result at or below
  // KXBERT_FAILURE_NONE means no reason was recorded, and `otherwise` is used instead.
  char reason[64] = {};
  if (exports::KXBert_LastFailure(kInstance, reason, sizeof reason) <= KXBERT_FAILURE_NONE)
    return std::string(otherwise);
  return reason;
}

bool connectionLost() { return linkLost(); }

void reportFailure(std::uint32_t boardId, std::string_view what, std::string_view otherwise) {
  // Flushes stdout first, so output already printed appears before the stderr line.
  std::fflush(stdout);
  fmt::print(stderr, "kxbert: board {} {}: {}\n", boardId, what, lastFailureText(otherwise));
}

void addExample(CLI::App& command, std::string_view example) { command.footer(fmt::format("Example:\n  {}", example)); }

void printField(std::string_view label, std::string_view value) {
  if (jsonOutput()) {
    // A line no subcommand gave a JSON member of its own keeps its text; a
    // label seen twice collects its values in an array.
    auto& member = jsonDocument()[jsonKeyOf(label)];
    // The first value for a key is stored as it is; a second value turns the member into an array
    // holding both.
    if (member.is_null()) {
      member = jsonValueOf(value);
    } else {
      if (!member.is_array()) member = nlohmann::json::array({member});
      member.push_back(jsonValueOf(value));
    }
    return;
  }
  // A label as wide as the column still gets a space before its value.
  const std::string labelText = fmt::format("{}:", label);
  // The column is kLabelWidth wide, or one more than the label. For example, "SJ:" pads to 14,
  // while "  sampling point:" is 17 characters and gets 18.
  const std::size_t width = std::max<std::size_t>(kLabelWidth, labelText.size() + 1);
  fmt::print("{:<{}}{}\n", labelText, width, value);
}

CLI::Option* addPlotOption(CLI::App& command, std::string& plotFile) {
  static const CLI::Validator pictureName(
      [](const std::string& text) -> std::string {
        // plotFormatOf decides which names are accepted; the --plot help says .png or .svg.
        if (plotFormatOf(text)) return {};
        return fmt::format("'{}' is not a picture name: it must end in .png or .svg", text);
      },
      "FILE.png|FILE.svg");
  return command.add_option("--plot", plotFile, "Draw the result into a PNG or SVG picture (by the extension)")
      ->check(pictureName);
}

double channelLineRateGbps(int channel) { return channelFacts(channel).lineRateGbps; }

bool lineRateKnownOrSay(int channel, std::uint32_t boardId) {
  // A stored rate of 0 means none was set, so the message points the user to kxbert rate.
  if (channelLineRateGbps(channel) > 0) return true;
  fmt::print(stderr, "kxbert: board {} channel {} has no line rate stored (set one with kxbert rate)\n", boardId,
             channel);
  return false;
}

bool samplesWithSixtyFourSteps(std::uint32_t boardId) {
  // The model's steps per unit interval are compared with 64 exactly; every other count returns
  // false.
  return modelFacts(static_cast<std::int32_t>(boardId)).phaseStepsPerUnitInterval == 64;
}

bool patternLockedOrSay(int channel, std::uint32_t boardId) {
  // A non-zero result from the detector's verification means the pattern is locked.
  if (exports::APIPRBSVerfication(kInstance, static_cast<std::uint32_t>(channel)) != 0) return true;
  fmt::print(stderr, "kxbert: board {} channel {}: no pattern lock\n", boardId, channel);
  return false;
}

std::string plotTitle(std::string_view what, std::uint32_t boardId, int channel, double lineRateGbps) {
  return fmt::format("{}: board {}, channel {}, {:g} Gb/s", what, boardId, channel, lineRateGbps);
}

}  // namespace kxbert::tools
