// --server URL: every subcommand reaches its board through kxbertd, which
// holds the board, instead of connecting to it. ADDRESS then names a board
// the server holds (its name or its address there). The server's token,
// which changing a board needs, comes from KXBERTD_TOKEN, --token-file, or
// the file a server started by the same user keeps it in.
#pragma once

#include <CLI/CLI.hpp>

#include <string_view>

namespace kxbert::tools {

void addServerOptions(CLI::App& app);

// Whether --server was given.
bool throughServer();

// "no board answers at ADDRESS:6653", or in a run through the server why it
// has no such board connected.
void reportNoBoard(std::string_view address);

}  // namespace kxbert::tools
