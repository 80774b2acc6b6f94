/*
 * Runs the voice filter's feedback recurrence over ready-made waveform values, as one scalar chain
 * or as four chains in vector lanes. Both functions load the history into locals, step through the
 * samples in order, since each step needs the results before it, and store the history back for
 * the next call.
 */
#include "floor.h"

#include <cstring>

#include "vectors.h"
#include "voicemath.h"

namespace bench {

using kelvor::FilterStep;
using kelvor::FilterWeights;
using kelvor::kLanes;
using kelvor::Vd;

// Kept out of line, as the renderer's loops are.
__attribute__((noinline)) void FloorOneChain(const double* wave, float* out, unsigned long count,
                                             FloorWeights weights, double history[2]) {
  const FilterWeights<double> f = {weights.gainCut, weights.keep, weights.feedback};
  double y1 = history[0];
  double y2 = history[1];
  auto sample = [&](unsigned long i) {
    const double r = FilterStep(wave[i], y1, y2, f);
    // The old y1 must move to y2 before the new result overwrites it.
    y2 = y1;
    y1 = kelvor::RoundToFloat(r);
    out[i] = static_cast<float>(y1);
  };
  unsigned long i = 0;
  for (; i + 2 <= count; i += 2) {  // two at a time: y1 and y2 swap registers, not values
    sample(i);
    sample(i + 1);
  }
  // An odd count leaves one sample: with 5, the pairs cover 0 to 3 and this renders 4.
  if (i < count) sample(i);
  history[0] = y1;
  history[1] = y2;
}

__attribute__((noinline)) void FloorFourChains(const double* wave, float* out, unsigned long count,
                                               FloorWeights weights, double history[8]) {
  // Vectors needed to hold four chains: two of 2 lanes, or one of 4.
  constexpr int kGroups = 4 / kLanes;
  const FilterWeights<Vd> f = {kelvor::Splat<Vd>(weights.gainCut), kelvor::Splat<Vd>(weights.keep),
                               kelvor::Splat<Vd>(weights.feedback)};
  Vd y1[kGroups], y2[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    std::memcpy(&y1[g], history + g * kLanes, sizeof y1[g]);
    std::memcpy(&y2[g], history + 4 + g * kLanes, sizeof y2[g]);
  }
  for (unsigned long i = 0; i < count; ++i) {
    for (int g = 0; g < kGroups; ++g) {
      Vd w;
      // With 2 lanes, sample 3 of group 1 reads wave[14] and wave[15], channels 2 and 3.
      std::memcpy(&w, wave + 4 * i + g * kLanes, sizeof w);
      const Vd r = FilterStep(w, y1[g], y2[g], f);
      y2[g] = y1[g];
      const kelvor::Vn y = kelvor::Narrow(r);
      y1[g] = kelvor::Widen(y);
      kelvor::StoreFloats(out + 4 * i + g * kLanes, y);
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    std::memcpy(history + g * kLanes, &y1[g], sizeof y1[g]);
    std::memcpy(history + 4 + g * kLanes, &y2[g], sizeof y2[g]);
  }
}

}  // namespace bench
