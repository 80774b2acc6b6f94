// The native side of the WebAssembly benchmarks (bench/web/): renders
// WARMUP seconds of a song in calls of BUFFER samples from a fresh song,
// untimed, then SECONDS more in PIECES stretches of about equal length, and
// prints the nanoseconds a sample of each piece took, on the steady clock.
// The warm-up is what the WebAssembly side needs to leave its first calls
// out (they run before the engine's optimized code is ready); given here
// too, both time the same stretch of the song after the same start. Piece k
// of calls C is calls floor(C k / PIECES) to floor(C (k + 1) / PIECES).
// With --save, writes the song's binary form to FILE instead, so that the
// WebAssembly side renders the same song.
//
// Usage: render_timed SONG SECONDS BUFFER [WARMUP [PIECES]]
//        render_timed SONG --save FILE
//   SONG: a benchmark song (as bench::BuildSong takes it) or a song file
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelvor.h"
#include "songs.h"

namespace {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

// Calls of `buffer` samples that cover `seconds` of audio.
unsigned long CallsFor(double seconds, long buffer) {
  return static_cast<unsigned long>(seconds * KELVOR_SAMPLE_RATE) / buffer + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool save = argc == 4 && std::strcmp(argv[2], "--save") == 0;
  if (argc < 4 || argc > 6 || (argc > 4 && std::strcmp(argv[2], "--save") == 0)) {
    std::fprintf(stderr,
                 "usage: render_timed SONG SECONDS BUFFER [WARMUP [PIECES]]\n"
                 "       render_timed SONG --save FILE\n");
    return 2;
  }
  QuietSong song;
  if (!bench::BuildSong(song, argv[1]) && song.Load(argv[1]) != 0) return 1;
  if (save) {
    song.Save(argv[3], true);
    return 0;
  }
  const double seconds = std::atof(argv[2]);
  const long buffer = std::atol(argv[3]);
  const double warmup = argc > 4 ? std::atof(argv[4]) : 0.0;
  const long pieces = argc > 5 ? std::atol(argv[5]) : 1;
  const auto calls = CallsFor(seconds, buffer);
  if (!(seconds > 0.0) || buffer < 1 || !(warmup >= 0.0) || pieces < 1 ||
      static_cast<unsigned long>(pieces) > calls) {
    std::fprintf(stderr,
                 "render_timed: SECONDS and BUFFER must be above 0, WARMUP at least 0, PIECES "
                 "from 1 to the count of calls\n");
    return 2;
  }
  std::vector<float> out(static_cast<size_t>(buffer));
  if (warmup > 0.0) {
    for (unsigned long call = CallsFor(warmup, buffer); call > 0; --call) {
      song.Play(out.data(), out.size());
    }
  }
  std::vector<double> perSample;
  unsigned long call = 0;
  for (long piece = 1; piece <= pieces; ++piece) {
    const unsigned long end = calls * piece / pieces;
    const double samples = static_cast<double>(end - call) * static_cast<double>(buffer);
    const auto start = std::chrono::steady_clock::now();
    for (; call < end; ++call) song.Play(out.data(), out.size());
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    perSample.push_back(elapsed.count() / samples);
  }
  for (size_t piece = 0; piece < perSample.size(); ++piece) {
    std::printf(piece == 0 ? "%.3f" : " %.3f", perSample[piece]);
  }
  std::printf("\n");
  return out[0] == out[0] ? 0 : 1;  // a NaN sample fails the run
}
