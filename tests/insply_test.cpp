// The instrument voice: step table timing, envelopes, pitch and vibrato,
// pulse width, resonance and the per-sample filter.
#include "insply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <utility>

#include "kelvor.h"
#include "song.h"
#include "wave.h"

namespace {

using Pair = std::pair<uint8_t, uint8_t>;

// noteFreq entry 105 and the exact noteRatio entries 1 and 13.
constexpr float kA440 = 440.00006103515625f;

// The frequency is rounded to float before the division in double, and the quotient is rounded
// again. The tests compare increments with EXPECT_EQ, so this order of roundings has to match the
// voice's own to the last bit.
float IncOf(double freq) {
  return static_cast<float>(static_cast<double>(static_cast<float>(freq)) / 44100.0);
}

// A song with only an instrument array: slot 0 is the library's placeholder (one zero
// step, one-point zero envelopes, sps 30), further slots are added by AddIns.
class VoiceTest : public ::testing::Test {
 protected:
  VoiceTest() : song(nullptr) {
    // The array is allocated at its full size once, so references returned by AddIns stay valid
    // while a test adds further instruments.
    song.ins = static_cast<Ins*>(CALLOC(kelvor::kInsSlots, sizeof(Ins)));
    SetUpPlaceholder(song.ins[0]);
    song.insCount = 1;
  }

  // A new instrument with full-size zeroed buffers and no envelope points.
  Ins& AddIns(std::initializer_list<Pair> steps, uint8_t sps = 1) {
    // The new slot's index is the old count. Fields that AddIns does not set, such as vibs, pwmd,
    // res and both envelope lengths, keep the zeros of the allocation.
    Ins& ins = song.ins[song.insCount++];
    ins.steps = ZeroBytes(2 * kelvor::kInsSteps);
    ins.adsr = ZeroBytes(2 * kelvor::kEnvelopePoints);
    ins.fadsr = ZeroBytes(2 * kelvor::kEnvelopePoints);
    ins.sps = sps;
    int i = 0;
    for (const Pair& s : steps) {
      ins.steps[2 * i] = s.first;
      ins.steps[2 * i + 1] = s.second;
      ++i;
    }
    // The plain count leaves bit 0x80 clear, so the table does not loop; tests that need a loop
    // write len again, for example 0x83 for three looping steps.
    ins.len = static_cast<uint8_t>(i);
    return ins;
  }

  // Each point is a pair of bytes, ticks then level. The length is taken by reference, so that it
  // must be the field belonging to the same table: adsr with adsrLen, fadsr with fadsrLen.
  static void SetEnv(uint8_t* table, uint8_t& len, std::initializer_list<Pair> points) {
    int i = 0;
    for (const Pair& p : points) {
      table[2 * i] = p.first;
      table[2 * i + 1] = p.second;
      ++i;
    }
    len = static_cast<uint8_t>(i);
  }

  // The index follows the latest AddIns, so a test that needs an earlier instrument must save its
  // index before adding the next one.
  uint8_t LastIns() const { return static_cast<uint8_t>(song.insCount - 1); }

  // Voices keep a pointer to this song. As a fixture member it outlives the voices that are local
  // to the test bodies.
  Song song;
};

// ---------------------------------------------------------------------------
// Construction

TEST_F(VoiceTest, ConstructionState) {
  InsPly voice(&song);
  EXPECT_EQ(voice.song, &song);
  EXPECT_EQ(voice.insTable, song.ins);
  // Before its first trigger a voice stands on slot 0, so PAL has a step table to read even when
  // nothing has been played.
  EXPECT_EQ(voice.curIns, &song.ins[0]);
  EXPECT_EQ(voice.stepTable, song.ins[0].steps);
  EXPECT_EQ(voice.ampLevel, 0.0f);
  // The two levels start at opposite ends: amplitude at 0, filter at 1. A first filter segment
  // therefore ramps down from 1, which the envelope tests below count on.
  EXPECT_EQ(voice.filtLevel, 1.0f);
  EXPECT_EQ(voice.filtSlope, 0.0f);
  EXPECT_EQ(voice.stepFreq, 440.0f);
  EXPECT_EQ(voice.chanFreq, 440.0f);
  EXPECT_EQ(voice.chanAmp, 1.0f);
  EXPECT_EQ(voice.chanCutOff, 1.0f);
  EXPECT_EQ(voice.gain, 1.0f);
  EXPECT_EQ(voice.cutOff, 1.0f);
  EXPECT_EQ(voice.feedback, 0.0f);
  EXPECT_EQ(voice.y1, 0.0f);
  EXPECT_EQ(voice.y2, 0.0f);
  EXPECT_EQ(voice.out, 0.0f);
  EXPECT_EQ(voice.stepPos, 0);
  EXPECT_EQ(voice.stepTicks, 0);
  EXPECT_EQ(voice.adsrPos, 0);
  EXPECT_EQ(voice.fadsrPos, 0);
  EXPECT_EQ(voice.vibLfo->form, 3);
  EXPECT_EQ(voice.vibLfo->inc, 0.0f);
  EXPECT_EQ(voice.pwmLfo->form, 3);
  EXPECT_EQ(voice.pwmLfo->inc, 0.0f);
  EXPECT_EQ(voice.osc->form, 1);
  EXPECT_EQ(voice.osc->inc, static_cast<float>(1760.0 / 44100.0));
}

// Forty ticks run past the placeholder's sps of 30, so its step is read a second time within the
// test. With a zero level and an empty filter history, the output has to be exactly 0, not merely
// small.
TEST_F(VoiceTest, UntriggeredVoicePlaysSilence) {
  InsPly voice(&song);
  for (int tick = 0; tick < 40; ++tick) {
    voice.PAL();
    for (int i = 0; i < 882; ++i) ASSERT_EQ(voice.Next(), 0.0f) << "tick " << tick;
  }
}

// ---------------------------------------------------------------------------
// Step table

struct StepCase {
  uint8_t sps;
  // The low seven bits count the steps, and bit 0x80 makes the table loop.
  uint8_t len;
  // One digit stands for one tick, and the end of the string ends the run.
  const char* steps;  // index of the current step on ticks 0, 1, 2, ...
};

// Printed field by field: the struct's padding is never read.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << "sps " << int(c.sps) << " len 0x" << std::hex << int(c.len) << std::dec << " " << c.steps;
}

class VoiceStepTiming : public VoiceTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(VoiceStepTiming, StepsReadOnTheirTicks) {
  const StepCase& c = GetParam();
  Ins& ins = AddIns({{1, 0x10}, {13, 0x10}, {25, 0x10}}, c.sps);
  // The raw length byte replaces the count from AddIns. Three steps are stored in each case, so
  // with a length of 2 a voice that ran too far would show up as index 2.
  ins.len = c.len;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  const int period = c.sps ? c.sps : 1;  // sps 0 lasts one tick, like 1
  for (int tick = 0; c.steps[tick]; ++tick) {
    voice.PAL();
    const int index = c.steps[tick] - '0';
    EXPECT_EQ(voice.step, ins.steps + 2 * index) << "tick " << tick;
    // A read restarts the counter at sps; each tick then spends one.
    EXPECT_EQ(voice.stepTicks, c.sps - 1 - tick % period) << "tick " << tick;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, VoiceStepTiming,
    ::testing::Values(
        // Two steps, looping: step 0 at ticks 0, 6, 12, ..., step 1 at 3, 9, 15, ...
        StepCase{3, 0x82, "000111000111000111"},
        // No loop: step 1 from tick 3 on, re-read every 3 ticks without end.
        StepCase{3, 0x02, "000111111111111111"}, StepCase{0, 0x83, "012012012"},
        StepCase{1, 0x03, "012222222"}, StepCase{2, 0x01, "0000000000"},
        // len & 0x7F of 0 still reads step 0.
        StepCase{2, 0x80, "0000000000"}, StepCase{2, 0x00, "0000000000"}));

// The low nibble picks the form: 0x12 sets 2, 0x10 has nibble 0 and keeps 2, 0x03 sets 3, and 0xE0
// again has nibble 0 and keeps 3.
TEST_F(VoiceTest, StepMaskSetsFormAndKeepsItOnZeroNibble) {
  AddIns({{1, 0x12}, {0, 0x10}, {0, 0x03}, {0, 0xE0}}, 1);
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  const uint8_t forms[] = {2, 2, 3, 3};  // bits 5 to 7 are ignored
  for (uint8_t form : forms) {
    voice.PAL();
    EXPECT_EQ(voice.osc->form, form);
  }
}

// ---------------------------------------------------------------------------
// Envelopes

TEST_F(VoiceTest, OneTickPointReachesFullScale) {
  Ins& ins = AddIns({{1, 0x10}});
  // A time byte of 0 counts as one tick, so both levels are reached on the first PAL.
  SetEnv(ins.adsr, ins.adsrLen, {{0, 255}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{0, 255}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.PAL();
  // Levels are divided by 257, so even the highest byte, 255, stays below 1.
  const float full = static_cast<float>(255.0 / 257.0);
  EXPECT_EQ(voice.ampLevel, full);
  EXPECT_NEAR(voice.ampLevel, 0.99222, 1e-5);
  const double c = full;
  // The filter gets here by adding a rounded slope to 1, which may differ from the cube in the
  // last bits, hence the looser comparison. The amplitude starts from 0 and can be compared
  // exactly.
  EXPECT_FLOAT_EQ(voice.filtLevel, static_cast<float>(c * c * c));
  EXPECT_NEAR(voice.filtLevel, 0.97683, 1e-5);
  EXPECT_EQ(voice.gain, voice.ampLevel);
  EXPECT_EQ(voice.cutOff, voice.filtLevel);
  // Ended: both slopes 0 on every later tick, levels held.
  const float amp = voice.ampLevel, filt = voice.filtLevel;
  for (int tick = 1; tick < 20; ++tick) {
    voice.PAL();
    EXPECT_EQ(voice.ampSlope, 0.0f);
    EXPECT_EQ(voice.filtSlope, 0.0f);
    EXPECT_EQ(voice.ampLevel, amp);
    EXPECT_EQ(voice.filtLevel, filt);
  }
}

TEST_F(VoiceTest, FilterSlopesFromCubedFloatLevel) {
  // Every level byte over segments of 1 and 3 ticks, from a fresh filtLevel
  // of 1: the cube is taken in double of the float level / 257.
  Ins& ins = AddIns({{1, 0x10}});
  // The length is set once; the loops below rewrite the single point in place and make a new voice
  // for each pair of values.
  ins.fadsrLen = 1;
  for (int time : {1, 3}) {
    for (int level = 0; level < 256; ++level) {
      ins.fadsr[0] = static_cast<uint8_t>(time);
      ins.fadsr[1] = static_cast<uint8_t>(level);
      InsPly voice(&song);
      voice.TrigADSR(LastIns());
      voice.PAL();
      const double c = static_cast<float>(level / 257.0);
      // For level 0 the cube is 0, so the slope is -1 over one tick and about -0.3333 over three.
      const float slope = static_cast<float>((c * c * c - 1.0) / time);
      ASSERT_EQ(voice.filtSlope, slope) << "level " << level << " time " << time;
      ASSERT_EQ(voice.filtLevel, static_cast<float>(1.0 + slope));
    }
  }
}

class VoiceLastPoint : public VoiceTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks the envelope: false for amplitude, true for filter. Both run the same ramp,
// (0 - 1) / 4 = -0.25 a tick, and quarters are exact in float, so the levels can be compared with
// EXPECT_EQ.
TEST_P(VoiceLastPoint, FourTicksDownFromOneThenHold) {
  const bool filter = GetParam();
  Ins& ins = AddIns({{1, 0x10}});
  if (filter) {
    SetEnv(ins.fadsr, ins.fadsrLen, {{4, 0}});  // filtLevel starts at 1.0
  } else {
    SetEnv(ins.adsr, ins.adsrLen, {{4, 0}});
  }
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  // The amplitude would start at 0 and have nowhere to fall, so it is raised to 1 by hand. This
  // must come before the first PAL, which derives the slope from the current level.
  voice.ampLevel = 1.0f;
  // These are references into the voice, so each comparison in the loop reads the values that the
  // latest PAL left.
  float& level = filter ? voice.filtLevel : voice.ampLevel;
  float& slope = filter ? voice.filtSlope : voice.ampSlope;
  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int tick = 0; tick < 8; ++tick) {
    voice.PAL();
    EXPECT_EQ(level, expected[tick]) << "tick " << tick;
    EXPECT_EQ(slope, tick < 4 ? -0.25f : 0.0f) << "tick " << tick;
  }
}

// Past the last point the segment counter stops at 0 rather than running
// down a tick at a time into overflow (after 2^31 ticks, 13.5 hours at a
// sample a tick), and a counter restored far below 0 stays where it is.
TEST_P(VoiceLastPoint, CounterStopsAfterTheLastPoint) {
  const bool filter = GetParam();
  Ins& ins = AddIns({{1, 0x10}});
  // Both conditionals yield the fields themselves, not copies, so SetEnv writes the length into
  // the instrument.
  SetEnv(filter ? ins.fadsr : ins.adsr, filter ? ins.fadsrLen : ins.adsrLen, {{4, 0}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  int32_t& ticks = filter ? voice.fadsrTicks : voice.adsrTicks;
  const float& level = filter ? voice.filtLevel : voice.ampLevel;
  for (int tick = 0; tick < 1000; ++tick) voice.PAL();
  EXPECT_EQ(ticks, 0);
  // One more decrement from INT32_MIN would overflow a signed integer, which C++ leaves undefined.
  // Writing through the reference sets the voice's own counter.
  ticks = INT32_MIN;
  const float held = level;
  voice.PAL();
  EXPECT_EQ(ticks, INT32_MIN);
  EXPECT_EQ(level, held);
}

INSTANTIATE_TEST_SUITE_P(AmpAndFilter, VoiceLastPoint, ::testing::Values(false, true));

TEST_F(VoiceTest, SegmentsTakeTheirTicksThenTheNextPoint) {
  Ins& ins = AddIns({{1, 0x10}});
  SetEnv(ins.adsr, ins.adsrLen, {{2, 255}, {3, 128}, {0, 64}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  // Independent walk: segment of T ticks starts from the level reached.
  const uint8_t times[] = {2, 3, 1};
  const uint8_t levels[] = {255, 128, 64};
  float level = 0.0f;
  int tick = 0;
  for (int p = 0; p < 3; ++p) {
    // The slope is worked out once per segment from the level actually reached. The three segments
    // give about 0.4961, -0.1647 and -0.2490 a tick.
    const float slope = static_cast<float>((levels[p] / 257.0 - level) / times[p]);
    for (int k = 0; k < times[p]; ++k, ++tick) {
      voice.PAL();
      level = static_cast<float>(static_cast<double>(level) + slope);
      EXPECT_EQ(voice.ampSlope, slope) << "tick " << tick;
      EXPECT_EQ(voice.ampLevel, level) << "tick " << tick;
    }
    // Rounding on each tick adds up, so the end of a segment meets its target level closely rather
    // than exactly.
    EXPECT_NEAR(level, levels[p] / 257.0, 1e-6);
  }
  voice.PAL();
  EXPECT_EQ(voice.ampSlope, 0.0f);
  EXPECT_EQ(voice.ampLevel, level);
}

TEST_F(VoiceTest, RetriggerRampsFromCurrentLevel) {
  Ins& slow = AddIns({{1, 0x10}});
  SetEnv(slow.adsr, slow.adsrLen, {{10, 255}});
  // Saved now, because LastIns() names the second instrument after the next AddIns.
  const uint8_t first = LastIns();
  Ins& fall = AddIns({{1, 0x10}});
  SetEnv(fall.adsr, fall.adsrLen, {{4, 0}});
  InsPly voice(&song);
  voice.TrigADSR(first);
  for (int i = 0; i < 5; ++i) voice.PAL();
  const float reached = voice.ampLevel;
  // Five of ten ticks towards 255 / 257 reach about 0.4961; the second instrument then falls from
  // there by about 0.1240 a tick.
  EXPECT_NEAR(reached, 5 * 255.0 / 257.0 / 10, 1e-6);

  voice.TrigADSR(LastIns());
  EXPECT_EQ(voice.ampLevel, reached);  // no reset to silence
  voice.PAL();
  const float slope = static_cast<float>((0.0 - reached) / 4);
  EXPECT_EQ(voice.ampSlope, slope);
  EXPECT_EQ(voice.ampLevel, static_cast<float>(static_cast<double>(reached) + slope));
}

// With sps 4, seven ticks leave stepTicks at 1, so finding it at 0 after the retrigger shows a
// real reset. The step position and envelope counters start over, while oscillator phases, form,
// filter history and pitch carry on.
TEST_F(VoiceTest, RetriggerKeepsPhasesFormHistoryAndPitch) {
  Ins& first = AddIns({{105, 0x02}}, 4);
  first.vibs = 40;
  first.pwms = 10;
  first.pwmd = 100;
  first.res = 30;
  SetEnv(first.adsr, first.adsrLen, {{0, 255}});
  SetEnv(first.fadsr, first.fadsrLen, {{0, 128}});
  const uint8_t n = LastIns();
  AddIns({{0, 0x00}}, 2);  // note 0 and nibble 0: keeps pitch and form
  InsPly voice(&song);
  voice.TrigADSR(n);
  for (int tick = 0; tick < 7; ++tick) {
    voice.PAL();
    for (int i = 0; i < 50; ++i) voice.Next();
  }
  // These are copies of the oscillators, taken so that the state before the retrigger can be
  // compared with the state after it.
  const Wave vib = *voice.vibLfo, pwm = *voice.pwmLfo, osc = *voice.osc;
  const float y1 = voice.y1, y2 = voice.y2, stepFreq = voice.stepFreq;
  const float filtLevel = voice.filtLevel;
  voice.TrigADSR(LastIns());
  EXPECT_EQ(voice.curIns, &song.ins[LastIns()]);
  EXPECT_EQ(voice.stepTable, song.ins[LastIns()].steps);
  EXPECT_EQ(voice.stepPos, 0);
  EXPECT_EQ(voice.stepTicks, 0);
  EXPECT_EQ(voice.adsrTicks, 0);
  EXPECT_EQ(voice.fadsrTicks, 0);
  EXPECT_EQ(voice.vibLfo->phase, vib.phase);
  EXPECT_EQ(voice.pwmLfo->phase, pwm.phase);
  EXPECT_EQ(voice.osc->phase, osc.phase);
  EXPECT_EQ(voice.osc->form, osc.form);
  EXPECT_EQ(voice.osc->pwm, osc.pwm);
  EXPECT_EQ(voice.y1, y1);
  EXPECT_EQ(voice.y2, y2);
  EXPECT_EQ(voice.filtLevel, filtLevel);
  voice.PAL();
  EXPECT_EQ(voice.stepFreq, stepFreq);
  EXPECT_EQ(voice.osc->form, 2);
  // Mask 0x00 is an absolute step and note 0 keeps the earlier pitch, so the increment is that of
  // note 105 from the first instrument.
  EXPECT_EQ(voice.osc->inc, IncOf(kA440));
}

TEST_F(VoiceTest, ChannelValuesActAtNextTick) {
  Ins& ins = AddIns({{1, 0x10}});
  SetEnv(ins.adsr, ins.adsrLen, {{0, 200}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{0, 100}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.PAL();
  voice.SetAmp(0.3f);
  voice.SetCutOff(0.7f);
  voice.SetFreq(1000.0f);
  const float gain = voice.gain, cutOff = voice.cutOff, inc = voice.osc->inc;
  EXPECT_EQ(voice.chanAmp, 0.3f);
  EXPECT_EQ(voice.chanCutOff, 0.7f);
  EXPECT_EQ(voice.chanFreq, 1000.0f);
  EXPECT_EQ(voice.gain, gain);
  EXPECT_EQ(voice.cutOff, cutOff);
  EXPECT_EQ(voice.osc->inc, inc);
  voice.PAL();
  // Both one-tick envelopes have ended and hold their levels. The amplitude is about 200 / 257 =
  // 0.7782, which times 0.3 gives a gain of about 0.2335; each product is taken in double and
  // rounded once.
  EXPECT_EQ(voice.gain, static_cast<float>(static_cast<double>(voice.ampLevel) * 0.3f));
  EXPECT_EQ(voice.cutOff, static_cast<float>(static_cast<double>(voice.filtLevel) * 0.7f));
  EXPECT_EQ(voice.osc->inc, IncOf(1000.0));
}

TEST_F(VoiceTest, GainAndCutOffUseTheStoredLevels) {
  // Long ramps with channel values other than 1: gain and cutOff are products
  // of the rounded, stored levels, not of the unrounded sums.
  Ins& ins = AddIns({{1, 0x10}});
  SetEnv(ins.adsr, ins.adsrLen, {{255, 255}, {200, 3}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{255, 7}, {200, 250}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetAmp(0.3f);
  voice.SetCutOff(0.7f);
  // 455 ticks are 255 + 200, the full length of both segments in each envelope.
  for (int tick = 0; tick < 455; ++tick) {
    voice.PAL();
    ASSERT_EQ(voice.gain, static_cast<float>(static_cast<double>(voice.ampLevel) * 0.3f)) << tick;
    ASSERT_EQ(voice.cutOff, static_cast<float>(static_cast<double>(voice.filtLevel) * 0.7f))
        << tick;
  }
}

// ---------------------------------------------------------------------------
// Pitch

struct RelativeCase {
  uint8_t note;
  double ratio;  // noteRatio entry: exactly 1.0 and 2.0
  float chanFreq;
};

void PrintTo(const RelativeCase& c, std::ostream* os) {
  *os << "note " << int(c.note) << " ratio " << c.ratio << " chanFreq " << c.chanFreq;
}

class VoiceRelativePitch : public VoiceTest, public ::testing::WithParamInterface<RelativeCase> {};

// Bit 0x10 of the mask makes the step relative: stepFreq holds a bare ratio and the channel
// supplies the frequency. Note 13 at 440 gives 2 * 440 = 880, or an increment of about 0.01995.
TEST_P(VoiceRelativePitch, PlaysChannelFrequencyTimesRatio) {
  const RelativeCase& c = GetParam();
  AddIns({{c.note, 0x10}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(c.chanFreq);
  voice.PAL();
  EXPECT_EQ(voice.stepFreq, static_cast<float>(c.ratio));
  EXPECT_EQ(voice.osc->inc, IncOf(static_cast<double>(c.chanFreq) * c.ratio));
}

// Twelve notes double the ratio, so notes 1, 13 and 25 give 1, 2 and 4. Powers of two multiply
// without rounding, which keeps the expected values exact.
INSTANTIATE_TEST_SUITE_P(Notes, VoiceRelativePitch,
                         ::testing::Values(RelativeCase{1, 1.0, 440.0f},
                                           RelativeCase{1, 1.0, 1234.5f},
                                           RelativeCase{13, 2.0, 440.0f},
                                           RelativeCase{13, 2.0, 27.500003814697266f},
                                           RelativeCase{25, 4.0, 100.0f}));

// With bit 0x10 clear, the note is looked up as a frequency and the channel's value has no part in
// the increment.
TEST_F(VoiceTest, AbsoluteStepsIgnoreChannelFrequency) {
  AddIns({{105, 0x00}});
  for (float chan : {1.0f, 440.0f, 5000.0f}) {
    InsPly voice(&song);
    voice.TrigADSR(LastIns());
    voice.SetFreq(chan);
    voice.PAL();
    EXPECT_EQ(voice.stepFreq, kA440);
    EXPECT_EQ(voice.osc->inc, IncOf(kA440)) << chan;
  }
}

TEST_F(VoiceTest, ModeComesFromTheCurrentStep) {
  // Absolute note, then a relative step with note 0: stepFreq is still the
  // absolute frequency, now multiplied by the channel frequency.
  AddIns({{105, 0x00}, {0, 0x10}, {0, 0x00}}, 1);
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(2.0f);
  voice.PAL();
  EXPECT_EQ(voice.osc->inc, IncOf(kA440));
  voice.PAL();
  EXPECT_EQ(voice.stepFreq, kA440);
  EXPECT_EQ(voice.osc->inc, IncOf(2.0 * kA440));
  // Bit 0x10 is clear again, so the channel's factor of 2 drops out and the increment returns from
  // that of 880 to that of 440, with stepFreq unchanged throughout.
  voice.PAL();
  EXPECT_EQ(voice.osc->inc, IncOf(kA440));
}

// A vibs of 0 does not switch vibrato off: the oscillator stands still at phase 0, where its
// triangle is 1, and the full depth is applied. A vibd of 50 means 50 / 1000, so 440 becomes 462.
TEST_F(VoiceTest, StandingVibratoIsAConstantDetune) {
  Ins& ins = AddIns({{1, 0x10}});
  ins.vibs = 0;
  ins.vibd = 50;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  EXPECT_EQ(voice.vibDepth, static_cast<float>(0.05));
  voice.SetFreq(440.0f);
  // A fresh vibrato triangle stands at its top: v = 1.
  const double f0 = 440.0;
  const float detuned = static_cast<float>(f0 + 1.0 * static_cast<double>(voice.vibDepth) * f0);
  EXPECT_NEAR(detuned, 440.0 * 1.05, 1e-3);
  for (int tick = 0; tick < 10; ++tick) {
    voice.PAL();
    EXPECT_EQ(voice.osc->inc, IncOf(detuned)) << "tick " << tick;
    EXPECT_EQ(voice.vibLfo->phase, 0.0f);
  }
}

TEST_F(VoiceTest, VibratoFollowsTheTickOscillator) {
  Ins& ins = AddIns({{13, 0x10}});
  ins.vibs = 40;  // one cycle per 22.05 ticks
  ins.vibd = 200;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(330.0f);
  // This twin starts at phase 0 like the voice's own oscillator and must be stepped exactly once
  // per PAL to stay in step. Its increment is 4000 / 44100, about 0.0907, and a cycle spans a
  // phase of 2, which gives the 22.05 ticks.
  Wave lfo(4000.0f, 3);  // 40 * 100, stepped once per tick
  const double depth = static_cast<float>(200 / 1000.0);
  for (int tick = 0; tick < 60; ++tick) {
    voice.PAL();
    const double v = lfo.Next();
    const double f0 = 330.0 * 2.0;
    EXPECT_EQ(voice.osc->inc, IncOf(static_cast<float>(f0 + v * depth * f0))) << "tick " << tick;
  }
}

TEST_F(VoiceTest, VibratoOscillatorRunsWithZeroDepth) {
  Ins& ins = AddIns({{1, 0x10}});
  ins.vibs = 40;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(440.0f);
  float phase = 0.0f;
  const float inc = static_cast<float>(4000.0 / 44100.0);
  for (int tick = 0; tick < 30; ++tick) {
    voice.PAL();
    const double s = static_cast<double>(phase) + inc;
    // The phase wraps by 2 once it passes 1. Eleven steps of about 0.0907 reach 0.9977; the
    // twelfth would be 1.0884 and becomes -0.9116.
    phase = static_cast<float>(s > 1.0 ? s - 2.0 : s);
    EXPECT_EQ(voice.vibLfo->phase, phase);
    EXPECT_EQ(voice.osc->inc, IncOf(440.0));
  }
}

// ---------------------------------------------------------------------------
// Pulse width

TEST_F(VoiceTest, ZeroPwmDepthLeavesThresholdAndOscillator) {
  Ins& ins = AddIns({{1, 0x12}});
  // A speed without a depth: unlike the vibrato oscillator, this one is not stepped while its
  // depth is 0, so its phase stays at 0.
  ins.pwms = 10;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  for (int tick = 0; tick < 20; ++tick) {
    voice.PAL();
    EXPECT_EQ(voice.osc->pwm, 0.0f);
    EXPECT_EQ(voice.pwmLfo->phase, 0.0f);
  }
}

TEST_F(VoiceTest, PwmDepthModulatesThenLaterInstrumentKeepsThreshold) {
  Ins& mod = AddIns({{1, 0x12}});
  mod.pwms = 10;  // one cycle per 882 ticks
  mod.pwmd = 100;
  const uint8_t modulated = LastIns();
  Ins& plain = AddIns({{1, 0x12}});
  plain.pwms = 50;
  InsPly voice(&song);
  voice.TrigADSR(modulated);
  const double depth = static_cast<float>(100 / 255.1);
  EXPECT_EQ(voice.pwmDepth, static_cast<float>(depth));
  // A pwms of 10 is matched by a Wave at 100, and 2 * 44100 / 100 gives the 882 ticks of a cycle.
  Wave lfo(100.0f, 3);
  for (int tick = 0; tick < 10; ++tick) {
    voice.PAL();
    EXPECT_EQ(voice.osc->pwm, static_cast<float>(lfo.Next() * depth)) << "tick " << tick;
  }
  const float threshold = voice.osc->pwm;
  const float lfoPhase = voice.pwmLfo->phase;
  // The second instrument has a speed but no depth, so the threshold stays where the first one
  // left it and the oscillator stops at its current phase.
  voice.TrigADSR(LastIns());
  for (int tick = 0; tick < 10; ++tick) {
    voice.PAL();
    EXPECT_EQ(voice.osc->pwm, threshold);
    EXPECT_EQ(voice.pwmLfo->phase, lfoPhase);
  }
}

// Dividing by 255.1 rather than 255 keeps the greatest depth at about 0.9996, so a triangle within
// -1 to 1 times this depth cannot reach either end.
TEST_F(VoiceTest, FullPwmDepthStaysInsideUnitRange) {
  Ins& ins = AddIns({{1, 0x12}});
  ins.pwmd = 255;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  EXPECT_LT(voice.pwmDepth, 1.0f);
  EXPECT_EQ(voice.pwmDepth, static_cast<float>(255 / 255.1));
}

// ---------------------------------------------------------------------------
// Resonance

struct FeedbackCase {
  uint8_t res;
  double expected;
  double tolerance;
};

void PrintTo(const FeedbackCase& c, std::ostream* os) {
  *os << "res " << int(c.res);
}

class VoiceFeedback : public VoiceTest, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(VoiceFeedback, CheckValues) {
  Ins& ins = AddIns({{1, 0x10}});
  ins.res = GetParam().res;
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  EXPECT_NEAR(voice.feedback, GetParam().expected, GetParam().tolerance);
  // Cube taken in double from the rounded x.
  const double x = static_cast<float>(1.0 - GetParam().res / 255.0);
  EXPECT_EQ(voice.feedback, static_cast<float>(1.0 - x * x * x));
}

// The end values need no tolerance: res 0 gives x = 1 and feedback 0, and res 255 gives x = 0 and
// feedback 1.
INSTANTIATE_TEST_SUITE_P(Res, VoiceFeedback,
                         ::testing::Values(FeedbackCase{0, 0.0, 0.0},
                                           FeedbackCase{30, 0.31305, 5e-6},
                                           FeedbackCase{128, 0.87646, 5e-6},
                                           FeedbackCase{255, 1.0, 0.0}));

// ---------------------------------------------------------------------------
// Filter and output

// The filter recurrence written out with double intermediates.
struct RefFilter {
  // The last two results before clamping, y1 the newer. Tests may seed them from a voice to follow
  // it from the middle of a run.
  float y1 = 0.0f, y2 = 0.0f;
  float Step(float w, float gain, float cutOff, float feedback, bool* clamped = nullptr) {
    // The scaled input is blended with the previous result: a cutOff of 1 passes the input alone,
    // and smaller values keep more of y1. The next line then adds the distance from y2, scaled by
    // the feedback.
    const double s = static_cast<double>(gain) * static_cast<double>(cutOff) * w +
                     (1.0 - static_cast<double>(cutOff)) * y1;
    const double r = s + (s - static_cast<double>(y2)) * static_cast<double>(feedback);
    // The older value must be used in r first, then replaced by y1, before y1 takes the new
    // result. The history stores r unclamped; the limit applies to the return value alone.
    y2 = y1;
    y1 = static_cast<float>(r);
    if (clamped) *clamped = r < -1.0 || r > 1.0;
    return r < -1.0 ? -1.0f : (r > 1.0 ? 1.0f : static_cast<float>(r));
  }
};

TEST_F(VoiceTest, FilterMatchesDoubleRecurrence) {
  Ins& ins = AddIns({{1, 0x10}, {13, 0x13}, {8, 0x11}}, 2);
  ins.len = 0x83;
  ins.res = 128;
  ins.vibs = 7;
  ins.vibd = 30;
  SetEnv(ins.adsr, ins.adsrLen, {{3, 255}, {5, 100}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{4, 60}, {6, 200}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetAmp(0.8f);
  voice.SetCutOff(0.9f);
  voice.SetFreq(300.0f);
  RefFilter ref;
  // Twenty ticks outlast both envelopes, which end after 8 and 10 ticks, and go round the six-tick
  // step loop three times.
  for (int tick = 0; tick < 20; ++tick) {
    voice.PAL();
    // The copy is taken after PAL, which may change the form and increment, and before the first
    // Next, which moves the voice's oscillator. From there both advance a sample at a time.
    Wave twin = *voice.osc;
    for (int i = 0; i < 882; ++i) {
      const float expected = ref.Step(twin.Next(), voice.gain, voice.cutOff, voice.feedback);
      ASSERT_EQ(voice.Next(), expected) << "tick " << tick << " sample " << i;
      ASSERT_EQ(voice.y1, ref.y1);
      ASSERT_EQ(voice.y2, ref.y2);
    }
  }
}

TEST_F(VoiceTest, ClampsToExactlyOneWhileHistoryKeepsOvershoot) {
  Ins& ins = AddIns({{1, 0x12}});  // pulse: +1 at phase 0, then -1
  ins.res = 255;                   // feedback 1: r = 2s - y2
  SetEnv(ins.adsr, ins.adsrLen, {{0, 255}});
  InsPly voice(&song);  // no filter envelope: cutOff stays 1
  voice.TrigADSR(LastIns());
  voice.SetFreq(200.0f);
  voice.PAL();
  ASSERT_EQ(voice.cutOff, 1.0f);
  ASSERT_EQ(voice.feedback, 1.0f);
  const double g = voice.gain;
  // With g about 0.9922, the first sample gives r = 2g - 0 = 1.9844 and is clamped to 1. For the
  // second, y2 is still 0, so r = -2g and the output is -1.
  EXPECT_EQ(voice.Next(), 1.0f);
  EXPECT_EQ(voice.y1, static_cast<float>(2.0 * g));
  EXPECT_EQ(voice.Next(), -1.0f);
  EXPECT_EQ(voice.y1, static_cast<float>(-2.0 * g));
  EXPECT_EQ(voice.y2, static_cast<float>(2.0 * g));

  RefFilter ref;
  // The reference joins after two samples, so it takes over the voice's history and a copy of its
  // oscillator. No PAL follows, so gain, cutOff and feedback stay fixed for the whole loop.
  ref.y1 = voice.y1;
  ref.y2 = voice.y2;
  Wave twin = *voice.osc;
  int clampCount = 0;
  for (int i = 0; i < 20000; ++i) {
    bool clamped = false;
    const float expected =
        ref.Step(twin.Next(), voice.gain, voice.cutOff, voice.feedback, &clamped);
    const float v = voice.Next();
    ASSERT_EQ(v, expected);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    if (clamped) {
      ++clampCount;
      ASSERT_EQ(std::fabs(v), 1.0f);
      ASSERT_EQ(voice.y1, ref.y1);
      // Equality is allowed because a result just above 1 in double can round to exactly 1 as a
      // float.
      ASSERT_GE(std::fabs(voice.y1), 1.0f);
    }
  }
  // Without at least one clamped sample, the checks inside the branch above would have proved
  // nothing.
  EXPECT_GT(clampCount, 0);
}

TEST_F(VoiceTest, NeverLeavesUnitRangeAtFullResonance) {
  Ins& ins = AddIns({{1, 0x10}, {0, 0x11}, {13, 0x16}, {1, 0x18}, {25, 0x15}, {0, 0x17}}, 5);
  // Six looping steps of 5 ticks make a loop of 30, so the 120 ticks below go through the table
  // four times, with the filter envelope ending after 40.
  ins.len = 0x86;
  ins.res = 255;
  ins.vibs = 30;
  ins.vibd = 255;
  ins.pwms = 20;
  ins.pwmd = 255;
  SetEnv(ins.adsr, ins.adsrLen, {{0, 255}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{20, 40}, {20, 255}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(700.0f);
  for (int tick = 0; tick < 120; ++tick) {
    voice.PAL();
    for (int i = 0; i < 882; ++i) {
      const float v = voice.Next();
      ASSERT_GE(v, -1.0f);
      ASSERT_LE(v, 1.0f);
      // The stored output is the clamped value that Next returned, not the unclamped history.
      ASSERT_EQ(voice.out, v);
    }
  }
}

class VoiceSilentNibble : public VoiceTest, public ::testing::WithParamInterface<int> {};

// The first step fills the filter history with sound, and the second switches to a silent form, so
// that what is left comes from the history alone.
TEST_P(VoiceSilentNibble, OnlyFilterHistoryDecays) {
  const uint8_t nibble = static_cast<uint8_t>(GetParam());
  Ins& ins = AddIns({{1, 0x11}, {0, static_cast<uint8_t>(0x10 | nibble)}}, 1);
  SetEnv(ins.adsr, ins.adsrLen, {{0, 255}});
  SetEnv(ins.fadsr, ins.fadsrLen, {{0, 128}});
  InsPly voice(&song);
  voice.TrigADSR(LastIns());
  voice.SetFreq(3000.0f);
  voice.PAL();
  for (int i = 0; i < 100; ++i) voice.Next();
  ASSERT_NE(voice.y1, 0.0f);

  voice.PAL();  // step 1: silent form
  EXPECT_EQ(voice.osc->form, nibble);
  RefFilter ref;
  ref.y1 = voice.y1;
  ref.y2 = voice.y2;
  float previous = std::fabs(voice.y1);
  for (int i = 0; i < 882; ++i) {
    const float v = voice.Next();
    ASSERT_EQ(v, ref.Step(0.0f, voice.gain, voice.cutOff, voice.feedback)) << i;
    // res 0: each sample is (1 - cutOff) times the last, shrinking to 0.
    ASSERT_LE(std::fabs(v), previous);
    previous = std::fabs(v);
  }
  // The cutOff is (128 / 257) cubed, about 0.1235, so each sample keeps about 0.8765 of the last.
  // That falls below 1e-20 after some 350 samples, well within the 882 of this tick.
  EXPECT_LT(previous, 1e-20f);
  EXPECT_GT(voice.gain, 0.0f);  // the envelope still holds its level
}

// Range leaves out its upper end, so the nibbles tested are 9 to 15.
INSTANTIATE_TEST_SUITE_P(Nibbles, VoiceSilentNibble, ::testing::Range(9, 16));

}  // namespace
