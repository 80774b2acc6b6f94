// What render does to the mix on its way out: gain, fade and stereo pans;
// the song's name in every format's tags; any format to standard output.
// Each render runs in a process of its own, so that renders of the noisy
// example song compare sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

const std::string kSong = KELVOR_EXAMPLE_SONGS "/harbour-lights.klt";  // 4 channels
const char kSongName[] = "Harbour Lights";

class OutputTest : public ToolTest {
 protected:
  // The audio that `render SONG -o NAME ARGS...` wrote.
  Audio Rendered(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"render", "-q", kSong, "-o", name});
    const Outcome run = Tool(args);
    EXPECT_EQ(run.status, 0) << Joined(args) << ": " << run.err;
    return ReadAudio(dir / name);
  }

  static std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += " " + arg;
    return text;
  }
};

// Within one rounding of a float: the neighbours of `want` and `want` itself.
bool WithinOneRounding(float got, float want) {
  return got == want || got == std::nextafter(want, 2.0f) || got == std::nextafter(want, -2.0f);
}

TEST_F(OutputTest, GainScalesTheMixWithinOneRoundingThenClamps) {
  const Audio plain = Rendered("plain.wav", {"--seconds", "3"});
  ASSERT_FALSE(plain.samples.empty());
  const float peak =
      *std::max_element(plain.samples.begin(), plain.samples.end(),
                        [](float a, float b) { return std::fabs(a) < std::fabs(b); });
  ASSERT_GT(std::fabs(peak) * 3.98, 1.0) << "+12 dB must clamp something";
  for (double db : {-60.0, -6.5, 3.0, 12.0}) {
    const std::string name = "gain" + std::to_string(db) + ".wav";
    const Audio loud = Rendered(name, {"--seconds", "3", "--gain", std::to_string(db)});
    ASSERT_EQ(loud.samples.size(), plain.samples.size()) << db;
    const double factor = std::pow(10.0, db / 20.0);
    for (size_t i = 0; i < plain.samples.size(); ++i) {
      const float want = static_cast<float>(std::clamp(plain.samples[i] * factor, -1.0, 1.0));
      ASSERT_TRUE(WithinOneRounding(loud.samples[i], want))
          << db << " dB, sample " << i << ": " << loud.samples[i] << " for " << want;
    }
  }
  Rendered("zero.wav", {"--seconds", "3", "--gain", "0", "--fade", "0"});
  EXPECT_EQ(ReadFile(dir / "zero.wav"), ReadFile(dir / "plain.wav"));
}

// Frame i of T, of a fade over F frames, is multiplied by (T - 1 - i) / F.
void ExpectFade(const Audio& plain, const Audio& faded, size_t fadeFrames) {
  ASSERT_EQ(faded.samples.size(), plain.samples.size());
  ASSERT_FALSE(faded.samples.empty());
  const size_t total = plain.samples.size();
  EXPECT_EQ(faded.samples.back(), 0.0f);
  for (size_t i = 0; i < total; ++i) {
    const double kept = i + fadeFrames < total ? 1.0 : double(total - 1 - i) / fadeFrames;
    const float want = static_cast<float>(plain.samples[i] * kept);
    ASSERT_TRUE(WithinOneRounding(faded.samples[i], want)) << "sample " << i << " of " << total;
  }
}

TEST_F(OutputTest, FadeEndsInSilenceAtAnyRate) {
  ExpectFade(Rendered("plain.wav", {"--seconds", "2"}),
             Rendered("faded.wav", {"--seconds", "2", "--fade", "0.5"}), 22050);
  ExpectFade(Rendered("plain48.wav", {"--seconds", "2", "--rate", "48000"}),
             Rendered("faded48.wav", {"--seconds", "2", "--rate", "48000", "--fade", "0.5"}),
             24000);
  // A fade longer than the render starts below full level.
  ExpectFade(Rendered("short.wav", {"--ticks", "10"}),
             Rendered("long.wav", {"--ticks", "10", "--fade", "1"}), 44100);
}

TEST_F(OutputTest, OnePassRenderOfTheBuiltInSongEndsWithTheFade) {
  const Outcome run = Tool({"render", "-q", "--fade", "0.3", "--loops", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio audio = ReadAudio(dir / "autosong.wav");
  EXPECT_EQ(audio.samples.size(), 2 * 48 * kTick);
  ASSERT_FALSE(audio.samples.empty());
  EXPECT_EQ(audio.samples.back(), 0.0f);
}

TEST_F(OutputTest, CentredPansGiveTheMonoMixOnBothSidesToTheBit) {
  const Audio mono = Rendered("mono.wav", {"--seconds", "2"});
  for (const char* pans : {"0", "0,0,0,0"}) {
    const Audio stereo = Rendered("stereo.wav", {"--seconds", "2", "--pan", pans});
    EXPECT_EQ(stereo.info.channels, 2);
    ASSERT_EQ(stereo.samples.size(), 2 * mono.samples.size()) << pans;
    for (size_t i = 0; i < mono.samples.size(); ++i) {
      ASSERT_EQ(stereo.samples[2 * i], mono.samples[i]) << pans << ", left " << i;
      ASSERT_EQ(stereo.samples[2 * i + 1], mono.samples[i]) << pans << ", right " << i;
    }
  }
}

// Channel 2 (the bass) alone on one side is its stem: its samples over the
// channel count.
TEST_F(OutputTest, HardPansPutOneChannelAloneOnASide) {
  Rendered("mix.wav", {"--seconds", "2", "--stems"});
  const std::vector<float> bass = ReadAudio(dir / "mix.ch2.wav").samples;
  const Audio left = Rendered("left.wav", {"--seconds", "2", "--pan", "1,-1,1,1"});
  const Audio right = Rendered("right.wav", {"--seconds", "2", "--pan", "-1,1,-1,-1"});
  ASSERT_EQ(left.samples.size(), 2 * bass.size());
  ASSERT_EQ(right.samples.size(), 2 * bass.size());
  bool othersHeard = false;
  for (size_t i = 0; i < bass.size(); ++i) {
    ASSERT_EQ(left.samples[2 * i], bass[i]) << "sample " << i;
    ASSERT_EQ(right.samples[2 * i + 1], bass[i]) << "sample " << i;
    othersHeard |= left.samples[2 * i + 1] != 0.0f;
  }
  EXPECT_TRUE(othersHeard);
  EXPECT_TRUE(std::any_of(bass.begin(), bass.end(), [](float x) { return x != 0.0f; }));
}

// A pan off centre for a channel the song lacks is named on standard error,
// and the render is the one without it; centred ones pass in silence, so
// that a script may give four pans to every song.
TEST_F(OutputTest, PansForChannelsTheSongLacksAreNamed) {
  SaveThreeChannelSong(dir / "three.klt");
  const Outcome three = Tool({"render", "-q", "three.klt", "-o", "three.wav", "--pan", "0.5,0,-1"});
  ASSERT_EQ(three.status, 0) << three.err;
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"three.klt", "--pan", "0.5,0,-1,0"}, ""},
      {{"three.klt", "--pan", "0.5,0,-1,0.25"},
       "kelvor: three.klt has 3 channels: the --pan value for channel 4 (0.25) places nothing\n"},
      {{"--pan", "0,0,-1"},
       "kelvor: the built-in song has 1 channel: the --pan values for channels 2 and 3 (0, -1) "
       "place nothing\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"render", "-q", "-o", "out.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Tool(args);
    EXPECT_EQ(run.status, 0) << Joined(args);
    EXPECT_EQ(run.err, c.said) << Joined(args);
    if (c.args[0] == "three.klt") {
      EXPECT_TRUE(ReadFile(dir / "out.wav") == ReadFile(dir / "three.wav")) << Joined(args);
    }
  }
}

TEST_F(OutputTest, PansOutsideTheirRangeAreRefused) {
  for (const char* pans : {"", "1.5", "0,0,0,0,0", "0,,1", "left", "nan"}) {
    const Outcome run = Tool({"render", "--pan", pans});
    EXPECT_EQ(run.status, 2) << pans;
    EXPECT_NE(run.err.find("--pan"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(OutputTest, EveryFormatCarriesTheSongsNameAsItsTitle) {
  for (const char* name : {"x.wav", "x16.wav", "x.flac", "x.ogg", "x.opus", "x.mp3"}) {
    std::vector<std::string> args{"--seconds", "1"};
    if (std::string(name) == "x16.wav") args.insert(args.end(), {"-f", "wav16"});
    Rendered(name, args);
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* software = sf_get_string(file, SF_STR_SOFTWARE);
    EXPECT_STREQ(title, kSongName) << name;
    if (std::string(name) != "x.mp3") {  // an ID3 tag read back holds no encoder
      ASSERT_NE(software, nullptr) << name;
      EXPECT_EQ(std::string(software).rfind("kelvor " KELVOR_VERSION, 0), 0u) << software;
    }
    sf_close(file);
  }
  Rendered("mix.flac", {"--seconds", "1", "--stems"});
  SF_INFO info{};
  SNDFILE* stem = sf_open((dir / "mix.ch2.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(stem, nullptr);
  EXPECT_STREQ(sf_get_string(stem, SF_STR_TITLE), "Harbour Lights, channel 2 (Bass)");
  sf_close(stem);
}

// A pipe takes FLAC and Ogg as they are written, WAV and MP3 whole once
// rendered. Every output but Ogg, whose streams carry a random serial
// number, decodes to the file render's samples; a file behind standard
// output gets the file's bytes, and so does a pipe but for FLAC (whose
// header then cannot give the length).
TEST_F(OutputTest, StandardOutputTakesEveryFormat) {
  const std::string render = ToolCommand() + " render -q '" + kSong + "' --seconds 1 -o - -f ";
  for (const char* format : {"wav", "wav16", "flac", "ogg", "mp3"}) {
    const std::string f = format;
    const std::string file = f + ".file", piped = f + ".piped", redirected = f + ".redirected";
    ASSERT_EQ(Tool({"render", "-q", kSong, "--seconds", "1", "-f", f, "-o", file}).status, 0);
    ASSERT_EQ(Shell(render + f + " | cat > " + piped), 0) << f;
    ASSERT_EQ(Shell(render + f + " > " + redirected), 0) << f;
    const Audio want = ReadAudio(dir / file);
    for (const std::string& name : {piped, redirected}) {
      const Audio got = ReadAudio(dir / name);
      EXPECT_EQ(got.info.samplerate, 44100) << name;
      if (f == "ogg") {
        EXPECT_EQ(got.samples.size(), want.samples.size()) << name;
      } else {
        EXPECT_TRUE(got.samples == want.samples) << name;
      }
    }
    if (f != "ogg") {
      EXPECT_TRUE(ReadFile(dir / redirected) == ReadFile(dir / file)) << f;
    }
    if (f != "ogg" && f != "flac") {
      EXPECT_TRUE(ReadFile(dir / piped) == ReadFile(dir / file)) << f;
    }
  }
}

// A reader that closes early fails the render with the reason, streamed or
// written whole, and the temporary file of a format written whole goes.
TEST_F(OutputTest, AReaderThatClosesEarlyFailsTheRenderWithTheReason) {
  fs::create_directory(dir / "tmp");
  // FLAC and Ogg to a pipe are rendered whole before their first write:
  // 20 s, some hundred KiB in each, fill a pipe's 64 KiB several times over
  // (a render too short to meet the closed pipe would succeed, and fail the
  // test).
  const std::string seconds = "20";
  for (const std::string format : {"flac", "ogg", "raw", "wav", "mp3"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Shell("TMPDIR=\"$PWD/tmp\" " + ToolCommand() + " render -q '" + kSong +
                    "' --seconds " + seconds + " -o - -f " + format +
                    " 2> err | head -c 1000 > /dev/null; echo ${PIPESTATUS[0]} > status"),
              0);
    EXPECT_EQ(ReadFile(dir / "status"), "1\n");
    EXPECT_EQ(ReadFile(dir / "err"), "kelvor: standard output: cannot write: Broken pipe\n");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
}

TEST_F(OutputTest, OpusAtTheSongsRateIsWrittenAt48000AndSaysSo) {
  const Outcome run = Tool({"render", kSong, "--seconds", "1", "-o", "x.opus"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "kelvor: opus takes no 44100 Hz: writing 48000 Hz\n"
            "wrote x.opus: 48000 samples (1 s)\n");
  EXPECT_EQ(ReadAudio(dir / "x.opus").info.samplerate, 48000);
  ASSERT_EQ(Shell(ToolCommand() + " render -q '" + kSong +
                  "' --seconds 1 -o - -f opus --pan -1 | cat > piped.opus"),
            0);
  const Audio piped = ReadAudio(dir / "piped.opus");
  EXPECT_EQ(piped.info.samplerate, 48000);
  EXPECT_EQ(piped.info.channels, 2);
}

}  // namespace
