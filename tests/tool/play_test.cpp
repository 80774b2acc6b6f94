// kelvor play without a sound card: an ALSA configuration made here sets the
// default output to a file plugin over the null device, so what PortAudio
// plays lands in a file, byte for byte, and is compared with what render
// writes. Without a terminal, play has no keys and no display; on one (a
// tmux session) it shows where it is and takes keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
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
                      PlayCase{{"song.klt", "--seconds", "0.5", "--rate", "22050"}},
                      PlayCase{{"song.klt", "--ticks", "40", "--pan", "-1,0.5", "--gain", "-6",
                                "--fade", "0.3"}},
                      PlayCase{{"song.klt", "--ticks", "30", "--pan", "1", "--rate", "48000"}}));

// Several songs play one after another, each from the start (the songs here
// have no noise, so each plays as rendered alone).
TEST_F(Play, SeveralSongsPlayInTurn) {
  Song song;
  song.AllocDefSong();
  song.Save((dir / "built-in.klv").c_str(), true);
  const Outcome played =
      Tool({"play", "song.klt", "built-in.klv", "song.klt", "--ticks", "20"}, FileOutput());
  ASSERT_EQ(played.status, 0) << played.err;
  std::string want;
  for (const char* name : {"song.klt", "built-in.klv", "song.klt"}) {
    ASSERT_EQ(Tool({"render", name, "--ticks", "20", "-f", "raw", "-o", "one.raw"}).status, 0);
    want += ReadFile(dir / "one.raw");
  }
  EXPECT_TRUE(ReadFile(dir / "played.raw") == want)
      << ReadFile(dir / "played.raw").size() << " bytes played, " << want.size() << " wanted";
}

// As render does, play names a pan for a channel that a song lacks, before
// it plays.
TEST_F(Play, NamesPansForChannelsASongLacks) {
  const Outcome played =
      Tool({"play", "song.klt", "--ticks", "5", "--pan", "0,0,0,1"}, FileOutput());
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.err,
            "kelvor: song.klt has 3 channels: the --pan value for channel 4 (1) places nothing\n");
}

// A song on standard input plays as the file: read once, with no terminal
// for keys.
TEST_F(Play, ReadsASongFromStandardInput) {
  ASSERT_EQ(Tool({"render", "song.klt", "--ticks", "20", "-o", "rendered.raw"}).status, 0);
  const std::string alsa = FileOutput()[0];
  ASSERT_EQ(Shell(alsa + " " + ToolCommand() + " play - --ticks 20 < song.klt"), 0);
  EXPECT_TRUE(ReadFile(dir / "played.raw") == ReadFile(dir / "rendered.raw"));
}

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
    EXPECT_EQ(run.err,
              "kelvor: no audio output device (kelvor render writes the song to a file "
              "instead)\n")
        << args.back();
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

// ---------------------------------------------------------------------------
// On a terminal

// The pacer of the README's recipe drains what the file plugin pipes to it
// at 44100 floats a second, as a sound card would, and keeps going through
// the Ctrl-C sent to the tool.
constexpr auto kPatience = std::chrono::seconds(15);  // for what a shared machine may delay

class PlayOnTerminal : public Play {
 protected:
  void SetUp() override {
    Play::SetUp();
    WriteFile(dir / "paced.conf", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"|" +
                                      std::string(KELVOR_PYTHON3) + " " + KELVOR_PACER +
                                      " > /dev/null\"\n  format \"raw\"\n}\n");
  }
  void TearDown() override {
    Tmux("kill-server 2>/dev/null");
    Play::TearDown();
  }

  // Runs kelvor play with `args` in a 100 × `lines` terminal, between two
  // records of the terminal's settings; its exit status goes to "status".
  void Start(const std::string& args, int lines = 12) {
    WriteFile(dir / "session.sh",
              "trap true INT\n"  // the shell outlives a Ctrl-C meant for the tool
              "stty -a > stty.before\n"
              "ALSA_CONFIG_PATH=" +
                  std::string(kSystemAlsaConfig) + ":paced.conf " + ToolCommand() + " play " +
                  args +
                  "\n"
                  "echo $? > status\n"
                  "stty -a > stty.after\n"
                  "touch ended\n");  // last: the files above are whole
    ASSERT_EQ(Tmux("new-session -d -x 100 -y " + std::to_string(lines) + " 'bash session.sh'"), 0);
  }

  int Tmux(const std::string& command) {
    return Shell("env -u TMUX " + std::string(KELVOR_TMUX) + " -S tmux.socket " + command);
  }
  void Keys(const std::string& keys) { ASSERT_EQ(Tmux("send-keys " + keys), 0); }
  std::string Screen() {
    if (Tmux("capture-pane -p > screen.txt") != 0) return "";
    return ReadFile(dir / "screen.txt");
  }

  // The tick the display shows, or -1 when it shows none.
  long Tick() {
    std::smatch match;
    const std::string screen = Screen();
    return std::regex_search(screen, match, std::regex("tick ([0-9]+)")) ? std::stol(match[1]) : -1;
  }

  bool WaitFor(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool ShowsText(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

  // The exit status, once the session has ended.
  std::string Status() {
    WaitFor([&] { return fs::exists(dir / "ended"); });
    return ReadFile(dir / "status");
  }
  void ExpectTerminalRestored() {
    const std::string before = ReadFile(dir / "stty.before");
    EXPECT_NE(before, "");
    EXPECT_EQ(ReadFile(dir / "stty.after"), before);
  }
};

TEST_F(PlayOnTerminal, ShowsThePositionHeardAndTakesKeys) {
  Start("song.klt");
  ASSERT_TRUE(WaitFor([&] { return Tick() > 0; })) << Screen();
  const std::string screen = Screen();
  for (const char* shown :
       {"AutoSong", "/ 0:01.2", "1 AutoChannel", "3 Unnamed Channel", "entry", "row", "|"}) {
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << " in\n" << screen;
  }
  const long early = Tick();
  EXPECT_TRUE(WaitFor([&] { return Tick() > early + 5; })) << Screen();

  Keys("Space");
  ASSERT_TRUE(ShowsText("[paused]")) << Screen();
  // The device plays out what it holds, then the display stands still.
  ASSERT_TRUE(WaitFor([&] {
    const long shown = Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Tick() == shown;
  })) << Screen();
  const long paused = Tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Tick(), paused) << Screen();

  Keys("Space Right");  // resume, then 5 seconds on: 250 ticks
  EXPECT_TRUE(WaitFor([&] { return Tick() >= paused + 250; })) << Screen();
  EXPECT_EQ(Screen().find("[paused]"), std::string::npos) << Screen();

  Keys("2");
  ASSERT_TRUE(ShowsText("muted")) << Screen();
  const std::string muted = Screen();
  EXPECT_NE(muted.find("row"), std::string::npos);
  EXPECT_EQ(muted.find("muted"), muted.rfind("muted")) << "one channel muted:\n" << muted;
  EXPECT_GT(muted.find("muted"), muted.find("2 Unnamed Channel")) << muted;
  EXPECT_LT(muted.find("muted"), muted.find("3 Unnamed Channel")) << muted;

  Keys("Home");
  EXPECT_TRUE(WaitFor([&] {
    long t = Tick();
    return t >= 0 && t < paused + 100;
  })) << Screen();

  Keys("q");
  EXPECT_EQ(Status(), "0\n");
  ExpectTerminalRestored();
}

// The second song is the built-in one playing its part twice: order
// entries 00 and 01 of 48 ticks each.
TEST_F(PlayOnTerminal, KeysListSoloJumpGainAndMoveToTheNextSong) {
  Song other;
  other.AllocDefSong();
  std::free(other.name);
  other.name = strdup("Second Song");
  other.channels[0].len = 2;
  other.Save((dir / "second.klv").c_str(), true);
  Start("song.klt second.klv", 30);
  ASSERT_TRUE(WaitFor([&] { return Tick() > 0; })) << Screen();
  EXPECT_TRUE(ShowsText("song.klt  (1/2)  AutoSong  (? keys)")) << Screen();
  // Tall enough: each channel's part around the row heard, marked ">".
  EXPECT_TRUE(ShowsText("  1  part 00")) << Screen();
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Screen(), std::regex(">[0-9A-F]{2}  ")); }))
      << Screen();

  Keys("?");
  ASSERT_TRUE(ShowsText("s1-s4 solo")) << Screen();
  Keys("s 2");
  ASSERT_TRUE(WaitFor([&] {
    const std::string screen = Screen();
    const size_t first = screen.find("1 AutoChannel"), second = screen.find("2 Unnamed");
    const size_t third = screen.find("3 Unnamed"), end = screen.find('\n', third);
    if (first == std::string::npos || second == std::string::npos || end == std::string::npos) {
      return false;
    }
    return screen.substr(first, second - first).find("muted") != std::string::npos &&
           screen.substr(second, third - second).find("muted") == std::string::npos &&
           screen.substr(third, end - third).find("muted") != std::string::npos;
  })) << Screen();
  Keys("+ +");
  EXPECT_TRUE(ShowsText("+2 dB")) << Screen();

  Keys("n");
  ASSERT_TRUE(ShowsText("second.klv  (2/2)  Second Song")) << Screen();
  EXPECT_TRUE(ShowsText("+2 dB")) << "the gain carries over:\n" << Screen();
  Keys("Home ]");
  EXPECT_TRUE(ShowsText("entry 01")) << Screen();
  EXPECT_TRUE(WaitFor([&] { return Tick() >= 48 && Tick() < 96; })) << Screen();
  Keys("[");
  EXPECT_TRUE(WaitFor([&] { return Tick() >= 0 && Tick() < 48; })) << Screen();
  Keys("q");
  EXPECT_EQ(Status(), "0\n");
  ExpectTerminalRestored();
}

TEST_F(PlayOnTerminal, CtrlCLeavesTheTerminalAsItWas) {
  Start("song.klt");
  ASSERT_TRUE(WaitFor([&] { return Tick() > 0; })) << Screen();
  Keys("C-c");
  EXPECT_EQ(Status(), "130\n");  // ended by SIGINT, as the shell reports it
  ExpectTerminalRestored();
}

// Names holding escape sequences are shown, not obeyed: the screen is not
// cleared and the pane keeps its title.
TEST_F(PlayOnTerminal, ShowsControlCharactersOfNamesVisibly) {
  Song song;
  song.AllocDefSong();
  std::free(song.name);
  song.name = strdup("\x1b]2;PWNED\x07\x1b[2JEscaped");
  song.GetChannel(0)->SetName(
      "\x9b"
      "31mred\xC2\x9B");
  song.Save((dir / "escapes.klt").c_str(), false);
  Start("escapes.klt --ticks 200");
  ASSERT_TRUE(ShowsText("\\x1b]2;PWNED\\x07\\x1b[2JEscaped")) << Screen();
  EXPECT_NE(Screen().find("1 \\x9b31mred\\xc2"), std::string::npos) << Screen();  // cut to 16
  ASSERT_EQ(Tmux("display-message -p '#{pane_title}' > title.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "title.txt").find("PWNED"), std::string::npos);
  Keys("q");
  EXPECT_EQ(Status(), "0\n");
}

TEST_F(PlayOnTerminal, GivenLengthEndsOnItsOwn) {
  Start("song.klt --ticks 30");
  EXPECT_EQ(Status(), "0\n");
  ExpectTerminalRestored();
}

}  // namespace
