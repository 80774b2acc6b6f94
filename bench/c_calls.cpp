// What a call through the C interface costs beyond Song::Play: two copies of
// a song, each with its own noise generator, render the same stretch in
// turn, one through kelvor_song_render and one through Play, in calls of 8,
// 128 and 882 samples, timed in pairs within each round of 0.2 s.
//
// Usage: kelvor_c_calls_bench [ROUNDS [SONG...]]
//   ROUNDS defaults to 1000, the songs to default, rich1 and rich4 (as
//   bench::BuildSong takes them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelvor.h"
#include "kelvor_c.h"
#include "pairs.h"
#include "songs.h"

namespace {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

void IgnoreBreak(void*, uint32_t) {}

constexpr unsigned long kRoundSamples = 10 * 882;  // 0.2 s of song a round
constexpr int kWarmRounds = 3;
constexpr unsigned long kSizes[] = {8, 128, 882};

// Nanoseconds that kRoundSamples take in calls of `size` samples.
template <typename Render>
double Round(unsigned long size, Render render) {
  const double start = bench::ThreadNanoseconds();
  for (unsigned long done = 0; done < kRoundSamples; done += size) {
    render(std::min(size, kRoundSamples - done));
  }
  return bench::ThreadNanoseconds() - start;
}

// The C interface's handle on a copy of `song`, loaded from its binary form.
kelvor_song* CopyThroughC(Song& song) {
  unsigned long size = 0;
  void* bytes = song.SaveMemory(true, &size);
  kelvor_song* copy = bytes ? kelvor_song_load_memory(bytes, size) : nullptr;
  std::free(bytes);
  if (!copy) return nullptr;
  kelvor_song_set_own_noise(copy, 1);
  kelvor_song_set_break_handler(copy, IgnoreBreak, nullptr);
  return copy;
}

bool Measure(const char* name, int rounds, unsigned long size) {
  QuietSong direct;
  if (!bench::BuildSong(direct, name)) {
    std::fprintf(stderr, "kelvor_c_calls_bench: no song %s\n", name);
    return false;
  }
  kelvor_song* through = CopyThroughC(direct);
  if (!through) {
    std::fprintf(stderr, "kelvor_c_calls_bench: %s: %s\n", name, kelvor_last_error());
    return false;
  }
  direct.SetOwnNoise(true);
  std::vector<float> buffer(size);
  std::vector<double> cNs, playNs, ratios, extraPerCall;
  const double calls = static_cast<double>((kRoundSamples + size - 1) / size);
  for (int r = 0; r < kWarmRounds + rounds; ++r) {
    const double c =
        Round(size, [&](unsigned long n) { kelvor_song_render(through, buffer.data(), n); });
    const double play = Round(size, [&](unsigned long n) { direct.Play(buffer.data(), n); });
    if (r < kWarmRounds) continue;
    cNs.push_back(c / kRoundSamples);
    playNs.push_back(play / kRoundSamples);
    ratios.push_back(c / play);
    extraPerCall.push_back((c - play) / calls);
  }
  kelvor_song_free(through);
  std::printf("%-8s %6lu %9.2f %9.2f %8.3f %8.3f %9.1f\n", name, size, bench::Fastest(cNs),
              bench::Fastest(playNs), bench::Fastest(cNs) / bench::Fastest(playNs),
              bench::Median(ratios), bench::Median(extraPerCall));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: kelvor_c_calls_bench [ROUNDS [SONG...]]\n");
    return 2;
  }
  static const char* const kSongs[] = {"default", "rich1", "rich4"};
  const char* const* songs = argc > 2 ? argv + 2 : kSongs;
  const int songCount = argc > 2 ? argc - 2 : 3;
  std::printf(
      "ns per sample, fastest of %d rounds, through the C interface and through Play; ratio of "
      "the fastest rounds, median of the ratio within each round, median ns a call more\n",
      rounds);
  std::printf("%-8s %6s %9s %9s %8s %8s %9s\n", "song", "buffer", "C", "Play", "fastest", "median",
              "ns/call");
  for (int k = 0; k < songCount; ++k) {
    for (unsigned long size : kSizes) {
      if (!Measure(songs[k], rounds, size)) return 2;
    }
  }
  return 0;
}
