// How long to count so that a count of few errors shows, with a confidence
// asked for, that the BER is at or below a target.
//
// Errors at a BER p over N bits are Poisson with mean N p. Seeing at most k
// errors, the BER is at most the target with confidence CL when a link just
// at the target would have shown more than k errors with probability CL:
//   sum_{i=0..k} e^-m m^i / i! = 1 - CL,   N = m / target.
// For k = 0 that is N = -ln(1 - CL) / target (2.996 / target at 95 %).
#pragma once

#include <cstdint>

namespace kxbert::jtol {

// The Poisson mean m at which at most `allowedErrors` errors happen with
// probability 1 - confidence. confidence in (0, 1).
double poissonMeanForConfidence(double confidence, unsigned allowedErrors);

// Bits to count: m / targetBer, rounded up.
double bitsForConfidence(double targetBer, double confidence, unsigned allowedErrors);

// P(at most k errors) for a Poisson mean m.
double poissonAtMost(double mean, unsigned k);

}  // namespace kxbert::jtol
