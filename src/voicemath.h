// The arithmetic of a voice, stated once for every path that renders one:
// Wave::Next and InsPly::Next one sample at a time, and the block renderer
// on locals (one channel) and on vector lanes (one channel per lane). Each
// function is a template over the number type D: double, or Vd, whose
// comparisons give a bool or a lane mask that Select takes.
//
// Every expression is evaluated in double and rounded to float where the
// voice stores a value (RoundToFloat); a value that the voices keep as a
// float is carried here as a double that holds it exactly. Constants are
// written as Splat<D>(x), which in WebAssembly reads them from memory.
#ifndef KELVOR_VOICEMATH_H
#define KELVOR_VOICEMATH_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "vectors.h"

namespace kelvor {

// ---------------------------------------------------------------------------
// Phases: each runs upward from -1 to 1.

// The sum of a phase and its increment has passed 1: one cycle (2) is lost.
template <class D>
inline auto Wraps(D sum) {
  return sum > Splat<D>(1.0);
}
// A sum that has passed 1 less the cycle it lost, before it is rounded to
// float. The wrap test looks at the unrounded sum.
template <class D>
inline D Wrapped(D sum) {
  return sum - OrZero(Wraps(sum), Splat<D>(2.0));
}
// The phase that a sum leaves: wrapped, then rounded to float.
template <class D>
inline D NextPhase(D sum) {
  return RoundToFloat(Wrapped(sum));
}
template <class D>
inline D Advance(D phase, D inc) {
  return NextPhase(phase + inc);
}
// A paired form's step of both accumulators.
inline void AdvanceBoth(double& phase, double& partner, double inc, double partnerInc) {
  if constexpr (kStepsPairsAsVectors) {
    const Vd both = Advance(Vd{phase, partner}, Vd{inc, partnerInc});
    phase = both[0];
    partner = both[1];
  } else {
    phase = Advance(phase, inc);
    partner = Advance(partner, partnerInc);
  }
}

// ---------------------------------------------------------------------------
// Waveforms: the output from the phases before their step, before it is
// rounded to float. `partner` is the second accumulator of the paired forms
// (phaseHi or phaseLo). Which form takes which is forms.h's table.

template <class D>
inline D SawValue(D phase) {
  return phase;
}
// Low above the threshold.
template <class D>
inline D PulseValue(D phase, D pwm) {
  return Select(phase > pwm, Splat<D>(-1.0), Splat<D>(1.0));
}
// +1 at phase 0, -1 at phase -1 and 1.
template <class D>
inline D TriangleValue(D phase) {
  return Select(phase > Splat<D>(0.0), Splat<D>(1.0) - 2.0 * phase, Splat<D>(1.0) + 2.0 * phase);
}
// The paired saws: the mean of the two sawtooths.
template <class D>
inline D PairedSawValue(D phase, D partner) {
  return (phase + partner) * Splat<D>(0.5);
}
// The paired pulses: a pulse of 0.6, high above the threshold, and the partner's
// of 0.4, high below it; only +-1.0 and +-0.2 come out.
constexpr double kPulseLevel = 0.6;
constexpr double kPartnerPulseLevel = 0.4;
template <class D>
inline D PairedPulseValue(D phase, D partner, D pwm) {
  return Select(phase > pwm, Splat<D>(kPulseLevel), Splat<D>(-kPulseLevel)) +
         Select(partner < pwm, Splat<D>(kPartnerPulseLevel), Splat<D>(-kPartnerPulseLevel));
}
// The same from the phases as floats, rounded to float as Wave::value holds
// it: one of the four sums, each rounded beforehand (the sums of the levels
// as floats would not round alike).
template <class F>
inline F PairedPulseRounded(F phase, F partner, F pwm) {
  const auto below = partner < pwm;
  return Select(phase > pwm,
                Select(below, Splat<F>(static_cast<float>(kPulseLevel + kPartnerPulseLevel)),
                       Splat<F>(static_cast<float>(kPulseLevel - kPartnerPulseLevel))),
                Select(below, Splat<F>(static_cast<float>(-kPulseLevel + kPartnerPulseLevel)),
                       Splat<F>(static_cast<float>(-kPulseLevel - kPartnerPulseLevel))));
}

// Noise: a draw (a result of noise_rand, 1 to 2^31 - 2) mapped onto (-1, 1).
constexpr double kNoiseScale = 0x1p-30;
inline double NoiseValue(uint32_t draw) {
  // Every draw is below 2^31: as a signed int it converts in one instruction,
  // in vectors too.
  return RoundToFloat(static_cast<int32_t>(draw) * kNoiseScale - 1.0);
}

// ---------------------------------------------------------------------------
// The filter: a one-pole low-pass (cutOff is the coefficient) with
// resonance feedback, over the oscillator's output.

// What changes only at a tick, formed as InsPly::Next forms it.
template <class D>
struct FilterWeights {
  D gainCut;   // gain × cutOff
  D keep;      // 1 − cutOff, the weight of the history
  D feedback;  // resonance
};

// The new history value from the oscillator's output w and the two history
// values, before FiniteHistory and rounding.
template <class D>
inline D FilterStep(D w, D y1, D y2, const FilterWeights<D>& f) {
  const D s = f.gainCut * w + f.keep * y1;
  return s + (s - y2) * f.feedback;
}

// |r| is at most the largest float: true (all ones) where FiniteHistory
// leaves r as it is.
template <class D>
inline auto WithinFloatRange(D r) {
  return Magnitude(r) <= Splat<D>(FLT_MAX);
}

// A filter whose coefficients change from tick to tick can ring up past the
// float range: its history then saturates at the largest float rather than
// becoming infinite (which turns into NaN a sample later), and a NaN (from an
// oscillator at an infinite frequency) restarts it from 0. Values within the
// float range pass unchanged.
template <class D>
inline D FiniteHistory(D r) {
  r = Select(r == r, r, Splat<D>(0.0));
  r = Select(r > Splat<D>(FLT_MAX), Splat<D>(FLT_MAX), r);
  return Select(r < Splat<D>(-FLT_MAX), Splat<D>(-FLT_MAX), r);
}

// The voice's output from its rounded history value, which FiniteHistory
// keeps finite: -1 below -1, 1 above 1. (Clamping the unrounded value and
// then rounding gives the same.)
template <class F>
inline F ClampUnit(F y) {
  return Min(Max(y, Splat<F>(-1.0)), Splat<F>(1.0));
}

}  // namespace kelvor

#endif  // KELVOR_VOICEMATH_H
