// A fixed render for instruction counts: SECONDS (default 1) of a benchmark
// song in buffers of BUFFER samples (default 882), from a fresh song, through
// Play or, given `reference`, through the per-sample reference path. Prints
// the number of samples rendered. bench/instructions.sh counts the
// instructions inside RenderFixed only, so building the song is not counted.
//
// Usage: render_fixed SONG [SECONDS [BUFFER [reference]]]; SONG as
// bench::BuildSong takes it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelvor.h"
#include "song.h"
#include "songs.h"

namespace fixed {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

// Kept out of line: callgrind collects from its entry to its return.
__attribute__((noinline)) float RenderFixed(Song& song, unsigned long samples,
                                            unsigned long bufferSize, bool reference) {
  std::vector<float> buffer(bufferSize);
  float last = 0.0f;
  for (unsigned long done = 0; done < samples; done += buffer.size()) {
    const unsigned long n = samples - done < buffer.size() ? samples - done : buffer.size();
    if (reference) {
      PlayReference(song, buffer.data(), n, nullptr);
    } else {
      song.Play(buffer.data(), n);
    }
    last = buffer[n - 1];
  }
  return last;
}

}  // namespace fixed

int main(int argc, char** argv) {
  fixed::QuietSong song;
  if (!bench::BuildSong(song, argc > 1 ? argv[1] : "")) {
    std::fprintf(stderr,
                 "usage: render_fixed SONG [SECONDS [BUFFER [reference]]]\n"
                 "  SONG: default, rich1, rich4, noise4, tonal4 or form1 to form8\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  const long bufferSize = argc > 3 ? std::atol(argv[3]) : 882;
  if (!(seconds > 0.0) || bufferSize < 1) {
    std::fprintf(stderr, "render_fixed: SECONDS and BUFFER must be above 0\n");
    return 2;
  }
  const bool reference = argc > 4 && std::strcmp(argv[4], "reference") == 0;
  const auto samples = static_cast<unsigned long>(seconds * KELVOR_SAMPLE_RATE);
  const float last =
      fixed::RenderFixed(song, samples, static_cast<unsigned long>(bufferSize), reference);
  std::printf("%lu\n", samples);
  return last == last ? 0 : 1;  // a NaN sample fails the run
}
