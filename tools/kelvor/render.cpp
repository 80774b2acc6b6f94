// The render command: audio output through libsndfile and the render loop
// with stems, breakpoints and progress.
#include "render.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "checked_io.h"
#include "failures.h"
#include "files.h"
#include "levels.h"
#include "pending_file.h"
#include "resampler.h"
#include "stereo.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

constexpr double kProgressAfter = 2.0;       // seconds of work before progress shows
constexpr double kProgressInterval = 0.1;    // seconds between progress updates
const char kDefaultSongFile[] = "autosong";  // output name of the built-in song
// libsndfile's compression level for Vorbis and MP3, 0 (best) to 1 (smallest):
// about 0.7 on Vorbis' quality scale, near transparent.
constexpr double kLossyCompression = 0.3;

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

// What an output holds besides its samples: the song's name as its title
// and the tool as its software, in every format that carries tags (a WAV
// file's INFO chunk, the comments of FLAC, Ogg and Opus, MP3's ID3 tag).
void Tag(SNDFILE* file, const std::string& title) {
  sf_set_string(file, SF_STR_TITLE, title.c_str());
  sf_set_string(file, SF_STR_SOFTWARE, "kelvor " KELVOR_VERSION);
}

// True when descriptor `fd` cannot seek: a pipe, a socket or a terminal.
bool IsStream(int fd) {
  return lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

// Everything an output needs to know before its first sample.
struct OutputPlan {
  const AudioFormat* format;
  unsigned long long samples;  // the song gives, at 44100 Hz
  int rate;                    // Hz of the output
  int channels;                // 1, or 2 for stereo
  const OutputShape* shape;
  std::string title;  // the song's name
};

// One audio output at `rate` Hz: a file written through libsndfile under a
// temporary name and renamed into place by Commit, or standard output for
// "-" (raw samples as they come; a format that can stream, to a pipe, as it
// is written; anything else from a temporary file once it is whole). Takes
// the song's frames at 44100 Hz, converts them when `rate` differs, then
// applies the gain and the fade.
class AudioWriter {
 public:
  AudioWriter(const std::string& target, const OutputPlan& plan)
      : target(target),
        rate(plan.rate),
        channels(plan.channels),
        levels(plan.shape->gainDb,
               static_cast<unsigned long long>(plan.shape->fadeSeconds * plan.rate + 0.5),
               FramesAtRate(plan.samples, plan.rate)) {
    if (rate != static_cast<int>(kSampleRate)) {
      resampler = std::make_unique<Resampler>(rate, channels);
    }
    if (target == "-" && plan.format->IsRaw()) return;
    SF_INFO info = plan.format->Info(rate, channels);
    const double written = static_cast<double>(FramesAtRate(plan.samples, rate)) * channels + 1;
    info.format = WavOrRf64(plan.format->sndfileFormat, static_cast<unsigned long long>(written));
    file = Open(info);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // float to PCM: clip, never wrap
    // The peak chunk carries the time of writing: without it the same render
    // gives the same bytes, whenever it runs.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (plan.format->IsLossy()) {
      double compression = kLossyCompression;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
      sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    Tag(file, plan.title);
  }
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter() {
    if (file) sf_close(file);
  }

  // `count` frames of `channels` interleaved samples.
  void Write(const float* frames, unsigned long count) {
    if (!resampler) return WriteConverted({frames, count});
    WriteConverted(resampler->Convert(frames, count));
  }

  void Commit() {
    if (resampler) WriteConverted(resampler->Flush());
    if (!file) {
      if (std::fflush(stdout) != 0) throw Failure("standard output", SystemError("cannot write"));
      return;
    }
    const int error = sf_close(std::exchange(file, nullptr));
    const int system = sink ? sink->Close() : 0;  // every write the encoder made, and the close
    if (system != 0) throw Failure(target, SystemReason("cannot write", system));
    if (error != 0) throw Failure(target, std::string("cannot write: ") + sf_error_number(error));
    if (pending) pending->Commit();
  }

  // "wrote song.wav: 52920 samples (1.2 s)" on standard error.
  void SayWritten() const {
    const std::string name = target == "-" ? "standard output" : target;
    std::fprintf(stderr, "wrote %s: %llu samples (%.10g s)\n", Visible(name).c_str(), written,
                 static_cast<double>(written) / rate);
  }

 private:
  // libsndfile writes FLAC and Ogg to a pipe as it goes. WAV needs to seek
  // back to its header, and MP3 on a pipe loses its last fraction of a
  // second: those are written whole first.
  SNDFILE* Open(SF_INFO& info) {
    const int type = info.format & SF_FORMAT_TYPEMASK;
    const bool stream = target == "-" && IsStream(STDOUT_FILENO) &&
                        (type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG);
    SNDFILE* opened = nullptr;
    if (stream) {
      opened = sf_open_fd(dup(STDOUT_FILENO), SFM_WRITE, &info, SF_TRUE);
    } else {
      pending = std::make_unique<PendingFile>(target == "-" ? "/dev/stdout" : target);
      sink = std::make_unique<CheckedDescriptor>(pending->ReleaseDescriptor());
      opened = sink->Open(info);
    }
    const std::string name = target == "-" ? "standard output" : target;
    if (!opened) throw Failure(name, std::string("cannot write: ") + sf_strerror(nullptr));
    return opened;
  }

  void WriteConverted(Samples frames) {
    const float* data = frames.data;
    if (levels.Changes()) {
      shaped.assign(data, data + frames.count * channels);
      levels.Apply(shaped.data(), static_cast<unsigned long>(frames.count), channels);
      data = shaped.data();
    }
    written += frames.count;
    if (!file) return WriteStandardOutput(data, frames.count * channels);
    const sf_count_t count = static_cast<sf_count_t>(frames.count);
    const sf_count_t put = sf_writef_float(file, data, count);
    if (sink && sink->Error() != 0) {
      throw Failure(target, SystemReason("cannot write", sink->Error()));
    }
    if (put != count) throw Failure(target, std::string("cannot write: ") + sf_strerror(file));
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
  int rate;                                 // Hz
  int channels;                             // interleaved in each frame
  Levels levels;                            // at `rate`
  unsigned long long written = 0;           // frames, at `rate`
  std::unique_ptr<Resampler> resampler;     // null at 44100 Hz: the song's frames as they are
  std::vector<float> shaped;                // the frames after the gain and the fade
  std::unique_ptr<PendingFile> pending;     // null for raw samples or a stream on standard output
  std::unique_ptr<CheckedDescriptor> sink;  // the pending file, as libsndfile writes it
  SNDFILE* file = nullptr;                  // null for raw samples on standard output
};

// "Song name, channel 2 (Bass)": the title of a stem.
std::string StemTitle(Song& song, int c) {
  const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
  std::string title =
      std::string(song.name ? song.name : "") + ", channel " + std::to_string(c + 1);
  if (channel && channel->name && *channel->name) title += std::string(" (") + channel->name + ")";
  return title;
}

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

// Renders `total` samples into the mix (stereo when panned) and, with
// stems, each channel's share of the mix (its samples divided by the channel
// count) into its stem.
void Render(Song& song, unsigned long long total, const OutputShape& shape, AudioWriter& mix,
            std::vector<std::unique_ptr<AudioWriter>>& stems, Progress& progress) {
  const unsigned long block = BlockSamples(song);
  const int channels = song.ChannelCount();
  const bool ownSamples = shape.Stereo() || !stems.empty();
  std::vector<float> buffer(block), stereo(shape.Stereo() ? 2 * block : 0);
  std::vector<std::vector<float>> channel(ownSamples ? channels : 0, std::vector<float>(block));
  std::vector<float*> channelPointers;
  for (std::vector<float>& samples : channel) channelPointers.push_back(samples.data());
  const std::vector<float> pans = shape.SlotPans();

  for (unsigned long long done = 0; done < total;) {
    const unsigned long count =
        static_cast<unsigned long>(std::min<unsigned long long>(block, total - done));
    song.Play(buffer.data(), count, ownSamples ? channelPointers.data() : nullptr);
    if (shape.Stereo()) {
      kelvor::PanStereo(channelPointers.data(), channels, pans.data(), stereo.data(), count);
      mix.Write(stereo.data(), count);
    } else {
      mix.Write(buffer.data(), count);
    }
    for (size_t c = 0; c < stems.size(); ++c) {
      for (unsigned long i = 0; i < count; ++i) {
        channel[c][i] = static_cast<float>(channel[c][i] / static_cast<double>(channels));
      }
      stems[c]->Write(channel[c].data(), count);
    }
    done += count;
    progress.Update(done, total);
  }
}

// Fills the song from the file at `path`, or with the built-in song when
// `path` is empty.
void FillSong(Song& song, const std::string& path) {
  if (path.empty()) {
    song.AllocDefSong();
  } else {
    LoadSong(song, path);
  }
}

void CheckRenderRequest(const RenderOptions& options) {
  if (options.song == "-" && options.out.empty()) {
    throw UsageError("a song read from standard input (-) needs -o");
  }
  if (options.out != "-") return;
  if (options.stems) throw UsageError("--stems needs an output file, not -");
  if (isatty(STDOUT_FILENO)) {
    throw UsageError("-o - writes audio: send it to a pipe or a file, not a terminal");
  }
}

}  // namespace

// Output names: entry 0 is the mix, entry c + 1 channel c's stem. The mix is
// -o, or the song's path (the built-in song: "autosong") with the format's
// extension in place of its own; channel c's stem is the mix's name with
// ".chN" before its extension, N = c + 1 as channels are numbered for people.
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
  for (int c = 0; c < stems; ++c) names.push_back(stem + ".ch" + std::to_string(c + 1) + extension);
  return names;
}

int RunRender(const RenderOptions& given) {
  if (given.songs.size() > 1) return RenderEach(given);
  RenderOptions options = given;
  if (!options.songs.empty()) options.song = options.songs[0];
  CheckRenderRequest(options);
  RefuseToReplaceInput(options.song, options.out);  // before any other complaint about it
  const AudioFormat& format = ChooseFormat(options.format, options.out, options.rate);
  if (WritableRate(format, options.rate) != options.rate) {
    options.rate = WritableRate(format, options.rate);
    if (!options.quiet) {
      std::fprintf(stderr, "kelvor: %s takes no 44100 Hz: writing %d Hz\n", format.name,
                   options.rate);
    }
  }
  ToolSong song;
  FillSong(song, options.song);
  const int stemCount = options.stems ? song.ChannelCount() : 0;
  const std::vector<std::string> names = OutputNames(options.song, options.out, format, stemCount);
  if (options.stems) RefuseStemsBeside(names[0]);
  for (const std::string& name : names) {
    RefuseToReplaceInput(options.song, name);
    RefuseToWriteAudioOverSong(name, options.force);
  }

  RefuseFarStart(song, options.start);
  const unsigned long long total = RenderSamples(song, options.length);
  OutputPlan plan{&format, total, options.rate, 1, &options.shape, song.name ? song.name : ""};
  std::vector<std::unique_ptr<AudioWriter>> stems;
  for (int c = 0; c < stemCount; ++c) {
    plan.title = StemTitle(song, c);
    stems.push_back(std::make_unique<AudioWriter>(names[c + 1], plan));
  }
  plan.channels = options.shape.Stereo() ? 2 : 1;
  plan.title = song.name ? song.name : "";
  AudioWriter mix(names[0], plan);

  Progress progress(options.progress);
  song.showBreaks = options.breaks;
  song.beforeMessage = [&progress] { progress.Clear(); };
  // What a full render has from there, to the byte; the breakpoints before
  // count as passed.
  if (options.start) song.SeekExact(static_cast<unsigned long>(options.start));
  Render(song, total, options.shape, mix, stems, progress);
  progress.Clear();

  mix.Commit();
  for (std::unique_ptr<AudioWriter>& stem : stems) stem->Commit();
  if (options.quiet) return 0;
  mix.SayWritten();
  for (const std::unique_ptr<AudioWriter>& stem : stems) stem->SayWritten();
  return 0;
}

}  // namespace tool
