// Editing a song: new and removed channels, parts and instruments, the
// breakpoint table, and breakpoints edited while the song plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kelvor.h"
#include "player.h"
#include "support.h"

namespace {

using test_support::AllZero;
using test_support::ExpectEmptySong;
using test_support::RecordingSong;

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override { song.AllocDefSong(); }
  Song song;
};

// ---------------------------------------------------------------------------
// Channels

using EditChannel = EditTest;

TEST_F(EditChannel, NewChannelOnDefaultSong) {
  EXPECT_EQ(song.NewChannel(), 1);
  EXPECT_EQ(song.ChannelCount(), 2);
  const Channel* channel = song.GetChannel(1);
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(channel->name, "Unnamed Channel");
  EXPECT_EQ(channel->len, 0);
  ASSERT_NE(channel->order, nullptr);
  EXPECT_TRUE(AllZero(channel->order, 2 * kelvor::kOrderEntries));
  ASSERT_NE(song.players[1], nullptr);
  EXPECT_EQ(song.players[1]->order, channel->order);
  EXPECT_EQ(song.players[1]->channel, channel);
}

TEST_F(EditChannel, FifthChannelIsRefused) {
  EXPECT_EQ(song.NewChannel(), 1);
  EXPECT_EQ(song.NewChannel(), 2);
  EXPECT_EQ(song.NewChannel(), 3);
  EXPECT_EQ(song.ChannelCount(), 4);
  Player* last = song.players[3];
  EXPECT_EQ(song.NewChannel(), 0);
  EXPECT_EQ(song.ChannelCount(), 4);
  EXPECT_EQ(song.players[3], last);
  EXPECT_STREQ(song.GetChannel(0)->name, "AutoChannel");
}

TEST_F(EditChannel, RemoveKeepsChannel0) {
  song.NewChannel();
  song.NewChannel();
  ASSERT_EQ(song.ChannelCount(), 3);
  EXPECT_EQ(song.RemoveChannel(2), -1);
  EXPECT_EQ(song.ChannelCount(), 1);
  EXPECT_NE(song.GetChannel(0), nullptr);
  EXPECT_EQ(song.GetChannel(1), nullptr);
  EXPECT_EQ(song.RemoveChannel(0), -1);  // one channel: nothing to remove
  EXPECT_EQ(song.ChannelCount(), 1);
}

// The slot left behind by RemoveChannel still holds an order list, a name and
// a Player: a new channel there replaces all three (valgrind sees no leak and
// no double free) and keeps only the slot's len.
TEST_F(EditChannel, NewChannelReusesARemovedSlot) {
  ASSERT_EQ(song.NewChannel(), 1);
  ASSERT_EQ(song.NewChannel(), 2);
  Channel& one = song.channels[1];
  one.len = 5;
  one.order[0] = 0;
  one.order[2] = 7;
  one.order[3] = 0xF4;
  one.SetName("Bass");
  song.channels[2].len = 7;
  song.players[1]->amp = 0.25f;  // marks the old player

  EXPECT_EQ(song.RemoveChannel(2), -1);
  ASSERT_EQ(song.ChannelCount(), 1);

  EXPECT_EQ(song.NewChannel(), 1);
  EXPECT_EQ(song.ChannelCount(), 2);
  EXPECT_EQ(one.len, 5);
  EXPECT_STREQ(one.name, "Unnamed Channel");
  EXPECT_TRUE(AllZero(one.order, 2 * kelvor::kOrderEntries));
  ASSERT_NE(song.players[1], nullptr);
  EXPECT_EQ(song.players[1]->amp, 1.0f);  // a new player
  EXPECT_EQ(song.players[1]->order, one.order);

  EXPECT_EQ(song.NewChannel(), 2);
  EXPECT_EQ(song.channels[2].len, 7);
  // The song renders with the reused channels and releases them once.
  std::vector<float> buffer(2000);
  song.Play(buffer.data(), buffer.size());
  EXPECT_EQ(song.GetPos(), 3u);
}

// ---------------------------------------------------------------------------
// Parts

using EditPart = EditTest;

TEST_F(EditPart, NullTemplateGivesOneEmptyRow) {
  EXPECT_EQ(song.NewPart(nullptr), 1);
  EXPECT_EQ(song.PartCount(), 2);
  const Part* part = song.GetPart(1);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->name, "Unnamed Part");
  EXPECT_EQ(part->sps, 1);
  EXPECT_EQ(part->len, 1);
  ASSERT_NE(part->rows, nullptr);
  EXPECT_TRUE(AllZero(part->rows, 3 * kelvor::kPartRows));
}

TEST_F(EditPart, CopiesTheDefaultPart) {
  EXPECT_EQ(song.NewPart(song.GetPart(0)), 1);
  const Part* part = song.GetPart(1);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->name, "Unnamed Part");
  EXPECT_EQ(part->sps, 6);
  EXPECT_EQ(part->len, 8);
  EXPECT_EQ(part->rows[0], 100);
  EXPECT_EQ(part->rows[1], 1);
  EXPECT_EQ(part->rows[2], 0);
  EXPECT_TRUE(AllZero(part->rows + 3, 3 * kelvor::kPartRows - 3));
  EXPECT_NE(part->rows, song.GetPart(0)->rows);
  EXPECT_STREQ(song.GetPart(0)->name, "AutoPart");  // the template is unchanged
}

TEST_F(EditPart, CopiesOnlyTheTemplatesRowsInUse) {
  std::vector<uint8_t> rows(3 * kelvor::kPartRows, 0xAB);
  char name[] = "Template";
  Part tmpl = {name, rows.data(), 4, 3};
  EXPECT_EQ(song.NewPart(&tmpl), 1);
  const Part* part = song.GetPart(1);
  EXPECT_EQ(part->sps, 4);
  EXPECT_EQ(part->len, 3);
  EXPECT_EQ(std::memcmp(part->rows, rows.data(), 9), 0);
  EXPECT_TRUE(AllZero(part->rows + 9, 3 * kelvor::kPartRows - 9));
  EXPECT_STREQ(part->name, "Unnamed Part");
  EXPECT_STREQ(tmpl.name, "Template");
}

TEST_F(EditPart, RemoveKeepsPart0) {
  EXPECT_EQ(song.RemovePart(0), -1);
  EXPECT_EQ(song.PartCount(), 1);
  song.NewPart(nullptr);
  song.NewPart(nullptr);
  song.channels[0].order[0] = 2;
  EXPECT_EQ(song.RemovePart(1), -1);
  EXPECT_EQ(song.PartCount(), 1);
  EXPECT_EQ(song.GetPart(1), nullptr);
  EXPECT_EQ(song.channels[0].order[0], 2);  // order entries are not changed
  // The next part goes into slot 1 again, replacing what was left there.
  EXPECT_EQ(song.NewPart(song.GetPart(0)), 1);
  EXPECT_EQ(song.GetPart(1)->len, 8);
}

// New parts take slots 1 to 254; with 255 parts the next is refused and the
// 8-bit count stays 255 instead of wrapping to 0.
TEST_F(EditPart, Part256IsRefused) {
  for (int n = 1; n < 255; ++n) ASSERT_EQ(song.NewPart(nullptr), n);
  ASSERT_EQ(song.PartCount(), 255);
  EXPECT_EQ(song.NewPart(nullptr), -1);
  EXPECT_EQ(song.NewPart(song.GetPart(0)), -1);
  EXPECT_EQ(song.PartCount(), 255);
  EXPECT_EQ(song.parts[255].rows, nullptr);
  EXPECT_NE(song.GetPart(254), nullptr);
}

// ---------------------------------------------------------------------------
// Instruments

using EditIns = EditTest;

void ExpectNoEnvelopeOrModulation(const Ins& ins) {
  EXPECT_EQ(ins.adsr, nullptr);
  EXPECT_EQ(ins.fadsr, nullptr);
  EXPECT_EQ(ins.adsrLen, 0);
  EXPECT_EQ(ins.fadsrLen, 0);
  EXPECT_EQ(ins.res, 0);
  EXPECT_EQ(ins.vibs, 0);
  EXPECT_EQ(ins.vibd, 0);
  EXPECT_EQ(ins.pwms, 0);
  EXPECT_EQ(ins.pwmd, 0);
}

TEST_F(EditIns, CopiesTheDefaultInstrumentsSteps) {
  EXPECT_EQ(song.NewIns(song.GetIns(1)), 2);
  EXPECT_EQ(song.InsCount(), 3);
  const Ins* ins = song.GetIns(2);
  ASSERT_NE(ins, nullptr);
  EXPECT_STREQ(ins->name, "Unnamed Ins");
  EXPECT_EQ(ins->sps, 3);
  EXPECT_EQ(ins->len, 0x82);
  ASSERT_NE(ins->steps, nullptr);
  const uint8_t steps[4] = {1, 0x12, 13, 0x12};
  EXPECT_EQ(std::memcmp(ins->steps, steps, 4), 0);
  EXPECT_TRUE(AllZero(ins->steps + 4, 2 * kelvor::kInsSteps - 4));
  ExpectNoEnvelopeOrModulation(*ins);
  EXPECT_STREQ(song.GetIns(1)->name, "AutoInstrument");
  EXPECT_EQ(song.GetIns(1)->vibs, 40);
}

TEST_F(EditIns, NullTemplateGivesNoSteps) {
  EXPECT_EQ(song.NewIns(nullptr), 2);
  const Ins* ins = song.GetIns(2);
  ASSERT_NE(ins, nullptr);
  EXPECT_STREQ(ins->name, "Unnamed Ins");
  EXPECT_EQ(ins->sps, 0);
  EXPECT_EQ(ins->len, 0);
  ASSERT_NE(ins->steps, nullptr);
  EXPECT_TRUE(AllZero(ins->steps, 2 * kelvor::kInsSteps));
  ExpectNoEnvelopeOrModulation(*ins);
}

// The loop bit is kept in len but is not a step count: len 0xFF copies 127
// steps, and the 128th slot of the table stays zero.
TEST_F(EditIns, LoopBitIsNotCopiedAsAStep) {
  std::vector<uint8_t> steps(2 * kelvor::kInsSteps, 0xCD);
  Ins tmpl = {};
  tmpl.steps = steps.data();
  tmpl.sps = 2;
  tmpl.len = 0xFF;
  tmpl.vibs = 9;
  EXPECT_EQ(song.NewIns(&tmpl), 2);
  const Ins* ins = song.GetIns(2);
  EXPECT_EQ(ins->len, 0xFF);
  EXPECT_EQ(ins->sps, 2);
  EXPECT_EQ(std::memcmp(ins->steps, steps.data(), 2 * 127), 0);
  EXPECT_EQ(ins->steps[254], 0);
  EXPECT_EQ(ins->steps[255], 0);
  ExpectNoEnvelopeOrModulation(*ins);
}

TEST_F(EditIns, HostAttachedEnvelopeIsOwnedBySong) {
  ASSERT_EQ(song.NewIns(nullptr), 2);
  Ins* ins = song.GetIns(2);
  ins->adsr = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
  ins->adsr[0] = 4;
  ins->adsr[1] = 200;
  ins->adsrLen = 1;
  // Released by the song's destructor; valgrind reports a leak otherwise.
  EXPECT_EQ(song.GetIns(2)->adsr[1], 200);
}

TEST_F(EditIns, Instrument256IsRefused) {
  for (int n = 2; n < 255; ++n) ASSERT_EQ(song.NewIns(nullptr), n);
  ASSERT_EQ(song.InsCount(), 255);
  EXPECT_EQ(song.NewIns(song.GetIns(1)), -1);
  EXPECT_EQ(song.NewIns(nullptr), -1);
  EXPECT_EQ(song.InsCount(), 255);
  EXPECT_EQ(song.ins[255].steps, nullptr);
  EXPECT_NE(song.GetIns(254), nullptr);
}

// ---------------------------------------------------------------------------
// Songs without records

// Remove on a song whose count is already 0 keeps it 0: a count of 1 would
// name a slot with no record.
TEST(EditNoRecords, RemoveKeepsZeroCounts) {
  Song empty;
  EXPECT_EQ(empty.RemoveChannel(0), -1);
  EXPECT_EQ(empty.RemovePart(0), -1);
  EXPECT_EQ(empty.ChannelCount(), 0);
  EXPECT_EQ(empty.PartCount(), 0);
  EXPECT_EQ(empty.GetChannel(0), nullptr);
  EXPECT_EQ(empty.GetPart(0), nullptr);

  Song filled;
  filled.AllocDefSong();
  filled.channelCount = 0;
  filled.partCount = 0;
  EXPECT_EQ(filled.RemoveChannel(1), -1);
  EXPECT_EQ(filled.RemovePart(1), -1);
  EXPECT_EQ(filled.ChannelCount(), 0);
  EXPECT_EQ(filled.PartCount(), 0);
  EXPECT_EQ(filled.GetChannel(0), nullptr);
  EXPECT_EQ(filled.GetPart(0), nullptr);
}

TEST(EditNoRecords, EmptySongRefusesEdits) {
  Song song;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(song.NewChannel(), 0);
  EXPECT_EQ(song.NewPart(nullptr), -1);
  EXPECT_EQ(song.NewIns(nullptr), -1);
  song.NewBreakPoint(10, 1);
  song.RemoveBreakPoint(10);
  song.SetBreakPointByIndex(0, 5);
  EXPECT_EQ(song.GetBreakPoint(10), 0u);
  EXPECT_EQ(song.GetBreakPointIndex(10), 0);
  EXPECT_EQ(song.GetBreakPointByIndex(0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ExpectEmptySong(song);
}

// ---------------------------------------------------------------------------
// The breakpoint table

class BreakPointTable : public EditTest {
 protected:
  // NewBreakPoint's trace on standard output.
  std::string Add(unsigned long at, unsigned long command) {
    testing::internal::CaptureStdout();
    song.NewBreakPoint(at, command);
    return testing::internal::GetCapturedStdout();
  }

  std::vector<std::pair<uint32_t, uint32_t>> Entries() const {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (int i = 0; i < song.breakPointCount; ++i) {
      entries.emplace_back(song.breakPoints[i].pos, song.breakPoints[i].command);
    }
    return entries;
  }

  // {100, 1}, {200, 2}, {300, 3}, added out of order.
  void AddThree() {
    Add(100, 1);
    Add(300, 3);
    Add(200, 2);
  }

  using Table = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(BreakPointTable, FirstEntryIsAppended) {
  EXPECT_EQ(Add(0, 7), "NewBP\ncase 1\n");
  EXPECT_EQ(song.BreakPointCount(), 1);
  EXPECT_EQ(song.GetBreakPoint(0), 7u);
  EXPECT_EQ(song.nextBreakPoint, 0);
}

TEST_F(BreakPointTable, KeptInPositionOrder) {
  EXPECT_EQ(Add(100, 1), "NewBP\ncase 1\n");
  EXPECT_EQ(Add(300, 3), "NewBP\ncase 1\n");
  EXPECT_EQ(Add(200, 2), "NewBP\n");  // inserted before 300
  EXPECT_EQ(Entries(), (Table{{100, 1}, {200, 2}, {300, 3}}));
  EXPECT_EQ(Add(50, 5), "NewBP\n");  // inserted at the front
  EXPECT_EQ(Entries(), (Table{{50, 5}, {100, 1}, {200, 2}, {300, 3}}));
}

TEST_F(BreakPointTable, SamePositionReplacesTheCommand) {
  AddThree();
  EXPECT_EQ(Add(200, 9), "NewBP\ncase 0\n");
  EXPECT_EQ(song.BreakPointCount(), 3);
  EXPECT_EQ(song.GetBreakPoint(200), 9u);
  EXPECT_EQ(Entries(), (Table{{100, 1}, {200, 9}, {300, 3}}));
}

TEST_F(BreakPointTable, RemoveClosesTheGap) {
  AddThree();
  testing::internal::CaptureStdout();
  song.RemoveBreakPoint(100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(song.BreakPointCount(), 2);
  EXPECT_EQ(song.GetBreakPointIndex(200), 0);
  EXPECT_EQ(song.GetBreakPointIndex(300), 1);
  song.RemoveBreakPoint(150);  // no entry there
  EXPECT_EQ(Entries(), (Table{{200, 2}, {300, 3}}));
}

TEST_F(BreakPointTable, RemoveLastThenAppend) {
  AddThree();
  song.RemoveBreakPoint(300);
  EXPECT_EQ(song.BreakPointCount(), 2);
  EXPECT_EQ(Add(300, 4), "NewBP\ncase 1\n");
  EXPECT_EQ(Entries(), (Table{{100, 1}, {200, 2}, {300, 4}}));
}

TEST_F(BreakPointTable, RemoveOnlyEntryEmptiesTheTable) {
  Add(5, 1);
  song.RemoveBreakPoint(5);
  EXPECT_EQ(song.BreakPointCount(), 0);
  EXPECT_EQ(song.GetBreakPoint(5), 0u);
  song.RemoveBreakPoint(5);
  EXPECT_EQ(song.BreakPointCount(), 0);
}

TEST_F(BreakPointTable, Lookups) {
  AddThree();
  Add(0, 0);  // a command of 0 reads like no entry
  const struct {
    unsigned long pos;
    unsigned long command;
    int index;
  } cases[] = {
      {0, 0, 0},  {100, 1, 1}, {200, 2, 2}, {300, 3, 3},
      {99, 0, 0}, {150, 0, 0}, {301, 0, 0}, {4294967295ul, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(song.GetBreakPoint(c.pos), c.command) << c.pos;
    EXPECT_EQ(song.GetBreakPointIndex(c.pos), c.index) << c.pos;
  }
}

TEST_F(BreakPointTable, ByIndexKeepsThePosition) {
  AddThree();
  EXPECT_EQ(song.GetBreakPointByIndex(1), 2u);
  song.SetBreakPointByIndex(1, 0xFFFFFFFFul);
  EXPECT_EQ(song.GetBreakPointByIndex(1), 0xFFFFFFFFul);
  EXPECT_EQ(song.GetBreakPoint(200), 0xFFFFFFFFul);
  EXPECT_EQ(Entries(), (Table{{100, 1}, {200, 0xFFFFFFFFu}, {300, 3}}));
}

TEST_F(BreakPointTable, PositionsCompareUnsigned) {
  EXPECT_EQ(Add(4294967295ul, 1), "NewBP\ncase 1\n");
  EXPECT_EQ(Add(0, 2), "NewBP\n");  // goes before it
  EXPECT_EQ(Add(2147483648ul, 3), "NewBP\n");
  EXPECT_EQ(Entries(), (Table{{0, 2}, {2147483648u, 3}, {4294967295u, 1}}));
  EXPECT_EQ(song.GetBreakPointIndex(4294967295ul), 2);
}

// With 255 entries the 8-bit count is full: a new position is not stored (the
// count does not wrap and nothing is written past the 256-slot table), while
// a stored position still takes a new command.
TEST_F(BreakPointTable, FullTableTakesNoNewPosition) {
  for (unsigned long i = 0; i < 255; ++i) Add(2 * i + 2, i);  // positions 2 to 510
  ASSERT_EQ(song.BreakPointCount(), 255);
  const Table full = Entries();
  song.breakPoints[255] = {12345, 678};  // the spare slot, watched for writes

  EXPECT_EQ(Add(511, 1), "NewBP\n");  // past every entry
  EXPECT_EQ(Add(0, 1), "NewBP\n");    // before every entry
  EXPECT_EQ(Add(101, 1), "NewBP\n");  // between two entries
  EXPECT_EQ(song.BreakPointCount(), 255);
  EXPECT_EQ(Entries(), full);
  EXPECT_EQ(song.breakPoints[255].pos, 12345u);
  EXPECT_EQ(song.breakPoints[255].command, 678u);

  EXPECT_EQ(Add(100, 4242), "NewBP\ncase 0\n");
  EXPECT_EQ(song.GetBreakPoint(100), 4242u);
  EXPECT_EQ(song.BreakPointCount(), 255);

  // Removing one makes room again.
  song.RemoveBreakPoint(2);
  EXPECT_EQ(Add(511, 9), "NewBP\ncase 1\n");
  EXPECT_EQ(song.BreakPointCount(), 255);
  EXPECT_EQ(song.breakPoints[254].pos, 511u);
  EXPECT_EQ(song.breakPoints[255].pos, 12345u);
}

// ---------------------------------------------------------------------------
// Breakpoints edited during playback. One Play call of 882 samples begins
// exactly one tick; Play reports at most one breakpoint per call, the one at
// nextBreakPoint, once its tick has begun (its pos below the song's pos).

class BreakPointPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    song.AllocDefSong();
    buffer.resize(song.spspal);
  }

  void Add(unsigned long at, unsigned long command) {
    testing::internal::CaptureStdout();
    song.NewBreakPoint(at, command);
    testing::internal::GetCapturedStdout();
  }

  // Renders one tick and returns what Break received during the call.
  std::vector<unsigned long> PlayTick() {
    song.commands.clear();
    song.Play(buffer.data(), buffer.size());
    return song.commands;
  }

  using Commands = std::vector<unsigned long>;
  RecordingSong song;
  std::vector<float> buffer;
};

TEST_F(BreakPointPlayback, ReportsEachBreakpointAfterItsTickBegins) {
  Add(0, 10);
  Add(2, 20);
  EXPECT_EQ(PlayTick(), Commands{10});  // tick 0 began: pos 1
  EXPECT_EQ(PlayTick(), Commands{});    // tick 1
  EXPECT_EQ(PlayTick(), Commands{20});  // tick 2
  EXPECT_EQ(PlayTick(), Commands{});
  EXPECT_EQ(song.nextBreakPoint, 2);
}

TEST_F(BreakPointPlayback, AtMostOnePerCall) {
  Add(0, 10);
  Add(1, 11);
  Add(2, 12);
  std::vector<float> long_buffer(5 * song.spspal);
  song.Play(long_buffer.data(), long_buffer.size());  // ticks 0 to 4
  EXPECT_EQ(song.commands, Commands{10});
  song.Play(long_buffer.data(), 0);  // no samples: the next due one still comes
  song.Play(long_buffer.data(), 0);
  song.Play(long_buffer.data(), 0);
  EXPECT_EQ(song.commands, (Commands{10, 11, 12}));
  EXPECT_EQ(song.GetPos(), 5u);
}

// An entry inserted below the cursor pushes an already reported one back
// under it, so that one is reported a second time.
TEST_F(BreakPointPlayback, InsertBelowCursorReportsAgain) {
  Add(0, 10);
  Add(2, 20);
  Add(4, 40);
  EXPECT_EQ(PlayTick(), Commands{10});
  EXPECT_EQ(PlayTick(), Commands{});
  EXPECT_EQ(PlayTick(), Commands{20});
  ASSERT_EQ(song.nextBreakPoint, 2);
  Add(1, 15);  // index 1: {0, 10}, {1, 15}, {2, 20}, {4, 40}
  EXPECT_EQ(song.nextBreakPoint, 2);
  EXPECT_EQ(PlayTick(), Commands{20});  // again; 15 is never reported
  EXPECT_EQ(PlayTick(), Commands{40});
  EXPECT_EQ(PlayTick(), Commands{});
}

// Removing an entry below the cursor pulls the one the cursor named under it,
// so that one is skipped.
TEST_F(BreakPointPlayback, RemoveBelowCursorSkipsOne) {
  Add(0, 10);
  Add(2, 20);
  Add(4, 40);
  Add(6, 60);
  EXPECT_EQ(PlayTick(), Commands{10});
  song.RemoveBreakPoint(0);  // {2, 20}, {4, 40}, {6, 60}; the cursor stays at 1
  EXPECT_EQ(song.nextBreakPoint, 1);
  Commands received;
  for (int tick = 1; tick < 8; ++tick) {
    const Commands got = PlayTick();
    received.insert(received.end(), got.begin(), got.end());
  }
  EXPECT_EQ(received, (Commands{40, 60}));
}

// Entries edited at or above the cursor are reported when their ticks begin,
// in table order; one removed before it is due is never reported.
TEST_F(BreakPointPlayback, EditsAboveCursor) {
  Add(0, 10);
  Add(3, 30);
  EXPECT_EQ(PlayTick(), Commands{10});  // pos 1, cursor 1
  Add(2, 20);                           // at the cursor: comes before 30
  song.SetBreakPointByIndex(2, 33);     // the entry at 3
  EXPECT_EQ(PlayTick(), Commands{});    // pos 2: tick 2 has not begun
  EXPECT_EQ(PlayTick(), Commands{20});  // pos 3
  EXPECT_EQ(PlayTick(), Commands{33});  // pos 4; the cursor is at the end
  Add(6, 60);
  song.RemoveBreakPoint(6);
  Add(5, 50);
  EXPECT_EQ(PlayTick(), Commands{});  // pos 5
  EXPECT_EQ(PlayTick(), Commands{50});
  EXPECT_EQ(PlayTick(), Commands{});
  EXPECT_EQ(song.nextBreakPoint, 4);
}

// A breakpoint added behind the song's position is reported by the very next
// call, whatever that call renders.
TEST_F(BreakPointPlayback, EntryAddedBehindThePositionIsDueAtOnce) {
  EXPECT_EQ(PlayTick(), Commands{});
  EXPECT_EQ(PlayTick(), Commands{});
  Add(0, 7);
  song.commands.clear();
  song.Play(buffer.data(), 0);
  EXPECT_EQ(song.commands, Commands{7});
  EXPECT_EQ(song.GetPos(), 2u);
}

}  // namespace
