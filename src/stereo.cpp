/*
 * Turns each pan into a left and a right gain once, then applies them to every frame; PanStereo
 * does not check the pans itself.
 */
#include "stereo.h"

#include <algorithm>

#include "kelvor.h"

namespace kelvor {

bool PansInRange(const float* pans, int count) {
  for (int c = 0; c < count; ++c) {
    // Negated so that NaN, which fails both comparisons, is refused.
    if (!(pans[c] >= -1.0f && pans[c] <= 1.0f)) return false;
  }
  return true;
}

void PanStereo(const float* const* channels, int count, const float* pans, float* interleaved,
               unsigned long frames) {
  // Without this, the division by count below would be 0.0 / 0, a NaN.
  if (count <= 0) {
    std::fill(interleaved, interleaved + 2 * frames, 0.0f);
    return;
  }
  double left[kChannelSlots], right[kChannelSlots];  // gain of each channel on each side
  for (int c = 0; c < count; ++c) {
    const double pan = pans ? pans[c] : 0.0;
    // Pan 0.5 gives left 0.5 and right 1: the far side fades, the near side is never boosted.
    left[c] = std::min(1.0, 1.0 - pan);
    right[c] = std::min(1.0, 1.0 + pan);
  }
  for (unsigned long i = 0; i < frames; ++i) {
    double l = 0.0, r = 0.0;
    for (int c = 0; c < count; ++c) {
      const double x = channels[c][i];
      l += x * left[c];
      r += x * right[c];
    }
    interleaved[2 * i] = static_cast<float>(l / count);
    interleaved[2 * i + 1] = static_cast<float>(r / count);
  }
}

}  // namespace kelvor
