// What render and play do to the mix on its way out, at the output's rate:
// a gain, then a clamp to -1..1, then a linear fade to silence at the end.
#ifndef KELVOR_TOOL_LEVELS_H
#define KELVOR_TOOL_LEVELS_H

namespace tool {

constexpr double kLeastGainDb = -60.0;  // the range --gain takes
constexpr double kMostGainDb = 12.0;

// 10^(dB/20): the factor samples are multiplied by.
double GainFactor(double db);

class Levels {
 public:
  static constexpr unsigned long long kNoEnd = ~0ull;  // frames of an output that plays until quit

  // `fadeFrames` frames before the `totalFrames`-th fade linearly to 0: frame
  // i (from 0) is multiplied by (total - 1 - i) / fadeFrames, so the last is 0.
  // A fade needs an end: none with kNoEnd.
  Levels(double gainDb, unsigned long long fadeFrames, unsigned long long totalFrames);

  void SetGainDb(double db);
  // False while frames go out exactly as they come in.
  bool Changes() const;
  // Shapes the next `count` frames of `channels` interleaved samples.
  void Apply(float* frames, unsigned long count, int channels);

 private:
  double gain;  // factor, 10^(dB/20)
  unsigned long long fadeFrames;
  unsigned long long totalFrames;
  unsigned long long done = 0;  // frames shaped so far
};

}  // namespace tool

#endif  // KELVOR_TOOL_LEVELS_H
