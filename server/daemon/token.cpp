/*
 * Makes, stores and checks the HTTP control token. newToken turns 32 bytes from getrandom into 64
 * lowercase hex digits, and storeToken writes that text plus an LF into a newly created owner-only
 * file. defaultTokenPath chooses the file's location from the environment, and tokensEqual
 * compares a presented token with the stored one.
 */
#include "daemon/token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kxbertd {

std::optional<std::string> newToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop retries
  // EINTR and resumes filling where it stopped; any other error yields nothing rather than a
  // partial token.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xA7 becomes "a7".
    token += digits[b >> 4];
    token += digits[b & 0xF];
  }
  return token;
}

std::string storeToken(const std::string& path, const std::string& token) {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) {
    std::error_code error;
    const auto directory = file.parent_path();
    if (!std::filesystem::exists(directory, error)) {
      std::filesystem::create_directories(directory, error);
      if (error) return "cannot create " + directory.string() + ": " + error.message();
      ::chmod(directory.c_str(), 0700);
    }
  }
  // A token file left by an earlier run is replaced, never reused: another
  // user could have made it.
  ::unlink(path.c_str());
  // O_EXCL with O_NOFOLLOW makes the open fail, rather than write through, if a file or symlink
  // reappears at the path after the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  const std::string line = token + "\n";
  // A short write counts as failure, and the file is closed either way before reporting.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) return "cannot write " + path;
  return {};
}

std::string defaultTokenPath() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    return std::string(runtime) + "/kxbertd/token";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.local/state/kxbertd/token";
  // With neither variable set, the token lands in the working directory.
  return "kxbertd.token";
}

bool tokensEqual(std::string_view given, std::string_view expected) {
  // The time depends on the expected length only.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace kxbertd
