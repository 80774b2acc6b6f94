// Rendering and seeking: the tick clock, the mix, breakpoint reports and
// SetPos, on the default song and small songs built in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "insply.h"
#include "kelvor.h"
#include "player.h"
#include "support.h"
#include "wave.h"

namespace {

using test_support::RecordingSong;
using test_support::RenderInCalls;

// The first samples of the default song, worked out from its values alone:
// instrument 1 triggered at tick 0, one-tick envelopes to level 250, a pulse
// whose threshold comes from the pulse-width oscillator's first value (1), a
// vibrato oscillator at its top (1), resonance 30.
TEST(Play, FirstSamplesOfTheDefaultSong) {
  Song song;
  song.AllocDefSong();
  float samples[4];
  song.Play(samples, 4);

  const float ampLevel = static_cast<float>(250 / 257.0);  // ramp from 0 in one tick
  const float c = static_cast<float>(250 / 257.0);
  const float filtSlope = static_cast<float>(static_cast<double>(c) * c * c - 1.0);
  const float filtLevel = static_cast<float>(1.0 + filtSlope);
  const float x = static_cast<float>(1.0 - 30 / 255.0);
  const float feedback = static_cast<float>(1.0 - static_cast<double>(x) * x * x);
  const float pwm = static_cast<float>(1.0 * static_cast<float>(40 / 255.1));
  const float vibDepth = static_cast<float>(3 / 1000.0);
  const double f0 = static_cast<double>(song.noteFreq[100]) * 1.0f;
  const float inc = static_cast<float>(static_cast<float>(f0 + 1.0 * vibDepth * f0) / 44100.0);

  double y1 = 0, y2 = 0;
  float phase = 0;
  for (int i = 0; i < 4; ++i) {
    const double w = phase > pwm ? -1.0 : 1.0;
    const double s = static_cast<double>(ampLevel) * filtLevel * w + (1.0 - filtLevel) * y1;
    const double r = s + (s - y2) * feedback;
    y2 = y1;
    y1 = static_cast<float>(r);
    const float expected = r < -1 ? -1.0f : r > 1 ? 1.0f : static_cast<float>(r);
    EXPECT_EQ(samples[i], expected) << "sample " << i;
    const double next = static_cast<double>(phase) + inc;
    phase = static_cast<float>(next > 1 ? next - 2 : next);
  }
  EXPECT_EQ(samples[0], 1.0f);  // the resonance overshoots at once
  EXPECT_LT(samples[3], 1.0f);
  EXPECT_EQ(song.GetPos(), 1u);
}

TEST(Play, ChunkSizeDoesNotChangeTheSamples) {
  const size_t total = 10 * 44100;
  Song reference;
  reference.AllocDefSong();
  const std::vector<float> whole = RenderInCalls(reference, total, total);
  for (size_t chunk : {1ul, 441ul, 882ul, 100000ul}) {
    SCOPED_TRACE(chunk);
    Song song;
    song.AllocDefSong();
    const std::vector<float> pieces = RenderInCalls(song, total, chunk);
    EXPECT_EQ(0, std::memcmp(whole.data(), pieces.data(), total * sizeof(float)));
    EXPECT_EQ(song.GetPos(), reference.GetPos());
  }
  float peak = 0;
  for (float sample : whole) peak = std::max(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.5f);
  EXPECT_LE(peak, 1.0f);
}

TEST(Play, TickClock) {
  Song song;
  song.AllocDefSong();
  std::vector<float> buffer(882);
  song.Play(buffer.data(), 1);
  EXPECT_EQ(song.GetPos(), 1u);
  song.Play(buffer.data(), 881);
  EXPECT_EQ(song.GetPos(), 1u);
  EXPECT_EQ(song.tickLeft, 0);
  song.Play(buffer.data(), 1);  // sample 883 begins tick 1
  EXPECT_EQ(song.GetPos(), 2u);

  float untouched = 12.5f;
  song.Play(&untouched, 0);
  EXPECT_EQ(untouched, 12.5f);
  EXPECT_EQ(song.GetPos(), 2u);
  EXPECT_EQ(song.tickLeft, 881);
}

TEST(Play, ZeroTickLengthTicksEverySample) {
  Song song;
  song.AllocDefSong();
  song.spspal = 0;
  float buffer[5];
  song.Play(buffer, 5);
  EXPECT_EQ(song.GetPos(), 5u);
  for (float sample : buffer) EXPECT_TRUE(std::isfinite(sample));
}

TEST(Play, SongWithoutChannelsIsSilent) {
  Song empty;
  float buffer[3] = {1, 1, 1};
  empty.Play(buffer, 3);
  for (float sample : buffer) EXPECT_EQ(sample, 0.0f);

  Song song;
  song.AllocDefSong();
  song.channelCount = 0;
  song.Play(buffer, 3);
  for (float sample : buffer) EXPECT_EQ(sample, 0.0f);
}

// A count past the four player slots (a host's edit) plays the slots there are.
TEST(Play, ChannelCountPastTheSlotsPlaysFourChannels) {
  Song four, more;
  for (Song* song : {&four, &more}) {
    song->AllocDefSong();
    for (int c = 1; c < kelvor::kChannelSlots; ++c) {
      song->NewChannel();
      song->channels[c].len = 1;
    }
  }
  more.channelCount = 9;
  const std::vector<float> expected = RenderInCalls(four, 2000, 500);
  const std::vector<float> got = RenderInCalls(more, 2000, 500);
  EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)));
  more.SetPos(100);  // seeks the four, too
  EXPECT_EQ(more.players[3]->orderIndex, 0);
}

// Channel 1 plays the default instrument as a pulse (+1 at phase 0) and
// channel 2 as a double pulse (-0.6 - 0.4 at phase 0); strong resonance
// clamps both, to +1 and -1.
TEST(Play, TheMixIsTheMeanOfTheChannels) {
  Song song;
  song.AllocDefSong();
  const int up = song.NewIns(song.GetIns(1));
  const int down = song.NewIns(song.GetIns(1));
  for (int i : {up, down}) {
    song.ins[i].adsr = static_cast<uint8_t*>(CALLOC(64, 1));
    song.ins[i].adsr[0] = 1;
    song.ins[i].adsr[1] = 255;
    song.ins[i].adsrLen = 1;
    song.ins[i].res = 255;
    song.ins[i].len = 1;
    song.ins[i].steps[0] = 1;
  }
  song.ins[up].steps[1] = 0x12;
  song.ins[down].steps[1] = 0x16;
  Part tmpl = {nullptr, nullptr, 6, 1};
  const int pa = song.NewPart(&tmpl);
  const int pb = song.NewPart(&tmpl);
  song.parts[pa].rows[0] = 100;
  song.parts[pa].rows[1] = static_cast<uint8_t>(up);
  song.parts[pb].rows[0] = 100;
  song.parts[pb].rows[1] = static_cast<uint8_t>(down);
  song.channels[0].order[0] = static_cast<uint8_t>(pa);
  song.NewChannel();
  song.channels[1].len = 1;
  song.channels[1].order[0] = static_cast<uint8_t>(pb);
  song.players[0]->JumpPos(0, 0, 0);  // players take their first part when placed
  song.players[1]->JumpPos(0, 0, 0);

  float sample;
  song.Play(&sample, 1);
  EXPECT_EQ(song.players[0]->voice->out, 1.0f);
  EXPECT_EQ(song.players[1]->voice->out, -1.0f);
  EXPECT_EQ(sample, 0.0f);

  // Over a longer stretch every sample is the rounded mean of the two.
  for (int i = 0; i < 2000; ++i) {
    song.Play(&sample, 1);
    const double mean =
        (static_cast<double>(song.players[0]->voice->out) + song.players[1]->voice->out) / 2;
    ASSERT_EQ(sample, static_cast<float>(mean)) << i;
  }
}

TEST(Play, BreakpointTiming) {
  struct Case {
    unsigned long breakAt;
    unsigned long chunk;
    int reportedAfterCall;  // 1-based
  };
  // A breakpoint is reported at the end of the first call in which its tick
  // begins (a tick begins with its first sample).
  const Case cases[] = {{0, 1, 1},   {0, 882, 1}, {1, 441, 3},
                        {1, 882, 2}, {2, 882, 3}, {3, 1000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.breakAt << "/" << c.chunk);
    RecordingSong song;
    song.AllocDefSong();
    song.breakPoints[0] = {static_cast<uint32_t>(c.breakAt), 77};
    song.breakPointCount = 1;
    std::vector<float> buffer(c.chunk);
    for (int call = 1; call <= 6; ++call) {
      song.Play(buffer.data(), c.chunk);
      EXPECT_EQ(song.commands.size(), call >= c.reportedAfterCall ? 1u : 0u) << "call " << call;
    }
  }
}

TEST(Play, AtMostOneBreakpointPerCallInTableOrder) {
  RecordingSong song;
  song.AllocDefSong();
  song.breakPoints[0] = {0, 10};
  song.breakPoints[1] = {1, 11};
  song.breakPoints[2] = {500, 12};
  song.breakPointCount = 3;
  std::vector<float> buffer(2000);
  song.Play(buffer.data(), 2000);  // ticks 0 to 2 begin
  EXPECT_EQ(song.commands, (std::vector<unsigned long>{10}));
  song.Play(buffer.data(), 0);  // a call of no samples still reports
  EXPECT_EQ(song.commands, (std::vector<unsigned long>{10, 11}));
  song.Play(buffer.data(), 0);
  EXPECT_EQ(song.commands.size(), 2u);
}

TEST(Play, SeekingAndBreakpoints) {
  RecordingSong song;
  song.AllocDefSong();
  song.breakPoints[0] = {5, 1};
  song.breakPoints[1] = {100, 2};
  song.breakPoints[2] = {200, 3};
  song.breakPointCount = 3;
  std::vector<float> buffer(882);
  song.SetPos(5);
  song.Play(buffer.data(), 882);
  EXPECT_EQ(song.commands, (std::vector<unsigned long>{1}));
  song.SetPos(0);  // backwards: nothing already reported comes again
  song.Play(buffer.data(), 882);
  song.Play(buffer.data(), 882);
  EXPECT_EQ(song.commands.size(), 1u);
  song.SetPos(1000);  // forwards past two: one per call, in order
  song.Play(buffer.data(), 1);
  EXPECT_EQ(song.commands, (std::vector<unsigned long>{1, 2}));
  song.Play(buffer.data(), 1);
  EXPECT_EQ(song.commands, (std::vector<unsigned long>{1, 2, 3}));
  EXPECT_EQ(song.nextBreakPoint, 3);
}

// A channel playing a part of durations 48 (sps 6, len 8) and then one of 12
// (sps 3, len 4).
class SeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song.AllocDefSong();
    Part tmpl = {nullptr, nullptr, 3, 4};
    second = song.NewPart(&tmpl);
    song.parts[second].rows[3] = 50;  // row 1: note 50
    song.channels[0].len = 2;
    song.channels[0].order[2] = static_cast<uint8_t>(second);
  }
  Player& player() { return *song.players[0]; }
  Song song;
  int second = 0;
};

TEST_F(SeekTest, JumpsWhereContinuousPlaybackWouldBe) {
  struct Case {
    unsigned long target;
    int orderIndex, rowIndex, rowTicksLeft;
  };
  // JumpPos(entry, row, tick) leaves rowIndex at the next row to read and
  // rowTicksLeft at sps - tick (0 at a row start).
  const Case cases[] = {
      {50, 1, 1, 1},  // entry 1, row 0, tick 2
      {48, 1, 0, 0},  // entry 1, row 0, tick 0
      {60, 0, 0, 0},  // one full loop
      {47, 1, 0, 1},  // the last tick of row 7 of entry 0: next is row 0 of entry 1
      {60 * 1000 + 13, 0, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    song.SetPos(c.target);
    EXPECT_EQ(song.GetPos(), c.target);
    EXPECT_EQ(player().rowIndex, c.rowIndex);
    EXPECT_EQ(player().rowTicksLeft, c.rowTicksLeft);
    EXPECT_EQ(player().orderIndex, c.orderIndex);
  }
  song.SetPos(50);
  player().PAL();
  EXPECT_EQ(player().freq, 1.0f);  // row 0 of entry 1 is not applied again
  player().PAL();                  // the second tick after the seek reads row 1
  EXPECT_EQ(player().freq, song.noteFreq[50]);
}

// SetPos(t) leaves each player in the position that t ticks of playback from
// position 0 reach, across channels with lists of different lengths.
TEST_F(SeekTest, MatchesPlaybackFromTheStart) {
  Part tmpl = {nullptr, nullptr, 5, 3};
  const int third = song.NewPart(&tmpl);
  song.NewChannel();
  song.channels[1].len = 3;
  const uint8_t order[6] = {static_cast<uint8_t>(third), 0, 0, 0, static_cast<uint8_t>(second), 0};
  std::memcpy(song.channels[1].order, order, sizeof order);
  song.players[1]->JumpPos(0, 0, 0);

  Song played;
  played.AllocDefSong();
  Part copy = song.parts[second];
  played.NewPart(&copy);
  copy = song.parts[third];
  played.NewPart(&copy);
  played.channels[0].len = 2;
  played.channels[0].order[2] = static_cast<uint8_t>(second);
  played.NewChannel();
  played.channels[1].len = 3;
  std::memcpy(played.channels[1].order, order, sizeof order);
  played.players[1]->JumpPos(0, 0, 0);

  for (unsigned long tick = 0; tick < 400; ++tick) {
    song.SetPos(tick);
    for (int c = 0; c < 2; ++c) {
      const Player& a = *song.players[c];
      const Player& b = *played.players[c];
      ASSERT_EQ(a.orderIndex, b.orderIndex) << "tick " << tick << " channel " << c;
      ASSERT_EQ(a.rowIndex, b.rowIndex) << "tick " << tick << " channel " << c;
      ASSERT_EQ(a.rowTicksLeft, b.rowTicksLeft) << "tick " << tick << " channel " << c;
      ASSERT_EQ(a.part - song.parts, b.part - played.parts) << "tick " << tick;
    }
    for (int c = 0; c < 2; ++c) played.players[c]->PAL();
  }
}

TEST_F(SeekTest, OrderListsOfNoDurationEndTheWalk) {
  song.parts[0].sps = 0;
  song.parts[second].len = 0;
  song.SetPos(123456789);
  EXPECT_EQ(player().orderIndex, 0);
  EXPECT_EQ(player().rowIndex, 0);
  EXPECT_EQ(player().rowTicksLeft, 0);
  song.channels[0].order[0] = 250;  // a part the song does not hold lasts 0 too
  song.parts[second].len = 4;
  song.SetPos(13);  // 13 mod 12 in the second entry
  EXPECT_EQ(player().orderIndex, 1);
  EXPECT_EQ(player().rowIndex, 1);
  EXPECT_EQ(player().rowTicksLeft, 2);
}

// One pass: entries 0 to len - 1, an entry naming no part lasting 0, an
// empty list counting its entry 0; the song's pass is its longest channel.
TEST_F(SeekTest, PassTicksWalkTheOrderLists) {
  EXPECT_EQ(song.ChannelPassTicks(0), 60u);
  EXPECT_EQ(song.ChannelPassTicks(1), 0u);  // past the count
  song.NewChannel();
  song.channels[1].len = 3;
  const uint8_t order[6] = {static_cast<uint8_t>(second), 0, 200, 0, 0, 0};  // 12 + 0 + 48
  std::memcpy(song.channels[1].order, order, sizeof order);
  EXPECT_EQ(song.ChannelPassTicks(1), 60u);
  song.channels[1].order[4] = static_cast<uint8_t>(second);
  EXPECT_EQ(song.ChannelPassTicks(1), 24u);
  song.channels[0].len = 0;  // entry 0 only
  EXPECT_EQ(song.ChannelPassTicks(0), 48u);
  EXPECT_EQ(song.PassTicks(), 48u);
  song.parts[0].sps = 255;
  song.parts[0].len = 255;
  EXPECT_EQ(song.PassTicks(), 255u * 255u);
}

// The position shows the row that plays: after a seek the row sought, after
// each row start the row just read, across the entry boundary.
TEST_F(SeekTest, PlayPositionFollowsTheRows) {
  PlayPosition where = {9, 9};
  EXPECT_FALSE(song.GetPlayPosition(1, where));
  EXPECT_EQ(where.entry, 9);
  struct Case {
    unsigned long seek, ticks;  // SetPos, then ticks played
    int entry, row;
  };
  const Case cases[] = {
      {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 6, 0, 0},  {0, 7, 0, 1},  {47, 0, 0, 7},
      {47, 1, 0, 7}, {47, 2, 1, 0}, {50, 0, 1, 0}, {53, 0, 1, 1}, {59, 2, 0, 0},
  };
  std::vector<float> buffer(882);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek " << c.seek << " ticks " << c.ticks);
    song.SetPos(c.seek);
    song.tickLeft = 0;
    for (unsigned long t = 0; t < c.ticks; ++t) song.Play(buffer.data(), 882);
    ASSERT_TRUE(song.GetPlayPosition(0, where));
    EXPECT_EQ(where.entry, c.entry);
    EXPECT_EQ(where.row, c.row);
  }
}

}  // namespace

namespace {

TEST(Play, ChannelBuffersHoldEachChannelBeforeTheMix) {
  // Channel 0 plays the default part, channel 1 a copy of it on another note.
  Song plain, split;
  for (Song* song : {&plain, &split}) {
    song->AllocDefSong();
    song->NewPart(song->GetPart(0));
    song->parts[1].rows[0] = 90;
    song->NewChannel();
    song->channels[1].len = 1;
    song->channels[1].order[0] = 1;
    song->players[1]->JumpPos(0, 0, 0);
  }
  const size_t total = 3000, chunk = 700;
  const std::vector<float> mix = RenderInCalls(plain, total, chunk);
  std::vector<float> out(total), zero(total), one(total);
  for (size_t at = 0; at < total; at += chunk) {
    float* stems[kelvor::kChannelSlots] = {zero.data() + at, one.data() + at, nullptr, nullptr};
    split.Play(out.data() + at, static_cast<unsigned long>(std::min(chunk, total - at)), stems);
  }
  EXPECT_EQ(0, std::memcmp(mix.data(), out.data(), total * sizeof(float)));
  bool differ = false;
  for (size_t i = 0; i < total; ++i) {
    ASSERT_EQ(out[i], static_cast<float>((static_cast<double>(zero[i]) + one[i]) / 2)) << i;
    differ = differ || zero[i] != one[i];
  }
  EXPECT_TRUE(differ);
}

}  // namespace
