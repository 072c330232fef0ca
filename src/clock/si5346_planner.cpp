#include "clock/si5346_planner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace kxbert {
namespace {

// Frequencies in MHz.
constexpr std::int32_t kFinBertMHz = 50;  // the 1B boards feed PLL A from a fixed 50 MHz
constexpr std::int32_t kVcoMHz = 14200;
// PLL A accepts a DCO whose whole MHz lie in [710, 1421); PLL B one strictly
// between 710 and 1420.
constexpr std::int64_t kPllADcoMinMHz = 710;
constexpr std::int64_t kPllADcoEndMHz = 1421;
constexpr std::int32_t kPllBDcoMinMHz = 710;
constexpr std::int32_t kPllBDcoMaxMHz = 1420;

constexpr std::uint64_t kNDenominator = 0xA0000000;
constexpr std::uint64_t kWholeMDenominator = std::uint64_t{1} << 31;
constexpr std::uint64_t kTwoToThe32 = std::uint64_t{1} << 32;

constexpr unsigned kRDividerBits = 24;
constexpr unsigned kPDividerBits = 48;
constexpr unsigned kNNumeratorBits = 44;
constexpr unsigned kMNumeratorBits = 56;
constexpr unsigned kDenominatorBits = 32;
constexpr unsigned kRDivBits = 8;

// R is even and the chip holds R / 2 - 1.
constexpr std::uint64_t kLargestR = 2 * (std::uint64_t{1} << kRDividerBits);
constexpr std::uint64_t kLargestP = (std::uint64_t{1} << kPDividerBits) - 1;

// rDiv values: 6 when the feedback ratio equals the output frequency, else 2.
constexpr std::uint8_t kRDivRatioEqualsOutput = 6;
constexpr std::uint8_t kRDivOther = 2;

// DecimalToFraction prints 9 decimals; below 1e6 the numerator (at most 15
// digits) is still an exact integer in a double.
constexpr int kFractionDecimals = 9;
constexpr double kFractionInputLimit = 1e6;

// A field of the plan: its lowest register and its width. Multi-byte fields
// are little-endian; a width that is not a multiple of 8 leaves the top
// register's upper bits zero.
struct RegisterField {
  std::uint16_t firstRegister;
  unsigned widthBits;
};

namespace field {
constexpr RegisterField kRDiv0{0x0112, kRDivBits};
constexpr RegisterField kRDiv2{0x0126, kRDivBits};
constexpr RegisterField kRDiv2Copy{0x012B, kRDivBits};
constexpr RegisterField kPllAP{0x0208, kPDividerBits};
constexpr RegisterField kPllBP{0x021C, kPDividerBits};
constexpr RegisterField kPllAR{0x0250, kRDividerBits};
constexpr RegisterField kPllARCopy{0x0253, kRDividerBits};
constexpr RegisterField kPllBR{0x025C, kRDividerBits};
constexpr RegisterField kPllBRCopy{0x025F, kRDividerBits};
constexpr RegisterField kPllANNumerator{0x0302, kNNumeratorBits};
constexpr RegisterField kPllANDenominator{0x0308, kDenominatorBits};
constexpr RegisterField kPllBNNumerator{0x030D, kNNumeratorBits};
constexpr RegisterField kPllBNDenominator{0x0313, kDenominatorBits};
constexpr RegisterField kPllAMNumerator{0x0415, kMNumeratorBits};
constexpr RegisterField kPllAMDenominator{0x041C, kDenominatorBits};
constexpr RegisterField kPllBMNumerator{0x0515, kMNumeratorBits};
constexpr RegisterField kPllBMDenominator{0x051C, kDenominatorBits};
}  // namespace field

// Placeholder for a byte filled in from a field above.
constexpr std::uint8_t kComputed = 0x00;

struct RegisterRun {
  std::uint16_t firstRegister;
  std::vector<std::uint8_t> bytes;
};

// The whole configuration in the order the chip takes it: the preamble at
// 0B24/0B25, the settings, the soft reset at 001C, and the postamble.
// clang-format off
const RegisterRun kPlanRuns[] = {
    {0x0B24, {0xD8, 0x00}},
    {0x000B, {0x6C}},
    {0x0016, {0x03, 0x1C, 0xAA, 0xCC, 0xCF}},
    {0x002B, {0x02, 0x05, 0x11, 0x39, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00,
              0x00, 0x39, 0x00, 0x00, 0x00}},
    {0x003F, {0x55, 0x04, 0x0C, 0x00, 0x0C, 0x00, 0x0C, 0x32, 0x00, 0x32, 0x00, 0x32, 0x00, 0x32,
              0x00, 0x05, 0x05}},
    {0x0051, {0x03, 0x00, 0x03, 0x00, 0x03, 0x00, 0x03, 0x00, 0x33, 0x00, 0x00, 0x00, 0x01, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x0092, {0x00, 0x00}},
    {0x0095, {0x00, 0x00}},
    {0x0098, {0x00}},
    {0x009A, {0x03, 0x11}},
    {0x009D, {0x00, 0x22}},
    {0x00A0, {0x00}},
    {0x00A2, {0x03, 0x78, 0xBE, 0x09, 0x00, 0x00, 0x78, 0xBE, 0x09, 0x00, 0x00}},
    {0x0102, {0x01}},
    {0x0112, {kComputed, 0x09, 0x6B, 0x00, 0x01, 0x01, 0x09, 0x6B, 0x00, 0x00}},
    {0x0126, {kComputed, 0x09, 0x6B, 0x01, 0x02, kComputed, 0x09, 0x6B, 0x01, 0x02}},
    {0x013F, {0x00, 0x00, 0x40, 0xFF}},
    {0x0202, {0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0208, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed, 0x01, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, kComputed,
              kComputed, kComputed, kComputed, kComputed, kComputed, 0x01, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0231, {0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x8E, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {0x0240, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0250, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed}},
    {0x025C, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed}},
    {0x026B, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0302, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed, kComputed,
              kComputed, kComputed, kComputed}},
    {0x030D, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed, kComputed,
              kComputed, kComputed, kComputed}},
    {0x0318, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0323, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0339, {0x00}},
    {0x033B, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0402, {0x01}},
    {0x0408, {0x10, 0x1F, 0x0C, 0x0B, 0x03, 0x3F, 0x10, 0x21, 0x0C, 0x0B, 0x03, 0x3F}},
    {0x0415, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed, kComputed,
              kComputed, kComputed, kComputed, kComputed}},
    {0x0421, {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x03, 0x19,
              0x19}},
    {0x0431, {0x00, 0x42, 0x03, 0x00}},
    {0x0436, {0x0C, 0x00, 0x01, 0x00}},
    {0x0502, {0x01}},
    {0x0508, {0x10, 0x1F, 0x0C, 0x0B, 0x03, 0x3F, 0x10, 0x21, 0x0C, 0x0B, 0x03, 0x3F}},
    {0x0515, {kComputed, kComputed, kComputed, kComputed, kComputed, kComputed, kComputed,
              kComputed, kComputed, kComputed, kComputed}},
    {0x0521, {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0x0F, 0x03, 0x19,
              0x19}},
    {0x0531, {0x00, 0x42, 0x03, 0x00}},
    {0x0536, {0x0C, 0x00, 0x00, 0x03}},
    {0x090E, {0x02}},
    {0x0943, {0x01}},
    {0x0949, {0x05, 0x05}},
    {0x0A03, {0x03, 0x03, 0x03}},
    {0x0B44, {0x3F, 0x00, 0x00, 0x00, 0x0A}},
    {0x0B4A, {0x00}},
    {0x0414, {0x01}},
    {0x0514, {0x01}},
    {0x001C, {0x01}},
    {0x0B24, {0xDB, 0x02}},
};
// clang-format on

// The dividers of one PLL and the output frequency they give.
struct PllSettings {
  std::uint64_t p = 0;
  std::uint64_t r = 0;
  std::uint64_t mNumerator = 0;
  std::uint64_t mDenominator = 0;
  std::uint64_t nNumerator = 0;
  std::uint64_t nDenominator = kNDenominator;
  std::uint8_t rDiv = 0;
  Decimal achievedFout;
};

// What the search for R settles: the input divider, the phase-detector
// frequency, R and the DCO frequency it gives, and floor(Fdco / Fpfd).
struct PllChoice {
  std::uint64_t p = 0;
  Decimal fpfd;
  std::uint64_t r = 0;
  Decimal fdco;
  std::uint64_t mWhole = 0;
};

Decimal floorOf(const Decimal& x) { return Decimal(x.toInt64(true)); }

// The smallest even R worth trying. The search walks R = 2, 4, 6, ... and
// rejects every R whose DCO lies below the window; for a low output frequency
// that is millions of steps, so the walk starts two steps below the first R
// that could reach the window (every R before that lands below it). Nothing
// when even that R does not fit the R field.
std::optional<std::uint64_t> firstCandidateR(const Decimal& fout, std::int64_t dcoMinMHz) {
  const std::int64_t half = (Decimal(dcoMinMHz) / (Decimal(2) * fout)).toInt64(true);
  if (half < 0 || static_cast<std::uint64_t>(half) > kLargestR) return std::nullopt;
  const std::uint64_t start = half <= 1 ? 2 : 2 * static_cast<std::uint64_t>(half) - 2;
  if (start > kLargestR) return std::nullopt;
  return start;
}

// PLL A: Fin is 50 MHz, so P = 25 and Fpfd = 2 MHz.
std::optional<PllChoice> choosePllA(const Decimal& fin, const Decimal& fout) {
  // The smallest P with floor(Fin / 2) <= P <= floor(Fin x 1000 / 8).
  const std::int64_t lowestP = std::max<std::int64_t>(1, (fin / Decimal(2)).toInt64(true));
  if ((fin * Decimal(1000) / Decimal(8)).toInt64(true) < lowestP) return std::nullopt;
  PllChoice choice;
  choice.p = static_cast<std::uint64_t>(lowestP);
  choice.fpfd = fin / Decimal(choice.p);
  if (choice.fpfd.toInt64(true) <= 0) return std::nullopt;

  const auto firstR = firstCandidateR(fout, kPllADcoMinMHz);
  if (!firstR) return std::nullopt;
  for (std::uint64_t r = *firstR; r <= kLargestR; r += 2) {
    const Decimal fdco = Decimal(r) * fout;
    const std::int64_t d = fdco.toInt64(true);
    // Fdco grows with R: once above the window no larger R comes back into it.
    if (d >= kPllADcoEndMHz) return std::nullopt;
    const std::int64_t m = (fdco / choice.fpfd).toInt64(true);
    if (m > d * 1000 / 8 || m + 1 < d / 2 || d < kPllADcoMinMHz) continue;
    choice.r = r;
    choice.fdco = fdco;
    choice.mWhole = static_cast<std::uint64_t>(m);
    return choice;
  }
  return std::nullopt;
}

// PLL B: P is the smallest integer above Fin_DSO / 2, and the window tests are
// exact decimal comparisons.
std::optional<PllChoice> choosePllB(const Decimal& fin, const Decimal& fout) {
  const Decimal halfFin = fin / Decimal(2);
  if (!(halfFin < Decimal(kLargestP))) return std::nullopt;
  const std::int64_t p = std::max<std::int64_t>(1, halfFin.toInt64(true) + 1);
  // P also has to stay below Fin x 1000 / 8; a Fin that small has no P at all.
  if (!(fin * Decimal(1000) / Decimal(8) > Decimal(p))) return std::nullopt;
  PllChoice choice;
  choice.p = static_cast<std::uint64_t>(p);
  choice.fpfd = fin / Decimal(choice.p);
  // Fpfd does not depend on R: at 1 MHz or below every R would be rejected.
  if (choice.fpfd <= Decimal(1)) return std::nullopt;

  const auto firstR = firstCandidateR(fout, kPllBDcoMinMHz);
  if (!firstR) return std::nullopt;
  for (std::uint64_t r = *firstR; r <= kLargestR; r += 2) {
    const Decimal fdco = Decimal(r) * fout;
    // Fdco grows with R: once above the window no larger R comes back into it.
    if (fdco >= Decimal(kPllBDcoMaxMHz)) return std::nullopt;
    const std::uint64_t d = fdco.toUInt64(true);
    const std::uint64_t m = (fdco / choice.fpfd).toUInt64(true);
    if (m > d * 1000 / 8 || m + 1 < d / 2 || fdco <= Decimal(kPllBDcoMinMHz)) continue;
    choice.r = r;
    choice.fdco = fdco;
    choice.mWhole = m;
    return choice;
  }
  return std::nullopt;
}

// Fdco / Fpfd kept to 25 significant digits: scaling a 34-digit quotient by
// 10^9 (an integer coefficient) drops its last 9 digits.
Decimal feedbackRatio(const PllChoice& choice) {
  const Decimal billion(std::int64_t{1000000000});
  return choice.fdco / choice.fpfd * billion / billion;
}

// PLL A's M as a fraction: whole ratios over 2^31, others over their decimal
// denominator scaled up as far as 32 bits allow.
bool setPllAFeedback(const Si5346Planner& planner, const PllChoice& choice, const Decimal& mRatio,
                     PllSettings& pll) {
  const Decimal trillion(std::int64_t{1000000000000});
  if ((mRatio * trillion - floorOf(mRatio) * trillion).toInt64(true) == 0) {
    pll.mNumerator = choice.mWhole * kWholeMDenominator;
    pll.mDenominator = kWholeMDenominator;
    return true;
  }
  double denominator = 0;
  const double numerator = planner.DecimalToFraction(mRatio.toDouble(), &denominator);
  if (!std::isfinite(numerator) || numerator < 0 || denominator < 1) return false;
  const auto wholeNumerator = static_cast<std::uint64_t>(numerator);
  const auto wholeDenominator = static_cast<std::uint64_t>(denominator);
  unsigned shift = 31;
  while (shift > 0 && (wholeDenominator << shift) >= kTwoToThe32) --shift;
  pll.mNumerator = wholeNumerator << shift;
  pll.mDenominator = (wholeDenominator << shift) & (kTwoToThe32 - 1);
  return true;
}

void setPllBFeedback(const Decimal& mRatio, PllSettings& pll) {
  pll.mNumerator = (mRatio * Decimal(kWholeMDenominator)).toUInt64(true);
  pll.mDenominator = kWholeMDenominator;
}

// What both PLLs share once M is known: N, the R register, rDiv and the
// frequency the dividers actually give.
void finishPll(const PllChoice& choice, const Decimal& mRatio, const Decimal& fout,
               PllSettings& pll) {
  pll.p = choice.p;
  pll.r = choice.r;
  pll.nNumerator = (Decimal(kVcoMHz) / choice.fdco * Decimal(kNDenominator)).toUInt64(true);
  pll.rDiv = mRatio.toDouble() == fout.toDouble() ? kRDivRatioEqualsOutput : kRDivOther;
  pll.achievedFout =
      choice.fpfd * Decimal(pll.mNumerator) / (Decimal(pll.mDenominator) * Decimal(pll.r));
}

std::optional<PllSettings> planPllA(const Si5346Planner& planner, const Decimal& fin,
                                    const Decimal& fout) {
  const auto choice = choosePllA(fin, fout);
  if (!choice) return std::nullopt;
  const Decimal mRatio = feedbackRatio(*choice);
  PllSettings pll;
  if (!setPllAFeedback(planner, *choice, mRatio, pll)) return std::nullopt;
  finishPll(*choice, mRatio, fout, pll);
  return pll;
}

std::optional<PllSettings> planPllB(const Decimal& fin, const Decimal& fout) {
  const auto choice = choosePllB(fin, fout);
  if (!choice) return std::nullopt;
  const Decimal mRatio = feedbackRatio(*choice);
  PllSettings pll;
  setPllBFeedback(mRatio, pll);
  finishPll(*choice, mRatio, fout, pll);
  return pll;
}

// The one way a value reaches the plan: little-endian over consecutive
// registers, cut to the field's width.
void encodeField(const std::vector<std::uint16_t>& numbers, std::vector<std::uint16_t>& values,
                 RegisterField where, std::uint64_t value) {
  const auto first = std::find(numbers.begin(), numbers.end(), where.firstRegister);
  auto index = static_cast<std::size_t>(first - numbers.begin());
  for (unsigned bit = 0; bit < where.widthBits; bit += 8, ++index) {
    const unsigned bitsHere = std::min(8u, where.widthBits - bit);
    values[index] = static_cast<std::uint16_t>((value >> bit) & ((1u << bitsHere) - 1));
  }
}

void layOutPlan(std::vector<std::uint16_t>& numbers, std::vector<std::uint16_t>& values) {
  for (const RegisterRun& run : kPlanRuns) {
    for (std::size_t i = 0; i < run.bytes.size(); ++i) {
      numbers.push_back(static_cast<std::uint16_t>(run.firstRegister + i));
      values.push_back(run.bytes[i]);
    }
  }
}

}  // namespace

double Si5346Planner::DecimalToFraction(double x, double* denominator) const {
  const double failed = std::numeric_limits<double>::quiet_NaN();
  if (denominator == nullptr) return failed;
  *denominator = 0;
  if (!std::isfinite(x) || std::fabs(x) >= kFractionInputLimit) return failed;

  char printed[48];
  std::snprintf(printed, sizeof printed, "%.*f", kFractionDecimals, x);
  std::string digits(printed);
  while (digits.back() == '0') digits.pop_back();
  const std::size_t point = digits.find('.');
  const int decimals = static_cast<int>(digits.size() - point - 1);
  digits.erase(point, 1);

  std::int64_t numerator = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), numerator);
  *denominator = std::pow(10.0, decimals);
  return static_cast<double>(numerator);
}

bool Si5346Planner::PlanFrequencies(double* finBert, double* foutBert, double* finDso, double* foutDso,
                                 std::int32_t mode) {
  registerNumbers_.clear();
  registerValues_.clear();
  if (!finBert || !foutBert || !finDso || !foutDso) return false;
  Decimal finBertValue(*finBert);
  Decimal foutBertValue(*foutBert);
  Decimal finDsoValue(*finDso);
  Decimal foutDsoValue(*foutDso);
  if (!PlanFrequenciesDecimal(finBertValue, foutBertValue, finDsoValue, foutDsoValue, mode)) {
    return false;
  }
  *finBert = finBertValue.toDouble();
  *foutBert = foutBertValue.toDouble();
  *foutDso = foutDsoValue.toDouble();
  return true;
}

bool Si5346Planner::PlanFrequenciesDecimal(Decimal& finBert, Decimal& foutBert, Decimal& finDso,
                                        Decimal& foutDso, std::int32_t /*mode*/) {
  registerNumbers_.clear();
  registerValues_.clear();
  for (const Decimal* input : {&finBert, &foutBert, &finDso, &foutDso}) {
    if (!input->isFinite()) return false;
  }
  if (!(foutBert > Decimal(0)) || !(foutDso > Decimal(0))) return false;

  const Decimal fixedFinBert(kFinBertMHz);
  const auto pllA = planPllA(*this, fixedFinBert, foutBert);
  if (!pllA) return false;
  const auto pllB = planPllB(finDso, foutDso);
  if (!pllB) return false;

  layOutPlan(registerNumbers_, registerValues_);
  const auto encode = [this](RegisterField where, std::uint64_t value) {
    encodeField(registerNumbers_, registerValues_, where, value);
  };
  encode(field::kRDiv0, pllA->rDiv);
  encode(field::kRDiv2, pllB->rDiv);
  encode(field::kRDiv2Copy, pllB->rDiv);
  encode(field::kPllAP, pllA->p);
  encode(field::kPllBP, pllB->p);
  encode(field::kPllAR, pllA->r / 2 - 1);
  encode(field::kPllARCopy, pllA->r / 2 - 1);
  encode(field::kPllBR, pllB->r / 2 - 1);
  encode(field::kPllBRCopy, pllB->r / 2 - 1);
  encode(field::kPllANNumerator, pllA->nNumerator);
  encode(field::kPllANDenominator, pllA->nDenominator);
  encode(field::kPllBNNumerator, pllB->nNumerator);
  encode(field::kPllBNDenominator, pllB->nDenominator);
  encode(field::kPllAMNumerator, pllA->mNumerator);
  encode(field::kPllAMDenominator, pllA->mDenominator);
  encode(field::kPllBMNumerator, pllB->mNumerator);
  encode(field::kPllBMDenominator, pllB->mDenominator);

  finBert = fixedFinBert;
  foutBert = pllA->achievedFout;
  foutDso = pllB->achievedFout;
  return true;
}

}  // namespace kxbert
