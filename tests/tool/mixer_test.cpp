// The mix that play sends to the device: with nothing muted it is Play's own
// to the bit; a muted channel is left out of the sum, not out of the count.
#include "mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelvor.h"

namespace {

constexpr unsigned long kSamples = 3000;  // over three ticks

struct Rendered {
  std::vector<float> mix;
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
};

// The built-in song with two more channels playing its part a fifth and an
// octave up, so that every channel differs.
Rendered RenderThreeChannels() {
  Song song;
  song.AllocDefSong();
  for (uint8_t transpose : {7, 12}) {
    Channel& channel = song.channels[song.NewChannel()];
    channel.len = 1;
    channel.order[1] = transpose;
  }
  song.SetPos(0);
  Rendered out;
  out.mix.resize(kSamples);
  out.channels.assign(3, std::vector<float>(kSamples));
  for (std::vector<float>& channel : out.channels) out.pointers.push_back(channel.data());
  song.Play(out.mix.data(), kSamples, out.pointers.data());
  return out;
}

TEST(Mixer, NothingMutedIsPlaysMixToTheBit) {
  Rendered song = RenderThreeChannels();
  std::vector<float> mix(kSamples);
  tool::MixUnmuted(song.pointers.data(), 3, 0, kSamples, mix.data());
  EXPECT_EQ(std::memcmp(mix.data(), song.mix.data(), kSamples * sizeof(float)), 0);
}

TEST(Mixer, MutedChannelsAreLeftOutOfTheSumNotTheCount) {
  Rendered song = RenderThreeChannels();
  for (tool::MuteMask muted : {0b001u, 0b010u, 0b101u, 0b111u}) {
    std::vector<float> mix(kSamples);
    tool::MixUnmuted(song.pointers.data(), 3, muted, kSamples, mix.data());
    for (unsigned long i = 0; i < kSamples; ++i) {
      double sum = 0.0;
      for (int c = 0; c < 3; ++c) sum += muted >> c & 1 ? 0.0 : song.channels[c][i];
      ASSERT_EQ(mix[i], static_cast<float>(sum / 3)) << "muted " << muted << ", sample " << i;
    }
  }
}

TEST(Mixer, PeakIsTheLargestMagnitude) {
  const float samples[] = {0.25f, -0.75f, 0.5f};
  EXPECT_EQ(tool::Peak(samples, 3), 0.75f);
  EXPECT_EQ(tool::Peak(samples, 1), 0.25f);
  EXPECT_EQ(tool::Peak(samples, 0), 0.0f);
}

}  // namespace
