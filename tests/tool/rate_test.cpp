// Rendering at other sample rates: the length scales with the rate, the
// pitch stays, and 44100 Hz leaves the song's samples untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "kelvor.h"
#include "tool_support.h"

namespace {

using namespace tool_test;

// The built-in song with its one instrument made a plain triangle at note
// 105 (no vibrato, pulse width or resonance) held for 100 ticks: close to a
// sine, so its strongest component is its pitch.
void SaveTriangleSong(const fs::path& path) {
  Song song;
  song.AllocDefSong();
  Ins& ins = song.ins[1];
  ins.steps[0] = 1;     // relative note 1: the row's own note
  ins.steps[1] = 0x13;  // relative, triangle
  ins.len = 0x81;
  ins.res = 0;
  ins.vibd = 0;
  ins.pwmd = 0;
  Part& part = song.parts[0];
  part.rows[0] = 105;
  part.sps = 100;
  part.len = 1;
  song.Save(path.c_str(), false);
}

// Frequency in Hz of the largest bin of a power-of-two-long stretch, by an
// in-place radix-2 transform.
double StrongestFrequency(const std::vector<float>& samples, size_t from, size_t length,
                          double rate) {
  std::vector<std::complex<double>> x(samples.begin() + from, samples.begin() + from + length);
  for (size_t i = 1, j = 0; i < length; ++i) {
    size_t bit = length >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t span = 2; span <= length; span <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI / static_cast<double>(span));
    for (size_t start = 0; start < length; start += span) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < span / 2; ++k, w *= turn) {
        const std::complex<double> odd = w * x[start + k + span / 2];
        x[start + k + span / 2] = x[start + k] - odd;
        x[start + k] += odd;
      }
    }
  }
  size_t best = 1;
  for (size_t k = 1; k < length / 2; ++k) {
    if (std::abs(x[k]) > std::abs(x[best])) best = k;
  }
  return static_cast<double>(best) * rate / static_cast<double>(length);
}

struct RateCase {
  std::vector<std::string> args;
  int rate;
  size_t samples;
};
void PrintTo(const RateCase& c, std::ostream* os) {
  *os << "render";
  for (const std::string& arg : c.args) *os << " " << arg;
}

class RenderRate : public ToolTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RenderRate, LengthScalesWithTheRate) {
  std::vector<std::string> args{"render", "-o", "out.wav"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Outcome run = Tool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio audio = ReadAudio(dir / "out.wav");
  EXPECT_EQ(audio.info.samplerate, GetParam().rate);
  EXPECT_EQ(audio.samples.size(), GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderRate,
    ::testing::Values(RateCase{{"--rate", "48000", "--seconds", "10"}, 48000, 480000},
                      RateCase{{"--rate", "22050", "--ticks", "7"}, 22050, 7 * 882 / 2},
                      RateCase{{"--rate", "96000", "--seconds", "0.5"}, 96000, 48000},
                      // one pass of the built-in song: 48 ticks, 42336 samples at 44100
                      RateCase{{"--rate", "8000"}, 8000, 7680}));

TEST_F(ToolTest, RateOfTheSongItselfLeavesItsSamplesAsTheyAre) {
  ASSERT_EQ(Tool({"render", "-o", "plain.raw"}).status, 0);
  const Outcome run = Tool({"render", "--rate", "44100", "-o", "rated.raw"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "rated.raw"), ReadFile(dir / "plain.raw"));
}

TEST_F(ToolTest, StemsAndStandardOutputAreConvertedToo) {
  const Outcome stems = Tool({"render", "--rate", "48000", "--ticks", "10", "--stems"});
  ASSERT_EQ(stems.status, 0) << stems.err;
  for (const char* name : {"autosong.wav", "autosong.ch1.wav"}) {
    const Audio audio = ReadAudio(dir / name);
    EXPECT_EQ(audio.info.samplerate, 48000) << name;
    EXPECT_EQ(audio.samples.size(), 9600u) << name;  // 8820 samples × 48000 / 44100
  }
  const Outcome raw = Tool({"render", "--rate", "48000", "--ticks", "10", "-o", "-"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out.size(), 9600 * sizeof(float));
}

class Pitch : public ToolTest {
 protected:
  // The strongest component of the song rendered at `rate`, from 0.1 s on, to
  // within 0.4 Hz (64 Ki samples: bins of 0.73 Hz at 48000 Hz).
  double RenderedPitch(int rate) {
    const Outcome run = Tool({"render", "triangle.klt", "--rate", std::to_string(rate), "--seconds",
                              "4", "-o", "out.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Audio audio = ReadAudio(dir / "out.wav");
    const size_t settle = static_cast<size_t>(rate / 10), length = 65536;
    if (audio.samples.size() < settle + length) {
      ADD_FAILURE() << audio.samples.size() << " samples at " << rate << " Hz";
      return 0;
    }
    return StrongestFrequency(audio.samples, settle, length, rate);
  }
};

TEST_F(Pitch, StaysWhenTheRateChanges) {
  SaveTriangleSong(dir / "triangle.klt");
  const double pitch = RenderedPitch(44100);  // the song's own samples
  ASSERT_GT(pitch, 100.0);
  for (int rate : {48000, 22050, 96000}) {
    EXPECT_NEAR(RenderedPitch(rate), pitch, pitch * 0.005) << rate << " Hz";
  }
}

TEST_F(ToolTest, RateOutsideTheRangeIsAUsageError) {
  for (const char* rate : {"7999", "384001", "fast"}) {
    const Outcome run = Tool({"render", "--rate", rate});
    EXPECT_EQ(run.status, 2) << rate;
    EXPECT_NE(run.err.find("--rate"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "autosong.wav")) << rate;
  }
}

}  // namespace
