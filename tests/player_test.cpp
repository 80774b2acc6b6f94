// The channel player: row starts, effects, slides, order-list wrap, JumpPos
// and the diagnostic listings.
#include "player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "insply.h"
#include "kelvor.h"

namespace {

// The default song with instruments 1 to 3 (copies of the default one) and
// part 0 of eight silent rows of `sps` ticks, so each test writes only the
// rows it needs.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song.AllocDefSong();
    song.NewIns(song.GetIns(1));
    song.NewIns(song.GetIns(1));
    std::memset(song.parts[0].rows, 0, 3 * kelvor::kPartRows);
  }

  void SetRow(int part, int row, uint8_t note, uint8_t ins, uint8_t eff) {
    uint8_t* r = song.parts[part].rows + 3 * row;
    r[0] = note;
    r[1] = ins;
    r[2] = eff;
  }

  // Gives channel 0 the order list `entries` of {part, transp} pairs.
  void SetOrder(std::initializer_list<std::pair<uint8_t, uint8_t>> entries) {
    Channel& channel = song.channels[0];
    channel.len = static_cast<uint8_t>(entries.size());
    int i = 0;
    for (const auto& entry : entries) {
      channel.order[2 * i] = entry.first;
      channel.order[2 * i + 1] = entry.second;
      ++i;
    }
  }

  int AddPart(uint8_t sps, uint8_t len) {
    Part tmpl = {nullptr, nullptr, sps, len};
    return song.NewPart(&tmpl);
  }

  Song song;
};

TEST_F(PlayerTest, FirstTickReadsRowZeroAndRowsLastSpsTicks) {
  SetRow(0, 0, 100, 1, 0);
  SetRow(0, 1, 50, 0, 0);
  Player player(&song, 0);
  player.PAL();
  EXPECT_EQ(player.row, song.parts[0].rows);
  EXPECT_EQ(player.freq, song.noteFreq[100]);
  for (int tick = 1; tick < 6; ++tick) player.PAL();
  EXPECT_EQ(player.freq, song.noteFreq[100]);
  player.PAL();  // the seventh tick
  EXPECT_EQ(player.row, song.parts[0].rows + 3);
  EXPECT_EQ(player.freq, song.noteFreq[50]);
}

TEST_F(PlayerTest, InstrumentNoteAndSlideInOneRow) {
  SetRow(0, 0, 60, 3, 0xA3);
  Player player(&song, 0);
  player.PAL();
  EXPECT_EQ(player.voice->curIns, &song.ins[3]);
  EXPECT_EQ(player.freq, song.noteFreq[60]);
  EXPECT_EQ(player.amp, 0.96875f);  // 1 - 4/128 on the row's own tick
}

// The state after the first tick of a row holding only `eff` (and a note).
struct EffectCase {
  uint8_t eff;
  float amp, ampSlide, freqRatio, freqFactor, cutoff, cutoffFactor;
};

TEST_F(PlayerTest, EffectTable) {
  const float up96 = static_cast<float>(1.0 + 16 / 96.0);
  const float down96 = static_cast<float>(1.0 - 3 / 96.0);
  const EffectCase cases[] = {
      {0x00, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0x1F, 1.0f, 0.0f, 1.015625f, 1.015625f, 1.0f, 1.0f},
      {0x10, 1.0f, 0.0f, 1.0009765625f, 1.0009765625f, 1.0f, 1.0f},
      {0x23, 1.0f, 0.0f, 0.99609375f, 0.99609375f, 1.0f, 1.0f},
      {0x72, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // stops at 1 at once
      {0x82, 1.0f, 0.0f, 1.0f, 1.0f, down96, down96},
      {0x90, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f / 256, 1.0f},
      {0x9F, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0x97, 1.0f, 0.0f, 1.0f, 1.0f, 0.25f, 1.0f},
      {0xA0, 1.0f - 1.0f / 128, -1.0f / 128, 1.0f, 1.0f, 1.0f, 1.0f},
      {0xB0, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // clamped at 1 at once
      {0xC0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0xCF, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0xC5, static_cast<float>(5 / 15.0), 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0x05, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0x3F, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0x6A, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0xD1, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {0xFF, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "eff 0x" << std::hex << int(c.eff));
    SetRow(0, 0, 100, 1, c.eff);
    Player player(&song, 0);
    player.PAL();
    EXPECT_EQ(player.amp, c.amp);
    EXPECT_EQ(player.ampSlide, c.ampSlide);
    EXPECT_EQ(player.freq,
              static_cast<float>(static_cast<double>(song.noteFreq[100]) * c.freqRatio));
    EXPECT_EQ(player.freqFactor, c.freqFactor);
    EXPECT_EQ(player.cutoff, c.cutoff);
    EXPECT_EQ(player.cutoffFactor, c.cutoffFactor);
  }
  // A cutoff slide up from a set cutoff rises by its factor, then stops at 1
  // (within the 42 ticks before the part starts again).
  SetRow(0, 0, 0, 0, 0x90);
  SetRow(0, 1, 0, 0, 0x7F);
  Player player(&song, 0);
  for (int tick = 0; tick < 7; ++tick) player.PAL();
  EXPECT_EQ(player.cutoff, static_cast<float>(static_cast<double>(1.0f / 256) * up96));
  EXPECT_EQ(player.cutoffFactor, up96);
  for (int tick = 0; tick < 40 && player.cutoff < 1.0f; ++tick) player.PAL();
  EXPECT_EQ(player.cutoff, 1.0f);
  EXPECT_EQ(player.cutoffFactor, 1.0f);
}

TEST_F(PlayerTest, AmplitudeSlideDownStopsAtZeroAndSlideUpStartsThere) {
  SetRow(0, 0, 0, 0, 0xAF);  // -16/128 per tick: 8 ticks to 0
  SetRow(0, 2, 0, 0, 0xB7);  // +8/128 per tick
  Player player(&song, 0);
  for (int tick = 0; tick < 12; ++tick) player.PAL();
  EXPECT_EQ(player.amp, 0.0f);
  EXPECT_EQ(player.ampSlide, 0.0f);
  player.PAL();  // tick 12 reads row 2
  EXPECT_EQ(player.amp, 0.0625f);
  EXPECT_EQ(player.ampSlide, 0.0625f);
}

TEST_F(PlayerTest, FrequencySlideHasNoUpperBoundAndNoteResetsIt) {
  SetRow(0, 0, 100, 0, 0x1F);
  SetRow(0, 1, 90, 0, 0);
  Player player(&song, 0);
  double expected = song.noteFreq[100];
  for (int tick = 0; tick < 6; ++tick) {
    player.PAL();
    expected = static_cast<float>(expected * 1.015625);
    EXPECT_EQ(player.freq, static_cast<float>(expected));
  }
  player.PAL();
  EXPECT_EQ(player.freq, song.noteFreq[90]);
  EXPECT_EQ(player.freqFactor, 1.0f);
}

TEST_F(PlayerTest, TransposeShiftsTheNoteTableIndex) {
  SetRow(0, 0, 100, 0, 0);
  SetOrder({{0, 0xF4}});
  Player down(&song, 0);
  down.PAL();
  EXPECT_EQ(down.freq, song.noteFreq[88]);
  SetOrder({{0, 7}});
  Player up(&song, 0);
  up.PAL();
  EXPECT_EQ(up.freq, song.noteFreq[107]);
}

TEST_F(PlayerTest, OrderListWrapsAfterItsLastRow) {
  const int second = AddPart(2, 3);
  SetOrder({{0, 0}, {static_cast<uint8_t>(second), 0}});
  Player player(&song, 0);
  for (int tick = 0; tick < 48; ++tick) player.PAL();
  EXPECT_EQ(player.orderIndex, 1);
  for (int tick = 0; tick < 6; ++tick) player.PAL();
  EXPECT_EQ(player.orderIndex, 0);
  EXPECT_EQ(player.rowIndex, 0);
  EXPECT_EQ(player.rowTicksLeft, 0);
  player.PAL();
  EXPECT_EQ(player.row, song.parts[0].rows);
}

TEST_F(PlayerTest, EmptyPartAndEmptyOrderList) {
  const int empty = AddPart(4, 0);
  SetOrder({{static_cast<uint8_t>(empty), 0}, {0, 0}});
  Player player(&song, 0);
  player.PAL();
  EXPECT_EQ(player.row, song.parts[empty].rows);  // row 0 of the part of len 0
  EXPECT_EQ(player.orderIndex, 1);
  for (int tick = 1; tick < 4; ++tick) player.PAL();
  player.PAL();  // tick 4 starts entry 1
  EXPECT_EQ(player.row, song.parts[0].rows);

  song.channels[0].len = 0;  // entry 0 over and over
  Player looping(&song, 0);
  for (int tick = 0; tick < 4; ++tick) looping.PAL();
  EXPECT_EQ(looping.orderIndex, 0);
  looping.PAL();
  EXPECT_EQ(looping.row, song.parts[empty].rows);
}

TEST_F(PlayerTest, JumpPosAtARowStartReadsTheRowWhole) {
  const int p1 = AddPart(6, 8);
  SetOrder({{0, 0}, {0, 0}, {static_cast<uint8_t>(p1), 0}, {0, 0}});
  SetRow(p1, 5, 70, 2, 0xC3);
  Player player(&song, 0);
  player.JumpPos(2, 5, 0);
  player.PAL();
  EXPECT_EQ(player.row, song.parts[p1].rows + 15);
  EXPECT_EQ(player.voice->curIns, &song.ins[2]);
  EXPECT_EQ(player.freq, song.noteFreq[70]);
  EXPECT_EQ(player.amp, static_cast<float>(3 / 15.0));
}

TEST_F(PlayerTest, JumpPosInsideARowSkipsItsBytes) {
  const int p1 = AddPart(6, 8);
  const int last = AddPart(6, 6);
  SetRow(p1, 5, 70, 2, 0xC3);
  SetRow(last, 5, 70, 2, 0xC3);
  struct Case {
    int part, entries, expectedEntry, expectedRow;
  };
  // Row 5 of entry 2; when it is its part's last row, play moves on to the
  // next entry, or to entry 0 when entry 2 is the last.
  const Case cases[] = {{p1, 4, 2, 6}, {last, 4, 3, 0}, {last, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part * 10 + c.entries);
    SetOrder({{0, 0}, {0, 0}, {static_cast<uint8_t>(c.part), 0}, {0, 0}});
    song.channels[0].len = static_cast<uint8_t>(c.entries);
    Player player(&song, 0);
    player.JumpPos(2, 5, 4);
    player.PAL();
    player.PAL();
    EXPECT_NE(player.voice->curIns, &song.ins[2]);
    EXPECT_EQ(player.amp, 1.0f);
    player.PAL();  // the third tick reads the next row
    EXPECT_EQ(player.orderIndex, c.expectedEntry);
    const Part& expectedPart = OrderPart(&song, song.channels[0].order[2 * c.expectedEntry]);
    EXPECT_EQ(player.row, expectedPart.rows + 3 * c.expectedRow);
  }
}

// Rows that the model leaves undefined are played safely.
TEST_F(PlayerTest, OutOfRangeRowsAndPartsAreSkipped) {
  SetRow(0, 0, 100, 0, 0);
  SetRow(0, 1, 200, 9, 0);  // instrument 9 does not exist; 200 + 100 is past the table
  SetOrder({{0, 100}});
  Player player(&song, 0);
  for (int tick = 0; tick < 7; ++tick) player.PAL();
  EXPECT_EQ(player.freq, song.noteFreq[200]);  // row 0's note, 100 + 100
  EXPECT_EQ(player.voice->curIns, &song.ins[0]);

  SetRow(0, 0, 10, 0, 0);
  SetOrder({{0, 0xF0}});  // 10 - 16 is below the table
  Player low(&song, 0);
  low.PAL();
  EXPECT_EQ(low.freq, 1.0f);

  // A part number past the part count plays as an empty part of sps 0: one
  // silent tick, then the next entry.
  SetRow(0, 0, 100, 1, 0);
  SetOrder({{200, 0}, {0, 0}});
  Player missing(&song, 0);
  missing.PAL();
  EXPECT_EQ(missing.freq, 1.0f);
  missing.PAL();
  EXPECT_EQ(missing.freq, song.noteFreq[100]);
}

TEST_F(PlayerTest, PartOfSpsZeroGivesEachRowOneTick) {
  const int fast = AddPart(0, 3);
  SetRow(fast, 0, 10, 0, 0);
  SetRow(fast, 1, 20, 0, 0);
  SetRow(fast, 2, 30, 0, 0);
  SetOrder({{static_cast<uint8_t>(fast), 0}});
  Player player(&song, 0);
  const int notes[] = {10, 20, 30, 10};
  for (int note : notes) {
    player.PAL();
    EXPECT_EQ(player.freq, song.noteFreq[note]);
  }
}

TEST_F(PlayerTest, DumpTexts) {
  song.ins[1].len = 0x83;
  song.ins[1].steps[4] = 25;
  Player player(&song, 0);
  testing::internal::CaptureStderr();
  player.DumpIns(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n -- Ins 1 --\nSps 3\nlen 83\n00- 1\n01- 13\n02- 25\n");
  SetRow(0, 0, 100, 1, 0x42);
  SetRow(0, 7, 0x1f, 0xab, 0);
  song.parts[0].len = 8;
  testing::internal::CaptureStderr();
  player.DumpPart(0);
  std::string expected = "\n -- Part 0 --\nstp ins note\n00 - 01 64\n";
  for (int k = 1; k < 7; ++k) expected += "0" + std::to_string(k) + " - 00 00\n";
  expected += "07 - ab 1f\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
