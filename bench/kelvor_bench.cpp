// Rendering, seeking, loading and saving, timed. Rendering reports two
// counters, from the CPU time: ns_per_sample (nanoseconds per output sample)
// and x_realtime (seconds of audio rendered per second). Both are rate
// counters, so the console appends "s" and "/s" to them; the numbers are as
// named.
//
// A brief run: kelvor_bench --benchmark_min_time=0.01
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "floor.h"
#include "kelvor.h"
#include "song.h"
#include "songs.h"

namespace {

constexpr double kSampleRate = KELVOR_SAMPLE_RATE;

// A song whose breakpoints stay quiet: Break would write to standard error.
class QuietSong : public Song {
 public:
  void Break(unsigned long) override {}
};

// The songs of BM_Play, by number; bench::BuildSong builds each.
enum SongKind { kDefault, kRich4, kRich1, kNoise4 };
const char* const kSongNames[] = {"default", "rich4", "rich1", "noise4"};

const char* KindName(int kind) {
  return kSongNames[kind];
}

void Fill(Song& song, int kind) {
  bench::BuildSong(song, KindName(kind));
}

void SetRenderCounters(benchmark::State& state, double samplesPerIteration) {
  state.counters["ns_per_sample"] =
      benchmark::Counter(samplesPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(samplesPerIteration / kSampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Plays `song` on from call to call, as a host's would, so every part and
// waveform of it takes its share.
void PlaySong(benchmark::State& state, Song& song, unsigned long size) {
  std::vector<float> buffer(size);
  for (auto _ : state) {
    song.Play(buffer.data(), size);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  SetRenderCounters(state, static_cast<double>(size));
}

// The fastest repetition: on a shared machine the others are slowed by
// whatever else runs, by differing amounts.
double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The buffer sizes that hosts call with: a sample at a time, small audio
// callbacks, a worklet's quantum (128), a tick (882), large blocks.
const std::vector<int64_t> kBuffers = {1, 16, 64, 128, 882, 4096, 65536};

// Args: song kind, buffer size.
void BM_Play(benchmark::State& state) {
  QuietSong song;
  Fill(song, static_cast<int>(state.range(0)));
  PlaySong(state, song, static_cast<unsigned long>(state.range(1)));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Play)
    ->ArgNames({"song", "buffer"})
    ->ArgsProduct({{kDefault, kRich4, kRich1, kNoise4}, kBuffers})
    ->ComputeStatistics("min", Fastest);

// Arg: the waveform of a one-channel song, 1 to 8.
void BM_PlayForm(benchmark::State& state) {
  QuietSong song;
  bench::BuildFormSong(song, static_cast<int>(state.range(0)));
  PlaySong(state, song, 882);
}
BENCHMARK(BM_PlayForm)->ArgName("form")->DenseRange(1, 8)->ComputeStatistics("min", Fastest);

// The filter's chain alone, one or four at a time (Arg), over 882 samples a
// call: the floor under the render of one channel and of four.
void BM_Floor(benchmark::State& state) {
  const int chains = static_cast<int>(state.range(0));
  const unsigned long size = 882;
  // Sawtooth values of 100 Hz, four channels a sample, a quarter cycle
  // apart (one chain reads them as they come), through a resonant low-pass.
  std::vector<double> wave(4 * size);
  for (size_t i = 0; i < wave.size(); ++i) {
    wave[i] = static_cast<float>(
        static_cast<double>((i / 4 * 100 + i % 4 * 11025) % 44100) / 22050.0 - 1.0);
  }
  const bench::FloorWeights weights = {0.25, 0.75, 0.5};
  double history[8] = {};
  std::vector<float> out(4 * size);
  for (auto _ : state) {
    if (chains == 1) {
      bench::FloorOneChain(wave.data(), out.data(), size, weights, history);
    } else {
      bench::FloorFourChains(wave.data(), out.data(), size, weights, history);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetRenderCounters(state, static_cast<double>(size));
}
BENCHMARK(BM_Floor)->ArgName("chains")->Arg(1)->Arg(4)->ComputeStatistics("min", Fastest);

// The same with a buffer for every channel beside the mix.
void BM_PlayWithChannelBuffers(benchmark::State& state) {
  QuietSong song;
  Fill(song, kRich4);
  const unsigned long size = 882;
  std::vector<std::vector<float>> stems(kelvor::kChannelSlots, std::vector<float>(size));
  float* pointers[kelvor::kChannelSlots];
  for (int c = 0; c < kelvor::kChannelSlots; ++c) pointers[c] = stems[c].data();
  std::vector<float> buffer(size);
  for (auto _ : state) {
    song.Play(buffer.data(), size, pointers);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  SetRenderCounters(state, static_cast<double>(size));
  state.SetLabel("rich4");
}
BENCHMARK(BM_PlayWithChannelBuffers);

// The sample-by-sample reference path, for comparison. Args: song kind,
// buffer size.
void BM_PlayReference(benchmark::State& state) {
  QuietSong song;
  Fill(song, static_cast<int>(state.range(0)));
  const auto size = static_cast<unsigned long>(state.range(1));
  std::vector<float> buffer(size);
  for (auto _ : state) {
    PlayReference(song, buffer.data(), size, nullptr);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  SetRenderCounters(state, static_cast<double>(size));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PlayReference)
    ->ArgNames({"song", "buffer"})
    ->ArgsProduct({{kRich4, kRich1}, kBuffers})
    ->ComputeStatistics("min", Fastest);

// A seek about 55 hours into a song of 255 long order entries per channel.
void BM_SetPos(benchmark::State& state) {
  QuietSong song;
  bench::BuildLargeSong(song);
  unsigned long target = 10000000;
  for (auto _ : state) {
    song.SetPos(target);
    benchmark::DoNotOptimize(song.players);
    target ^= 1;  // two neighbouring ticks, so no call repeats the last one
  }
}
BENCHMARK(BM_SetPos);

std::string TempPath(bool binary) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/kelvor_bench_" + std::to_string(getpid()) +
         (binary ? ".klv" : ".klt");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Arg: 1 binary form, 0 text form.
void BM_Save(benchmark::State& state) {
  const bool binary = state.range(0) != 0;
  QuietSong song;
  bench::BuildLargeSong(song);
  const std::string path = TempPath(binary);
  for (auto _ : state) song.Save(path.c_str(), binary);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(ReadFile(path).size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_Save)->ArgName("binary")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  const bool binary = state.range(0) != 0;
  const std::string path = TempPath(binary);
  {
    QuietSong large;
    bench::BuildLargeSong(large);
    large.Save(path.c_str(), binary);
  }
  QuietSong song;
  for (auto _ : state) {
    if (song.Load(path.c_str()) != 0) {
      state.SkipWithError("the saved song does not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(ReadFile(path).size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_Load)->ArgName("binary")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadMemory(benchmark::State& state) {
  const bool binary = state.range(0) != 0;
  const std::string path = TempPath(binary);
  {
    QuietSong large;
    bench::BuildLargeSong(large);
    large.Save(path.c_str(), binary);
  }
  const std::string bytes = ReadFile(path);
  std::remove(path.c_str());
  QuietSong song;
  for (auto _ : state) {
    if (song.LoadMemory(bytes.data(), bytes.size()) != 0) {
      state.SkipWithError("the saved song does not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadMemory)->ArgName("binary")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
