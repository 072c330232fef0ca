// kxbert: command line for the kxbert bit-error-rate-test boards.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>

#include "common.h"
#include "exports.h"
#include "output.h"

#ifndef KXBERT_TOOL_VERSION
#define KXBERT_TOOL_VERSION "unknown"
#endif

// The jitter tolerance command (cmd_jtol.cpp), which drives the engine in jtol/.
namespace kxbert::tools {
void addJtolCommand(CLI::App& app);
}

namespace {

// What a shell expects of a command line it was given wrongly.
constexpr int kExitUsage = 2;
// A failure no subcommand foresaw.
constexpr int kExitFailure = 1;

std::string versionText() {
  return fmt::format("kxbert {}\nKXBert_API {:.1f}", KXBERT_TOOL_VERSION, kxbert::exports::APIGetAPIRev());
}

// --json on every subcommand that does not declare its own.
void offerJsonEverywhere(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_option_no_throw("--json") != nullptr) continue;
    command->add_flag_callback(
        "--json", [] { kxbert::tools::setJsonOutput(true); },
        "Print the results as one JSON document (units in the keys); errors stay on stderr");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up mid-exchange must end in a message and an exit code,
  // not in a silent death from SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"Drive kxbert bit-error-rate-test boards over Ethernet.", "kxbert"};
  app.require_subcommand(1);
  app.set_version_flag("--version", versionText, "Print the tool's and the library's revision");
  kxbert::tools::addServerOptions(app);

  kxbert::tools::addInfoCommand(app);
  kxbert::tools::addRateCommand(app);
  kxbert::tools::addClockFileCommand(app);
  kxbert::tools::addBerCommand(app);
  kxbert::tools::addPatternCommand(app);
  kxbert::tools::addLevelCommand(app);
  kxbert::tools::addEmphasisCommand(app);
  kxbert::tools::addStressCommand(app);
  kxbert::tools::addFmCommand(app);
  kxbert::tools::addSampleCommand(app);
  kxbert::tools::addRestoreCommand(app);
  kxbert::tools::addStatusCommand(app);
  kxbert::tools::addModuleCommand(app);
  kxbert::tools::addBathtubCommand(app);
  kxbert::tools::addEyeCommand(app);
  kxbert::tools::addHistogramCommand(app);
  kxbert::tools::addJtolCommand(app);
  offerJsonEverywhere(app);
  kxbert::tools::addCompletionCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A subcommand's own failure: it has said why on stderr.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with the shell's 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    fmt::print(stderr, "kxbert: {}\n", e.what());
    return kExitFailure;
  } catch (...) {
    std::fflush(stdout);
    fmt::print(stderr, "kxbert: failed inside\n");
    return kExitFailure;
  }
  return 0;
}
