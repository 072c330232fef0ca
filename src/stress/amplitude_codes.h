// The numbers behind the stressor amplitudes: code ranges, frequency bands
// and the correction polynomials of the calibrated (optimized) modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kxbert::stress {

// An amplitude the stressor registers can take as it is (0 to 4095).
bool isAmplitudeCode(double amplitude);
// The nearest amplitude code, truncated: below 0 (and not a number) gives 0,
// above 4095 gives 4095.
std::uint16_t amplitudeCode(double amplitude);
// Truncation toward zero to a signed 32-bit integer, saturating at its ends;
// not a number gives 0.
std::int32_t truncatedToInt32(double value);

// The calibration band of a PM frequency in MHz. The wide-band modulator has
// narrow bands below 1.3 MHz and reaches 107.3 MHz; the others band by 5 MHz
// up to 40 MHz. A frequency outside every band is band 0.
std::size_t pmFrequencyBand(double frequencyMHz, bool wideBandModulator);
// The calibration band of an FM frequency in MHz (0 to 6).
std::size_t fmFrequencyBand(double frequencyMHz);

// c0 x^4 + c1 x^3 + c2 x^2 + c3 x + c4 from the first five doubles of a
// calibration row, as the stressor calibration was fitted: the jitter
// stressors truncate x^4 before it is weighted, frequency modulation does not.
std::int32_t jitterCorrection(std::span<const double, 7> row, double x);
std::int32_t fmCorrection(std::span<const double, 7> row, double x);

}  // namespace kxbert::stress
