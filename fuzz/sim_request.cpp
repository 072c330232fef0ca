// The emulator's request handling: the input is the byte stream a host sends,
// cut into 128-byte requests as the server cuts it (a last piece shorter
// than a request is never handled), each answered by one board.
#include <algorithm>
#include <memory>

#include "board/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto boards = [] {
    std::vector<std::unique_ptr<kxsim::Board>> b;
    for (std::uint16_t id : {7279, 9101, 8475}) {
      kxsim::BoardConfig config;
      config.boardId = id;
      config.modules.qsfpCages = {1};
      config.modules.sfp = id == 9101;
      config.modules.xfp = id == 9101;
      b.push_back(std::make_unique<kxsim::Board>(config));
    }
    return b;
  }();
  if (size == 0) return 0;
  kxsim::Board& board = *boards[data[0] % boards.size()];
  for (std::size_t offset = 1; offset + kxsim::kRequestBytes <= size; offset += kxsim::kRequestBytes) {
    kxsim::Request request;
    std::copy_n(data + offset, request.size(), request.begin());
    board.handle(request);
  }
  return 0;
}
