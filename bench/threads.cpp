// Songs rendered through the C interface on 1, 2, 4 and 8 threads of one
// process, against as many processes that render one song each, in one run
// with the repetitions interleaved. Each thread or process renders its own
// song for SECONDS of audio in calls of 882 samples; the throughput is the
// audio rendered in all of them per second of wall time, from the moment
// every one of them is ready to the moment the last is done. The goal is
// threads ≥ 0.9 × processes for songs that draw no noise from the shared
// generator: a song without noise, and one with a generator of its own. A
// song that draws from the shared one renders under the process-wide lock.
//
// Usage: kelvor_threads_bench [REPETITIONS [SECONDS]]   (defaults 9 and 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kelvor.h"
#include "kelvor_c.h"
#include "songs.h"

namespace {

constexpr double kSampleRate = KELVOR_SAMPLE_RATE;
constexpr size_t kCall = 882;  // samples a render call: one tick
constexpr int kWorkers[] = {1, 2, 4, 8};

using Clock = std::chrono::steady_clock;

// The bytes of a benchmark song in the binary form, for the C interface to
// load.
std::string SongBytes(const char* name) {
  Song song;
  if (!bench::BuildSong(song, name)) return {};
  unsigned long size = 0;
  void* bytes = song.SaveMemory(true, &size);
  std::string copy(static_cast<const char*>(bytes), size);
  std::free(bytes);
  return copy;
}

kelvor_song* LoadSong(const std::string& bytes, bool ownNoise) {
  kelvor_song* song = kelvor_song_load_memory(bytes.data(), bytes.size());
  kelvor_song_set_own_noise(song, ownNoise);
  return song;
}

void Render(kelvor_song* song, size_t samples) {
  std::vector<float> buffer(kCall);
  for (size_t done = 0; done < samples; done += kCall)
    kelvor_song_render(song, buffer.data(), kCall);
}

// Seconds of wall time for `workers` threads, each rendering its own song.
double TimeThreads(const std::string& bytes, bool ownNoise, int workers, size_t samples) {
  std::vector<kelvor_song*> songs;
  for (int w = 0; w < workers; ++w) songs.push_back(LoadSong(bytes, ownNoise));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      Render(songs[w], kCall);  // a first call, as in a process, before the clock
      ++ready;
      while (!go.load()) std::this_thread::yield();
      Render(songs[w], samples);
    });
  }
  while (ready.load() < workers) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go = true;
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (kelvor_song* song : songs) kelvor_song_free(song);
  return seconds;
}

// Seconds of wall time for `workers` processes, each rendering one song:
// each says on `ready` that its song is loaded and waits for a byte on `go`.
double TimeProcesses(const std::string& bytes, bool ownNoise, int workers, size_t samples) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      std::exit(1);
    }
    if (child == 0) {
      kelvor_song* song = LoadSong(bytes, ownNoise);
      Render(song, kCall);  // its memory touched before the clock starts
      char byte = 0;
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
      Render(song, samples);
      kelvor_song_free(song);
      _exit(0);
    }
    children.push_back(child);
  }
  char byte = 0;
  for (int w = 0; w < workers; ++w) {
    if (read(ready[0], &byte, 1) != 1) std::exit(1);
  }
  const Clock::time_point start = Clock::now();
  const std::string bytesOut(static_cast<size_t>(workers), '\0');
  if (write(go[1], bytesOut.data(), bytesOut.size()) != static_cast<ssize_t>(bytesOut.size())) {
    std::exit(1);
  }
  bool failed = false;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  if (failed) {
    std::fprintf(stderr, "a rendering process failed\n");
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Case {
  const char* song;
  const char* what;
  bool ownNoise;
  bool hasGoal;
};

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 9;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  if (repetitions < 1 || !(seconds > 0.0)) {
    std::fprintf(stderr, "usage: kelvor_threads_bench [REPETITIONS [SECONDS]]\n");
    return 2;
  }
  const size_t samples = static_cast<size_t>(seconds * kSampleRate) / kCall * kCall + kCall;
  const Case cases[] = {{"tonal4", "no noise", false, true},
                        {"rich4", "own noise", true, true},
                        {"rich4", "shared noise", false, false}};

  std::printf(
      "throughput: seconds of audio per second, all workers together (best of %d; median)\n",
      repetitions);
  std::printf("%-7s %-13s %7s %18s %18s %26s\n", "song", "draws", "workers", "threads", "processes",
              "threads / processes");
  for (const Case& c : cases) {
    const std::string bytes = SongBytes(c.song);
    for (int workers : kWorkers) {
      std::vector<double> threads, processes;
      for (int r = 0; r < repetitions; ++r) {
        const double audio =
            static_cast<double>(workers) * static_cast<double>(samples) / kSampleRate;
        // Alternate which goes first, so that neither always meets the
        // machine in the same state.
        if (r % 2) threads.push_back(audio / TimeThreads(bytes, c.ownNoise, workers, samples));
        processes.push_back(audio / TimeProcesses(bytes, c.ownNoise, workers, samples));
        if (r % 2 == 0) threads.push_back(audio / TimeThreads(bytes, c.ownNoise, workers, samples));
      }
      const double best = *std::max_element(threads.begin(), threads.end()) /
                          *std::max_element(processes.begin(), processes.end());
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.2f (%.2f)%s", best, Median(threads) / Median(processes),
                    !c.hasGoal    ? ""
                    : best >= 0.9 ? " (goal >= 0.90)"
                                  : " (goal >= 0.90, missed)");
      std::printf("%-7s %-13s %7d %9.0f (%6.0f) %9.0f (%6.0f) %26s\n", c.song, c.what, workers,
                  *std::max_element(threads.begin(), threads.end()), Median(threads),
                  *std::max_element(processes.begin(), processes.end()), Median(processes), ratio);
    }
  }
  return 0;
}
