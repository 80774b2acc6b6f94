// An example host: plays a song file (either form) or, with none given, the
// built-in song, from a start tick for a few seconds in host-sized buffers.
// It prints every breakpoint the song reports and the peak and RMS level of
// what it rendered.
//
//   player [-s TICK] [-t SECONDS] [SONG]
//
// Exit status: 0 when the song played, 1 when it could not be loaded, 2 for a
// usage error.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelvor.h"

namespace {

constexpr double kSampleRate = 44100.0;        // samples per second, fixed by the library
constexpr unsigned long kBufferSamples = 512;  // what one audio callback asks for
constexpr double kMaxSeconds = 3600.0;

// A song that prints each breakpoint as Play reports it, instead of the
// library's default message on standard error.
class PrintingSong : public Song {
 public:
  explicit PrintingSong(const char* path) : Song(path) {}

  // Runs inside Play, after the buffer is filled. nextBreakPoint still
  // indexes the entry being reported: Play moves it on after Break returns.
  void Break(unsigned long command) override {
    std::printf("break: command 0x%lx at tick %lu (song at tick %lu)\n", command,
                static_cast<unsigned long>(breakPoints[nextBreakPoint].pos), GetPos());
  }
};

struct Options {
  const char* path = nullptr;  // null: the built-in song
  unsigned long startTick = 0;
  double seconds = 3.0;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: player [-s TICK] [-t SECONDS] [SONG]\n"
               "  SONG        a song file in either form; the built-in song when absent\n"
               "  -s TICK     start at this tick (one tick is 882 samples in most songs)\n"
               "  -t SECONDS  how long to play, 3 by default\n");
}

bool ParseTick(const char* text, unsigned long* tick) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFFul) {
    return false;
  }
  *tick = value;
  return true;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0.0) || value > kMaxSeconds) return false;
  *seconds = value;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "-s") == 0 && hasValue) {
      if (!ParseTick(argv[++i], &options->startTick)) return false;
    } else if (std::strcmp(argv[i], "-t") == 0 && hasValue) {
      if (!ParseSeconds(argv[++i], &options->seconds)) return false;
    } else if (argv[i][0] != '-' && !options->path) {
      options->path = argv[i];
    } else {
      return false;
    }
  }
  return true;
}

// "1 part", "2 parts".
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Instrument 0 is the silent placeholder every song has; it is not counted.
// Channels are numbered from 1, as a person counts them.
void PrintSong(Song& song) {
  std::printf("song \"%s\": %s, %s, %s, %s, %u samples/tick\n", song.name ? song.name : "",
              Counted(song.ChannelCount(), "channel", "channels").c_str(),
              Counted(song.PartCount(), "part", "parts").c_str(),
              Counted(song.InsCount() - 1, "instrument", "instruments").c_str(),
              Counted(song.BreakPointCount(), "breakpoint", "breakpoints").c_str(),
              static_cast<unsigned>(song.spspal));
  for (int c = 0; c < song.ChannelCount(); ++c) {
    const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
    std::printf("channel %d \"%s\": %s\n", c + 1, channel->name,
                Counted(channel->len, "order entry", "order entries").c_str());
  }
}

double Decibels(double level) {
  return 20.0 * std::log10(level);
}

// Renders in host-sized buffers, as an audio callback would, and measures.
void Render(Song& song, unsigned long samples) {
  std::vector<float> buffer(kBufferSamples);
  double peak = 0.0;
  double sumOfSquares = 0.0;
  for (unsigned long done = 0; done < samples;) {
    const unsigned long count = std::min(kBufferSamples, samples - done);
    song.Play(buffer.data(), count);
    for (unsigned long i = 0; i < count; ++i) {
      const double sample = buffer[i];
      peak = std::max(peak, std::fabs(sample));
      sumOfSquares += sample * sample;
    }
    done += count;
  }
  const double rms = samples ? std::sqrt(sumOfSquares / static_cast<double>(samples)) : 0.0;
  std::printf("rendered %lu samples (%.3f s), now at tick %lu\n", samples,
              static_cast<double>(samples) / kSampleRate, song.GetPos());
  if (peak > 0.0) {
    std::printf("peak %.6f (%.1f dBFS), rms %.6f (%.1f dBFS)\n", peak, Decibels(peak), rms,
                Decibels(rms));
  } else {
    std::printf("peak 0 (silence), rms 0\n");
  }
}

}  // namespace

// The library exports a main of its own; a host always defines its main.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage();
    return 2;
  }

  // With a path the constructor loads the file; on failure the library has
  // written one line on standard error naming the problem.
  PrintingSong song(options.path);
  if (!options.path) song.AllocDefSong();
  if (song.InitCheck() != 0) {
    std::fprintf(stderr, "player: cannot play %s\n", options.path);
    return 1;
  }
  PrintSong(song);

  // From there the samples are those of playing from tick 0, and the
  // breakpoints before it count as passed.
  song.SeekExact(options.startTick);
  std::printf("playing from tick %lu\n", options.startTick);
  Render(song, static_cast<unsigned long>(std::lround(options.seconds * kSampleRate)));
  return 0;
}
