// The songs shipped under examples/songs: each loads, checks clean, uses the
// synthesizer's range (several wave forms with noise, envelopes, slides,
// vibrato, the filter) and renders through the tool to a pass of sensible
// length that is neither silent nor clipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kelvor.h"
#include "tool_support.h"

namespace {

using namespace tool_test;

constexpr double kWindowSeconds = 4.0;  // stretch whose level is checked

std::vector<fs::path> ShippedSongs() {
  std::vector<fs::path> songs;
  for (const auto& entry : fs::directory_iterator(KELVOR_EXAMPLE_SONGS)) {
    if (entry.path().extension() == ".klt") songs.push_back(entry.path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

// What a song's records use of the synthesizer.
struct Features {
  std::set<int> waveForms;
  bool envelopes = false;  // an envelope of more than one point
  bool vibrato = false;
  bool filter = false;  // resonance, or a filter envelope that moves
  bool slides = false;  // a frequency slide effect
};

Features FeaturesOf(Song& song) {
  Features used;
  for (int i = 1; i < song.InsCount(); ++i) {
    const Ins& ins = *song.GetIns(static_cast<unsigned char>(i));
    for (int s = 0; s < (ins.len & 0x7F); ++s) {
      const int form = ins.steps[2 * s + 1] & kelvor::kStepForm;
      if (form != kelvor::kFormSilent) used.waveForms.insert(form);
    }
    used.envelopes = used.envelopes || ins.adsrLen > 1;
    used.vibrato = used.vibrato || ins.vibd > 0;
    used.filter = used.filter || ins.res > 0 || ins.fadsrLen > 1;
  }
  for (int p = 0; p < song.PartCount(); ++p) {
    const Part& part = *song.GetPart(static_cast<unsigned char>(p));
    for (int r = 0; r < part.len; ++r) {
      const int effect = part.rows[3 * r + 2] >> 4;
      used.slides = used.slides || effect == 1 || effect == 2;
    }
  }
  return used;
}

class ShippedSong : public ToolTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(ShippedSong, UsesTheSynthesizersRange) {
  QuietSong song(GetParam().c_str());
  ASSERT_EQ(song.InitCheck(), 0);
  EXPECT_GE(song.ChannelCount(), 3);
  const Features used = FeaturesOf(song);
  EXPECT_GE(used.waveForms.size(), 3u);
  EXPECT_EQ(used.waveForms.count(kelvor::kFormNoise), 1u);
  EXPECT_TRUE(used.envelopes);
  EXPECT_TRUE(used.vibrato);
  EXPECT_TRUE(used.filter);
  EXPECT_TRUE(used.slides);
}

TEST_P(ShippedSong, RendersAPassThatIsNeitherSilentNorClipped) {
  const Outcome run = Tool({"render", "-q", GetParam().string(), "-o", "song.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> samples = ReadAudio(dir / "song.wav").samples;
  const double seconds = samples.size() / 44100.0;
  EXPECT_GE(seconds, 20);
  EXPECT_LE(seconds, 60);
  const size_t window = static_cast<size_t>(kWindowSeconds * 44100);
  for (size_t from = 0; from + window <= samples.size(); from += window) {
    EXPECT_GT(Rms(&samples[from], window), 0.02) << "silent from sample " << from;
  }
  const size_t loud = std::count_if(samples.begin(), samples.end(),
                                    [](float sample) { return std::fabs(sample) >= 0.99f; });
  EXPECT_LT(loud, samples.size() / 1000) << "clipped";
}

TEST_P(ShippedSong, ChecksClean) {
  const Outcome run = Tool({"check", GetParam().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Songs, ShippedSong, ::testing::ValuesIn(ShippedSongs()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ShippedSongs, AreThere) {
  EXPECT_GE(ShippedSongs().size(), 2u);
}

}  // namespace
