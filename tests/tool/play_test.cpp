// kelvor play without a sound card: an ALSA configuration made here sets the
// default output to a file plugin over the null device, so what PortAudio
// plays lands in a file, byte for byte, and is compared with what render
// writes. Without a terminal, play has no keys and no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor.h"
#include "tool_support.h"

namespace {

using namespace tool_test;

const char kSystemAlsaConfig[] = "/usr/share/alsa/alsa.conf";

class Play : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SaveThreeChannelSong(dir / "song.klt");
    WriteFile(dir / "asound.conf", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                       (dir / "played.raw").string() + "\"\n  format \"raw\"\n}\n");
  }

  // The environment that sends the default output to played.raw.
  std::vector<std::string> FileOutput() const {
    return {"ALSA_CONFIG_PATH=" + std::string(kSystemAlsaConfig) + ":" +
            (dir / "asound.conf").string()};
  }
};

struct PlayCase {
  std::vector<std::string> args;  // the same for play and render
};
void PrintTo(const PlayCase& c, std::ostream* os) {
  *os << "play";
  for (const std::string& arg : c.args) *os << " " << arg;
}

class PlayedSamples : public Play, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayedSamples, AreWhatRenderWrites) {
  std::vector<std::string> play{"play"}, render{"render", "-f", "raw", "-o", "rendered.raw"};
  for (const std::string& arg : GetParam().args) play.push_back(arg), render.push_back(arg);
  const Outcome played = Tool(play, FileOutput());
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err, "");
  EXPECT_EQ(played.out, "");
  ASSERT_EQ(Tool(render).status, 0);
  const std::string rendered = ReadFile(dir / "rendered.raw");
  ASSERT_GT(rendered.size(), 0u);
  EXPECT_TRUE(ReadFile(dir / "played.raw") == rendered)
      << ReadFile(dir / "played.raw").size() << " bytes played, " << rendered.size() << " rendered";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayedSamples,
    ::testing::Values(PlayCase{{"--seconds", "2"}},  // the built-in song
                      PlayCase{{"song.klt"}},        // one pass by default
                      PlayCase{{"song.klt", "--loops", "2", "--start", "7"}},
                      PlayCase{{"song.klt", "--ticks", "33", "--rate", "48000"}},
                      PlayCase{{"song.klt", "--seconds", "0.5", "--rate", "22050"}}));

TEST_F(Play, PicksTheOutputByNameOrNumber) {
  const Outcome list = Tool({"play", "--list-devices"}, FileOutput());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("* default ("), std::string::npos) << list.out;
  const std::string number = list.out.substr(0, list.out.find("* default ("));
  ASSERT_EQ(Tool({"render", "--ticks", "5", "-o", "rendered.raw"}).status, 0);

  for (const std::string& device : {std::string("default"), number}) {
    fs::remove(dir / "played.raw");
    const Outcome run = Tool({"play", "--ticks", "5", "--device", device}, FileOutput());
    ASSERT_EQ(run.status, 0) << device << ": " << run.err;
    EXPECT_TRUE(ReadFile(dir / "played.raw") == ReadFile(dir / "rendered.raw")) << device;
  }
  const Outcome unknown = Tool({"play", "--device", "no such card"}, FileOutput());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "kelvor: --device no such card: no such audio output (kelvor play --list-devices "
            "lists them)\n");
}

// A configuration of its own, without the system's: no card, no default.
TEST_F(Play, WithoutAnOutputFailsInOneLine) {
  WriteFile(dir / "none.conf", "pcm.!default {\n  type hw\n  card 63\n}\n");
  const std::vector<std::string> none{"ALSA_CONFIG_PATH=" + (dir / "none.conf").string()};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"play", "--seconds", "1"}, {"play", "--list-devices"}}) {
    const Outcome run = Tool(args, none);
    EXPECT_EQ(run.status, 1) << args.back();
    EXPECT_EQ(run.err, "kelvor: no audio output device\n") << args.back();
    EXPECT_EQ(run.out, "") << args.back();
  }
}

TEST_F(Play, SongThatCannotBeLoadedFailsBeforeTheOutputOpens) {
  WriteFile(dir / "broken.klv", "KLVD");
  const Outcome run = Tool({"play", "broken.klv"}, FileOutput());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("kelvor: broken.klv: ", 0), 0u) << run.err;
  EXPECT_FALSE(fs::exists(dir / "played.raw"));
}

}  // namespace
