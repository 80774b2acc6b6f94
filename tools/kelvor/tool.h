// What the kelvor tool's commands share: the rates and bounds they take,
// the song they render or play, its length and what is done to the mix on
// its way out.
#ifndef KELVOR_TOOL_H
#define KELVOR_TOOL_H

#include <string>
#include <vector>

#include "kelvor.h"

namespace tool {

constexpr double kSampleRate = KELVOR_SAMPLE_RATE;  // samples per second
constexpr int kMinRate = 8000;                      // Hz: the range --rate takes
constexpr int kMaxRate = 384000;
constexpr int kMostJobs = 1024;  // songs -j renders at once, at most

// UsageError when --start TICK lies more than an hour of song time in: the
// exact seek would render for hours before the first sample at a tick near
// 2^32.
void RefuseFarStart(const Song& song, long long start);

double TicksToSeconds(const Song& song, unsigned long long ticks);

// A number as the tool prints it: at most ten significant digits ("%.10g").
std::string Decimal(double value);

// How much of a song render and play take.
struct Length {
  double seconds = -1;  // each below 0 when not given
  long long ticks = -1;
  long long loops = -1;
};

// Samples (at 44100 Hz) that `length` asks for: the chosen length, else
// `loops` passes (one when not given), else 10 seconds when a pass lasts 0
// ticks.
unsigned long long RenderSamples(Song& song, const Length& length);

// Samples per Play call: whole ticks, at least 1024 samples, so that a call
// that starts on a tick boundary reports its breakpoint close to its tick
// (Play reports one per call).
unsigned long BlockSamples(const Song& song);

// What render and play do to the mix on its way out.
struct OutputShape {
  double gainDb = 0;        // -60 to +12: samples × 10^(dB/20), then clamped to -1..1
  double fadeSeconds = 0;   // a linear fade to silence over the last seconds; 0: none
  std::vector<float> pans;  // -1 (left) to +1 (right) for channels 1, 2, ...; empty: mono

  bool Stereo() const { return !pans.empty(); }
  // The pans of every channel slot, those not given centred.
  std::vector<float> SlotPans() const;
};

// A line on standard error when --pan gives a channel the song lacks a
// place off centre ("kelvor: NAME has 1 channel: the --pan values for
// channels 2 to 4 (0, 0, 0.5) place nothing"). Centred ones pass in silence,
// so that a script may give four pans to every song. `song` is its path
// ("" for the built-in song).
void SayUnplacedPans(const std::string& song, int channels, const OutputShape& shape);

// Frames at `rate` Hz that `samples` of the song (at 44100 Hz) become: the
// resampler's count, n × rate / 44100 rounded to the nearest.
unsigned long long FramesAtRate(unsigned long long samples, int rate);

}  // namespace tool

#endif  // KELVOR_TOOL_H
