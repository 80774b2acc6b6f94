// The song record: note tables, the empty song, InitCheck, accessors, record
// names, the default Break, CALLOC and the built-in default song.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelvor.h"
#include "player.h"
#include "support.h"

namespace {

using test_support::AllZero;
using test_support::ExpectEmptySong;
using test_support::RecordingSong;

// ---------------------------------------------------------------------------
// Note tables

struct NoteCheck {
  int note;
  double value;
};

// Check values of the two tables, as exact doubles of the stored floats.
const NoteCheck kFreqChecks[] = {
    {0, 1.0219749212265015}, {1, 1.0827447175979614},  {11, 1.929231882095337},
    {12, 2.043949842453003}, {57, 27.500003814697266}, {105, 440.00006103515625},
    {263, 4045892.5},
};
// Entry 1 is the ratio 1.0, so entry 0 lies a semitone below it, and 13 and 25 are one and two
// octaves above. Entry 263 is the last of 22 octaves of 12 notes.
const NoteCheck kRatioChecks[] = {
    {0, 0.9438742995262146}, {1, 1.0},  {2, 1.0594631433486938},
    {3, 1.1224621534347534}, {13, 2.0}, {25, 4.0},
    {263, 3736701.0},
};

TEST(SongNoteTables, FreqCheckValues) {
  Song song;
  for (const NoteCheck& c : kFreqChecks) {
    // Widening a float to double is exact, so this compares the stored bits' value with no
    // tolerance.
    EXPECT_EQ(static_cast<double>(song.noteFreq[c.note]), c.value) << "note " << c.note;
  }
}

TEST(SongNoteTables, RatioCheckValues) {
  Song song;
  for (const NoteCheck& c : kRatioChecks) {
    EXPECT_EQ(static_cast<double>(song.noteRatio[c.note]), c.value) << "note " << c.note;
  }
}

// Every octave is the first one doubled exactly; within the first octave each
// note is the previous one times the semitone factor, formed in a wider type
// than double and rounded once to float (the same values as in double).
void ExpectTableShape(const float* table) {
  // Starts at 1 because entry 0 has no predecessor; its value is pinned by the check tables
  // instead.
  for (int k = 1; k < 12; ++k) {
    const long double product = static_cast<long double>(table[k - 1]) * 1.0594630943593L;
    EXPECT_EQ(table[k], static_cast<float>(product)) << "note " << k;
  }
  for (int j = 0; j < 22; ++j) {
    for (int k = 0; k < 12; ++k) {
      // ldexp multiplies by a power of two without rounding, so entry 12 * j + k must be exactly
      // table[k] times 2 to the j. For example, entry 105 is j = 8, k = 9: table[9] times 256.
      EXPECT_EQ(static_cast<double>(table[12 * j + k]),
                std::ldexp(static_cast<double>(table[k]), j))
          << "octave " << j << " semitone " << k;
    }
  }
}

TEST(SongNoteTables, OctavesDoubleExactly) {
  Song song;
  ExpectTableShape(song.noteFreq);
  ExpectTableShape(song.noteRatio);
  // The next step of the chain would not have been an exact doubling.
  const float chained =
      static_cast<float>(static_cast<double>(song.noteFreq[11]) * 1.0594630943593);
  // The stored entry 12 is 2.043949842453003, twice entry 0. Carrying the semitone chain on past
  // entry 11 gives this slightly larger float, so a table built that way would fail the doubling
  // check.
  EXPECT_EQ(static_cast<double>(chained), 2.043950080871582);
}

// The tables belong to the Song object and not to its content, so they must stay readable after
// FreeSong has released the records.
TEST(SongNoteTables, SurviveFreeSong) {
  Song song;
  song.AllocDefSong();
  song.FreeSong();
  ASSERT_NE(song.noteFreq, nullptr);
  ASSERT_NE(song.noteRatio, nullptr);
  EXPECT_EQ(static_cast<double>(song.noteFreq[105]), 440.00006103515625);
  EXPECT_EQ(song.noteRatio[13], 2.0f);
}

// ---------------------------------------------------------------------------
// The empty song

TEST(SongEmpty, NullPathGivesEmptySong) {
  Song song(nullptr);
  ExpectEmptySong(song);
  EXPECT_EQ(song.name, nullptr);
  EXPECT_EQ(song.status, 0);
  EXPECT_EQ(song.GetPos(), 0u);
  testing::internal::CaptureStderr();
  // An empty song counts as valid: the result is 0 and nothing is written.
  EXPECT_EQ(song.InitCheck(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SongEmpty, FreeSongTwiceIsHarmless) {
  Song song;
  song.FreeSong();
  song.FreeSong();
  ExpectEmptySong(song);
}

TEST(SongEmpty, FreeSongEmptiesAFilledSong) {
  Song song;
  song.AllocDefSong();
  // Values that a fresh song does not have, so that the checks below can tell "left alone" from
  // "reset to 0".
  song.pos = 17;
  song.nextBreakPoint = 2;
  song.FreeSong();
  ExpectEmptySong(song);
  // Left as they were: the name and the playback state.
  ASSERT_NE(song.name, nullptr);
  EXPECT_STREQ(song.name, "AutoSong");
  EXPECT_EQ(song.spspal, 882);
  EXPECT_EQ(song.GetPos(), 17u);
  EXPECT_EQ(song.nextBreakPoint, 2);
  EXPECT_EQ(song.InitCheck(), 0);
  song.FreeSong();  // the destructor then releases nothing twice either
  ExpectEmptySong(song);
}

// ---------------------------------------------------------------------------
// InitCheck

// The default song with instruments 0 to 2 and parts 0 to 4, each new part a
// copy of part 0 (8 rows, only row 0 naming instrument 1).
class SongInitCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    song.AllocDefSong();
    // The new records' numbers are asserted because the tests below address them directly. The
    // default song has instruments 0 and 1, so the copy must become 2.
    ASSERT_EQ(song.NewIns(song.GetIns(1)), 2);
    for (int p = 1; p <= 4; ++p) ASSERT_EQ(song.NewPart(song.GetPart(0)), p);
    ASSERT_EQ(song.InsCount(), 3);
    ASSERT_EQ(song.PartCount(), 5);
  }

  // Writes straight into the row bytes {note, instrument, effect}, with no check, so a test can
  // plant an instrument number the song does not have. Row 7 of a part has its instrument at byte
  // 22.
  void SetIns(int part, int row, uint8_t ins) { song.parts[part].rows[3 * row + 1] = ins; }

  // InitCheck's result with what it wrote on standard error.
  std::pair<int, std::string> Check() {
    // The capture must start before the call and be collected after it, so the result is held in a
    // variable in between.
    testing::internal::CaptureStderr();
    const int result = song.InitCheck();
    return {result, testing::internal::GetCapturedStderr()};
  }

  Song song;
};

TEST_F(SongInitCheck, HighestInstrumentPasses) {
  // With 3 instruments the numbers run from 0 to 2, so 2 is the last one that fits. It sits in the
  // last used row of the last part, the far corner of the scan.
  SetIns(4, 7, 2);
  EXPECT_EQ(Check(), std::make_pair(0, std::string()));
}

TEST_F(SongInitCheck, InstrumentPastCountFails) {
  // 3 equals the instrument count, the smallest number that is out of range.
  SetIns(4, 7, 3);
  const std::pair<int, std::string> expected(-1, "ERROR-Ins-# too big: part #4 - row #7\n");
  EXPECT_EQ(Check(), expected);
  // The song is not changed, so the next check fails the same way.
  EXPECT_EQ(song.status, 0);
  EXPECT_EQ(Check(), expected);
  // Correcting the row is enough to make the check pass again, since a failed check leaves no mark
  // on the song.
  SetIns(4, 7, 2);
  EXPECT_EQ(Check().first, 0);
}

TEST_F(SongInitCheck, ReportsFirstBadRowOnly) {
  SetIns(4, 7, 3);
  // Set second but found first: the scan takes parts in ascending order, so part 2 is reported and
  // part 4 is not.
  SetIns(2, 5, 255);
  EXPECT_EQ(Check(), std::make_pair(-1, std::string("ERROR-Ins-# too big: part #2 - row #5\n")));
}

TEST_F(SongInitCheck, RowsPastLenAreNotChecked) {
  SetIns(4, 8, 3);  // part 4 has 8 rows: row 8 is not in use
  SetIns(4, 255, 200);
  EXPECT_EQ(Check(), std::make_pair(0, std::string()));
  // Row 8 comes into use with a length of 9 and its instrument 3 is now reported. Row 255 is still
  // outside.
  song.parts[4].len = 9;
  EXPECT_EQ(Check(), std::make_pair(-1, std::string("ERROR-Ins-# too big: part #4 - row #8\n")));
}

TEST_F(SongInitCheck, PartsPastCountAreNotChecked) {
  SetIns(4, 7, 3);
  // Parts 0 to 3 remain in the scan, so the bad row in part 4 no longer counts.
  song.partCount = 4;
  EXPECT_EQ(Check(), std::make_pair(0, std::string()));
}

TEST_F(SongInitCheck, FailedLoadStatusIsReturned) {
  // Stands in for a load that failed. InitCheck passes the status on and writes nothing of its
  // own, although the rows here are all valid.
  song.status = -1;
  EXPECT_EQ(Check(), std::make_pair(-1, std::string()));
}

// ---------------------------------------------------------------------------
// Accessors

TEST(SongAccessors, NullAtAndPastTheCount) {
  Song song;
  song.AllocDefSong();
  song.NewChannel();
  song.NewPart(nullptr);
  song.NewPart(nullptr);
  // The default song starts with 1 channel, 1 part and 2 instruments, instrument 0 included, which
  // gives the counts 2, 3 and 3 asserted next.
  song.NewIns(nullptr);
  ASSERT_EQ(song.ChannelCount(), 2);
  ASSERT_EQ(song.PartCount(), 3);
  ASSERT_EQ(song.InsCount(), 3);

  // Accessors return the address of the record in the song's own array, so edits through the
  // pointer change the song. The first number past the count already gives null, even though the
  // array has a slot there.
  EXPECT_EQ(song.GetChannel(1), &song.channels[1]);
  EXPECT_EQ(song.GetChannel(2), nullptr);
  EXPECT_EQ(song.GetChannel(255), nullptr);
  EXPECT_EQ(song.GetPart(song.PartCount() - 1), &song.parts[2]);
  EXPECT_EQ(song.GetPart(song.PartCount()), nullptr);
  EXPECT_EQ(song.GetPart(255), nullptr);
  EXPECT_EQ(song.GetIns(0), &song.ins[0]);
  EXPECT_EQ(song.GetIns(2), &song.ins[2]);
  EXPECT_EQ(song.GetIns(3), nullptr);
  EXPECT_EQ(song.GetIns(255), nullptr);
}

TEST(SongAccessors, CountsAndPosReadTheFields) {
  Song song;
  song.AllocDefSong();
  song.pos = 4000000000u;  // above the signed 32-bit range
  // 200 does not fit a signed byte, so a count read through one would come out negative.
  song.breakPointCount = 200;
  EXPECT_EQ(song.GetPos(), 4000000000ul);
  EXPECT_EQ(song.BreakPointCount(), 200);
  // No breakpoints were added to match the count of 200, so it is put back before the song is
  // destroyed.
  song.breakPointCount = 0;
}

// ---------------------------------------------------------------------------
// Record names

TEST(SongSetName, NullGivesTheTypeDefault) {
  // These records are zeroed, so SetName starts from a null name. They belong to no song, which is
  // why the test frees the names itself.
  Channel channel = {};
  Part part = {};
  Ins ins = {};
  channel.SetName(nullptr);
  part.SetName(nullptr);
  ins.SetName(nullptr);
  EXPECT_STREQ(channel.name, "Unnamed Channel");
  EXPECT_STREQ(part.name, "Unnamed Part");
  EXPECT_STREQ(ins.name, "Unnamed Ins");
  std::free(channel.name);
  std::free(part.name);
  std::free(ins.name);
}

TEST(SongSetName, StoresAPrivateCopy) {
  Song song;
  song.AllocDefSong();
  Part* part = song.GetPart(0);
  char text[] = "Verse";
  part->SetName(text);
  // Changing the caller's buffer afterwards shows whether the part kept a pointer to it or a copy.
  text[0] = 'W';
  EXPECT_STREQ(part->name, "Verse");
  EXPECT_NE(part->name, text);
  part->SetName(nullptr);  // replaces a name the record has
  EXPECT_STREQ(part->name, "Unnamed Part");
}

TEST(SongSetName, OwnNameIsKept) {
  Song song;
  song.AllocDefSong();
  // The argument is the very string being replaced, so a SetName that freed the old name before
  // copying would read freed memory.
  song.GetChannel(0)->SetName(song.GetChannel(0)->name);
  song.GetPart(0)->SetName(song.GetPart(0)->name);
  song.GetIns(1)->SetName(song.GetIns(1)->name);
  EXPECT_STREQ(song.GetChannel(0)->name, "AutoChannel");
  EXPECT_STREQ(song.GetPart(0)->name, "AutoPart");
  EXPECT_STREQ(song.GetIns(1)->name, "AutoInstrument");
}

// ---------------------------------------------------------------------------
// Break and CALLOC

TEST(SongBreak, DefaultWritesLowercaseHex) {
  // The command is written in hexadecimal without prefix or padding: 255 gives ff and 0 gives a
  // single 0.
  const struct {
    unsigned long command;
    const char* message;
  } cases[] = {
      {255, "Song::Break(ff)\n"},
      {0, "Song::Break(0)\n"},
      {0xDEADBEEF, "Song::Break(deadbeef)\n"},
  };
  Song song;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    song.Break(c.command);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(SongBreak, OverrideReplacesTheMessage) {
  RecordingSong derived;
  Song& song = derived;  // called as rendering calls it, through the base class
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  song.Break(255);
  song.Break(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Both commands arrive in call order, 0 included: it is an ordinary command and not a sign for
  // "none".
  EXPECT_EQ(derived.commands, (std::vector<unsigned long>{255, 0}));
}

TEST(SongCalloc, GivesZeroBytes) {
  // 3 items of 4 bytes, so 12 bytes must read as zero.
  uint8_t* block = static_cast<uint8_t*>(CALLOC(3, 4));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, 12));  // valgrind flags a read past a shorter block
  std::free(block);
}

// ---------------------------------------------------------------------------
// The default song

class DefaultSong : public ::testing::Test {
 protected:
  void SetUp() override { song.AllocDefSong(); }
  Song song;
};

TEST_F(DefaultSong, SongFields) {
  EXPECT_STREQ(song.name, "AutoSong");
  // Samples in a tick: at 44100 samples a second, 882 make 50 ticks a second.
  EXPECT_EQ(song.spspal, 882);
  EXPECT_EQ(song.ChannelCount(), 1);
  EXPECT_EQ(song.PartCount(), 1);
  // Counts the placeholder, instrument 0, as well as the one playable instrument.
  EXPECT_EQ(song.InsCount(), 2);
  EXPECT_EQ(song.BreakPointCount(), 0);
  EXPECT_EQ(song.nextBreakPoint, 0);
  EXPECT_EQ(song.GetPos(), 0u);
  // Nothing is left of a current tick, so the first sample rendered begins a new one.
  EXPECT_EQ(song.tickLeft, 0);
  EXPECT_EQ(song.status, 0);
  EXPECT_EQ(song.InitCheck(), 0);
}

// Instrument 0 is a full record with buffers of its own, not a null slot. Only the first byte pair
// of each buffer is read here, which is all that its one step and one-point envelopes use.
TEST_F(DefaultSong, PlaceholderInstrument) {
  const Ins* dummy = song.GetIns(0);
  ASSERT_NE(dummy, nullptr);
  EXPECT_STREQ(dummy->name, "dummy");
  ASSERT_NE(dummy->steps, nullptr);
  ASSERT_NE(dummy->adsr, nullptr);
  ASSERT_NE(dummy->fadsr, nullptr);
  EXPECT_TRUE(AllZero(dummy->steps, 2));
  EXPECT_TRUE(AllZero(dummy->adsr, 2));
  EXPECT_TRUE(AllZero(dummy->fadsr, 2));
  EXPECT_EQ(dummy->adsrLen, 1);
  EXPECT_EQ(dummy->fadsrLen, 1);
  EXPECT_EQ(dummy->sps, 30);
  EXPECT_EQ(dummy->len, 1);
  EXPECT_EQ(dummy->res, 0);
  EXPECT_EQ(dummy->vibs, 0);
  EXPECT_EQ(dummy->vibd, 0);
  EXPECT_EQ(dummy->pwms, 0);
  EXPECT_EQ(dummy->pwmd, 0);
}

TEST_F(DefaultSong, Instrument1) {
  const Ins* lead = song.GetIns(1);
  ASSERT_NE(lead, nullptr);
  EXPECT_STREQ(lead->name, "AutoInstrument");
  ASSERT_NE(lead->steps, nullptr);
  // Pairs of note and mask. In 0x12 the bit 0x10 marks the note as relative and the low nibble, 2,
  // selects the waveform; the two notes are 12 semitones apart.
  const uint8_t steps[4] = {1, 0x12, 13, 0x12};
  EXPECT_EQ(std::memcmp(lead->steps, steps, 4), 0);
  EXPECT_TRUE(AllZero(lead->steps + 4, 2 * kelvor::kInsSteps - 4));
  // Bit 7 is the loop and the low bits are the step count, so 0x82 means two steps, repeated.
  EXPECT_EQ(lead->len, 0x82);
  EXPECT_EQ(lead->sps, 3);
  // Both envelopes: one point {time 1, level 250} in a 64-byte buffer.
  for (const uint8_t* envelope : {lead->adsr, lead->fadsr}) {
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope[0], 1);
    EXPECT_EQ(envelope[1], 250);
    EXPECT_TRUE(AllZero(envelope + 2, 2 * kelvor::kEnvelopePoints - 2));
  }
  EXPECT_EQ(lead->adsrLen, 1);
  EXPECT_EQ(lead->fadsrLen, 1);
  EXPECT_EQ(lead->res, 30);
  EXPECT_EQ(lead->vibs, 40);
  EXPECT_EQ(lead->vibd, 3);
  EXPECT_EQ(lead->pwms, 10);
  EXPECT_EQ(lead->pwmd, 40);
}

TEST_F(DefaultSong, Part0) {
  const Part* part = song.GetPart(0);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->name, "AutoPart");
  ASSERT_NE(part->rows, nullptr);
  EXPECT_EQ(part->rows[0], 100);  // note
  EXPECT_EQ(part->rows[1], 1);    // instrument
  EXPECT_EQ(part->rows[2], 0);    // effect
  EXPECT_TRUE(AllZero(part->rows + 3, 3 * kelvor::kPartRows - 3));
  EXPECT_EQ(part->sps, 6);
  EXPECT_EQ(part->len, 8);
  // Ties the part's note 100 to its pitch: five semitones below entry 105, which is 440.
  EXPECT_EQ(static_cast<double>(song.noteFreq[100]), 329.6275939941406);
}

TEST_F(DefaultSong, Channel0AndPlayers) {
  const Channel* channel = song.GetChannel(0);
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(channel->name, "AutoChannel");
  EXPECT_EQ(channel->len, 1);
  ASSERT_NE(channel->order, nullptr);
  // All zero still means something: entry 0 is the pair {part 0, transposition 0}, which is what
  // the channel's length of 1 plays.
  EXPECT_TRUE(AllZero(channel->order, 2 * kelvor::kOrderEntries));
  ASSERT_NE(song.players, nullptr);
  ASSERT_NE(song.players[0], nullptr);
  // Compares addresses, not contents: the player points at the channel's own order buffer, so that
  // buffer must not be replaced or freed while the player still refers to it.
  EXPECT_EQ(song.players[0]->order, channel->order);
  for (int c = 1; c < kelvor::kChannelSlots; ++c) EXPECT_EQ(song.players[c], nullptr);
}

// Compares whole records, so pointers and lengths left in an unused slot are caught too.
// Instruments start at 2 because 0 and 1 are filled, channels and parts at 1.
TEST_F(DefaultSong, UnusedSlotsAreZero) {
  const Channel blankChannel = {};
  const Part blankPart = {};
  const Ins blankIns = {};
  for (int c = 1; c < kelvor::kChannelSlots; ++c) {
    EXPECT_EQ(std::memcmp(&song.channels[c], &blankChannel, sizeof(Channel)), 0) << c;
  }
  for (int p = 1; p < kelvor::kPartSlots; ++p) {
    EXPECT_EQ(std::memcmp(&song.parts[p], &blankPart, sizeof(Part)), 0) << p;
  }
  for (int i = 2; i < kelvor::kInsSlots; ++i) {
    EXPECT_EQ(std::memcmp(&song.ins[i], &blankIns, sizeof(Ins)), 0) << i;
  }
}

TEST_F(DefaultSong, BreakPointTableHolds255) {
  ASSERT_NE(song.breakPoints, nullptr);
  for (int i = 0; i < kelvor::kBreakPointSlots; ++i) {
    EXPECT_EQ(song.breakPoints[i].pos, 0u);
    EXPECT_EQ(song.breakPoints[i].command, 0u);
  }
  // Keeps anything NewBreakPoint prints in 255 calls out of the test output.
  testing::internal::CaptureStdout();
  // Ticks are distinct and ascending, so entry i should stay at index i. Commands are i + 1, so
  // none equals the 0 of an empty slot: entry 0 holds {0, 1} and entry 254 holds {2540, 255}.
  for (unsigned long i = 0; i < 255; ++i) song.NewBreakPoint(10 * i, i + 1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(song.BreakPointCount(), 255);
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(song.breakPoints[i].pos, 10u * i);
    EXPECT_EQ(song.GetBreakPointByIndex(static_cast<unsigned char>(i)), i + 1u);
  }
}

TEST_F(DefaultSong, FirstSampleStartsATick) {
  // Outside the range checked below, so a sample that Play never wrote would fail the test.
  float sample = 2.0f;
  song.Play(&sample, 1);
  EXPECT_EQ(song.GetPos(), 1u);
  // The tick of 882 samples was started and one of them used, which leaves 881.
  EXPECT_EQ(song.tickLeft, 881);
  EXPECT_GE(sample, -1.0f);
  EXPECT_LE(sample, 1.0f);
}

TEST_F(DefaultSong, RefillReplacesTheContent) {
  song.NewChannel();
  song.NewPart(nullptr);
  song.GetPart(0)->rows[0] = 50;
  testing::internal::CaptureStdout();
  song.NewBreakPoint(5, 5);
  testing::internal::GetCapturedStdout();
  // FreeSong leaves the position alone, so a 0 after the refill shows that AllocDefSong resets it
  // itself.
  song.pos = 99;
  song.AllocDefSong();  // what the song held is released (checked under valgrind)
  EXPECT_EQ(song.ChannelCount(), 1);
  EXPECT_EQ(song.PartCount(), 1);
  EXPECT_EQ(song.BreakPointCount(), 0);
  EXPECT_EQ(song.GetPos(), 0u);
  EXPECT_EQ(song.GetPart(0)->rows[0], 100);
  // Slot 1 was taken by the NewChannel call above and must not keep a player once its channel is
  // gone.
  EXPECT_EQ(song.players[1], nullptr);
}

}  // namespace
