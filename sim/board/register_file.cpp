/*
 * Holds each register in a fixed array; at() throws std::out_of_range past the map's bounds.
 */
#include "board/register_file.h"

namespace kxsim {

std::uint16_t RegisterFile::read(RegisterAddress address) const {
  return blocks_.at(address.block).at(address.reg);
}

void RegisterFile::write(RegisterAddress address, std::uint16_t value) {
  blocks_.at(address.block).at(address.reg) = value;
}

}  // namespace kxsim
