// The kelvor tool run as a program, in a temporary folder, on songs made
// here. What it writes is read back with libsndfile and compared with what
// the library's Play gives for the same song and length.
//
// The songs use the pulse wave only: the noise generator is shared by all
// songs of a process, so a noise voice would sound different in the tool's
// process and in this one.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvor.h"
#include "tool_support.h"

namespace {

using namespace tool_test;

// A small song, Demo, as a song file: its text form and its 64-byte binary
// form, as the tests keep them.
const std::string kExampleText = ReadFile(KELVOR_TEST_DATA "/demo.klt");
// Filled before main runs, like the string above it. ReadFile gives an empty string for a file it
// cannot open, so a wrong KELVOR_TEST_DATA shows up as failing comparisons in the tests that use
// these strings, not as an error here.
const std::string kExampleBinary = ReadFile(KELVOR_TEST_DATA "/demo.klv");

// Play's output for `count` samples from tick `start` of a full render, and
// each channel's own samples when `channels` is given. With the song's own
// noise, which starts where the tool's process starts.
std::vector<float> Played(const fs::path& songFile, unsigned long start, unsigned long count,
                          std::vector<std::vector<float>>* channels = nullptr) {
  // QuietSong keeps the breakpoints of the played song out of this process's output. Nothing is
  // lost by that: the samples are compared here, and the printed breakpoints are checked on the
  // tool's own standard error in RenderBreaks.
  QuietSong song(songFile.c_str());
  EXPECT_EQ(song.InitCheck(), 0);
  // Chosen before the first Play, so the samples skipped below already draw on the same noise as
  // the ones compared.
  song.SetOwnNoise(true);
  // Voices and slides carry over from tick to tick, so the song is played up to `start` and that
  // sound is dropped. For start 30 at 882 samples a tick this is 26460 samples. Start 0 gives an
  // empty buffer and a Play of no samples.
  std::vector<float> before(static_cast<size_t>(start) * song.spspal);
  song.Play(before.data(), before.size());
  std::vector<float> mix(count);
  std::vector<float*> pointers;
  if (channels) {
    // Sized in full before the pointers are taken. Growing or reassigning one of these vectors
    // afterwards would leave its pointer dangling during Play. Whatever the caller had in
    // `channels` is replaced.
    channels->assign(song.ChannelCount(), std::vector<float>(count));
    for (std::vector<float>& channel : *channels) pointers.push_back(channel.data());
  }
  // Both Play calls work on the same song object, so this one goes on exactly where the skipped
  // part ended. Without `channels` the third argument is null, and just the mix is kept.
  song.Play(mix.data(), count, channels ? pointers.data() : nullptr);
  return mix;
}

// The expected mix of the song that `render` uses when no song file is named. It is built in
// memory and played from tick 0, so no file reading or writing has a part in the expected samples.
std::vector<float> PlayedDefault(unsigned long count) {
  Song song;
  song.AllocDefSong();
  std::vector<float> mix(count);
  song.Play(mix.data(), count);
  return mix;
}

// The default song with its one part cut to no rows: a pass lasts 0 ticks.
void SaveSilentSong(const fs::path& path) {
  // The part stays in the order list but has no rows, so sps × len is 6 × 0 = 0 ticks. The `true`
  // given to Save chooses the binary form; SaveThreeChannelSong passes false and writes text.
  Song song;
  song.AllocDefSong();
  song.parts[0].len = 0;
  song.Save(path.c_str(), true);
}

// Readable names of table cases in failure reports.
std::string Joined(const std::vector<std::string>& args) {
  // Arguments are joined by single spaces without quotes, so an empty argument shows up in a
  // report as nothing more than an extra space.
  std::string text = "kelvor";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

// Compares bit-exact values, with no tolerance: use it where the tool must give the very floats of
// Play. It stops at the first difference, so a shifted render gives one message and not thousands.
// The ASSERTs return from this helper alone; the calling test goes on after a failure, so code
// after a call must not rely on the sizes being equal.
void ExpectSamples(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "sample " << i;
  }
}

// ---------------------------------------------------------------------------
// render

TEST_F(ToolTest, RenderOfTheBuiltInSongIsOnePassOfPlayInFloatWav) {
  // No song is named, so the built-in one is rendered under a default name. The numbers in the
  // message follow from one pass: 48 ticks × 882 samples = 42336 samples, and 42336 / 44100 = 0.96
  // s.
  const Outcome run = Tool({"render"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "wrote autosong.wav: 42336 samples (0.96 s)\n");
  const Audio audio = ReadAudio(dir / "autosong.wav");
  EXPECT_EQ(audio.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(audio.info.channels, 1);
  EXPECT_EQ(audio.info.samplerate, 44100);
  ExpectSamples(audio.samples, PlayedDefault(48 * kTick));  // one part: 6 ticks × 8 rows
}

// A float WAV's peak chunk would carry a timestamp; two renders a second
// apart must still agree byte for byte.
TEST_F(ToolTest, RenderGivesTheSameBytesWheneverItRuns) {
  ASSERT_EQ(Tool({"render", "-q", "-o", "first.wav"}).status, 0);
  // More than a full second, so that a timestamp counted in whole seconds is sure to differ
  // between the two files. Without the wait both renders could fall in the same second, and a
  // timestamp in the file would go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Tool({"render", "-q", "-o", "second.wav"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "first.wav"), ReadFile(dir / "second.wav"));
}

// One way of giving the length of a render. `args` go after the fixed part of the command line.
// `start` repeats the value of --start in `args` for Played, so the two must be changed together.
struct LengthCase {
  std::vector<std::string> args;
  unsigned long start;    // tick
  unsigned long samples;  // expected length
};
// GoogleTest finds this overload through the namespace of the case type, so it has to stay beside
// the type. Without it a failing case would be reported as a dump of bytes. The other case types
// below have one for the same reason.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

// Joins the folder fixture with a table of cases. SetUp and TearDown run for each case, so cases
// cannot see each other's files and can run in whatever order.
class RenderLength : public ToolTest, public ::testing::WithParamInterface<LengthCase> {};

// Checks length and content at once: ExpectSamples compares the sizes first, then sample by sample
// against a song played up to the same tick in this process.
TEST_P(RenderLength, SamplesEqualPlayFromTheSameTick) {
  SaveThreeChannelSong(dir / "song.klv");
  std::vector<std::string> args{"render", "song.klv", "-o", "out.wav"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Outcome run = Tool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio audio = ReadAudio(dir / "out.wav");
  ExpectSamples(audio.samples, Played(dir / "song.klv", GetParam().start, GetParam().samples));
}

// One pass is the longest channel's 60 ticks, 60 × 882 = 52920 samples. Half a second is 0.5 ×
// 44100 = 22050 samples, which is 25 ticks. No loops still gives a readable file, with no samples.
// --start without a length renders one whole pass from that tick, also when the tick, here 1000,
// lies far past the first pass.
INSTANTIATE_TEST_SUITE_P(
    Tool, RenderLength,
    ::testing::Values(LengthCase{{}, 0, kThreeChannelPassTicks* kTick},
                      LengthCase{{"--loops", "2"}, 0, 2 * kThreeChannelPassTicks* kTick},
                      LengthCase{{"--loops", "0"}, 0, 0},
                      LengthCase{{"--ticks", "10"}, 0, 10 * kTick},
                      LengthCase{{"--seconds", "0.5"}, 0, 22050},
                      LengthCase{{"--start", "30", "--ticks", "5"}, 30, 5 * kTick},
                      LengthCase{{"--start", "1000"}, 1000, kThreeChannelPassTicks* kTick}));

// Quarry Run's voices and slides carry over from tick to tick, noise too:
// from --start on, the very bytes that a full render has there.
TEST_F(ToolTest, StartRendersWhatTheFullRenderHasThere) {
  // The song is read from the folder of example songs, so both renders name their output with -o.
  // A default name would put the audio beside the song and not in the test's folder.
  const std::string song = KELVOR_EXAMPLE_SONGS "/quarry-run.klt";
  ASSERT_EQ(Tool({"render", song, "-o", "full.wav", "--ticks", "1900"}).status, 0);
  // 400 ticks from tick 1500 end at tick 1900, where the full render ends as well, so the part can
  // be compared with the whole tail of the full render.
  ASSERT_EQ(Tool({"render", song, "-o", "part.wav", "--start", "1500", "--ticks", "400"}).status,
            0);
  const std::vector<float> full = ReadAudio(dir / "full.wav").samples;
  // Must stop the test on failure: the iterator begin() + 1500 × 882 below would point past the
  // end of a shorter file.
  ASSERT_EQ(full.size(), 1900 * kTick);
  const std::vector<float> part = ReadAudio(dir / "part.wav").samples;
  // The tail starts at sample 1500 × 882 = 1323000 and holds 400 × 882 = 352800 samples.
  ExpectSamples(part, std::vector<float>(full.begin() + 1500 * kTick, full.end()));
}

// Far ticks would render for hours before the first sample is written.
TEST_F(ToolTest, StartFarPastAnHourIsRefused) {
  const std::string song = KELVOR_EXAMPLE_SONGS "/quarry-run.klt";
  // This is the highest tick the option itself accepts; one more is refused as out of range, as
  // the Failures table shows. So the refusal tested here comes from the limit of an hour, not from
  // reading the number.
  const Outcome run = Tool({"render", song, "-o", "far.wav", "--start", "4294967295"});
  EXPECT_EQ(run.status, 2);
  // At 882 samples a tick and 44100 Hz a second has 50 ticks. An hour is then 3600 × 50 = 180000
  // ticks, and 4294967295 / 180000 gives the 23860.9 hours in the message.
  EXPECT_EQ(run.err,
            "kelvor: --start 4294967295: tick 4294967295 is 23860.9 hours into the song; --start "
            "goes at most an hour in (tick 180000 at this song's 882 samples a tick) (see kelvor "
            "render --help)\n");
  EXPECT_FALSE(fs::exists(dir / "far.wav"));
}

// One pass of this song is 0 ticks long, which would make an empty file. The tool writes 10 ×
// 44100 = 441000 samples instead. The case also shows the default output name: the song's
// extension is replaced, silent.bin giving silent.wav.
TEST_F(ToolTest, RenderFallsBackToTenSecondsWhenAPassLastsNoTicks) {
  SaveSilentSong(dir / "silent.bin");
  const Outcome run = Tool({"render", "silent.bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSamples(ReadAudio(dir / "silent.wav").samples, Played(dir / "silent.bin", 0, 441000));
}

// `written` is the path where the audio is expected, relative to the test's folder. `format` is
// libsndfile's container and encoding combined, and is compared whole with what reading the file
// back reports.
struct FormatCase {
  std::vector<std::string> args;
  const char* written;
  int format;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

class RenderFormat : public ToolTest, public ::testing::WithParamInterface<FormatCase> {};

// Asks libsndfile at run time, because MP3 and the Ogg encodings depend on how the installed
// library was built. The rate and the channel count are those the tool uses for these songs, 44100
// Hz and mono.
bool InstalledLibraryWrites(int format) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = format;
  return sf_format_check(&info);
}

// 16-bit samples are within one step of 1/32768 of the float ones; lossy
// ones keep the length and the level. A format the installed libsndfile
// cannot write is refused.
TEST_P(RenderFormat, ChosenByOptionOrByTheOutputsName) {
  // The song lies in a subfolder while the tool runs in the folder above it. That tells the two
  // naming rules apart: a default name lands beside the song, as songs/song.wav, while a name
  // given with -o counts from the current folder.
  fs::create_directory(dir / "songs");
  SaveThreeChannelSong(dir / "songs" / "song.klv");
  std::vector<std::string> args{"render", "songs/song.klv", "--ticks", "20"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Outcome run = Tool(args);
  // A format the library cannot write has to end as a command-line error, status 2, and there is
  // then no file to read back.
  if (!InstalledLibraryWrites(GetParam().format)) {
    EXPECT_EQ(run.status, 2) << run.err;
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio audio = ReadAudio(dir / GetParam().written);
  EXPECT_EQ(audio.info.format, GetParam().format);
  const std::vector<float> want = Played(dir / "songs" / "song.klv", 0, 20 * kTick);
  ASSERT_EQ(audio.samples.size(), want.size());
  const int encoding = audio.info.format & SF_FORMAT_SUBMASK;
  // Lossy encoders change each sample, so past the equal length just the loudness is compared,
  // within a tenth of that of Play.
  if (encoding == SF_FORMAT_VORBIS || encoding == SF_FORMAT_MPEG_LAYER_III) {
    EXPECT_NEAR(Rms(audio.samples), Rms(want), 0.1 * Rms(want));
    return;
  }
  // With a step of 0, ASSERT_NEAR demands equal values, so float files must match exactly. For the
  // 16-bit encodings the tolerance is 2 / 32768, about 0.00006.
  const double step = encoding == SF_FORMAT_FLOAT ? 0 : 2.0 / 32768;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_NEAR(audio.samples[i], want[i], step) << "sample " << i;
  }
}

// The table fixes who decides the format. --format wins over the name, so x.flac can hold WAV.
// Without the option the extension decides, in upper or lower case alike. A name with no extension
// gives float WAV, as no option at all does. wav16 keeps the extension .wav.
INSTANTIATE_TEST_SUITE_P(
    Tool, RenderFormat,
    ::testing::Values(
        FormatCase{{}, "songs/song.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{{"--format", "wav16"}, "songs/song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{{"--format", "flac"}, "songs/song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{{"-o", "x.flac"}, "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{{"-o", "x.flac", "--format", "wav"}, "x.flac", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{{"-o", "up.FLAC"}, "up.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{{"-o", "x.ogg"}, "x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        FormatCase{{"-o", "x.oga"}, "x.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        FormatCase{{"-o", "x.Mp3"}, "x.Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        FormatCase{
            {"--format", "mp3"}, "songs/song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        FormatCase{{"-o", "no-extension"}, "no-extension", SF_FORMAT_WAV | SF_FORMAT_FLOAT}));

// Opus takes 48000 Hz and a few lower rates, never the song's 44100.
TEST_F(ToolTest, OpusIsWrittenOnlyAtARateItTakes) {
  // GTEST_SKIP returns from the test at once, so a libsndfile without Opus reports it as skipped
  // and not as failed.
  if (!InstalledLibraryWrites(SF_FORMAT_OGG | SF_FORMAT_OPUS)) GTEST_SKIP() << "no Opus here";
  // 22050 Hz is inside the range --rate accepts, so the refusal comes from the encoder's side. It
  // must come before the output is made: x.opus may not exist afterwards.
  const Outcome refused = Tool({"render", "--rate", "22050", "-o", "x.opus"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("x.opus: cannot write opus: "), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "x.opus"));
  const Outcome run = Tool({"render", "--rate", "48000", "-o", "x.opus"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio audio = ReadAudio(dir / "x.opus");
  EXPECT_EQ(audio.info.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  EXPECT_EQ(audio.info.samplerate, 48000);
  // Opus is lossy and the rate differs from that of the other tests, so there are no samples to
  // compare with. This just makes sure that the file holds sound and not silence.
  EXPECT_GT(Rms(audio.samples), 0.01);
}

TEST_F(ToolTest, RenderToStandardOutputAndRawFilesGivesPlaysFloats) {
  SaveThreeChannelSong(dir / "song.klv");
  const std::vector<float> want = Played(dir / "song.klv", 0, kThreeChannelPassTicks * kTick);
  // With "-" the samples go out as bare floats without a header. The whole output is taken as
  // samples, so a header or a message mixed into it would change the count or the values and fail
  // the comparison.
  const Outcome piped = Tool({"render", "song.klv", "-o", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  ExpectSamples(FloatsOf(piped.out), want);
  const Outcome raw = Tool({"render", "song.klv", "-o", "x.raw"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  // x.raw is read as plain bytes, not through libsndfile, which cannot recognise a file without a
  // header. FloatsOf copies the bytes as they are, so the file must be in this machine's byte
  // order.
  ExpectSamples(FloatsOf(ReadFile(dir / "x.raw")), want);
}

TEST_F(ToolTest, StemsAreEachChannelsShareAndAddUpToTheMix) {
  SaveThreeChannelSong(dir / "song.klv");
  const Outcome run = Tool({"render", "song.klv", "--stems", "-o", "mix.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::vector<float>> channels;
  // One call fills both the mix and each channel's samples, so the two belong to the same playing
  // of the song.
  const std::vector<float> mix =
      Played(dir / "song.klv", 0, kThreeChannelPassTicks * kTick, &channels);
  ExpectSamples(ReadAudio(dir / "mix.wav").samples, mix);

  std::vector<double> sum(mix.size());
  for (size_t c = 0; c < channels.size(); ++c) {
    std::vector<float> share(mix.size());
    // Play gives a channel at full level, while the mix holds a third of each of the three
    // channels. The division is done in double and then rounded to float; the stems are compared
    // exactly, so a different order of rounding could fail in the last bit.
    for (size_t i = 0; i < mix.size(); ++i) share[i] = static_cast<float>(channels[c][i] / 3.0);
    // File names count channels from 1: channel 0 of the song is in mix.ch1.wav. The two checks at
    // the end make sure that numbering neither starts at 0 nor runs past the third channel.
    const std::vector<float> stem =
        ReadAudio(dir / ("mix.ch" + std::to_string(c + 1) + ".wav")).samples;
    ExpectSamples(stem, share);
    // The loop is bounded by both sizes because a failed ExpectSamples does not end this test, and
    // a stem of the wrong length must not be read or added past its end.
    for (size_t i = 0; i < stem.size() && i < sum.size(); ++i) sum[i] += stem[i];
  }
  // Each stem was rounded to float on its own, so their sum can differ from the mix in the last
  // digits. The sum is kept in double so that adding brings in no error worth counting.
  for (size_t i = 0; i < mix.size(); ++i) ASSERT_NEAR(sum[i], mix[i], 1e-6) << "sample " << i;
  EXPECT_FALSE(fs::exists(dir / "mix.ch0.wav"));
  EXPECT_FALSE(fs::exists(dir / "mix.ch4.wav"));
}

// `printed` is the tool's whole standard error, not a part of it. The test passes -q, which
// silences the "wrote ..." line, so what is left comes from the breakpoints.
struct BreakCase {
  std::vector<std::string> args;
  const char* printed;
};
void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

class RenderBreaks : public ToolTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(RenderBreaks, PrintedOnlyWhenAsked) {
  SaveThreeChannelSong(dir / "song.klv");
  std::vector<std::string> args{"render", "-q", "song.klv", "--ticks", "20"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Outcome run = Tool(args);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, GetParam().printed);
}

// The song breaks at ticks 0 and 10, and each render is 20 ticks long. From --start 5 it covers
// ticks 5 to 24, so just the break at 10 is printed. From 11 on it meets neither. Breaks passed on
// the way to the start tick must stay unprinted.
INSTANTIATE_TEST_SUITE_P(
    Tool, RenderBreaks,
    ::testing::Values(BreakCase{{}, ""},
                      BreakCase{{"--breaks"}, "tick 0: break 0xab\ntick 10: break 0x1\n"},
                      BreakCase{{"--breaks", "--start", "5"}, "tick 10: break 0x1\n"},
                      BreakCase{{"--breaks", "--start", "11"}, ""}));

// Nothing printed would look like --breaks failing.
TEST_F(ToolTest, BreaksOnASongWithoutAnySaySo) {
  // The notice appears although -q is given, and the status stays 0: the render itself succeeded.
  const std::string song = KELVOR_EXAMPLE_SONGS "/quarry-run.klt";
  const Outcome run = Tool({"render", "-q", song, "-o", "x.wav", "--ticks", "5", "--breaks"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "kelvor: " + song + " has no breakpoints: --breaks prints none\n");
}

// Each song renders in a process of its own: the noise voices of the shipped
// songs sound as when each is rendered alone. A song that fails does not stop
// the others.
TEST_F(ToolTest, SeveralSongsRenderEachAsIfAlone) {
  std::vector<std::string> songs;
  for (const auto& entry : fs::directory_iterator(KELVOR_EXAMPLE_SONGS)) {
    if (entry.path().extension() != ".klt") continue;  // not what a render left there
    // Copied first because default outputs land beside their songs. Rendering the examples where
    // they lie would leave audio files in that folder.
    fs::copy_file(entry.path(), dir / entry.path().filename());
    songs.push_back(entry.path().stem().string());
  }
  SaveThreeChannelSong(dir / "three.klv");
  songs.push_back("three");
  // Two renders at a time, with more than two songs, so processes run side by side and others have
  // to wait for a free place. The shared noise would differ from a lone render if songs were
  // played one after another in the same process.
  std::vector<std::string> args{"render", "-q", "-j", "2"};
  for (const std::string& song : songs) args.push_back(song + (song == "three" ? ".klv" : ".klt"));
  args.push_back("missing.klt");
  const Outcome run = Tool(args);
  EXPECT_EQ(run.status, 1);
  // The 4 counts two .klt files from the examples folder, three.klv and missing.klt. Adding or
  // removing an example song changes this text. The status is 1 as soon as one song fails, even
  // though the others are written.
  EXPECT_EQ(run.err,
            "kelvor: missing.klt: cannot open: No such file or directory\n"
            "kelvor: 1 of 4 songs failed: missing.klt\n");
  for (const std::string& song : songs) {
    const std::string input = song + (song == "three" ? ".klv" : ".klt");
    // The same alone.wav is written again in each round without --force: render replaces an
    // existing audio file, unlike new and convert, which keep an existing song.
    const Outcome alone = Tool({"render", "-q", input, "-o", "alone.wav"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadFile(dir / (song + ".wav")), ReadFile(dir / "alone.wav")) << song;
  }
}

// A render process that cannot be started (at a process limit) starts no
// more: the renders running are waited for and written whole before the tool
// returns, and it says which songs it did not render.
TEST_F(ToolTest, SeveralSongsStopStartingWhenAProcessCannotStart) {
  for (const char* song : {"a.klt", "b.klt", "c.klt"}) SaveThreeChannelSong(dir / song);
  // Long enough that a.klt still renders when b.klt's process fails.
  const std::vector<std::string> length{"--seconds", "20"};
  std::vector<std::string> args{"render", "-q", "-j", "2", "a.klt", "b.klt", "c.klt"};
  args.insert(args.end(), length.begin(), length.end());
  // The probe counts forks inside the tool's process, so the fork that Tool makes in this process
  // is not counted. The first fork, for a.klt, goes through. The second, for b.klt, fails with
  // EAGAIN, whose text is the "Resource temporarily unavailable" expected below.
  const Outcome run = Tool(args, Probe({"KELVOR_FORKS_ALLOWED=1"}));
  EXPECT_EQ(run.status, 1);
  // c.klt was never tried, yet it counts as failed: b.klt and c.klt make 2 of 3. A caller can
  // trust the summary to name each song that has no audio.
  EXPECT_EQ(run.err,
            "kelvor: b.klt: cannot start a process: Resource temporarily unavailable; it and "
            "the songs after it are not rendered\n"
            "kelvor: 2 of 3 songs failed: b.klt, c.klt\n");
  // The exact set of names: no b.wav or c.wav, and no half-written or temporary file left beside
  // a.wav.
  EXPECT_EQ(Files(), (std::set<std::string>{"a.klt", "b.klt", "c.klt", "a.wav"}));
  // Read before the tool is run again, so that a render still going on in the background would be
  // caught with its file incomplete.
  const std::string early = ReadFile(dir / "a.wav");
  args = {"render", "-q", "a.klt", "-o", "alone.wav"};
  args.insert(args.end(), length.begin(), length.end());
  ASSERT_EQ(Tool(args).status, 0);
  // The strings are compared inside EXPECT_TRUE so that a failure does not print them: 20 s ×
  // 44100 samples × 4 bytes is about 3.5 MB.
  EXPECT_TRUE(early == ReadFile(dir / "alone.wav")) << "a.wav was not whole when the tool returned";
}

// ---------------------------------------------------------------------------
// Outputs that are not plain new files

struct SameFileCase {
  const char* setup;  // shell commands run in the folder first
  std::vector<std::string> args;
  const char* read;  // the song read, which must stay as it was
};
void PrintTo(const SameFileCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

class SameFile : public ToolTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFile, NoCommandWritesOverTheSongItReads) {
  SaveThreeChannelSong(dir / "song.klv");
  ASSERT_EQ(Shell(GetParam().setup), 0);
  const std::string before = ReadFile(dir / GetParam().read);
  // Taken after the setup commands, so it includes the copies and links they made. Comparing it at
  // the end shows that a refused command left no new file behind.
  const std::set<std::string> files = Files();
  const Outcome run = Tool(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("is the song being read"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / GetParam().read), before);
  EXPECT_EQ(Files(), files);
}

// The same file is reached in different ways: another spelling of its path, the default name of a
// song called tune.wav, a hard link, a symbolic link, and a stem's name, mix.ch1.wav. Comparing
// path strings would miss the links. The last case shows that --force does not lift the refusal;
// its setup, true, does nothing.
INSTANTIATE_TEST_SUITE_P(
    Tool, SameFile,
    ::testing::Values(
        SameFileCase{"cp song.klv s2.klv", {"render", "s2.klv", "-o", "./s2.klv"}, "s2.klv"},
        SameFileCase{"cp song.klv tune.wav", {"render", "tune.wav"}, "tune.wav"},
        SameFileCase{"ln song.klv hard.wav", {"render", "song.klv", "-o", "hard.wav"}, "song.klv"},
        SameFileCase{"ln -s song.klv soft.wav", {"render", "soft.wav"}, "song.klv"},
        SameFileCase{"cp song.klv mix.ch1.wav",
                     {"render", "mix.ch1.wav", "--stems", "-o", "mix.wav"},
                     "mix.ch1.wav"},
        SameFileCase{"true", {"convert", "song.klv", "./song.klv", "--force"}, "song.klv"}));

// What rendering the built-in song gives in a plain new file.
class SpecialOutput : public ToolTest {
 protected:
  // Gives the bytes that the special outputs are compared with. EXPECT is used because ASSERT
  // cannot return from a function with a result. The file plain.wav stays in the folder, so a test
  // that lists the files has to count it.
  std::string Plain() {
    const Outcome run = Tool({"render", "-o", "plain.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(dir / "plain.wav");
  }
};

TEST_F(SpecialOutput, ADeviceIsWrittenNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device needs root";
  // Makes a character device like /dev/null inside the test's folder. Writing beside it and
  // renaming over it would turn it into a plain file, and on the system's own /dev/null that would
  // break other programs.
  ASSERT_EQ(Shell("mknod null c 1 3"), 0);
  const Outcome run = Tool({"render", "-o", "null"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
}

// A reader on a FIFO, and bash's >(...) which names a pipe as /dev/fd/N.
TEST_F(SpecialOutput, AFifoAndADescriptorNameAreWrittenInPlace) {
  const std::string plain = Plain();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The reader is started in the background first, since opening a FIFO for writing waits until
  // someone opens it for reading. The final wait lets cat finish before its file is read here. As
  // wait without arguments gives 0, it is the comparison of bytes that shows whether the render
  // worked.
  ASSERT_EQ(Shell("cat fifo > from-fifo.wav & " + ToolCommand() + " render -o fifo; wait"), 0);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_EQ(ReadFile(dir / "from-fifo.wav"), plain);
  ASSERT_EQ(Shell(ToolCommand() + " render -o >(cat > from-pipe.wav); wait"), 0);
  EXPECT_EQ(ReadFile(dir / "from-pipe.wav"), plain);
  // The shell has already opened the file for appending and put "kept" in it. Opening /dev/stdout
  // must not truncate or replace that file: the old text has to stay, with the audio after it.
  ASSERT_EQ(
      Shell("printf kept > appended; " + ToolCommand() + " render -o /dev/stdout >> appended"), 0);
  EXPECT_EQ(ReadFile(dir / "appended"), "kept" + plain);
}

TEST_F(SpecialOutput, ASymbolicLinkIsFollowed) {
  const std::string plain = Plain();
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "target.wav", "old");
  // The target of a link counts from the folder of the link, not from sub. The second link points
  // at a file that does not exist yet, and the render has to create it there.
  fs::create_symlink("sub/target.wav", dir / "link.wav");
  fs::create_symlink("sub/new.wav", dir / "dangling.wav");
  for (const char* link : {"link.wav", "dangling.wav"}) {
    const Outcome run = Tool({"render", "-o", link});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(ReadFile(dir / link), plain) << link;
  }
  // The links are still links, new.wav was made at the place one of them pointed to, and nothing
  // else appeared: no temporary file is left in either folder.
  EXPECT_EQ(Files(), (std::set<std::string>{"dangling.wav", "link.wav", "plain.wav", "sub",
                                            "sub/new.wav", "sub/target.wav"}));
}

// In a sticky folder that everyone may write, a link another user made is
// not followed (it could point the output at any file of the user's); the
// user's own link there is.
TEST_F(SpecialOutput, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  const std::string plain = Plain();
  fs::create_directory(dir / "shared");
  // Set in a step of its own because the mode of a newly made folder is cut by the umask, which
  // would drop the write permission for everyone that the case needs.
  fs::permissions(dir / "shared", static_cast<fs::perms>(01777));
  WriteFile(dir / "victim.wav", "old");
  fs::create_symlink("../victim.wav", dir / "shared" / "planted.wav");
  // lchown changes the owner of the link itself; chown would follow it and change victim.wav. The
  // tool runs as root here, and the refusal holds for root as well.
  ASSERT_EQ(lchown((dir / "shared" / "planted.wav").c_str(), 65534, 65534), 0);
  const Outcome refused = Tool({"render", "-o", "shared/planted.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not followed"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(dir / "victim.wav"), "old");

  // The same link now belongs to the user who runs the tool. The owner is the one thing that
  // changed, so the two runs show that it decides whether the link is followed.
  ASSERT_EQ(lchown((dir / "shared" / "planted.wav").c_str(), 0, 0), 0);
  const Outcome own = Tool({"render", "-o", "shared/planted.wav"});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(ReadFile(dir / "victim.wav"), plain);
}

// ---------------------------------------------------------------------------
// convert and new

struct ConvertCase {
  // Pointers to the two global strings, which live as long as the program. PrintTo tells the forms
  // apart by address, so a case must point at these strings and not at copies.
  const std::string* in;
  const char* option;  // null: none
  const std::string* out;
};
void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << "convert " << (c.in == &kExampleText ? "text" : "binary") << " "
      << (c.option ? c.option : "");
}

class Convert : public ToolTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(Convert, DemoSongBetweenItsForms) {
  // Neither "in" nor "out" has an extension, so the names give no hint: the form read follows from
  // the bytes, and the form written from the option or, without one, from the form read.
  WriteFile(dir / "in", *GetParam().in);
  std::vector<std::string> args{"convert", "in", "out"};
  if (GetParam().option) args.push_back(GetParam().option);
  const Outcome run = Tool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out"), *GetParam().out);
}

// Without an option convert gives the other form. With one it gives the form asked for, even when
// the input has it already. The results must equal the kept files byte for byte, so a change in
// how either form is written fails here.
INSTANTIATE_TEST_SUITE_P(
    Tool, Convert,
    ::testing::Values(ConvertCase{&kExampleText, nullptr, &kExampleBinary},
                      ConvertCase{&kExampleBinary, nullptr, &kExampleText},
                      ConvertCase{&kExampleText, "--text", &kExampleText},
                      ConvertCase{&kExampleBinary, "--binary", &kExampleBinary},
                      ConvertCase{&kExampleText, "--binary", &kExampleBinary}));

TEST_F(ToolTest, ConvertFollowsTheOutputsExtension) {
  WriteFile(dir / "in.klt", kExampleText);
  WriteFile(dir / "in.klv", kExampleBinary);
  // An output's .klt or .klv, in either case, decides before the rule of giving the other form:
  // in.klt to copy.klt stays text. --text in turn overrides the extension. meant.wav names audio
  // and needs --force; its extension chooses no song form, so the text input becomes binary.
  const struct {
    std::vector<std::string> args;
    const std::string* written;
  } cases[] = {{{"convert", "in.klt", "copy.klt"}, &kExampleText},
               {{"convert", "in.klv", "copy.KLV"}, &kExampleBinary},
               {{"convert", "in.klt", "other.klv"}, &kExampleBinary},
               {{"convert", "in.klt", "forced.klv", "--text"}, &kExampleText},
               {{"convert", "in.klt", "meant.wav", "--force"}, &kExampleBinary}};
  for (const auto& c : cases) {
    const Outcome run = Tool(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // args[2] is the output's name in each of these command lines, after the command and the
    // input. Options have to come behind it.
    EXPECT_EQ(ReadFile(dir / c.args[2]), *c.written) << Joined(c.args);
  }
}

// A binary file may hold a name one byte longer than the writer keeps: convert
// refuses to cut it, says why, and writes nothing.
TEST_F(ToolTest, ConvertRefusesASongThatWouldNotLoadBackTheSame) {
  Song song;
  song.AllocDefSong();
  const std::string kept(97, 'n');
  // The name is memory from malloc, released here and replaced with strdup, which uses malloc too.
  // A string literal or memory from new must not be put in its place.
  std::free(song.name);
  song.name = strdup(kept.c_str());
  song.Save((dir / "kept.klv").c_str(), true);
  std::string bytes = ReadFile(dir / "kept.klv");
  // Makes the name 98 bytes long. Save would not write such a name, so the file is made with 97
  // bytes, the most allowed, and one byte is inserted into the result.
  bytes.insert(bytes.find(kept), "n");  // names are stored raw, outside the run-length code
  WriteFile(dir / "long.klv", bytes);
  const Outcome run = Tool({"convert", "long.klv", "out.klt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kelvor: out.klt: cannot be saved: the name of the song: a name holds at most 97 "
            "bytes; this one has 98\n");
  EXPECT_FALSE(fs::exists(dir / "out.klt"));
  // The other side of the limit: exactly 97 bytes are accepted. It can use the same out.klt
  // without --force because the refused run left no such file.
  EXPECT_EQ(Tool({"convert", "kept.klv", "out.klt"}).status, 0);
}

// Song files are edited by hand: new and convert keep an existing one unless
// told otherwise.
TEST_F(ToolTest, SongFilesAreReplacedOnlyWithForce) {
  WriteFile(dir / "in.klt", kExampleText);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"new", "mine.klt"},
        std::vector<std::string>{"convert", "in.klt", "mine.klt"}}) {
    // Written again for each command, since the forced run of the round before has replaced it.
    WriteFile(dir / "mine.klt", "hand-edited");
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    // The run without --force comes first, while the file still holds the hand-edited text; after
    // the forced run there would be nothing left to protect.
    const Outcome refused = Tool(args);
    EXPECT_EQ(refused.status, 2) << Joined(args);
    EXPECT_EQ(refused.err, "kelvor: mine.klt: exists; give --force to replace it\n");
    EXPECT_EQ(ReadFile(dir / "mine.klt"), "hand-edited");
    const Outcome replaced = Tool(forced);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // The first four bytes tell the forms apart: KLVT starts the text form, which .klt asks for,
    // and KLVD the binary one.
    EXPECT_EQ(ReadFile(dir / "mine.klt").substr(0, 4), "KLVT") << Joined(forced);
  }
}

TEST_F(ToolTest, NewWritesTheBuiltInSongInEitherForm) {
  const struct {
    std::vector<std::string> args;
    const char* magic;
  } cases[] = {{{"new", "made.klt"}, "KLVT"},
               {{"new", "made.klv"}, "KLVD"},  // by the extension, as convert chooses
               {{"new", "made.bin", "--binary"}, "KLVD"}};
  for (const auto& form : cases) {
    const Outcome run = Tool(form.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path made = dir / form.args[1];
    EXPECT_EQ(ReadFile(made).substr(0, 4), form.magic);
    // Loaded through the library rather than compared with a kept file, so the test holds for both
    // forms. These values are relied on elsewhere: 882 samples a tick is kTick, and 6 × 8 = 48
    // ticks is the length of the first render test.
    Song song(made.c_str());
    ASSERT_EQ(song.InitCheck(), 0);
    EXPECT_STREQ(song.name, "AutoSong");
    EXPECT_EQ(song.spspal, 882);
    EXPECT_EQ(song.ChannelCount(), 1);
    EXPECT_EQ(song.PartCount(), 1);
    EXPECT_EQ(song.InsCount(), 2);
    EXPECT_EQ(song.GetIns(1)->len, 0x82);
    EXPECT_EQ(song.GetPart(0)->sps * song.GetPart(0)->len, 48);
  }
}

// "-" is standard output, never a file of that name.
TEST_F(ToolTest, NewAndConvertWriteToStandardOutput) {
  WriteFile(dir / "in.klt", kExampleText);
  ASSERT_EQ(Tool({"new", "made.klt"}).status, 0);
  // new writes the text form to standard output, the same bytes as in made.klt. convert has no
  // extension to go by there, so it gives the other form, binary for this input, unless an option
  // says otherwise.
  const struct {
    std::vector<std::string> args;
    std::string written;
  } cases[] = {{{"new", "-"}, ReadFile(dir / "made.klt")},
               {{"convert", "in.klt", "-"}, kExampleBinary},
               {{"convert", "in.klt", "-", "--text"}, kExampleText}};
  for (const auto& c : cases) {
    const Outcome run = Tool(c.args);
    ASSERT_EQ(run.status, 0) << Joined(c.args) << ": " << run.err;
    // Standard error stays empty even though the song goes to standard output, so a script that
    // collects both streams gets the song alone.
    EXPECT_EQ(run.err, "") << Joined(c.args);
    EXPECT_TRUE(run.out == c.written) << Joined(c.args);
  }
  EXPECT_FALSE(fs::exists(dir / "-"));
}

// ---------------------------------------------------------------------------
// info

TEST_F(ToolTest, InfoSummarisesTheSong) {
  // Text under the name .klv: info recognises the form by the content, not by the extension.
  // SaveThreeChannelSong does the same with song.klv.
  WriteFile(dir / "example.klv", kExampleText);
  SaveThreeChannelSong(dir / "song.klv");
  const Outcome example = Tool({"info", "example.klv"});
  ASSERT_EQ(example.status, 0) << example.err;
  // The part lasts 6 × 2 = 12 ticks, 12 × 882 / 44100 = 0.24 s.
  for (const char* line :
       {"song \"Demo\"\n", "tick: 882 samples (0.02 s); one pass: 12 ticks (0.24 s)\n",
        "  1 \"Lead\": loop 12 ticks (0.24 s), order (part transp): 00 +0\n",
        "  00 \"Intro\": sps 6, len 2 (12 ticks)\n",
        "  01 \"Square\": sps 1, steps 1 looping, res 0, vibs 0, vibd 0, pwms 0, pwmd 0\n",
        "     adsr (time/level): 1/255 20/0\n", "     fadsr (time/level): 10/200\n",
        "     steps (note/mask): 0/0x02\n", "  tick 100: command 0x1\n"}) {
    // Each line is looked for on its own, so the test does not fix the order of the lines or what
    // else is printed between them.
    EXPECT_NE(example.out.find(line), std::string::npos) << line << "in:\n" << example.out;
  }
  const Outcome song = Tool({"info", "song.klv"});
  ASSERT_EQ(song.status, 0) << song.err;
  // Channel 2 plays part 0 and then part 1: 48 + 12 = 60 ticks, and 60 × 882 / 44100 = 1.2 s. A
  // transpose is stored as one byte, so -12 is kept as 244 and must be shown with its sign again.
  EXPECT_NE(song.out.find("  2 \"Unnamed Channel\": loop 60 ticks (1.2 s), order (part transp): "
                          "00 +12, 01 -12\n"),
            std::string::npos)
      << song.out;
}

TEST_F(ToolTest, InfoJsonParsesAndAgreesWithTheSong) {
  WriteFile(dir / "example.klv", kExampleText);
  SaveThreeChannelSong(dir / "song.klv");
  for (const char* name : {"example.klv", "song.klv"}) {
    const Outcome run = Tool({"info", "--json", name});
    ASSERT_EQ(run.status, 0) << run.err;
    // The library's own reading of the file is the reference, so the counts need no change here
    // when the songs do. Both songs must keep at least one breakpoint, as its tick is printed too.
    Song song((dir / name).c_str());
    std::ostringstream want;
    want << song.ChannelCount() << " " << song.PartCount() << " " << song.InsCount() << " "
         << song.BreakPointCount() << " " << song.breakPoints[0].pos << "\n";
    EXPECT_EQ(PythonOnJson(run,
                           "print(len(d['channels']), len(d['parts']), len(d['instruments']), "
                           "len(d['breakpoints']), d['breakpoints'][0]['tick'])\n"),
              want.str());
  }
  const Outcome song = Tool({"info", "--json", "song.klv"});
  // Channel 3 names part 7, which does not exist: it adds 0 ticks, leaving the 48 of part 0.
  // passTicks is the longest of the three, not their sum.
  EXPECT_EQ(PythonOnJson(song,
                         "print([c['loopTicks'] for c in d['channels']], d['passTicks'], "
                         "d['channels'][1]['order'])\n"),
            "[48, 60, 48] 60 [{'part': 0, 'transp': 12}, {'part': 1, 'transp': -12}]\n");
}

// The built-in song with its part's rows and its order list set to show the
// notation's cases: note names at the ends of the three-character range and
// past them, instruments and effects of 0 and above, signed transposes.
void SaveNotationSong(const fs::path& path) {
  Song song;
  song.AllocDefSong();
  // In memory a row is note, instrument, effect; the text form of a song lists instrument, effect,
  // note. A note is shown by its remainder and its quotient by 12, less 5: 105 = 8 × 12 + 9 is
  // A-3, 60 is C-0, 59 is B--1, 180 is C-10, and 255 = 21 × 12 + 3 is D#16.
  const uint8_t rows[][3] = {{105, 1, 0}, {0, 0, 0},   {96, 0, 0xA3},  {60, 1, 0xC0},
                             {59, 0, 0},  {180, 0, 0}, {255, 0, 0xFF}, {1, 0, 0}};
  std::memcpy(song.parts[0].rows, rows, sizeof rows);
  song.parts[0].len = 8;
  Channel& channel = *song.GetChannel(0);
  // Pairs of part and transpose, so six bytes make the three entries set in `len` below.
  const uint8_t order[] = {0, 0, 0, 12, 0, static_cast<uint8_t>(-12)};
  std::memcpy(channel.order, order, sizeof order);
  channel.len = 3;
  song.Save(path.c_str(), true);
}

// The columns are the row number, note, instrument and effect; apart from the note they are two
// hex digits. A note of 0 shows as ---, and an instrument or effect of 0 as two dots, so C-0 (60)
// and an empty row cannot be confused.
const char* const kNotationRows[] = {"00  A-3 01 ..",  "01  --- .. ..",  "02  C-3 .. A3",
                                     "03  C-0 01 C0",  "04  B--1 .. ..", "05  C-10 .. ..",
                                     "06  D#16 .. FF", "07  C#-5 .. .."};
const char* const kNotationOrder[] = {"00  00 +0", "01  00 +12", "02  00 -12"};

TEST_F(ToolTest, InfoRowsListsPartsAndOrdersInTrackerNotation) {
  SaveNotationSong(dir / "song.klv");
  const Outcome text = Tool({"info", "--rows", "song.klv"});
  ASSERT_EQ(text.status, 0) << text.err;
  // Built as one block with the headings, so the search below also fixes the order of the lines
  // and that nothing stands between them.
  std::string want = "order lists:\n  channel 1 \"AutoChannel\":\n";
  for (const char* line : kNotationOrder) want += std::string("    ") + line + "\n";
  want += "rows:\n  part 00 \"AutoPart\" (6 ticks a row):\n";
  for (const char* line : kNotationRows) want += std::string("    ") + line + "\n";
  EXPECT_NE(text.out.find(want), std::string::npos) << text.out;
  // Without --rows the listing has to be left out.
  EXPECT_EQ(Tool({"info", "song.klv"}).out.find("rows:"), std::string::npos);

  const Outcome json = Tool({"info", "--rows", "--json", "song.klv"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The JSON must carry the same lines as the text listing. The script joins them with "|" and
  // adds one at the end, which matches this loop's "|" after each line.
  std::string lines;
  for (const char* line : kNotationOrder) lines += std::string(line) + "|";
  for (const char* line : kNotationRows) lines += std::string(line) + "|";
  EXPECT_EQ(PythonOnJson(json,
                         "print('|'.join(d['channels'][0]['orderLines'] + "
                         "d['parts'][0]['rowLines']) + '|')\n"),
            lines + "\n");
}

TEST_F(ToolTest, InfoJsonEscapesNames) {
  Song song;
  song.AllocDefSong();
  std::free(song.name);
  // A quote, a backslash, a tab, a control character, a two-byte UTF-8 letter and a byte that is
  // not UTF-8. The space after \xFF matters: a hex escape takes in all hex digits that follow, and
  // "end" starts with one.
  song.name = strdup("say \"hi\" \\ tab\t bell\x07 \xC3\xA9 \xFF end");
  song.GetChannel(0)->SetName("</script>");
  song.Save((dir / "names.bin").c_str(), true);
  const Outcome run = Tool({"info", "--json", "names.bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The byte 0xFF is no UTF-8: it becomes U+FFFD (EF BF BD).
  EXPECT_EQ(PythonOnJson(run, "print(d['name'].encode('utf-8').hex(), d['channels'][0]['name'])\n"),
            "7361792022686922205c20746162092062656c6c0720c3a920efbfbd20656e64 </script>\n");
}

// ---------------------------------------------------------------------------
// check

const char kCutHere[] = "<end>";  // an edit that ends the file before its line

// The example's text with line `line` (from 1) replaced by `text` (which
// may hold several lines, or none).
std::string EditedExample(const std::vector<std::pair<int, std::string>>& edits) {
  // Edits go by the line numbers of the unedited example. They replace whole entries of this list,
  // so removing a line or putting in two does not shift the target of a later edit. The line
  // numbers that the tool reports are those of the edited file.
  std::vector<std::string> lines;
  std::istringstream in(kExampleText);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  // The number must lie within the example, as the index is not checked. The text needs its own
  // newline; leaving it out makes a last line without one, as the case of a file cut short wants.
  for (const auto& edit : edits) lines[edit.first - 1] = edit.second;
  std::string text;
  for (const std::string& line : lines) {
    if (line == kCutHere) break;
    text += line;
  }
  return text;
}

// `listed` is the whole of the tool's standard output, so an unexpected extra finding fails the
// case too. In the table the status is 1 when something is listed and 0 when not.
struct CheckCase {
  const char* what;
  std::vector<std::pair<int, std::string>> edits;  // of the example's lines
  int status;
  const char* listed;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.what;
}

class Check : public ToolTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Check, ListsWhatTheReaderTakesLenientlyWithItsLine) {
  WriteFile(dir / "song.klt", EditedExample(GetParam().edits));
  const Outcome run = Tool({"check", "song.klt"});
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  EXPECT_EQ(run.out, GetParam().listed);
}

// Line 14 holds the channel's length, 16 and 17 its order entry, 28 the
// part's length, 30 to 35 its two rows (ins, eff, note), 52 the time of the
// instrument's second amplitude point, 67 the note of its step. Channels
// count from 1, envelope points from 1 as the editor shows them, the rest
// in two hex digits.
INSTANTIATE_TEST_SUITE_P(
    Tool, Check,
    ::testing::Values(
        CheckCase{"as written", {}, 0, ""},
        CheckCase{"comments and blanks around numbers", {{14, "  1   // one entry\n"}}, 0, ""},
        CheckCase{
            "every lenient read",
            {{16, "7\n"}, {17, "abc\n"}, {31, "12abc\n"}, {32, "999\n"}, {33, "5\n"}},
            1,
            "song.klt:17: channel 1 entry 00 transpose: \"abc\" is not a number (reads as 0)\n"
            "song.klt:31: part 00 row 00 effect: \"12abc\" reads as 12\n"
            "song.klt:32: part 00 row 00 note: 999 does not fit 8 bits (reads as 231)\n"
            "song.klt:16: channel 1 entry 00 names part 07, past the last (00)\n"
            "song.klt:33: part 00 row 01 names instrument 05, past the last (01)\n"},
        CheckCase{"an instrument's envelope point and step",
                  {{52, "20x\n"}, {67, "1x\n"}},
                  1,
                  "song.klt:52: instrument 01 amplitude envelope point 2 time: \"20x\" reads as "
                  "20\n"
                  "song.klt:67: instrument 01 step 00 note: \"1x\" reads as 1\n"},
        CheckCase{"a part of no rows",
                  {{28, "0\n"}, {30, ""}, {31, ""}, {32, ""}, {33, ""}, {34, ""}, {35, ""}},
                  1,
                  "song.klt:28: part 00 has length 0: no rows\n"},
        CheckCase{"an order list of no entries",
                  {{14, "0\n"}, {16, ""}, {17, ""}},
                  1,
                  "song.klt:14: channel 1 has an order list of length 0: the file cannot load\n"},
        CheckCase{"a file cut short",
                  {{31, "0"}, {32, kCutHere}},
                  1,
                  "song.klt:31: the file ends before part 00 row 00 note: it cannot load\n"},
        CheckCase{"a file ending in comments",
                  {{31, "0\n// no more values\n"}, {32, kCutHere}},
                  1,
                  "song.klt:32: the file ends before part 00 row 00 note: it cannot load\n"},
        CheckCase{"a line too long",
                  {{22, "// " + std::string(97, '#') + "\n"}},
                  1,
                  "song.klt:22: longer than the 99 characters a line may hold: the file cannot "
                  "load\n"},
        CheckCase{"numbers past their field",
                  {{4, "70000\n"}, {16, "-129\n"}, {17, "-1\n"}, {32, "00000000000000000037\n"}},
                  1,
                  "song.klt:4: spspal: 70000 does not fit 16 bits (reads as 4464)\n"
                  "song.klt:16: channel 1 entry 00 part: -129 does not fit 8 bits (reads as 127)\n"
                  "song.klt:16: channel 1 entry 00 names part 7F, past the last (00)\n"}));

// Findings are given by line, which the binary form does not have. It is refused as a wrong use of
// the command, status 2, and not reported as a damaged song.
TEST_F(ToolTest, CheckReadsTheTextFormOnly) {
  WriteFile(dir / "song.klv", kExampleBinary);
  const Outcome run = Tool({"check", "song.klv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("binary form"), std::string::npos) << run.err;
}

// ---------------------------------------------------------------------------
// Failures and the command line

struct FailureCase {
  std::vector<std::string> args;
  int status;
  const char* message;  // the one line on standard error; null: any one line
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

class Failures : public ToolTest, public ::testing::WithParamInterface<FailureCase> {};

// Song files and obstacles in the folder: a plain file where a folder is
// named, and a folder where a file is to be written.
TEST_P(Failures, OneLineAnExitStatusAndNothingLeftBehind) {
  SaveThreeChannelSong(dir / "song.klv");
  WriteFile(dir / "truncated.bin", kExampleBinary.substr(0, 20));
  std::string empty = kExampleText;
  // The search text takes in the value after the comment, so the first length of 1 that follows
  // such a comment is changed, the channel's. The 9 is the length of the text replaced and must be
  // changed along with it.
  empty.replace(empty.find("// len\n1\n"), 9, "// len\n0\n");
  WriteFile(dir / "empty.klv", empty);
  std::string badIns = kExampleText;
  // Points the first row at an instrument the song does not have. The 22 is again the length of
  // the text searched for.
  badIns.replace(badIns.find("// ins - eff - note\n1\n"), 22, "// ins - eff - note\n5\n");
  WriteFile(dir / "badins.klv", badIns);
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "nothing.klt", "");
  std::string longLine = kExampleText;  // line 22 of the example: "// # of parts"
  // The new line has 3 + 97 = 100 characters, one more than a line may hold.
  longLine.replace(longLine.find("// # of parts"), 13, "// " + std::string(97, '#'));
  WriteFile(dir / "long.klt", longLine);
  WriteFile(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p'));
  // The size is given because the bytes contain a zero, at which a plain C string would end. The
  // strange bytes come first, since the tool recognises a song file by how it starts.
  WriteFile(dir / "random.bin", std::string("\x93\x01\xff\x00\x12", 5) + std::string(300, 'x'));
  fs::create_directory(dir / "folder");
  // Taken after all the input files are made. The comparison at the end fails if a command that
  // was refused or failed leaves an output or a temporary file behind.
  const std::set<std::string> before = Files();

  const Outcome run = Tool(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status);
  if (GetParam().message) {
    EXPECT_EQ(run.err, GetParam().message);
  } else {
    // rfind with position 0 can match just at the start, so this asks whether the message begins
    // with the tool's name. The count of newlines then makes sure that it is a single line.
    EXPECT_EQ(run.err.rfind("kelvor: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Files(), before);
}

// Some cases also fix which check comes first: ./song.bin does not exist, yet the clash of output
// names is what gets reported, before a song is opened. The option with an escape character must
// be printed as \x1b, so that a terminal shows it rather than obeys it. A suggestion is made for
// near misses such as --secnds, but not for -x or --bogus.
INSTANTIATE_TEST_SUITE_P(
    Tool, Failures,
    ::testing::Values(
        FailureCase{{"render", "missing.klv"},
                    1,
                    "kelvor: missing.klv: cannot open: No such file or directory\n"},
        FailureCase{{"info", "missing.klv"},
                    1,
                    "kelvor: missing.klv: cannot open: No such file or directory\n"},
        FailureCase{{"convert", "missing.klv", "out"},
                    1,
                    "kelvor: missing.klv: cannot open: No such file or directory\n"},
        FailureCase{{"info", "truncated.bin"}, 1, "kelvor: truncated.bin: file ends early\n"},
        FailureCase{{"convert", "empty.klv", "out.bin"},
                    1,
                    "kelvor: empty.klv: songlen < 1 (kelvor check empty.klv gives its line)\n"},
        FailureCase{{"render", "badins.klv"},
                    1,
                    "kelvor: badins.klv: part 00, row 00 names instrument 05; the song has 01 to "
                    "01 (kelvor check "
                    "badins.klv gives its line)\n"},
        FailureCase{{"info", "folder"}, 1, "kelvor: folder: is a directory\n"},
        FailureCase{{"info", "/dev/zero"},
                    1,
                    "kelvor: /dev/zero: is larger than 256 MB, which no song file is\n"},
        FailureCase{{"info", "long.klt"},
                    1,
                    "kelvor: long.klt: line 22 is longer than the 99 characters a line may hold\n"},
        FailureCase{{"info", "picture.png"}, 1, "kelvor: picture.png: not a kelvor song file\n"},
        FailureCase{{"render", "song.klv", "-o", "plain/x.wav"},
                    1,
                    "kelvor: plain/x.wav: cannot write: Not a directory\n"},
        FailureCase{{"render", "song.klv", "-o", "folder"},
                    1,
                    "kelvor: folder: cannot write: Is a directory\n"},
        FailureCase{{"convert", "song.klv", "plain/x"},
                    1,
                    "kelvor: plain/x: cannot write: Not a directory\n"},
        FailureCase{{"new", "folder"}, 1, "kelvor: folder: cannot write: Is a directory\n"},
        FailureCase{{}, 2, nullptr}, FailureCase{{"render", "--bogus"}, 2, nullptr},
        FailureCase{{"convert", "song.klv"}, 2, nullptr}, FailureCase{{"info"}, 2, nullptr},
        FailureCase{{"render", "--ticks", "1", "--seconds", "1"}, 2, nullptr},
        FailureCase{{"render", "--format", "mp4"},
                    2,
                    "kelvor: --format: \"mp4\" is not one of wav, wav16, flac, ogg, opus, mp3, raw "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--seconds", "nan"},
                    2,
                    "kelvor: --seconds: \"nan\" is not a number (allowed: 0 to 1000000000 seconds) "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--seconds", "abc"},
                    2,
                    "kelvor: --seconds: \"abc\" is not a number (allowed: 0 to 1000000000 seconds) "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--seconds", "1e10"},
                    2,
                    "kelvor: --seconds: 1e10 is out of range (allowed: 0 to 1000000000 seconds) "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--ticks", "-5"},
                    2,
                    "kelvor: --ticks: -5 is out of range (allowed: 0 to 4294967295 ticks) "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--loops", "1.5"},
                    2,
                    "kelvor: --loops: \"1.5\" is not a whole number (allowed: 0 to 1000000 passes) "
                    "(see kelvor render --help)\n"},
        FailureCase{{"render", "--start", "4294967296"},
                    2,
                    "kelvor: --start: 4294967296 is out of range (allowed: 0 to 4294967295 ticks) "
                    "(see kelvor render --help)\n"},
        FailureCase{
            {"bogus"},
            2,
            "kelvor: unknown command \"bogus\" (commands: render, play, convert, info, new, check) "
            "(see kelvor --help)\n"},
        FailureCase{{"render", "song.klv", "-o", "x.au"}, 2, nullptr},
        FailureCase{{"render", "song.klv", "./song.bin"},
                    2,
                    "kelvor: ./song.wav: would be written for both song.klv and ./song.bin\n"},
        FailureCase{{"render", "song.klv", "plain", "-o", "x.wav"}, 2, nullptr},
        FailureCase{{"render", "song.klv", "plain", "-j", "0"}, 2, nullptr},
        FailureCase{{"info", "plain"}, 1, "kelvor: plain: not a kelvor song file\n"},
        FailureCase{{"render", "nothing.klt"},
                    1,
                    "kelvor: nothing.klt: is empty: a song file has at least its first line\n"},
        FailureCase{
            {"convert", "random.bin", "x.klt"}, 1, "kelvor: random.bin: not a kelvor song file\n"},
        FailureCase{{"render", "--start", "-1"}, 2, nullptr},
        FailureCase{{"render", "--stems", "-o", "-"}, 2, nullptr},
        FailureCase{{"convert", "song.klv", "x", "--text", "--binary"}, 2, nullptr},
        FailureCase{{"play", "--rate", "5"},
                    2,
                    "kelvor: --rate: 5 is out of range (allowed: 8000 to 384000 Hz) (see kelvor "
                    "play --help)\n"},
        FailureCase{{"play", "--seconds", "1", "--loops", "2"}, 2, nullptr},
        FailureCase{{"play", "missing.klt"}, 1, nullptr},
        FailureCase{{"play", "--list-devices", "song.klv"},
                    2,
                    "kelvor: songs and --list-devices cannot both be given: give one (see kelvor "
                    "play --help)\n"},
        // What a newcomer types wrong: each line says what to do.
        FailureCase{{},
                    2,
                    "kelvor: no command given (commands: render, play, convert, info, new, check) "
                    "(see kelvor --help)\n"},
        FailureCase{{"rendr"},
                    2,
                    "kelvor: unknown command \"rendr\" (did you mean render?) (commands: render, "
                    "play, convert, info, new, check) (see kelvor --help)\n"},
        FailureCase{{"render", "song.klv", "--secnds", "3"},
                    2,
                    "kelvor: unknown option --secnds for render (did you mean --seconds?) (see "
                    "kelvor render --help)\n"},
        FailureCase{{"info", "--jsno=1", "song.klv"},
                    2,
                    "kelvor: unknown option --jsno for info (did you mean --json?) (see kelvor "
                    "info --help)\n"},
        FailureCase{{"render", "-x"},
                    2,
                    "kelvor: unknown option -x for render (see kelvor render --help)\n"},
        FailureCase{{"--json", "info", "song.klv"},
                    2,
                    "kelvor: --json goes after the command (kelvor info --json ...) (see kelvor "
                    "info --help)\n"},
        FailureCase{{"--seconds", "1", "play"},
                    2,
                    "kelvor: --seconds goes after the command (kelvor play --seconds ...) (see "
                    "kelvor play --help)\n"},
        FailureCase{{"--bogus", "info", "song.klv"},
                    2,
                    "kelvor: unknown option --bogus (see kelvor info --help)\n"},
        FailureCase{{"info", "song.klv", "extra"},
                    2,
                    "kelvor: unexpected argument \"extra\": info takes SONG only, one song a "
                    "command (see kelvor info --help)\n"},
        FailureCase{{"convert", "song.klv", "a.klt", "b.klt"},
                    2,
                    "kelvor: unexpected argument \"b.klt\": convert takes IN and OUT only (see "
                    "kelvor convert --help)\n"},
        FailureCase{{"convert", "song.klv"},
                    2,
                    "kelvor: convert needs OUT, the song file to write (see kelvor convert "
                    "--help)\n"},
        FailureCase{{"check"},
                    2,
                    "kelvor: check needs SONG, the song file in the text form (see kelvor check "
                    "--help)\n"},
        FailureCase{{"render", "song.klv", "--seconds"},
                    2,
                    "kelvor: --seconds needs a value (see kelvor render --help)\n"},
        FailureCase{{"render", "song.klv", "--start", "1", "--start", "2"},
                    2,
                    "kelvor: --start is given 2 times; give it once (see kelvor render --help)\n"},
        FailureCase{{"render", "--ticks", "1", "--loops", "1"},
                    2,
                    "kelvor: --ticks and --loops cannot both be given: give one (see kelvor "
                    "render --help)\n"},
        FailureCase{{"render", "song.klv", "--secnds\x1b[2J"},
                    2,
                    "kelvor: unknown option --secnds\\x1b[2J for render (see kelvor render "
                    "--help)\n"},
        FailureCase{{"convert", "song.klv", "song.wav"},
                    2,
                    "kelvor: song.wav: names an audio file, and song files are .klt or .klv: "
                    "kelvor render writes audio (give --force to write the song under this "
                    "name)\n"},
        FailureCase{{"new", "start.Flac"}, 2, nullptr},
        // An empty name (an unset shell variable) is no song and no output.
        FailureCase{{"render", "", "-o", "x.wav"},
                    2,
                    "kelvor: songs: an empty name is no file: give each song file's path, - for "
                    "standard input, or no song for the built-in one (see kelvor render --help)\n"},
        FailureCase{{"render", "song.klv", "-o", ""},
                    2,
                    "kelvor: --output: an empty name is no file: give the audio file's path, or - "
                    "for standard output (see kelvor render --help)\n"},
        FailureCase{{"convert", "song.klv", ""},
                    2,
                    "kelvor: out: an empty name is no file: give the song file's path, or - for "
                    "standard output (see kelvor convert --help)\n"},
        FailureCase{{"info", ""}, 2, nullptr}, FailureCase{{"check", ""}, 2, nullptr},
        FailureCase{{"new", ""}, 2, nullptr}, FailureCase{{"play", ""}, 2, nullptr},
        FailureCase{{"render", "song.klv", "-o", "x.mp4"},
                    2,
                    "kelvor: x.mp4: cannot write audio as \".mp4\"; give --format or one of .wav, "
                    ".flac, .ogg, .oga, .opus, .mp3, .raw\n"}));

// `shown` is a piece of the help that must appear somewhere in it, so the rest of the text can be
// reworded without changing the table.
struct HelpCase {
  std::vector<std::string> args;
  const char* shown;
};
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << Joined(c.args);
}

class Help : public ToolTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(Help, PrintedOnStandardOutput) {
  const Outcome run = Tool(GetParam().args);
  EXPECT_EQ(run.status, 0);
  // Help that was asked for is a result, not an error: it goes to standard output with status 0
  // and leaves standard error empty, so it can be piped into a pager.
  EXPECT_NE(run.out.find(GetParam().shown), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// The pieces are chosen for facts the tests above rely on: the default rate of 44100, the length
// of one pass, the extensions of the two song forms and the limit of an hour for --start. A change
// of such a rule has to reach the help as well.
INSTANTIATE_TEST_SUITE_P(
    Tool, Help,
    ::testing::Values(HelpCase{{"--version"}, KELVOR_VERSION "\n"},
                      HelpCase{{"--help"}, "Usage: kelvor [OPTIONS] SUBCOMMAND"},
                      HelpCase{{"render", "--help"}, "longest channel's order list played once"},
                      HelpCase{{"play", "--help"}, "space pauses and resumes"},
                      HelpCase{{"render", "--help"}, "8000 to 384000 (default 44100)"},
                      HelpCase{{"play", "--help"}, "DB from -60 to 12, then clamp"},
                      HelpCase{{"convert", "--help"}, "Usage: kelvor convert"},
                      HelpCase{{"convert", "--help"}, ".klt text and .klv binary"},
                      HelpCase{{"render", "--help"}, "at most an hour of song in"},
                      HelpCase{{"info", "--help"}, "Usage: kelvor info"},
                      HelpCase{{"new", "--help"}, "Usage: kelvor new"}));

}  // namespace

// The library exports a main of its own, so this test defines its main
// itself rather than taking one from an archive the linker may skip.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Gives 0 when no test failed, skipped ones included, and 1 otherwise; the value has to be
  // returned, since it is what a test runner sees. InitGoogleTest must come before it, as it reads
  // the filter and other GoogleTest options from the command line.
  return RUN_ALL_TESTS();
}
