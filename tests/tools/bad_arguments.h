// Command lines the tool refuses before it dials any board.
#pragma once

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kxbert_process.h"

namespace kxtest {

struct BadArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  CLI::ExitCodes exitCode;  // what the parser found; the tool exits 2 for every usage error
};

inline void PrintTo(const BadArgumentsCase& bad, std::ostream* out) { *out << bad.name; }

// Exit code 2, as a shell expects of a usage error, a message on stderr and
// nothing on stdout.
class BadArguments : public ::testing::TestWithParam<BadArgumentsCase> {
 protected:
  // `leading` goes before the case's own arguments.
  void expectRefused(std::vector<std::string> leading = {}) {
    const BadArgumentsCase& bad = GetParam();
    leading.insert(leading.end(), bad.args.begin(), bad.args.end());
    const ToolRun run = runKxbert(leading);
    EXPECT_NE(bad.exitCode, CLI::ExitCodes::Success);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err, "");
    EXPECT_EQ(run.out, "");
  }
};

}  // namespace kxtest
