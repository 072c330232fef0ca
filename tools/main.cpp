// kxbert: command line for the kxbert bit-error-rate-test boards.
#include <CLI/CLI.hpp>

#include <csignal>

#include "common.h"

// The jitter tolerance command (cmd_jtol.cpp), which drives the engine in jtol/.
namespace kxbert::tools {
void addJtolCommand(CLI::App& app);
}

int main(int argc, char** argv) {
  // A peer that hangs up mid-exchange must end in a message and an exit code,
  // not in a silent death from SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"Drive kxbert bit-error-rate-test boards over Ethernet.", "kxbert"};
  app.require_subcommand(1);

  kxbert::tools::addInfoCommand(app);
  kxbert::tools::addRateCommand(app);
  kxbert::tools::addClockFileCommand(app);
  kxbert::tools::addBerCommand(app);
  kxbert::tools::addPatternCommand(app);
  kxbert::tools::addModuleCommand(app);
  kxbert::tools::addBathtubCommand(app);
  kxbert::tools::addEyeCommand(app);
  kxbert::tools::addHistogramCommand(app);
  kxbert::tools::addJtolCommand(app);

  CLI11_PARSE(app, argc, argv);
  return 0;
}
