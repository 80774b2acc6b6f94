#include "resampler.h"

#include <cmath>

#include "failures.h"
#include "tool.h"

namespace tool {

namespace {
constexpr size_t kSlack = 64;  // output frames beyond count × ratio that one call may give
}  // namespace

Resampler::Resampler(double rate, int channels)
    : ratio(rate / kSampleRate), channels(static_cast<size_t>(channels)) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  converter = soxr_create(kSampleRate, rate, static_cast<unsigned>(channels), &error, &io, &quality,
                          nullptr);
  if (error) throw Failure("resampler", error);
}

Resampler::~Resampler() {
  soxr_delete(converter);
}

Samples Resampler::Convert(const float* in, size_t count) {
  return Run(in, count);
}

Samples Resampler::Flush() {
  return Run(nullptr, 0);
}

// soxr may stop early when the output is full: the rest goes into more room.
// A null input ends the stream, and then everything it held comes out.
Samples Resampler::Run(const float* in, size_t count) {
  const size_t room = static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio)) + kSlack;
  if (out.size() < room * channels) out.resize(room * channels);
  size_t produced = 0;  // frames
  for (;;) {
    const size_t capacity = out.size() / channels;
    size_t taken = 0, given = 0;
    const soxr_error_t error =
        soxr_process(converter, in, count, &taken, out.data() + produced * channels,
                     capacity - produced, &given);
    if (error) throw Failure("resampler", error);
    produced += given;
    if (in) {
      in += taken * channels;
      count -= taken;
    }
    const bool full = produced == capacity;
    if (!full && (in ? count == 0 : given == 0)) break;
    if (full) out.resize(out.size() * 2);
  }
  return {out.data(), produced};
}

}  // namespace tool
