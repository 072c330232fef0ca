// The library's exports as kxbertd serves them to `kxbert --server`: a call
// arrives as the export's name and the bytes of its arguments (see
// remote/export_codec.h), is checked and decoded on the io thread, and runs
// on the board's worker with the server's own instance of the board. No
// export that connects, disconnects or names file directories is served.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kxbert::exports {
class CallWriter;
}

namespace kxbertd {

struct PreparedCall {
  enum class Refusal { none, unknownExport, malformed, needsToken };
  Refusal refusal = Refusal::none;
  // Calls the export on the instance; answers with the failure record, the
  // result and what the export wrote.
  std::function<std::string(std::uint32_t instance)> run;

  static PreparedCall ready(std::function<std::string(std::uint32_t)> run) { return {Refusal::none, std::move(run)}; }
  static PreparedCall unknown() { return {Refusal::unknownExport, nullptr}; }
  static PreparedCall malformed() { return {Refusal::malformed, nullptr}; }
  static PreparedCall needsToken() { return {Refusal::needsToken, nullptr}; }
};

// mayChange: the caller carries the server's token; without it only the
// exports that read are prepared.
PreparedCall prepareServedExport(std::string_view name, std::string_view body, bool mayChange);

// The instance's failure record as the answer's first field.
void writeFailureRecord(kxbert::exports::CallWriter& out, std::uint32_t instance);

}  // namespace kxbertd
