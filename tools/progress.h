// A line on the terminal while a long scan runs: what runs and for how long
// ("eye scan  3.2 s"), cleared when it is done.
//
// The export blocks until the board has answered, so it runs on a worker
// thread while the calling thread redraws the line. Only that worker touches
// the library instance while the scan runs. Nothing is shown when stderr is
// not a terminal (a pipe or a file gets the command's output only), nor for a
// scan done within the first second.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <utility>

namespace kxbert::tools {

// "eye scan  3.2 s": the activity and the seconds it has run, one decimal.
std::string progressLine(std::string_view activity, std::chrono::steady_clock::duration elapsed);

class ProgressIndicator {
 public:
  // Where the line goes and whether that is a terminal; how long a scan
  // runs before the line appears, and how often it is redrawn.
  struct Settings {
    std::function<void(std::string_view)> write;
    bool terminal = false;
    std::chrono::milliseconds showAfter{1000};
    std::chrono::milliseconds redrawEvery{100};
  };

  // The line on stderr, when stderr is a terminal.
  ProgressIndicator();
  explicit ProgressIndicator(Settings settings) : settings_(std::move(settings)) {}

  // Runs `scan` on a worker thread and returns what it returned, showing
  // `activity` meanwhile.
  template <typename Scan>
  auto run(std::string_view activity, Scan&& scan) {
    auto result = std::async(std::launch::async, std::forward<Scan>(scan));
    watch(activity, [&](std::chrono::milliseconds wait) {
      return result.wait_for(wait) == std::future_status::ready;
    });
    return result.get();
  }

 private:
  // Redraws the line until `done` (which waits at most the time given)
  // reports the scan finished, then clears it.
  void watch(std::string_view activity, const std::function<bool(std::chrono::milliseconds)>& done);

  Settings settings_;
};

}  // namespace kxbert::tools
