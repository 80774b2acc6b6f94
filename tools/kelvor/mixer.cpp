/*
 * Mixes one block sample by sample across the channels and measures the peak of one run of
 * samples; neither function keeps state between calls.
 */
#include "mixer.h"

#include <cmath>

namespace tool {

void MixUnmuted(float* const* channels, int channelCount, MuteMask muted, unsigned long count,
                float* mix) {
  for (unsigned long i = 0; i < count; ++i) {
    double sum = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      if (!(muted >> c & 1)) sum += channels[c][i];
    }
    // No channels gives silence, where 0.0 / 0 would give NaN.
    mix[i] = channelCount ? static_cast<float>(sum / channelCount) : 0.0f;
  }
}

float Peak(const float* samples, unsigned long count) {
  float peak = 0.0f;
  for (unsigned long i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace tool
