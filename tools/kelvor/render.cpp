// The render command: the length of a render, audio output through libsndfile
// and the render loop with stems, breakpoints and progress.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "resampler.h"
#include "tool.h"

namespace tool {

double TicksToSeconds(const Song& song, unsigned long long ticks) {
  return static_cast<double>(ticks) * song.spspal / kSampleRate;
}

namespace {

constexpr double kFallbackSeconds = 10.0;    // length when one pass lasts 0 ticks
constexpr double kProgressAfter = 2.0;       // seconds of work before progress shows
constexpr double kProgressInterval = 0.1;    // seconds between progress updates
constexpr unsigned long kMinBlock = 1024;    // fewest samples per Play call
const char kDefaultSongFile[] = "autosong";  // output name of the built-in song
// libsndfile's compression level for Vorbis and MP3, 0 (best) to 1 (smallest):
// about 0.7 on Vorbis' quality scale, near transparent.
constexpr double kLossyCompression = 0.3;

unsigned long long SecondsToSamples(double seconds) {
  return static_cast<unsigned long long>(seconds * kSampleRate + 0.5);
}

// A WAV header counts bytes in 32 bits: data that could pass 4 GiB goes into
// RF64 instead (which libsndfile still writes as plain WAV should it end
// shorter), so that a long render never gets a wrapped header. Shorter WAV
// files stay plain WAV, byte for byte what readers have always had.
int WavOrRf64(int sndfileFormat, unsigned long long samples) {
  constexpr unsigned long long kPlainWavBytes = 0xFFFFFFFFull - (1 << 20);  // headroom for chunks
  if ((sndfileFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return sndfileFormat;
  const unsigned long long bytes =
      samples * ((sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 2 : 4);
  if (bytes < kPlainWavBytes) return sndfileFormat;
  return (sndfileFormat & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
}

// One audio output, mono at `rate` Hz: a file written through libsndfile
// under a temporary name and renamed into place by Commit, or raw samples on
// standard output for "-". Takes the song's samples at 44100 Hz and converts
// them when `rate` differs.
class AudioWriter {
 public:
  // `samples`: how many the song gives, at 44100 Hz.
  AudioWriter(const std::string& target, const AudioFormat& format, unsigned long long samples,
              int rate)
      : target(target), rate(rate) {
    if (rate != static_cast<int>(kSampleRate)) resampler = std::make_unique<Resampler>(rate);
    if (target == "-") return;
    SF_INFO info = format.Info(rate);
    const double written = static_cast<double>(samples) * (rate / kSampleRate) + 1;
    info.format = WavOrRf64(format.sndfileFormat, static_cast<unsigned long long>(written));
    pending = std::make_unique<PendingFile>(target);
    file = sf_open_fd(pending->ReleaseDescriptor(), SFM_WRITE, &info, SF_TRUE);
    if (!file) throw Failure(target, std::string("cannot write: ") + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // float to PCM: clip, never wrap
    // The peak chunk carries the time of writing: without it the same render
    // gives the same bytes, whenever it runs.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.IsLossy()) {
      double compression = kLossyCompression;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
      sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
  }
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter() {
    if (file) sf_close(file);
  }

  void Write(const float* samples, unsigned long count) {
    if (!resampler) return WriteConverted({samples, count});
    WriteConverted(resampler->Convert(samples, count));
  }

  void Commit() {
    if (resampler) WriteConverted(resampler->Flush());
    if (!file) {
      if (std::fflush(stdout) != 0) throw Failure("standard output", SystemError("cannot write"));
      return;
    }
    const int error = sf_close(std::exchange(file, nullptr));
    if (error != 0) throw Failure(target, std::string("cannot write: ") + sf_error_number(error));
    pending->Commit();
  }

  // "wrote song.wav: 52920 samples (1.2 s)" on standard error.
  void SayWritten() const {
    const std::string name = target == "-" ? "standard output" : target;
    std::fprintf(stderr, "wrote %s: %llu samples (%.10g s)\n", name.c_str(), written,
                 static_cast<double>(written) / rate);
  }

 private:
  void WriteConverted(Samples samples) {
    written += samples.count;
    if (!file) return WriteStandardOutput(samples.data, samples.count);
    const sf_count_t count = static_cast<sf_count_t>(samples.count);
    if (sf_writef_float(file, samples.data, count) != count) {
      throw Failure(target, std::string("cannot write: ") + sf_strerror(file));
    }
  }

  // In the machine's byte order, as libsndfile writes raw files. Standard
  // output may be a pipe or a file opened for appending, which libsndfile
  // does not take.
  void WriteStandardOutput(const float* samples, unsigned long count) {
    if (std::fwrite(samples, sizeof *samples, count, stdout) != count) {
      throw Failure("standard output", SystemError("cannot write"));
    }
  }

  std::string target;
  int rate;                              // Hz
  unsigned long long written = 0;        // samples, at `rate`
  std::unique_ptr<Resampler> resampler;  // null at 44100 Hz: the song's samples as they are
  std::unique_ptr<PendingFile> pending;
  SNDFILE* file = nullptr;  // null for standard output
};

// "rendering NN%" on standard error, when that is a terminal, once a render
// has taken longer than kProgressAfter.
class Progress {
 public:
  explicit Progress(bool wanted)
      : terminal(wanted && isatty(STDERR_FILENO)), start(Clock::now()), last(start) {}
  ~Progress() { Clear(); }

  void Update(unsigned long long done, unsigned long long total) {
    const Clock::time_point now = Clock::now();
    if (!terminal || Seconds(now - start) < kProgressAfter) return;
    if (drawn && Seconds(now - last) < kProgressInterval) return;
    std::fprintf(stderr, "\rrendering %3d%%", static_cast<int>(100.0 * done / total));
    last = now;
    drawn = true;
  }
  void Clear() {
    if (drawn) std::fputs("\r\033[K", stderr);
    drawn = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  bool terminal;
  bool drawn = false;
  Clock::time_point start;
  Clock::time_point last;
};

// Prints breakpoints as "tick T: break 0xC" on standard error when asked to,
// and never otherwise (the library's own Break always prints).
class ToolSong : public Song {
 public:
  std::function<void()> beforeMessage;  // clears a progress line
  bool showBreaks = false;

  void Break(unsigned long command) override {
    if (!showBreaks) return;
    if (beforeMessage) beforeMessage();
    // nextBreakPoint still indexes the entry reported.
    std::fprintf(stderr, "tick %lu: break %#lx\n",
                 static_cast<unsigned long>(breakPoints[nextBreakPoint].pos), command);
  }
};

// Renders `total` samples into the mix and, with stems, each channel's share
// of the mix (its samples divided by the channel count) into its stem.
void Render(Song& song, unsigned long long total, AudioWriter& mix,
            std::vector<std::unique_ptr<AudioWriter>>& stems, Progress& progress) {
  const unsigned long block = BlockSamples(song);
  std::vector<float> buffer(block);
  std::vector<std::vector<float>> channel(stems.size(), std::vector<float>(block));
  std::vector<float*> channelPointers;
  for (std::vector<float>& samples : channel) channelPointers.push_back(samples.data());
  const double channels = song.ChannelCount();

  for (unsigned long long done = 0; done < total;) {
    const unsigned long count =
        static_cast<unsigned long>(std::min<unsigned long long>(block, total - done));
    song.Play(buffer.data(), count, stems.empty() ? nullptr : channelPointers.data());
    mix.Write(buffer.data(), count);
    for (size_t c = 0; c < stems.size(); ++c) {
      for (unsigned long i = 0; i < count; ++i) {
        channel[c][i] = static_cast<float>(channel[c][i] / channels);
      }
      stems[c]->Write(channel[c].data(), count);
    }
    done += count;
    progress.Update(done, total);
  }
}

void CheckRenderRequest(const RenderOptions& options) {
  if (options.song == "-" && options.out.empty()) {
    throw UsageError("a song read from standard input (-) needs -o");
  }
  if (options.out != "-") return;
  if (options.stems) throw UsageError("--stems needs an output file, not -");
  if (isatty(STDOUT_FILENO)) {
    throw UsageError("-o - writes raw samples: send them to a pipe or a file, not a terminal");
  }
}

// A render from tick `start` reports only the breakpoints at or past it, as
// if playback had passed the earlier ones (the table is sorted by tick).
void SkipBreakPointsBefore(Song& song, unsigned long start) {
  song.nextBreakPoint = 0;
  while (song.nextBreakPoint < song.BreakPointCount() &&
         song.breakPoints[song.nextBreakPoint].pos < start) {
    ++song.nextBreakPoint;
  }
}

}  // namespace

unsigned long long RenderSamples(Song& song, const Length& length) {
  if (length.seconds >= 0) return SecondsToSamples(length.seconds);
  if (length.ticks >= 0) return static_cast<unsigned long long>(length.ticks) * song.spspal;
  const unsigned long long pass = song.PassTicks() * song.spspal;
  const unsigned long long loops = length.loops >= 0 ? length.loops : 1;
  return loops * (pass ? pass : SecondsToSamples(kFallbackSeconds));
}

unsigned long BlockSamples(const Song& song) {
  const unsigned long tick = std::max<unsigned long>(song.spspal, 1);
  return tick * ((kMinBlock + tick - 1) / tick);
}

void FillSong(Song& song, const std::string& path) {
  if (path.empty()) {
    song.AllocDefSong();
  } else {
    LoadSong(song, path);
  }
}

// Output names: entry 0 is the mix, entry c + 1 channel c's stem. The mix is
// -o, or the song's path (the built-in song: "autosong") with the format's
// extension in place of its own; stem c is the mix's name with ".chC" before
// its extension.
std::vector<std::string> OutputNames(const std::string& song, const std::string& out,
                                     const AudioFormat& format, int stems) {
  std::string mix = out;
  if (mix.empty()) {
    const std::string base = song.empty() ? kDefaultSongFile : song;
    mix = base.substr(0, base.size() - LowerCaseExtension(base).size()) + format.extension;
  }
  std::vector<std::string> names{mix};
  const std::string extension = mix.substr(mix.size() - LowerCaseExtension(mix).size());
  const std::string stem = mix.substr(0, mix.size() - extension.size());
  for (int c = 0; c < stems; ++c) names.push_back(stem + ".ch" + std::to_string(c) + extension);
  return names;
}

int RunRender(const RenderOptions& given) {
  if (given.songs.size() > 1) return RenderEach(given);
  RenderOptions options = given;
  if (!options.songs.empty()) options.song = options.songs[0];
  CheckRenderRequest(options);
  RefuseToReplaceInput(options.song, options.out);  // before any other complaint about it
  const AudioFormat& format = ChooseFormat(options.format, options.out, options.rate);
  ToolSong song;
  FillSong(song, options.song);
  const int stemCount = options.stems ? song.ChannelCount() : 0;
  const std::vector<std::string> names = OutputNames(options.song, options.out, format, stemCount);
  for (const std::string& name : names) RefuseToReplaceInput(options.song, name);

  const unsigned long long total = RenderSamples(song, options.length);
  AudioWriter mix(names[0], format, total, options.rate);
  std::vector<std::unique_ptr<AudioWriter>> stems;
  for (int c = 0; c < stemCount; ++c) {
    stems.push_back(std::make_unique<AudioWriter>(names[c + 1], format, total, options.rate));
  }

  Progress progress(options.progress);
  song.showBreaks = options.breaks;
  song.beforeMessage = [&progress] { progress.Clear(); };
  if (options.start) song.SetPos(static_cast<unsigned long>(options.start));
  SkipBreakPointsBefore(song, static_cast<unsigned long>(options.start));
  Render(song, total, mix, stems, progress);
  progress.Clear();

  mix.Commit();
  for (std::unique_ptr<AudioWriter>& stem : stems) stem->Commit();
  if (options.quiet) return 0;
  mix.SayWritten();
  for (const std::unique_ptr<AudioWriter>& stem : stems) stem->SayWritten();
  return 0;
}

}  // namespace tool
