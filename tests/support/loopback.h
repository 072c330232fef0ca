// Loopback addresses for emulated boards in tests.
//
// The library always dials port 6653, so boards are told apart by address.
// Test programs run in parallel under CTest; each process takes addresses
// from its own corner of 127.0.0.0/8 (derived from its process id) so that
// two programs never try to listen on the same address.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

namespace kxtest {

inline std::string uniqueLoopbackAddress() {
  static std::atomic<unsigned> next{0};
  const unsigned pid = static_cast<unsigned>(::getpid());
  const unsigned n = next.fetch_add(1);
  // 127.A.B.C with A in 1..254 and C in 1..254: never 127.0.0.1, which a
  // developer's own emulator may be using.
  const unsigned a = 1 + (pid >> 8) % 254;
  const unsigned b = (pid & 0xFF) ^ ((n / 254) & 0xFF);
  const unsigned c = 1 + n % 254;
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

}  // namespace kxtest
