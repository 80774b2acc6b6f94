// Exact seeks of a 30-minute song (bench/songs.h's long4) against the
// renders they stand in for, as ratios within one run; each figure is the
// fastest of REPETITIONS, the repetitions of the different figures
// interleaved. Goals:
//   - the first SeekExact to tick t costs at most 1.1 times rendering t
//     ticks straight from tick 0;
//   - once a pass has been rendered or sought through, a SeekExact to any
//     tick costs at most as much as rendering one second of the song (the
//     seeks that render the most: to a tick before a checkpoint);
//   - the checkpoints of the whole pass take less than 4 MB.
// Also: what taking the checkpoints adds to a render that plays the song
// from tick 0, against a render off that track (after a SetPos), for long4
// and for the large song (every table full, the most records to
// fingerprint).
//
// Usage: kelvor_seek_bench [REPETITIONS [SEEKS]]   (defaults 5 and 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kelvor.h"
#include "playtrack.h"
#include "songs.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned long kCall = 882;   // samples a render call: one tick of these songs
constexpr unsigned long kSecond = 50;  // ticks

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct QuietSong : Song {
  void Break(unsigned long) override {}  // the large song's breakpoints
};

// A song of the benchmark's with its own noise, as a host that seeks has it.
std::unique_ptr<Song> NewSong(const char* name) {
  std::unique_ptr<Song> song = std::make_unique<QuietSong>();
  bench::BuildSong(*song, name);
  song->SetOwnNoise(true);
  song->SeekExact(0);  // on its render from tick 0, as a fresh load is
  return song;
}

// Seconds to render `ticks` ticks in calls of one tick.
double RenderTicks(Song& song, unsigned long ticks) {
  static std::vector<float> buffer(kCall);
  const Clock::time_point start = Clock::now();
  for (unsigned long t = 0; t < ticks; ++t) song.Play(buffer.data(), kCall);
  return Since(start);
}

// Each seek is paired with the render of one second that follows it, and
// each ratio taken within its pair, so that other work on the machine, which
// changes from moment to moment, weighs on both sides alike.
struct Pairs {
  std::vector<double> ratios;
  void Add(double seek, double render) { ratios.push_back(seek / render); }
  double Median() {
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? 0 : ratios[ratios.size() / 2];
  }
  double Mean() const {
    double sum = 0;
    for (double ratio : ratios) sum += ratio;
    return ratios.empty() ? 0 : sum / static_cast<double>(ratios.size());
  }
};

struct Figures {
  Pairs firstSeek;         // the first SeekExact to the last tick / rendering there straight
  Pairs farthest, spread;  // after the pass was sought through
  Pairs farthestAfterPlay, spreadAfterPlay;  // after the pass was rendered
  Pairs onTrack, largeOnTrack;               // rendering a minute on the track / off it
  size_t checkpoints = 0, checkpointBytes = 0;
};

// Seeks to each tick, each followed by a second's render.
void Seeks(Song& song, const std::vector<unsigned long>& targets, Pairs& pairs) {
  for (unsigned long target : targets) {
    const Clock::time_point start = Clock::now();
    song.SeekExact(target);
    const double seek = Since(start);
    pairs.Add(seek, RenderTicks(song, kSecond));
  }
}

// `count` ticks spread over the pass, and `count` that are each a tick
// before a checkpoint: the seeks that render the most.
void Targets(const Song& song, unsigned long pass, int count, std::vector<unsigned long>& spread,
             std::vector<unsigned long>& farthest) {
  const unsigned long interval = song.track->interval;
  uint32_t state = 7;
  for (int s = 0; s < count; ++s) {
    state = state * 1103515245u + 12345u;
    spread.push_back((state >> 8) % (pass - kSecond));
    farthest.push_back(((state >> 8) % (pass / interval - 2) + 1) * interval - 1);
  }
}

void Repetition(Figures& f, int seeks) {
  std::unique_ptr<Song> song = NewSong("long4");
  const unsigned long pass = static_cast<unsigned long>(song->PassTicks());
  std::vector<unsigned long> spread, farthest;
  Targets(*song, pass, seeks, spread, farthest);

  const double straight = RenderTicks(*song, pass);  // also takes the pass's checkpoints
  std::unique_ptr<Song> fresh = NewSong("long4");
  const Clock::time_point start = Clock::now();
  fresh->SeekExact(pass - 1);
  f.firstSeek.Add(Since(start), straight);

  Seeks(*song, farthest, f.farthestAfterPlay);
  Seeks(*song, spread, f.spreadAfterPlay);
  Seeks(*fresh, farthest, f.farthest);
  Seeks(*fresh, spread, f.spread);
  f.checkpoints = fresh->track->states.size();
  f.checkpointBytes = fresh->track->states.Bytes();

  for (const char* name : {"long4", "large"}) {
    std::unique_ptr<Song> on = NewSong(name);
    std::unique_ptr<Song> off = NewSong(name);
    off->SetPos(0);  // off the track: no checkpoints
    for (int minute = 0; minute < 3; ++minute) {
      const double onTrack = RenderTicks(*on, 20 * kSecond);
      (name[1] == 'a' ? f.largeOnTrack : f.onTrack).Add(onTrack, RenderTicks(*off, 20 * kSecond));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
  const int seeks = argc > 2 ? std::atoi(argv[2]) : 200;
  Figures f;
  for (int r = 0; r < repetitions; ++r) Repetition(f, seeks);
  const double mb = static_cast<double>(f.checkpointBytes) / (1024.0 * 1024.0);
  std::printf("long4, a 30-minute pass; %d repetitions of %d seeks of each kind, medians:\n",
              repetitions, seeks);
  std::printf(
      "  first SeekExact to the last tick / rendering there from tick 0: %.3f (goal <= 1.1)\n",
      f.firstSeek.Median());
  std::printf("  SeekExact / rendering the second after it, once the pass was sought through:\n");
  std::printf("    to a tick before a checkpoint: %.3f (goal <= 1)\n", f.farthest.Median());
  std::printf("    to ticks spread over the pass: %.3f (mean %.3f)\n", f.spread.Median(),
              f.spread.Mean());
  std::printf(
      "  the same once the pass was rendered: %.3f before a checkpoint (goal <= 1), %.3f "
      "spread\n",
      f.farthestAfterPlay.Median(), f.spreadAfterPlay.Median());
  std::printf("  checkpoints of the pass: %zu, %.2f MB (goal < 4 MB)\n", f.checkpoints, mb);
  std::printf(
      "  rendering on the track (taking checkpoints) / off it: %.3f (long4), %.3f (large)\n",
      f.onTrack.Median(), f.largeOnTrack.Median());
  return 0;
}
