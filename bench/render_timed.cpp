// The native side of the WebAssembly benchmark (bench/web/wasm.sh): renders
// SECONDS of a song in calls of BUFFER samples from a fresh song and prints
// the nanoseconds a sample took, on the steady clock, the song's building or
// loading left out. With SAVE, first writes the song's binary form there, so
// that the WebAssembly side renders the same song.
//
// Usage: render_timed SONG SECONDS BUFFER [SAVE]
//   SONG: a benchmark song (as bench::BuildSong takes it) or a song file
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelvor.h"
#include "songs.h"

namespace {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: render_timed SONG SECONDS BUFFER [SAVE]\n");
    return 2;
  }
  QuietSong song;
  if (!bench::BuildSong(song, argv[1]) && song.Load(argv[1]) != 0) return 1;
  const double seconds = std::atof(argv[2]);
  const long buffer = std::atol(argv[3]);
  if (!(seconds > 0.0) || buffer < 1) {
    std::fprintf(stderr, "render_timed: SECONDS and BUFFER must be above 0\n");
    return 2;
  }
  if (argc == 5) song.Save(argv[4], true);
  const auto calls = static_cast<unsigned long>(seconds * KELVOR_SAMPLE_RATE) / buffer + 1;
  const double samples = static_cast<double>(calls) * static_cast<double>(buffer);
  std::vector<float> out(static_cast<size_t>(buffer));
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long call = 0; call < calls; ++call) song.Play(out.data(), out.size());
  const double elapsed =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", elapsed / samples);
  return out[0] == out[0] ? 0 : 1;  // a NaN sample fails the run
}
