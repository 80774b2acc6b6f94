// The four-channel render against the floor of four filter chains, each at
// its fastest, in one process: the rich and the all-noise song are played a
// tick a call (882 samples) round their cycle of 48 ticks, the floor a call
// of 882 samples at a time, all three in turn, ROUNDS times. Each of the 48
// ticks keeps its fastest call, and the song's cost is their sum; the floor's
// is its fastest call. On a machine shared with other work a call of 20 µs
// is seldom disturbed, while a repetition of 0.1 s seldom is not, so these
// ratios scatter far less with the load than bench/ratio.sh's.
//
// Usage: kelvor_tick_bench [ROUNDS] (default 200). Prints ns a sample and the
// ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "floor.h"
#include "kelvor.h"
#include "song.h"
#include "songs.h"

namespace {

class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

constexpr unsigned long kTick = 882;  // samples a tick of the benchmark songs
constexpr int kCycle = 48;            // ticks before the songs repeat

double Nanoseconds() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time `call` takes, kept in `fastest` when it is less.
template <class Call>
void Time(Call&& call, double& fastest) {
  const double start = Nanoseconds();
  call();
  fastest = std::min(fastest, Nanoseconds() - start);
}

double Sum(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: kelvor_tick_bench [ROUNDS]\n");
    return 2;
  }
  QuietSong rich, noise;
  bench::BuildSong(rich, "rich4");
  bench::BuildSong(noise, "noise4");
  std::vector<float> buffer(kTick);
  // The floor's input as BM_Floor makes it: sawtooths a quarter cycle apart.
  std::vector<double> wave(4 * kTick);
  for (size_t i = 0; i < wave.size(); ++i) {
    wave[i] = static_cast<float>(
        static_cast<double>((i / 4 * 100 + i % 4 * 11025) % 44100) / 22050.0 - 1.0);
  }
  std::vector<float> out(4 * kTick);
  double history[8] = {};
  const bench::FloorWeights weights = {0.25, 0.75, 0.5};

  std::vector<double> richTicks(kCycle, 1e300), noiseTicks(kCycle, 1e300);
  double floorCall = 1e300;
  volatile float sink = 0.0f;  // keeps every call's output in use
  for (int r = 0; r < rounds; ++r) {
    for (int t = 0; t < kCycle; ++t) {
      Time([&] { rich.Play(buffer.data(), kTick); }, richTicks[t]);
      sink = sink + buffer[kTick - 1];
      Time([&] { noise.Play(buffer.data(), kTick); }, noiseTicks[t]);
      sink = sink + buffer[kTick - 1];
      Time([&] { bench::FloorFourChains(wave.data(), out.data(), kTick, weights, history); },
           floorCall);
      sink = sink + out[4 * kTick - 1];
    }
  }
  const double floor = floorCall / kTick;
  const double rich4 = Sum(richTicks) / (kCycle * kTick);
  const double noise4 = Sum(noiseTicks) / (kCycle * kTick);
  std::printf("ns a sample: four chains %.3f, rich4 %.3f, noise4 %.3f\n", floor, rich4, noise4);
  std::printf("rich4 / four chains %.3f (goal <= 1.15), noise4 / rich4 %.3f (goal <= 1.00)\n",
              rich4 / floor, noise4 / rich4);
  return 0;
}
