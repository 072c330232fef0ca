// The emulator's JSON board description: loaded, checked, and when it is
// accepted, a board built from it.
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "config.h"
#include "support/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kxfuzz::inputFile(data, size, ".json");
  std::string error;
  const auto config = kxsim::loadBoardConfig(path, &error);
  if (!config || kxsim::boardConfigProblem(*config)) return 0;
  if (!config->memoryFile.empty()) return 0;  // a board of the input's own file is not built
  try {
    kxsim::Board board(*config);
  } catch (const std::invalid_argument&) {
    // what the board cannot represent beyond the checks above
  }
  return 0;
}
