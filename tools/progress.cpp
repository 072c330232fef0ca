/*
 * Draws and then clears ProgressIndicator's elapsed-time line on stderr while the scan's future is
 * awaited.
 */
#include "progress.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>

namespace kxbert::tools {
namespace {

// Back to the line's start and erase to its end.
constexpr std::string_view kClearLine = "\r\033[K";

}  // namespace

std::string progressLine(std::string_view activity, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return fmt::format("{}  {:.1f} s", activity, seconds);
}

// The default writer flushes stderr after each piece, and terminal is true only when isatty
// reports stderr as a terminal.
ProgressIndicator::ProgressIndicator()
    : settings_{[](std::string_view text) {
                  std::fwrite(text.data(), 1, text.size(), stderr);
                  std::fflush(stderr);
                },
                ::isatty(STDERR_FILENO) == 1} {}

void ProgressIndicator::watch(std::string_view activity,
                              const std::function<bool(std::chrono::milliseconds)>& done) {
  if (!settings_.terminal) {
    // With no terminal nothing is drawn; the loop just waits in one-hour slices until the scan is
    // done.
    while (!done(std::chrono::hours(1))) {
    }
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  // A scan that finishes within showAfter returns before anything is written, so neither the line
  // nor the clearing sequence appears.
  if (done(settings_.showAfter)) return;
  do {
    // Each redraw begins with a carriage return and an erase to line end, so it overwrites the
    // last one. With redrawEvery at 100 ms the shown time moves by about 0.1 s each time.
    settings_.write(fmt::format("{}{}", kClearLine, progressLine(activity, std::chrono::steady_clock::now() - start)));
  } while (!done(settings_.redrawEvery));
  settings_.write(kClearLine);
}

}  // namespace kxbert::tools
