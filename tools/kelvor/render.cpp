// The render command: the render loop with stems, breakpoints and
// progress, into one audio output for the mix and one for each stem.
#include "render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "audio_writer.h"
#include "failures.h"
#include "files.h"
#include "shown.h"
#include "stereo.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

constexpr double kProgressAfter = 2.0;       // seconds of work before progress shows
constexpr double kProgressInterval = 0.1;    // seconds between progress updates
const char kDefaultSongFile[] = "autosong";  // output name of the built-in song

// "Song name, channel 2 (Bass)": the title of a stem.
std::string StemTitle(Song& song, int c) {
  const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
  std::string title = std::string(song.name ? song.name : "") + ", " + kelvor::ShownChannel(c);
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

// --breaks on a song without any would print nothing, as if it had failed.
void SayWhenNoBreaks(Song& song, const RenderOptions& options) {
  if (!options.breaks || song.BreakPointCount() > 0) return;
  const std::string name = options.song.empty() ? "the built-in song" : SongName(options.song);
  std::fprintf(stderr, "kelvor: %s has no breakpoints: --breaks prints none\n",
               Visible(name).c_str());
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
  SayWhenNoBreaks(song, options);
  SayUnplacedPans(options.song, song.ChannelCount(), options.shape);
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
