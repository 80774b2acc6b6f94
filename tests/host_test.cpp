// A host that sees only the public header and links only the shared library.
#include <gtest/gtest.h>

#include "kelvor.h"

namespace {

class QuietSong : public Song {
 public:
  unsigned long lastCommand = 0;
  int breaks = 0;
  void Break(unsigned long command) override {
    lastCommand = command;
    ++breaks;
  }
};

TEST(Host, EmptySongThroughThePublicInterface) {
  Song song(nullptr);
  EXPECT_EQ(song.noteFreq[105], 440.00006103515625f);
  EXPECT_EQ(song.noteFreq[12], 2.0f * song.noteFreq[0]);
  EXPECT_EQ(song.ChannelCount(), 0);
  EXPECT_EQ(song.PartCount(), 0);
  EXPECT_EQ(song.InsCount(), 0);
  EXPECT_EQ(song.BreakPointCount(), 0);
  EXPECT_EQ(song.GetChannel(0), nullptr);
  EXPECT_EQ(song.GetPart(0), nullptr);
  EXPECT_EQ(song.GetIns(0), nullptr);
  EXPECT_EQ(song.InitCheck(), 0);
}

TEST(Host, DerivedSongReceivesBreakpoints) {
  QuietSong song;
  song.AllocDefSong();
  song.NewBreakPoint(0, 0x2a);
  float buffer[16];
  song.Play(buffer, 16);
  EXPECT_EQ(song.breaks, 1);
  EXPECT_EQ(song.lastCommand, 0x2au);
  for (float sample : buffer) {
    EXPECT_GE(sample, -1.0f);
    EXPECT_LE(sample, 1.0f);
  }
}

}  // namespace

// The library exports a main of its own, so a host executable defines its
// main itself rather than taking one from an archive the linker may skip.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
