// Sample rate conversion of the song's 44100 Hz output, streaming: samples go
// in block by block and come out as they are ready, so memory stays flat
// however long the song plays.
#ifndef KELVOR_TOOL_RESAMPLER_H
#define KELVOR_TOOL_RESAMPLER_H

#include <soxr.h>

#include <cstddef>
#include <vector>

namespace tool {

// Converted frames (interleaved when there are several channels), valid
// until the next call on the resampler.
struct Samples {
  const float* data;
  size_t count;  // frames
};

class Resampler {
 public:
  // From 44100 Hz to `rate` Hz, `channels` interleaved, at very high quality.
  // Throws Failure.
  explicit Resampler(double rate, int channels = 1);
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  ~Resampler();

  // Takes all `count` frames; returns those converted so far.
  Samples Convert(const float* in, size_t count);
  // Ends the stream: returns the frames still held back. Over the whole
  // stream, n frames in give n × rate / 44100 out, rounded to the nearest.
  Samples Flush();

 private:
  Samples Run(const float* in, size_t count);
  soxr_t converter = nullptr;
  double ratio;  // output frames per input frame
  size_t channels;
  std::vector<float> out;  // grows to the largest block seen, then stays
};

}  // namespace tool

#endif  // KELVOR_TOOL_RESAMPLER_H
