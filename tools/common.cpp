#include "common.h"

#include <KXBert_API.h>
#include <arpa/inet.h>
#include <fmt/core.h>

#include <cstdio>

namespace kxbert::tools {
namespace {

constexpr int kLabelWidth = 14;

const CLI::Validator& boardAddressValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        in_addr parsed{};
        if (::inet_pton(AF_INET, text.c_str(), &parsed) == 1) return {};
        return fmt::format("'{}' is not a dotted-quad IPv4 address", text);
      },
      "IPv4");
  return validator;
}

}  // namespace

void addBoardAddressArgument(CLI::App& command, std::string& address) {
  command.add_option("ADDRESS", address, "IPv4 address of the board")->required()->check(boardAddressValidator());
}

void finishCommand(int exitCode) {
  if (exitCode != 0) throw CLI::RuntimeError(exitCode);
}

BoardConnection::BoardConnection(const std::string& address)
    : connected_(APIConnect(kInstance, address.c_str()) == 1) {}

BoardConnection::~BoardConnection() {
  if (connected_) APIDisconnect(kInstance);
}

void reportNoBoard(std::string_view address) {
  fmt::print(stderr, "kxbert: no board answers at {}:{}\n", address, kBoardCommandPort);
}

void printField(std::string_view label, std::string_view value) {
  fmt::print("{:<{}}{}\n", fmt::format("{}:", label), kLabelWidth, value);
}

}  // namespace kxbert::tools
