// Frequency planner of the Si5346 on the 1B boards.
//
// The chip's two PLLs share one VCO. For a line rate that has no prepared
// clock file the planner chooses the dividers of both loops for the wanted
// output frequencies and returns the complete chip configuration as register
// numbers (page x 256 + register) and byte values, ready to be written to a
// clock file and programmed pair by pair. PLL A makes the pattern-generator
// clock from Fin_Bert and Fout_BERT, PLL B the second output from Fin_DSO and
// Fout_DSO. Frequencies are in MHz.
#pragma once

#include <cstdint>
#include <vector>

#include "clock/decimal.h"

namespace kxbert {

class Si5346Planner {
 public:
  virtual ~Si5346Planner() = default;

  // x printed with 9 decimals, trailing zeros dropped: numerator returned,
  // denominator through the pointer (468.75 gives 46875 over 100). A value
  // that is not finite, or whose numerator would not be an exact integer in a
  // double (|x| of 1e6 and more), gives NaN over 0.
  virtual double DecimalToFraction(double x, double* denominator) const;

  // Plans both PLLs; rewrites Fin_Bert (50), Fout_BERT and Fout_DSO to the
  // achieved frequencies (MHz). Returns false, with both lists empty and the
  // four values untouched, when no plan exists (an output frequency outside
  // the valid ranges), or for a null pointer / non-finite input.
  virtual bool PlanFrequencies(double* finBert, double* foutBert, double* finDso, double* foutDso,
                               std::int32_t mode);
  virtual bool PlanFrequenciesDecimal(Decimal& finBert, Decimal& foutBert, Decimal& finDso,
                                      Decimal& foutDso, std::int32_t mode);

  // The last plan: element i of one list is the register of element i of the
  // other. Every value fits in 8 bits.
  const std::vector<std::uint16_t>& registerNumbers() const { return registerNumbers_; }
  const std::vector<std::uint16_t>& registerValues() const { return registerValues_; }

 private:
  std::vector<std::uint16_t> registerNumbers_;
  std::vector<std::uint16_t> registerValues_;
};

}  // namespace kxbert
