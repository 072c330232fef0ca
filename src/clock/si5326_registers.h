// The Si5326's registers as its clock files program them: the divider
// fields, the one helper that puts a field into the register bytes and
// reads it back, and the registers a file writes with their base values.
//
// A multi-register field is big-endian: its most significant bits sit in
// the lowest register, its least significant bits at `lowBit` of the last.
// Every divider is stored as its value less an offset (N1_HS - 4, NC1_LS - 1,
// ...).
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace kxbert::si5326 {

struct Field {
  std::uint8_t firstRegister;
  unsigned widthBits;
  unsigned lowBit = 0;  // position of the field's bit 0 in its last register
};

inline constexpr Field kBandwidthSelect{2, 4, 4};  // BWSEL_REG
inline constexpr Field kN1HighSpeed{25, 3, 5};     // N1_HS - 4
inline constexpr Field kNc1LowSpeed{31, 20};       // NC1_LS - 1
inline constexpr Field kNc2LowSpeed{34, 20};       // NC2_LS - 1
inline constexpr Field kN2HighSpeed{40, 3, 5};     // N2_HS - 4
inline constexpr Field kN2LowSpeed{40, 20};        // N2_LS - 1, bits 19:16 in register 40's low nibble
inline constexpr Field kN31{43, 19};               // N31 - 1
inline constexpr Field kN32{46, 19};               // N32 - 1
inline constexpr Field kCalibrationStart{136, 1, 6};  // ICAL

inline constexpr unsigned kHighSpeedOffset = 4;
inline constexpr unsigned kLowSpeedOffset = 1;

// The chip's registers as bytes, by register number.
using RegisterImage = std::map<std::uint8_t, std::uint8_t>;

constexpr unsigned fieldRegisters(Field field) { return (field.lowBit + field.widthBits + 7) / 8; }

inline std::uint32_t readField(const RegisterImage& image, Field field) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < fieldRegisters(field); ++i) {
    const auto found = image.find(static_cast<std::uint8_t>(field.firstRegister + i));
    bits = bits << 8 | (found == image.end() ? 0u : found->second);
  }
  return static_cast<std::uint32_t>((bits >> field.lowBit) & ((std::uint64_t{1} << field.widthBits) - 1));
}

// Leaves the register bits outside the field as they are.
inline void writeField(RegisterImage& image, Field field, std::uint32_t value) {
  const unsigned registers = fieldRegisters(field);
  const std::uint64_t mask = ((std::uint64_t{1} << field.widthBits) - 1) << field.lowBit;
  const std::uint64_t placed = (static_cast<std::uint64_t>(value) << field.lowBit) & mask;
  for (unsigned i = 0; i < registers; ++i) {
    const auto reg = static_cast<std::uint8_t>(field.firstRegister + i);
    const unsigned shift = 8 * (registers - 1 - i);
    const auto byteMask = static_cast<std::uint8_t>(mask >> shift);
    image[reg] = static_cast<std::uint8_t>((image[reg] & ~byteMask) | static_cast<std::uint8_t>(placed >> shift));
  }
}

struct PlanRegister {
  std::uint8_t reg;
  std::uint8_t baseValue;  // before the plan's fields are written into it
};

// The 45 registers of a clock file, in the order the board is given them.
// The configuration registers come first; the calibration start comes last,
// since the chip calibrates with the dividers it holds at that moment. The
// file has room for 45 pairs, so the calibration start takes the place of
// register 132 (a write that only clears sticky alarm flags).
//
// Base values: free run off, CKIN1 selected by register, both outputs on
// (LVPECL), loop bandwidth selection 10, fast lock on, the alarm flags kept.
inline constexpr std::array<PlanRegister, 45> kPlanRegisters{{
    {0, 0x14},   {1, 0xE4},   {2, 0xA2},   {3, 0x15},   {4, 0x92},   {5, 0xED},   {6, 0x2D},   {7, 0x2A},
    {8, 0x00},   {9, 0xC0},   {10, 0x00},  {11, 0x40},  {16, 0x00},  {17, 0x80},  {18, 0x00},  {19, 0x2C},
    {20, 0x3E},  {21, 0xFE},  {22, 0xDF},  {23, 0x1F},  {24, 0x3F},  {25, 0x00},  {31, 0x00},  {32, 0x00},
    {33, 0x00},  {34, 0x00},  {35, 0x00},  {36, 0x00},  {40, 0x00},  {41, 0x00},  {42, 0x00},  {43, 0x00},
    {44, 0x00},  {45, 0x00},  {46, 0x00},  {47, 0x00},  {48, 0x00},  {55, 0x00},  {131, 0x1F}, {137, 0x01},
    {138, 0x0F}, {139, 0xFF}, {142, 0x00}, {143, 0x00}, {136, 0x40},
}};

}  // namespace kxbert::si5326
