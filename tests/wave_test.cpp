// The oscillator's waveforms, phase rules and the noise generator.
#include "wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "forms.h"

namespace {

// Reference accumulator step, written out on its own: double sum, wrap test
// on the unrounded sum, one rounding to float.
float RefAdvance(float p, float inc) {
  double s = static_cast<double>(p) + static_cast<double>(inc);
  return static_cast<float>(s > 1.0 ? s - 2.0 : s);
}

// Saves the process-wide seed, starts each test from 1 and restores it, so
// these tests neither depend on nor disturb other draws.
class NoiseSeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = noise_seed;
    noise_seed = 1;
  }
  void TearDown() override { noise_seed = saved_; }

 private:
  int32_t saved_ = 0;
};

struct WaveState {
  uint8_t form;
  float pwm, inc, incHi, incLo, phase, phaseHi, phaseLo, value;
};

WaveState Snapshot(const Wave& w) {
  return {w.form, w.pwm, w.inc, w.incHi, w.incLo, w.phase, w.phaseHi, w.phaseLo, w.value};
}

void ExpectSameState(const WaveState& a, const WaveState& b) {
  EXPECT_EQ(a.form, b.form);
  EXPECT_EQ(a.pwm, b.pwm);
  EXPECT_EQ(a.inc, b.inc);
  EXPECT_EQ(a.incHi, b.incHi);
  EXPECT_EQ(a.incLo, b.incLo);
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.phaseHi, b.phaseHi);
  EXPECT_EQ(a.phaseLo, b.phaseLo);
  EXPECT_EQ(a.value, b.value);
}

// ---------------------------------------------------------------------------
// Construction and increments

TEST(WaveConstruction, DefaultIsSawtoothAt1760) {
  Wave w;
  EXPECT_EQ(w.form, 1);
  EXPECT_EQ(w.pwm, 0.0f);
  EXPECT_EQ(w.phase, 0.0f);
  EXPECT_EQ(w.phaseHi, 0.0f);
  EXPECT_EQ(w.phaseLo, 0.0f);
  EXPECT_EQ(w.value, 0.0f);
  EXPECT_EQ(w.inc, static_cast<float>(1760.0 / 44100.0));
  EXPECT_NEAR(w.inc, 0.039909296, 1e-9);
}

TEST(WaveConstruction, FrequencyThenForm) {
  Wave w(0.0f, 3);
  EXPECT_EQ(w.form, 3);
  EXPECT_EQ(w.inc, 0.0f);
  EXPECT_EQ(w.incHi, 0.0f);
  EXPECT_EQ(w.incLo, 0.0f);
  EXPECT_EQ(w.phase, 0.0f);
  EXPECT_EQ(w.value, 0.0f);
}

class WaveIncrements : public ::testing::TestWithParam<float> {};

TEST_P(WaveIncrements, DerivedFromRoundedIncInDouble) {
  Wave w;
  w.SetFreq(GetParam());
  const float inc = static_cast<float>(static_cast<double>(GetParam()) / 44100.0);
  EXPECT_EQ(w.inc, inc);
  EXPECT_EQ(w.incHi, static_cast<float>(static_cast<double>(inc) * 1.999));
  EXPECT_EQ(w.incLo, static_cast<float>(static_cast<double>(inc) * 0.999));
}

INSTANTIATE_TEST_SUITE_P(Frequencies, WaveIncrements,
                         ::testing::Values(0.0f, 1.0f, 27.500003814697266f, 440.00006103515625f,
                                           1760.0f, 3000.0f, 12345.678f, 44100.0f, 88200.0f,
                                           4045892.5f));

TEST(WaveIncrements, SweepMatchesDoubleProducts) {
  // Float products (inc * 1.999f) differ from the double ones on a share of
  // these frequencies; a sweep catches what a few picked values may not.
  Wave w;
  for (int k = 1; k <= 20000; ++k) {
    const float freq = static_cast<float>(k * 4.41);
    w.SetFreq(freq);
    const double inc = static_cast<float>(static_cast<double>(freq) / 44100.0);
    ASSERT_EQ(w.inc, static_cast<float>(inc)) << freq;
    ASSERT_EQ(w.incHi, static_cast<float>(inc * 1.999)) << freq;
    ASSERT_EQ(w.incLo, static_cast<float>(inc * 0.999)) << freq;
  }
}

TEST(WaveIncrements, SetFreqLeavesAccumulators) {
  Wave w(1000.0f, 5);
  for (int i = 0; i < 37; ++i) w.Next();
  const float phase = w.phase, phaseHi = w.phaseHi;
  w.SetFreq(3333.0f);
  EXPECT_EQ(w.phase, phase);
  EXPECT_EQ(w.phaseHi, phaseHi);
}

// ---------------------------------------------------------------------------
// Sawtooth and its period

TEST(WaveSawtooth, FreshWaveRisesByInc) {
  Wave w;
  const float inc = static_cast<float>(1760.0 / 44100.0);
  EXPECT_EQ(w.Next(), 0.0f);
  float expected = 0.0f;
  for (int i = 1; i < 20; ++i) {
    expected = RefAdvance(expected, inc);
    EXPECT_EQ(w.Next(), expected) << "call " << i + 1;
  }
  // The first steps from the fresh state, to four decimals.
  Wave fresh;
  fresh.Next();
  EXPECT_NEAR(fresh.Next(), 0.0399, 1e-4);
  EXPECT_NEAR(fresh.Next(), 0.0798, 1e-4);
}

TEST(WaveSawtooth, WrapsAboutEvery50Point11Calls) {
  Wave w;
  float prev = w.Next();
  std::vector<int> wrapCalls;
  const int kCalls = 100000;
  for (int i = 1; i < kCalls; ++i) {
    float v = w.Next();
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    if (v < prev) wrapCalls.push_back(i);
    prev = v;
  }
  ASSERT_GE(wrapCalls.size(), 2u);
  for (size_t k = 1; k < wrapCalls.size(); ++k) {
    const int gap = wrapCalls[k] - wrapCalls[k - 1];
    EXPECT_TRUE(gap == 50 || gap == 51) << "gap " << gap;
  }
  // 88200 / 1760 = 50.11 calls per cycle.
  const double period =
      static_cast<double>(wrapCalls.back() - wrapCalls.front()) / (wrapCalls.size() - 1);
  EXPECT_NEAR(period, 88200.0 / 1760.0, 0.01);
}

// ---------------------------------------------------------------------------
// Pulse and triangle at given phases

struct PhaseCase {
  uint8_t form;
  float pwm;
  float phase;
  float expected;
};

// Printed field by field: the struct's padding is never read.
void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << "form " << int(c.form) << " pwm " << c.pwm << " phase " << c.phase;
}

class WaveAtPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(WaveAtPhase, OutputFromPhaseBeforeTheStep) {
  const PhaseCase& c = GetParam();
  Wave w(1760.0f, c.form);
  w.SetPWM(c.pwm);
  w.phase = c.phase;
  EXPECT_EQ(w.Next(), c.expected);
  EXPECT_EQ(w.value, c.expected);
  EXPECT_EQ(w.phase, RefAdvance(c.phase, w.inc));
}

INSTANTIATE_TEST_SUITE_P(PulseAndTriangle, WaveAtPhase,
                         ::testing::Values(
                             // Square wave with pwm 0: +1 at and below the threshold, -1 above.
                             PhaseCase{2, 0.0f, 0.0f, 1.0f}, PhaseCase{2, 0.0f, -0.5f, 1.0f},
                             PhaseCase{2, 0.0f, -1.0f, 1.0f}, PhaseCase{2, 0.0f, 1e-7f, -1.0f},
                             PhaseCase{2, 0.0f, 0.999f, -1.0f},
                             // Narrow pulse: threshold moved up; phase == pwm still gives +1.
                             PhaseCase{2, 0.5f, 0.5f, 1.0f}, PhaseCase{2, 0.5f, 0.5000001f, -1.0f},
                             PhaseCase{2, -0.75f, -0.5f, -1.0f},
                             // Triangle: top at 0, bottom at -1 and 1.
                             PhaseCase{3, 0.0f, 0.0f, 1.0f}, PhaseCase{3, 0.0f, -1.0f, -1.0f},
                             PhaseCase{3, 0.0f, 1.0f, -1.0f}, PhaseCase{3, 0.0f, 0.5f, 0.0f},
                             PhaseCase{3, 0.0f, -0.5f, 0.0f}, PhaseCase{3, 0.0f, 0.25f, 0.5f},
                             PhaseCase{3, 0.0f, -0.75f, -0.5f}));

// ---------------------------------------------------------------------------
// Noise

TEST_F(NoiseSeedTest, SequenceFromSeedOne) {
  EXPECT_EQ(noise_rand(), 16807u);
  EXPECT_EQ(noise_rand(), 282475249u);
  EXPECT_EQ(noise_rand(), 1622650073u);
  for (int i = 4; i < 10000; ++i) {
    const uint32_t r = noise_rand();
    ASSERT_GE(r, 1u);
    ASSERT_LE(r, 2147483646u);
    ASSERT_EQ(static_cast<uint32_t>(noise_seed), r);
  }
  EXPECT_EQ(noise_rand(), 1043618065u);  // the 10000th call
}

TEST_F(NoiseSeedTest, SchrageMatchesWideProduct) {
  // The decomposition must agree with the plain 64-bit product modulo 2^31 - 1
  // for seeds near the edges of the range, too.
  for (int64_t seed : {int64_t{1}, int64_t{127772}, int64_t{127773}, int64_t{127774},
                       int64_t{2147483646}, int64_t{1043618065}, int64_t{1000000000}}) {
    noise_seed = static_cast<int32_t>(seed);
    const uint32_t expected = static_cast<uint32_t>((seed * 16807) % 2147483647);
    EXPECT_EQ(noise_rand(), expected) << "seed " << seed;
  }
}

TEST_F(NoiseSeedTest, HoldsZeroUntilFirstWrapThenDraws) {
  Wave w;
  w.SetForm(4);
  const float inc = w.inc;
  float phase = 0.0f;
  int calls = 0;
  // Until the phase wraps the fresh value 0 is held and nothing is drawn.
  while (static_cast<double>(phase) + inc <= 1.0) {
    phase = RefAdvance(phase, inc);
    ASSERT_EQ(w.Next(), 0.0f);
    ++calls;
  }
  EXPECT_EQ(noise_seed, 1);
  EXPECT_EQ(calls, 25);  // 0 + 25 * 0.0399 = 0.998, the 26th step passes 1
  const float first = static_cast<float>(16807.0 * 0x1p-30 - 1.0);
  EXPECT_NEAR(first, -0.99998432, 1e-8);
  EXPECT_EQ(w.Next(), first);  // the call that wraps returns the new draw
  EXPECT_EQ(w.value, first);
  EXPECT_EQ(noise_seed, 16807);
  // Held for the whole next cycle, then the second draw.
  const float second = static_cast<float>(282475249.0 * 0x1p-30 - 1.0);
  int held = 0;
  float v;
  while ((v = w.Next()) == first) ++held;
  EXPECT_TRUE(held == 49 || held == 50) << held;
  EXPECT_EQ(v, second);
}

TEST_F(NoiseSeedTest, ChangeToNoiseKeepsLastValueOfPreviousForm) {
  Wave w;
  for (int i = 0; i < 10; ++i) w.Next();
  const float last = w.value;
  ASSERT_NE(last, 0.0f);
  w.SetForm(4);
  EXPECT_EQ(w.Next(), last);
}

TEST_F(NoiseSeedTest, DrawsStayStrictlyInsideUnitRange) {
  Wave w(88200.0f, 4);  // inc 2: every call wraps and draws
  for (int i = 0; i < 5000; ++i) {
    const float v = w.Next();
    ASSERT_GT(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
  EXPECT_EQ(w.phase, 0.0f);
}

// ---------------------------------------------------------------------------
// Silent forms and SetForm's phase rule

class WaveSilentForm : public ::testing::TestWithParam<int> {};

TEST_P(WaveSilentForm, ReturnsZeroAndMovesNothing) {
  Wave w(3000.0f, 6);
  w.SetPWM(0.25f);
  for (int i = 0; i < 13; ++i) w.Next();
  ASSERT_NE(w.value, 0.0f);
  w.SetForm(static_cast<unsigned char>(GetParam()));
  const WaveState before = Snapshot(w);
  const int32_t seed = noise_seed;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(w.Next(), 0.0f);
  ExpectSameState(Snapshot(w), before);
  EXPECT_EQ(noise_seed, seed);

  // A valid form resumes from the kept phase.
  w.SetForm(1);
  EXPECT_EQ(w.Next(), before.phase);
  EXPECT_EQ(w.phase, RefAdvance(before.phase, before.inc));
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, WaveSilentForm,
                         ::testing::Values(0, kelvor::kFormCount, 15, 16, 128, 255));

struct SetFormCase {
  float phase;
  bool reset;
};

// Printed field by field: the struct's padding is never read.
void PrintTo(const SetFormCase& c, std::ostream* os) {
  *os << "phase " << c.phase << (c.reset ? " resets" : " keeps");
}

class WaveSetFormPhase : public ::testing::TestWithParam<SetFormCase> {};

TEST_P(WaveSetFormPhase, ResetsOnlyAbove2) {
  const SetFormCase& c = GetParam();
  Wave w(1000.0f, 5);
  w.phase = c.phase;
  w.phaseHi = 0.5f;
  w.phaseLo = -0.25f;
  w.value = 0.125f;
  w.pwm = 0.3f;
  w.SetForm(7);
  EXPECT_EQ(w.form, 7);
  EXPECT_EQ(w.phase, c.reset ? 0.0f : c.phase);
  EXPECT_EQ(w.phaseHi, c.reset ? 0.0f : 0.5f);
  EXPECT_EQ(w.phaseLo, c.reset ? 0.0f : -0.25f);
  EXPECT_EQ(w.value, 0.125f);
  EXPECT_EQ(w.pwm, 0.3f);
}

INSTANTIATE_TEST_SUITE_P(Phases, WaveSetFormPhase,
                         ::testing::Values(SetFormCase{0.0f, false}, SetFormCase{-1.0f, false},
                                           SetFormCase{1.0f, false}, SetFormCase{2.0f, false},
                                           SetFormCase{std::nextafter(2.0f, 3.0f), true},
                                           SetFormCase{7.5f, true}));

TEST(WaveSetForm, SameFormChangesNothing) {
  Wave w(2500.0f, 5);
  for (int i = 0; i < 29; ++i) w.Next();
  const WaveState before = Snapshot(w);
  w.SetForm(5);
  ExpectSameState(Snapshot(w), before);
}

TEST(WaveRange, IncrementAbove2ClimbsUntilSetForm) {
  Wave w(200000.0f, 1);  // inc = 4.535..., more than one cycle per call
  const float inc = w.inc;
  float phase = 0.0f;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.Next(), phase);
    phase = RefAdvance(phase, inc);  // wraps once, still climbs by inc - 2
    EXPECT_EQ(w.phase, phase);
  }
  EXPECT_GT(w.phase, 2.0f);
  w.SetForm(1);
  EXPECT_EQ(w.phase, 0.0f);
}

// ---------------------------------------------------------------------------
// Frequency 0

class WaveStandStill : public ::testing::TestWithParam<int> {};

TEST_P(WaveStandStill, ZeroFrequencyRepeatsOutput) {
  const int32_t seed = noise_seed;
  Wave w(1234.0f, static_cast<unsigned char>(GetParam()));
  w.SetPWM(0.1f);
  for (int i = 0; i < 17; ++i) w.Next();
  w.SetFreq(0.0f);
  const float first = w.Next();
  const WaveState after = Snapshot(w);
  const int32_t seedAfter = noise_seed;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(w.Next(), first);
  ExpectSameState(Snapshot(w), after);
  EXPECT_EQ(noise_seed, seedAfter);  // noise never draws
  noise_seed = seed;
}

INSTANTIATE_TEST_SUITE_P(AllForms, WaveStandStill, ::testing::Range(1, kelvor::kFormCount));

// ---------------------------------------------------------------------------
// Two-accumulator forms

struct PairCase {
  uint8_t form;
  float pwm, phase, partner;
  float expected;
};

// Printed field by field: the struct's padding is never read.
void PrintTo(const PairCase& c, std::ostream* os) {
  *os << "form " << int(c.form) << " pwm " << c.pwm << " phase " << c.phase << " partner "
      << c.partner;
}

class WavePulsePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(WavePulsePair, TermPolarities) {
  const PairCase& c = GetParam();
  Wave w(1000.0f, c.form);
  w.SetPWM(c.pwm);
  w.phase = c.phase;
  (c.form == 6 ? w.phaseHi : w.phaseLo) = c.partner;
  EXPECT_EQ(w.Next(), c.expected);
}

// 0.6 + 0.4 and -0.6 + 0.4 formed in double, then rounded: exactly the floats
// nearest 1 and 0.2.
constexpr float kFifth = static_cast<float>(0.2);

INSTANTIATE_TEST_SUITE_P(
    Forms6And8, WavePulsePair,
    ::testing::Values(
        // main above, partner below: both positive
        PairCase{6, 0.0f, 0.5f, -0.5f, 1.0f}, PairCase{8, 0.0f, 0.5f, -0.5f, 1.0f},
        // main at/below, partner at/above: both negative
        PairCase{6, 0.0f, 0.0f, 0.0f, -1.0f}, PairCase{8, 0.0f, -0.5f, 0.5f, -1.0f},
        // both above: +0.6 - 0.4
        PairCase{6, 0.0f, 0.5f, 0.5f, kFifth}, PairCase{8, -0.5f, 0.0f, 0.0f, kFifth},
        // both below: -0.6 + 0.4
        PairCase{6, 0.5f, 0.0f, 0.0f, -kFifth}, PairCase{8, 0.25f, -1.0f, 0.2f, -kFifth}));

struct RunCase {
  uint8_t form;
  float freq;
  float pwm;
};

// Printed field by field: the struct's padding is never read.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << "form " << int(c.form) << " freq " << c.freq << " pwm " << c.pwm;
}

class WavePulsePairRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WavePulsePairRun, OnlyFourValues) {
  const RunCase& c = GetParam();
  Wave w(c.freq, c.form);
  w.SetPWM(c.pwm);
  for (int i = 0; i < 20000; ++i) {
    const float v = w.Next();
    ASSERT_TRUE(v == 1.0f || v == kFifth || v == -kFifth || v == -1.0f) << v << " at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, WavePulsePairRun,
                         ::testing::Values(RunCase{6, 1760.0f, 0.0f}, RunCase{6, 523.0f, 0.4f},
                                           RunCase{6, 40000.0f, -0.7f}, RunCase{8, 1760.0f, 0.0f},
                                           RunCase{8, 523.0f, -0.4f}, RunCase{8, 88200.0f, 0.9f}));

class WaveSawPairRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WaveSawPairRun, AccumulatorsAndOutputStayInRange) {
  const RunCase& c = GetParam();
  Wave w(c.freq, c.form);
  for (int i = 0; i < 20000; ++i) {
    const float v = w.Next();
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    ASSERT_GE(w.phase, -1.0f);
    ASSERT_LE(w.phase, 1.0f);
    ASSERT_GE(w.phaseHi, -1.0f);
    ASSERT_LE(w.phaseHi, 1.0f);
    ASSERT_GE(w.phaseLo, -1.0f);
    ASSERT_LE(w.phaseLo, 1.0f);
  }
}

// Form 5's partner runs at 1.999 times the frequency, so it keeps within one
// cycle per call only up to 88200 / 1.999 (about 44122); form 7's partner is
// slower than the main phase and holds up to 88200.
INSTANTIATE_TEST_SUITE_P(Runs, WaveSawPairRun,
                         ::testing::Values(RunCase{5, 1.0f, 0.0f}, RunCase{5, 1760.0f, 0.0f},
                                           RunCase{5, 30000.0f, 0.0f}, RunCase{5, 44100.0f, 0.0f},
                                           RunCase{7, 1.0f, 0.0f}, RunCase{7, 1760.0f, 0.0f},
                                           RunCase{7, 44100.0f, 0.0f}, RunCase{7, 88200.0f, 0.0f}));

TEST(WaveRange, Form5PartnerLeavesRangeAtFullFrequency) {
  Wave w(88200.0f, 5);  // incHi = 3.998: more than one cycle per call
  w.Next();
  EXPECT_EQ(w.phaseHi, static_cast<float>(static_cast<double>(w.incHi) - 2.0));
  EXPECT_GT(w.phaseHi, 1.0f);
}

TEST(WavePairs, AccumulatorsFollowTheirOwnIncrements) {
  // Form 5 advances phase and phaseHi and leaves phaseLo; form 7 the reverse.
  for (uint8_t form : {uint8_t{5}, uint8_t{7}}) {
    Wave w(2000.0f, form);
    float phase = 0.0f, hi = 0.0f, lo = 0.0f;
    for (int i = 0; i < 500; ++i) {
      const float expected =
          static_cast<float>((static_cast<double>(phase) + (form == 5 ? hi : lo)) * 0.5);
      ASSERT_EQ(w.Next(), expected) << "form " << int(form) << " call " << i;
      phase = RefAdvance(phase, w.inc);
      if (form == 5) hi = RefAdvance(hi, w.incHi);
      if (form == 7) lo = RefAdvance(lo, w.incLo);
      ASSERT_EQ(w.phase, phase);
      ASSERT_EQ(w.phaseHi, hi);
      ASSERT_EQ(w.phaseLo, lo);
    }
  }
}

}  // namespace
