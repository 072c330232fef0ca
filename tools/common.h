// Pieces every kxbert subcommand shares: the board address argument, the
// connection to the board, and how results are printed.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "server_option.h"

namespace kxbert::tools {

// The board listens on this port only; the library always dials it.
inline constexpr std::uint16_t kBoardCommandPort = 6653;
// One board per invocation, so the tool always drives the first instance.
inline constexpr std::uint32_t kInstance = 0;

// The highest channel number of the largest board.
inline constexpr int kLastChannel = 7;

// Exit code when the board cannot be reached or does not answer.
inline constexpr int kExitNoBoard = 1;

// Adds the positional ADDRESS argument: a dotted-quad IPv4 address, since the
// library does no host-name resolution.
// Through kxbertd (--server) the board's name on the server is taken too.
void addBoardAddressArgument(CLI::App& command, std::string& address);

// Adds the positional RATE argument: a line rate in Gb/s, finite and above 0.
void addLineRateArgument(CLI::App& command, double& lineRateGbps);

// The library takes a directory as a plain prefix of its file names, so a
// directory given without a trailing separator gets one.
std::string directoryPrefix(std::string directory);

// Where the library looks for clock files unless told otherwise.
inline constexpr const char* kDefaultClockDirectory = "./clk/";

// Ends a subcommand's callback: a non-zero code becomes the program's exit
// code without CLI11 printing anything of its own.
void finishCommand(int exitCode);

// Owns the library's connection to the board for the life of a subcommand.
class BoardConnection {
 public:
  explicit BoardConnection(const std::string& address);
  ~BoardConnection();
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;

  bool connected() const { return connected_; }

 private:
  bool connected_ = false;
};

// reportNoBoard(ADDRESS): see server_option.h.

// The id of the connected board, or 0 once it has been reported as not
// answering: something may accept the connection without being a board, and a
// board always reports a non-zero id.
std::uint32_t answeringBoardId(const BoardConnection& board, std::string_view address);

// How many channels the library settled on for the connected board (its
// model's count, or 4 for a model it does not know).
int connectedChannelCount();

// Adds --channel N (an int, or a std::optional<int> where it may be left
// out). Whether the board has that channel is known only once connected: see
// channelOnBoard.
template <typename Channel>
CLI::Option* addChannelOption(CLI::App& command, Channel& channel) {
  return command.add_option("--channel", channel, "Channel number, from 0")->check(CLI::Range(0, kLastChannel));
}

// False, after saying which channels the board has, when it lacks `channel`.
bool channelOnBoard(int channel, std::uint32_t boardId);

// Why the library's last call failed, in a few words ("connection lost",
// "no lock", ...); `otherwise` when it recorded no reason.
std::string lastFailureText(std::string_view otherwise);

// Whether the link to the board was lost (the board closed the connection or
// stopped answering), as opposed to a refusal or an empty result.
bool connectionLost();

// "kxbert: board ID <what>: <the library's reason, or `otherwise`>" on stderr.
void reportFailure(std::uint32_t boardId, std::string_view what, std::string_view otherwise);

// A command's --help ends with this example.
void addExample(CLI::App& command, std::string_view example);

// One "label:  value" line with the values of a command's output aligned; in
// a --json run a member of the JSON document instead (see output.h).
void printField(std::string_view label, std::string_view value);

// Sets the line rate with the configuration the board's model takes, as
// kxbert rate does (a clock source of 2 is a 9775's auxiliary clock); the
// export and clock source it used go to `variant`, why it failed to
// `failure`. Defined with the rate command.
bool configureModelLineRate(std::uint32_t boardId, double lineRateGbps, std::uint32_t clockSource,
                            const std::string& directory, std::string& variant, std::string& failure);

// ---- What the scan commands share

// Adds --plot FILE: a .png or .svg picture (the extension decides).
CLI::Option* addPlotOption(CLI::App& command, std::string& plotFile);

// The connected channel's line rate in Gb/s as the library holds it (0 when
// the board stored none). No export returns it; the instance keeps it.
double channelLineRateGbps(int channel);

// False, after saying so on stderr, when the connection knows no line rate
// for the channel (the board stored none): a scan's time axis would be 0.
bool lineRateKnownOrSay(int channel, std::uint32_t boardId);

// Whether the board samples a unit interval with 64 phase steps (and so
// hands out 64-point bathtubs and 64-column eyes) rather than 129.
bool samplesWithSixtyFourSteps(std::uint32_t boardId);

// False, after saying "no pattern lock" on stderr, when the channel's
// detector does not hold pattern lock: a scan would find nothing to measure.
bool patternLockedOrSay(int channel, std::uint32_t boardId);

// The title of a picture: which board, channel and rate it shows.
std::string plotTitle(std::string_view what, std::uint32_t boardId, int channel, double lineRateGbps);

}  // namespace kxbert::tools

// Subcommands, one file each.
namespace kxbert::tools {
void addInfoCommand(CLI::App& app);
void addRateCommand(CLI::App& app);
void addClockFileCommand(CLI::App& app);
void addBerCommand(CLI::App& app);
void addPatternCommand(CLI::App& app);
void addModuleCommand(CLI::App& app);
void addBathtubCommand(CLI::App& app);
void addEyeCommand(CLI::App& app);
void addHistogramCommand(CLI::App& app);
void addLevelCommand(CLI::App& app);
void addEmphasisCommand(CLI::App& app);
void addStressCommand(CLI::App& app);
void addFmCommand(CLI::App& app);
void addSampleCommand(CLI::App& app);
void addRestoreCommand(CLI::App& app);
void addStatusCommand(CLI::App& app);
void addCompletionCommand(CLI::App& app);
}  // namespace kxbert::tools
