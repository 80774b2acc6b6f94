/*
 * Multiplies samples by a gain, clamps them and fades the last frames. The count of frames done
 * carries over between calls, so blocks must be shaped once each and in order.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>

namespace tool {

double GainFactor(double db) {
  return std::pow(10.0, db / 20.0);
}

Levels::Levels(double gainDb, unsigned long long fadeFrames, unsigned long long totalFrames)
    : gain(GainFactor(gainDb)),
      fadeFrames(totalFrames == kNoEnd ? 0 : fadeFrames),
      totalFrames(totalFrames) {}

void Levels::SetGainDb(double db) {
  gain = GainFactor(db);
}

bool Levels::Changes() const {
  return gain != 1.0 || fadeFrames > 0;
}

void Levels::Apply(float* frames, unsigned long count, int channels) {
  const unsigned long long fadeFrom = totalFrames - std::min(fadeFrames, totalFrames);
  for (unsigned long i = 0; i < count; ++i, ++done) {
    double fade = 1.0;
    if (fadeFrames && done >= fadeFrom) {
      // With 10 frames in total and a fade of 4, frames 6 to 9 are multiplied by 3/4, 2/4, 1/4 and
      // 0; frames past the total stay at 0.
      const unsigned long long left = done < totalFrames ? totalFrames - 1 - done : 0;
      fade = static_cast<double>(left) / static_cast<double>(fadeFrames);
    }
    for (int c = 0; c < channels; ++c) {
      float& sample = frames[i * channels + c];
      const double loud = std::clamp(sample * gain, -1.0, 1.0);
      sample = static_cast<float>(loud * fade);
    }
  }
}

}  // namespace tool
