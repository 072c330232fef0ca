// The control token of the HTTP API: drawn from the kernel's random source,
// kept in a file only its user may read, compared in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kxbertd {

// 32 random bytes as 64 hexadecimal digits; nothing when the kernel gives
// no random bytes.
std::optional<std::string> newToken();

// Writes the token to path (mode 0600, created anew; its directory made
// 0700 when missing). Returns an empty string or why it failed.
std::string storeToken(const std::string& path, const std::string& token);

// Where the token goes when no path is given: $XDG_RUNTIME_DIR/kxbertd/token,
// else $HOME/.local/state/kxbertd/token.
std::string defaultTokenPath();

bool tokensEqual(std::string_view given, std::string_view expected);

}  // namespace kxbertd
