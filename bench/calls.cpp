// Small calls against calls of 882, measured in pairs: two copies of a song
// render the same stretch in turn, one in calls of BUFFER samples and one in
// calls of 882, each round timed on the thread's CPU clock. A ratio taken
// within a round compares two renders a few milliseconds apart, so that the
// load of a shared machine, which changes from second to second, weighs on
// both alike; the fastest rounds are the ones least disturbed.
//
// Usage: kelvor_calls_bench [ROUNDS [BUFFER [SONG...]]]
//   ROUNDS defaults to 2000, BUFFER to 128 (a worklet's quantum), the songs
//   to rich4 and rich1 (as bench::BuildSong takes them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelvor.h"
#include "pairs.h"
#include "songs.h"

namespace {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

constexpr unsigned long kLargeCall = 882;
constexpr unsigned long kRoundSamples = 10 * kLargeCall;  // 0.2 s of song a round
constexpr int kWarmRounds = 3;

// Nanoseconds that kRoundSamples of `song` take in calls of `size`.
double Round(Song& song, unsigned long size, std::vector<float>& buffer) {
  const double start = bench::ThreadNanoseconds();
  for (unsigned long done = 0; done < kRoundSamples; done += size) {
    song.Play(buffer.data(), std::min(size, kRoundSamples - done));
  }
  return bench::ThreadNanoseconds() - start;
}

bool Measure(const char* name, int rounds, unsigned long size) {
  QuietSong small, large;
  if (!bench::BuildSong(small, name) || !bench::BuildSong(large, name)) {
    std::fprintf(stderr, "kelvor_calls_bench: no song %s\n", name);
    return false;
  }
  std::vector<float> buffer(std::max(size, kLargeCall));
  std::vector<double> smallNs, largeNs, ratios;
  for (int r = 0; r < kWarmRounds + rounds; ++r) {
    const double s = Round(small, size, buffer);
    const double l = Round(large, kLargeCall, buffer);
    if (r < kWarmRounds) continue;
    smallNs.push_back(s / kRoundSamples);
    largeNs.push_back(l / kRoundSamples);
    ratios.push_back(s / l);
  }
  const double fastest = bench::Fastest(smallNs) / bench::Fastest(largeNs);
  const double median = bench::Median(ratios);
  std::printf("%-8s %6lu %9.2f %9.2f %8.3f %8.3f", name, size, bench::Fastest(smallNs),
              bench::Fastest(largeNs), fastest, median);
  if (size == 128) std::printf("   (goal <= 1.05%s)", median <= 1.05 ? "" : ", missed");
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const long size = argc > 2 ? std::atol(argv[2]) : 128;
  if (rounds < 1 || size < 1) {
    std::fprintf(stderr, "usage: kelvor_calls_bench [ROUNDS [BUFFER [SONG...]]]\n");
    return 2;
  }
  static const char* const kSongs[] = {"rich4", "rich1"};
  const char* const* songs = argc > 3 ? argv + 3 : kSongs;
  const int songCount = argc > 3 ? argc - 3 : 2;
  std::printf(
      "ns per sample, fastest of %d rounds; ratio of the fastest rounds and median "
      "of the ratio within each round\n",
      rounds);
  std::printf("%-8s %6s %9s %9s %8s %8s\n", "song", "buffer", "small", "at 882", "fastest",
              "median");
  for (int k = 0; k < songCount; ++k) {
    if (!Measure(songs[k], rounds, static_cast<unsigned long>(size))) return 2;
  }
  return 0;
}
