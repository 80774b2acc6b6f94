// A host that sees only the public header and links only the shared library.
#include <gtest/gtest.h>

#include "kelvor.h"
#include "support.h"

namespace {

using test_support::ExpectEmptySong;
using test_support::RecordingSong;

TEST(Host, EmptySongThroughThePublicInterface) {
  Song song(nullptr);
  EXPECT_EQ(song.noteFreq[105], 440.00006103515625f);
  EXPECT_EQ(song.noteFreq[12], 2.0f * song.noteFreq[0]);
  ExpectEmptySong(song);
  EXPECT_EQ(song.InitCheck(), 0);
}

TEST(Host, DerivedSongReceivesBreakpoints) {
  RecordingSong song;
  song.AllocDefSong();
  song.NewBreakPoint(0, 0x2a);
  float buffer[16];
  song.Play(buffer, 16);
  ASSERT_EQ(song.commands.size(), 1u);
  EXPECT_EQ(song.commands.back(), 0x2au);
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
