// A full Si5346 configuration as the host writes it to a clock chip: the
// 378 register/value pairs of the 1B boards' plan, with the divider fields
// of both PLLs filled in from values a test chooses.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_client.h"
#include "emulator.h"

namespace simtest {

struct PllDividers {
  std::uint64_t p = 0;
  std::uint64_t mNum = 0;
  std::uint32_t mDen = 0;
  std::uint64_t nNum = 0;
  std::uint32_t nDen = 0;
  std::uint32_t rReg = 0;
};

// The host's register list, run by run ("first-last=bytes"); ** marks a byte
// computed from the dividers.
inline constexpr const char* kSi5346PlanLayout =
    "0B24-0B25=D8 00; 000B=6C; 0016-001A=03 1C AA CC CF; "
    "002B-003D=02 05 11 39 00 00 00 39 00 00 00 39 00 00 00 39 00 00 00; "
    "003F-004F=55 04 0C 00 0C 00 0C 32 00 32 00 32 00 32 00 05 05; "
    "0051-0069=03 00 03 00 03 00 03 00 33 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00; "
    "0092-0093=00 00; 0095-0096=00 00; 0098=00; 009A-009B=03 11; 009D-009E=00 22; 00A0=00; "
    "00A2-00AC=03 78 BE 09 00 00 78 BE 09 00 00; 0102=01; 0112-011B=** 09 6B 00 01 01 09 6B 00 00; "
    "0126-012F=** 09 6B 01 02 ** 09 6B 01 02; 013F-0142=00 00 40 FF; 0202-0206=00 00 00 00 00; "
    "0208-022F=** ** ** ** ** ** 01 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "** ** ** ** ** ** 01 00 00 00 00 00 00 00 00 00 00 00 00 00; "
    "0231-023E=03 03 03 03 00 00 00 00 8E 00 00 00 00 80; 0240-0246=00 00 00 00 00 00 00; "
    "0250-0255=** ** ** ** ** **; 025C-0261=** ** ** ** ** **; 026B-0272=00 00 00 00 00 00 00 00; "
    "0302-030B=** ** ** ** ** ** ** ** ** **; 030D-0316=** ** ** ** ** ** ** ** ** **; "
    "0318-0321=00 00 00 00 00 00 00 00 00 00; 0323-032C=00 00 00 00 00 00 00 00 00 00; 0339=00; "
    "033B-0352=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00; 0402=01; "
    "0408-0413=10 1F 0C 0B 03 3F 10 21 0C 0B 03 3F; 0415-041F=** ** ** ** ** ** ** ** ** ** **; "
    "0421-042F=03 01 00 00 00 00 00 00 00 00 01 0F 03 19 19; 0431-0434=00 42 03 00; 0436-0439=0C 00 01 00; "
    "0502=01; 0508-0513=10 1F 0C 0B 03 3F 10 21 0C 0B 03 3F; 0515-051F=** ** ** ** ** ** ** ** ** ** **; "
    "0521-052F=03 01 00 00 00 00 00 00 00 05 01 0F 03 19 19; 0531-0534=00 42 03 00; 0536-0539=0C 00 00 03; "
    "090E=02; 0943=01; 0949-094A=05 05; 0A03-0A05=03 03 03; 0B44-0B48=3F 00 00 00 0A; 0B4A=00; "
    "0414=01; 0514=01; 001C=01; 0B24-0B25=DB 02";

using ChipBytes = std::map<std::uint16_t, std::uint8_t>;

// `bytes` little-endian bytes of `value` from `first` on.
inline void putField(ChipBytes& chip, std::uint16_t first, unsigned bytes, std::uint64_t value) {
  for (unsigned i = 0; i < bytes; ++i) chip[static_cast<std::uint16_t>(first + i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline ChipBytes dividerBytes(const PllDividers& a, const PllDividers& b) {
  ChipBytes chip{{0x0112, 2}, {0x0126, 2}, {0x012B, 2}};  // rDiv bytes: they do not enter the output
  putField(chip, 0x0208, 6, a.p);
  putField(chip, 0x021C, 6, b.p);
  putField(chip, 0x0250, 3, a.rReg);
  putField(chip, 0x0253, 3, a.rReg);
  putField(chip, 0x025C, 3, b.rReg);
  putField(chip, 0x025F, 3, b.rReg);
  putField(chip, 0x0302, 6, a.nNum);
  putField(chip, 0x0308, 4, a.nDen);
  putField(chip, 0x030D, 6, b.nNum);
  putField(chip, 0x0313, 4, b.nDen);
  putField(chip, 0x0415, 7, a.mNum);
  putField(chip, 0x041C, 4, a.mDen);
  putField(chip, 0x0515, 7, b.mNum);
  putField(chip, 0x051C, 4, b.mDen);
  return chip;
}

inline std::vector<kxsim::ClockChipWrite> si5346PlanWrites(const ChipBytes& computed) {
  std::vector<kxsim::ClockChipWrite> writes;
  std::istringstream runs(kSi5346PlanLayout);
  std::string run;
  while (std::getline(runs, run, ';')) {
    const auto equals = run.find('=');
    const std::string range = run.substr(0, equals);
    const auto first = static_cast<std::uint16_t>(std::stoul(range, nullptr, 16));
    std::istringstream bytes(run.substr(equals + 1));
    std::string byte;
    for (std::uint16_t reg = first; bytes >> byte; ++reg) {
      const std::uint16_t value = byte == "**" ? computed.at(reg) : static_cast<std::uint16_t>(std::stoul(byte, nullptr, 16));
      writes.push_back({reg, value});
    }
  }
  return writes;
}

inline std::vector<kxsim::ClockChipWrite> si5346PlanWrites(const PllDividers& a, const PllDividers& b) {
  return si5346PlanWrites(dividerBytes(a, b));
}

// The host's way through the port: chip register to 262, value to 263.
inline void programClockChip(BoardClient& host, unsigned block, const std::vector<kxsim::ClockChipWrite>& writes) {
  for (const kxsim::ClockChipWrite& write : writes) {
    host.writeRegister(block, 262, write.reg);
    host.writeRegister(block, 263, write.value);
  }
}

// PLL A at 156.25 MHz from 50 MHz: Fpfd 2, Fdco 937.5 = 2 x 468.75, R 6.
inline constexpr PllDividers kPllA156_25{.p = 25,
                                         .mNum = 46875ULL << 25,
                                         .mDen = 100U << 25,
                                         .nNum = 40659023735ULL,
                                         .nDen = 0xA0000000U,
                                         .rReg = 2};

// PLL B as the host plans 170.67 MHz from 50 MHz: P 26, M whole-number form
// over 2^31, R 6.
inline constexpr PllDividers kPllB170_67{.p = 26,
                                         .mNum = 1143514426716ULL,
                                         .mDen = 0x80000000U,
                                         .nNum = 37223720974ULL,
                                         .nDen = 0xA0000000U,
                                         .rReg = 2};

}  // namespace simtest
