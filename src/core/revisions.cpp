// Revision registers of the models: which options and board revisions are
// fitted. A check succeeds only when every register it needed answered; its
// outputs are written only then, so a silent board never leaves a revision
// made up from an earlier reply.
#include "core/board_models.h"
#include "core/board_registers.h"
#include "core/identity.h"

namespace kxbert {

using board::reg::kPresenceMarker;

// One read of the revision register is split into a two-bit revision from bits 0–1 and single-bit
// flags from bits 2, 6 and 7. For example, a word of 0xC5 gives revision 1 with bit2, bit6 and
// bit7 all 1.
std::uint32_t Identity::check1BRevision(std::uint32_t* revision, std::uint32_t* bit2, std::uint32_t* bit6,
                                        std::uint32_t* bit7) {
  // A null output refuses the call before the board is read, so no output is written.
  if (revision == nullptr || bit2 == nullptr || bit6 == nullptr || bit7 == nullptr) return refuse();
  std::uint16_t value = 0;
  // A failed read returns 0 and leaves all four outputs as they were.
  if (!link_.registerRead(0, board::reg::kRevision57, value)) return 0;
  *revision = value & 0x3;
  *bit2 = (value >> 2) & 1;
  *bit6 = (value >> 6) & 1;
  *bit7 = (value >> 7) & 1;
  return 1;
}

std::uint32_t Identity::checkEqlRevision(std::uint32_t* revision) {
  if (revision == nullptr) return refuse();
  std::uint16_t value = 0;
  if (!link_.registerRead(0, board::reg::kRevision31, value)) return 0;
  *revision = value;
  return 1;
}

// A nonzero register 30 means revision 2 without a second read. Only a zero there leads to
// register 31, where the presence marker gives 1 and anything else gives 0.
std::uint32_t Identity::check79BEqlHvRevision(std::uint32_t* revision) {
  if (revision == nullptr) return refuse();
  std::uint16_t reg30 = 0;
  if (!link_.registerRead(0, board::reg::kRevision30, reg30)) return 0;
  std::uint32_t result = 2;
  if (reg30 == 0) {
    std::uint16_t reg31 = 0;
    if (!link_.registerRead(0, board::reg::kRevision31, reg31)) return 0;
    result = reg31 == kPresenceMarker ? 1 : 0;
  }
  *revision = result;
  // The result also goes into the revision record. When called from runModelRevisionCheck, the
  // output already points at that same entry.
  state_.revisionRecord[Revision::eqlHvRevision] = result;
  return 1;
}

// Register 31 holding the marker gives revision 2 and ends the check. Otherwise register 32
// decides between 1 (marker) and 0.
std::uint32_t Identity::check79ACleanJitRevision(std::uint32_t* revision) {
  if (revision == nullptr) return refuse();
  std::uint16_t reg31 = 0;
  if (!link_.registerRead(0, board::reg::kRevision31, reg31)) return 0;
  if (reg31 == kPresenceMarker) {
    *revision = 2;
    return 1;
  }
  std::uint16_t reg32 = 0;
  if (!link_.registerRead(0, board::reg::kRevision32, reg32)) return 0;
  *revision = reg32 == kPresenceMarker ? 1 : 0;
  return 1;
}

// Register 30 chooses which register decides. Nonzero reads register 32 and gives 1 or 0; zero
// reads register 31 and gives 3 or 2. In both branches the marker adds one.
std::uint32_t Identity::check79Brv2CleanJitRevision(std::uint32_t* revision) {
  if (revision == nullptr) return refuse();
  std::uint16_t reg30 = 0;
  if (!link_.registerRead(0, board::reg::kRevision30, reg30)) return 0;
  std::uint16_t marker = 0;
  if (reg30 != 0) {
    if (!link_.registerRead(0, board::reg::kRevision32, marker)) return 0;
    *revision = marker == kPresenceMarker ? 1 : 0;
  } else {
    if (!link_.registerRead(0, board::reg::kRevision31, marker)) return 0;
    *revision = marker == kPresenceMarker ? 3 : 2;
  }
  return 1;
}

std::uint32_t Identity::checkTdaRevision(std::uint32_t* cleanJitRevision, std::uint32_t* option1,
                                         std::uint32_t* option2, std::uint32_t* marker) {
  if (cleanJitRevision == nullptr || option1 == nullptr || option2 == nullptr || marker == nullptr) return refuse();
  std::uint16_t reg31 = 0;
  std::uint16_t reg32 = 0;
  std::uint16_t reg33 = 0;
  std::uint16_t reg38 = 0;
  // All four registers are read before any output is written, so one failed read leaves every
  // output unchanged.
  if (!link_.registerRead(0, board::reg::kRevision31, reg31) || !link_.registerRead(0, board::reg::kRevision32, reg32) ||
      !link_.registerRead(0, board::reg::kRevision33, reg33) || !link_.registerRead(0, board::reg::kRevision38, reg38)) {
    return 0;
  }
  // The clean-jit revision is a two-bit sum: the marker in register 32 adds 2 and in register 31
  // adds 1. For example, both present gives 3, and only register 31 gives 1.
  const bool a = reg31 == kPresenceMarker;
  // option1 is set when register 33 holds 11 or 12, option2 only when it holds 12. The marker
  // output is 0 only when register 38 holds the option-absent marker.
  const bool b = reg32 == kPresenceMarker;
  *cleanJitRevision = (b ? 2u : 0u) + (a ? 1u : 0u);
  *option1 = reg33 == 12 || reg33 == 11 ? 1 : 0;
  *option2 = reg33 == 12 ? 1 : 0;
  *marker = reg38 == board::reg::kOptionAbsentMarker ? 0 : 1;
  return 1;
}

// Both registers are passed through as raw values, and only after both reads succeed.
std::uint32_t Identity::check7279JitRevision(std::uint32_t* revision, std::uint32_t* revision2) {
  if (revision == nullptr || revision2 == nullptr) return refuse();
  std::uint16_t reg33 = 0;
  std::uint16_t reg30 = 0;
  if (!link_.registerRead(0, board::reg::kRevision33, reg33) || !link_.registerRead(0, board::reg::kRevision30, reg30)) {
    return 0;
  }
  *revision = reg33;
  *revision2 = reg30;
  return 1;
}

// The return value is register 31's own value, not a 0/1 flag. Register 32 is read into the output
// and into evbRevision only when register 31 equals 1; for any other value the output is left
// untouched. A return of 0 therefore comes from either a failed read or register 31 reading 0.
std::uint32_t Identity::check7279EvbRevision(std::uint32_t* revision) {
  if (revision == nullptr) return refuse();
  std::uint16_t reg31 = 0;
  if (!link_.registerRead(0, board::reg::kRevision31, reg31)) return 0;
  if (reg31 == 1) {
    std::uint16_t reg32 = 0;
    if (!link_.registerRead(0, board::reg::kRevision32, reg32)) return 0;
    *revision = reg32;
    state_.evbRevision = reg32;
  }
  return reg31;
}

// Returns 1 only when register 31 holds the ATE-variant marker. A failed read also returns 0.
std::uint32_t Identity::checkJitAte() {
  std::uint16_t reg31 = 0;
  if (!link_.registerRead(0, board::reg::kRevision31, reg31)) return 0;
  return reg31 == board::reg::kAteVariantMarker ? 1 : 0;
}

// Each check is handed pointers into state_.revisionRecord, so a check that succeeds updates the
// record in place. A profile of none leaves the record as it is.
void Identity::runModelRevisionCheck() {
  // A check that could not read its registers leaves the record's entries
  // as they were; the connect goes on with what the board answered.
  RevisionRecord& record = state_.revisionRecord;
  using board::RevisionCheck;
  switch (profile().revisionCheck) {
    case RevisionCheck::eqlHv79B:
      static_cast<void>(check79BEqlHvRevision(&record[Revision::eqlHvRevision]));
      break;
    case RevisionCheck::cleanJit79A:
      static_cast<void>(check79ACleanJitRevision(&record[Revision::cleanJitRevision]));
      break;
    case RevisionCheck::cleanJit79Brv2:
      static_cast<void>(check79Brv2CleanJitRevision(&record[Revision::cleanJitRv2Revision]));
      break;
    // The TDA check writes its two-bit revision into the same cleanJitRevision entry the 79A check
    // uses.
    case RevisionCheck::tda:
      static_cast<void>(checkTdaRevision(&record[Revision::cleanJitRevision], &record[Revision::tdaOption1],
                                         &record[Revision::tdaOption2], &record[Revision::tdaMarker]));
      break;
    case RevisionCheck::bert1B:
      static_cast<void>(check1BRevision(&record[Revision::bert1bRevision], &record[Revision::bert1bBit2],
                                        &record[Revision::bert1bBit6], &record[Revision::bert1bBit7]));
      break;
    case RevisionCheck::jit7279:
      static_cast<void>(check7279JitRevision(&record[Revision::jitRevision], &record[Revision::jitRevision2]));
      break;
    case RevisionCheck::none:
      break;
  }
}

}  // namespace kxbert
