// The block renderer against the sample-by-sample reference: songs that use
// every waveform, noise on several channels at once, every effect, seeks and
// breakpoints, rendered in buffers of 1 to 10000 samples through Song::Play
// and through PlayReference, must give the same bytes, the same breakpoint
// reports and the same voice state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms.h"
#include "insply.h"
#include "kelvor.h"
#include "player.h"
#include "song.h"
#include "song_builder.h"
#include "support.h"
#include "wave.h"

namespace {

using test_support::RecordingSong;

// What a song under test is made of.
struct SongPlan {
  const char* name;
  int channels;      // 0 to 4
  uint16_t spspal;   // samples per tick
  bool steepSlides;  // pitch slides that run the oscillators past 88200 and down to 0
  bool allNoise;     // every channel plays the noise instrument only
  int32_t seed;      // noise_seed when both renderings start
};

void PrintTo(const SongPlan& plan, std::ostream* os) {
  *os << plan.name;
}

using song_builder::AddIns;
using song_builder::InsPlan;
using song_builder::Point;

// Mask bits: 0x10 relative, low nibble the waveform (0 keeps it, 9 to 15 are
// silent).
void AddInstruments(Song& song) {
  // Every waveform in turn, then silence, a kept form and a high absolute pulse.
  AddIns(song, {{1,  0x11, 1, 0x19, 13, 0x12, 0, 0x10, 1, 0x13, 1,   0x1F,
                 25, 0x14, 1, 0x15, 13, 0x16, 1, 0x17, 6, 0x18, 100, 0x02},
                2,
                0x80 | 12,
                {{1, 255}, {20, 100}, {40, 220}},
                {{3, 255}, {30, 40}, {10, 250}},
                128,
                40,
                30,
                25,
                220});
  // Noise, among it an absolute note past 88200 (a wrap and a draw on every
  // sample, the phase running away) and one of a wrap every few samples.
  AddIns(song, {{1, 0x14, 13, 0x14, 200, 0x04, 1, 0x14, 150, 0x04},
                5,
                0x80 | 5,
                {{2, 240}, {0, 180}},
                {{1, 200}},
                30,
                7,
                100,
                0,
                0});
  // Saws and pulses with partners under full resonance: the output clamps.
  AddIns(song, {{1, 0x15, 1, 0x17, 13, 0x11, 1, 0x13, 1, 0x16, 13, 0x18},
                4,
                0x80 | 6,
                {{1, 255}},
                {{60, 10}, {60, 255}},
                255,
                0,
                50,
                3,
                255});
  // A two-step table that does not loop, a decay to 0, a threshold that holds.
  AddIns(song, {{13, 0x16, 1, 0x00}, 0, 0x02, {{4, 0}}, {{0, 255}}, 200, 90, 5, 0, 100});
}

// Effects of every kind, and codes that do nothing.
const uint8_t kEffects[] = {0x00, 0x13, 0x25, 0x2F, 0x74, 0x8A, 0x95, 0x9F,
                            0xA3, 0xB7, 0xC8, 0xC0, 0x05, 0x3A, 0xE1, 0x1F};

void Build(Song& song, const SongPlan& plan) {
  song.AllocDefSong();
  song.spspal = plan.spspal;
  AddInstruments(song);  // instruments 2 to 5 beside the default's 1
  std::mt19937 rng(1234);
  const int firstPart = song.PartCount();
  for (int p = 0; p < 6; ++p) {
    Part tmpl = {nullptr, nullptr, static_cast<uint8_t>(1 + rng() % 6),
                 static_cast<uint8_t>(8 + rng() % 25)};
    const int n = song.NewPart(&tmpl);
    for (int r = 0; r < tmpl.len; ++r) {
      uint8_t* row = song.parts[n].rows + 3 * r;
      row[0] = rng() % 3 ? static_cast<uint8_t>(20 + rng() % 100) : 0;
      row[1] =
          plan.allNoise ? (r == 0 ? 3 : 0) : static_cast<uint8_t>(rng() % 7 < 5 ? rng() % 6 : 0);
      row[2] = kEffects[rng() % (plan.steepSlides ? 16 : 15)];
    }
  }
  if (plan.steepSlides) {
    // Long runs of the steepest slides up and down, with no note to reset them.
    Part tmpl = {nullptr, nullptr, 255, 30};
    for (uint8_t eff : {0x1F, 0x2F}) {
      const int n = song.NewPart(&tmpl);
      for (int r = 0; r < tmpl.len; ++r) song.parts[n].rows[3 * r + 2] = eff;
      song.parts[n].rows[0] = 60;
      song.parts[n].rows[1] = plan.allNoise ? 3 : static_cast<uint8_t>(2 + n % 3);
    }
  }
  const int parts = song.PartCount();
  while (song.ChannelCount() < plan.channels) song.NewChannel();
  song.channelCount = static_cast<uint8_t>(plan.channels);
  for (int c = 0; c < plan.channels; ++c) {
    Channel& channel = song.channels[c];
    channel.len = static_cast<uint8_t>(3 + rng() % 4);
    for (int e = 0; e < channel.len; ++e) {
      channel.order[2 * e] = static_cast<uint8_t>(firstPart + rng() % (parts - firstPart));
      channel.order[2 * e + 1] = static_cast<uint8_t>(static_cast<int>(rng() % 25) - 12);
    }
    if (c == 1) channel.order[2] = 250;  // a part the song does not hold: nothing plays
  }
  const uint32_t ticks[] = {0, 3, 50, 51, 52, 400, 1000, 5000, 20000};
  for (uint32_t t : ticks) {
    song.breakPoints[song.breakPointCount] = {t, 1000 + t};
    ++song.breakPointCount;
  }
  song.SetPos(0);  // the players read their edited order lists
}

// Buffer sizes of one rendering, repeated until the total is reached.
struct ChunkPlan {
  const char* name;
  std::vector<unsigned long> sizes;
};

std::vector<ChunkPlan> ChunkPlans() {
  std::vector<ChunkPlan> plans;
  for (unsigned long n : {1ul, 2ul, 63ul, 64ul, 881ul, 882ul, 883ul, 4096ul, 10000ul}) {
    plans.push_back({"fixed", {n}});
  }
  std::mt19937 rng(99);
  std::vector<unsigned long> mix;
  for (int i = 0; i < 400; ++i) {
    switch (rng() % 4) {
      case 0:
        mix.push_back(rng() % 4);  // 0 to 3 samples, a call of none included
        break;
      case 1:
        mix.push_back(rng() % 100);
        break;
      default:
        mix.push_back(rng() % 10001);
    }
  }
  plans.push_back({"random", mix});
  return plans;
}

enum class Stems { kNone, kAll, kSome };

// Everything a rendering leaves behind.
struct Result {
  std::vector<float> mix;
  std::vector<std::vector<float>> stems;
  std::vector<unsigned long> commands;
  std::vector<uint32_t> state;  // bits of the clock and of every player, voice and oscillator
};

template <class T>
void PushBits(std::vector<uint32_t>& out, T value) {
  uint32_t bits = 0;
  static_assert(sizeof(T) <= sizeof bits, "field wider than 32 bits");
  std::memcpy(&bits, &value, sizeof value);
  out.push_back(bits);
}

std::vector<uint32_t> State(const Song& song) {
  std::vector<uint32_t> s;
  PushBits(s, song.pos);
  PushBits(s, song.tickLeft);
  PushBits(s, song.nextBreakPoint);
  PushBits(s, noise_seed);
  for (int c = 0; c < song.channelCount; ++c) {
    const Player& p = *song.players[c];
    for (float f : {p.amp, p.ampSlide, p.freq, p.freqFactor, p.cutoff, p.cutoffFactor}) {
      PushBits(s, f);
    }
    PushBits(s, p.orderIndex);
    PushBits(s, p.rowIndex);
    PushBits(s, p.rowTicksLeft);
    const InsPly& v = *p.voice;
    for (float f : {v.ampLevel, v.filtLevel, v.y2, v.y1, v.out, v.stepFreq, v.gain, v.cutOff,
                    v.feedback, v.vibLfo->phase, v.pwmLfo->phase}) {
      PushBits(s, f);
    }
    const Wave& w = *v.osc;
    PushBits(s, w.form);
    for (float f : {w.pwm, w.inc, w.incHi, w.incLo, w.phase, w.phaseHi, w.phaseLo, w.value}) {
      PushBits(s, f);
    }
  }
  return s;
}

constexpr unsigned long kTotal = 6 * 44100;
constexpr unsigned long kSeekEvery = 30011;  // samples between two seeks
const unsigned long kSeekTargets[] = {5000, 12, 100000, 0, 77777777, 3, 20001, 4000000000ul};

Result Render(const SongPlan& plan, const ChunkPlan& chunks, bool block, Stems stems) {
  RecordingSong song;
  Build(song, plan);
  noise_seed = plan.seed;
  Result result;
  result.mix.assign(kTotal, 0.0f);
  result.stems.assign(kelvor::kChannelSlots, std::vector<float>(kTotal, 0.0f));
  unsigned long at = 0, nextSeek = kSeekEvery;
  size_t call = 0, seek = 0;
  while (at < kTotal) {
    const unsigned long n = std::min(chunks.sizes[call++ % chunks.sizes.size()], kTotal - at);
    float* pointers[kelvor::kChannelSlots] = {};
    for (int c = 0; c < kelvor::kChannelSlots; ++c) {
      if (stems == Stems::kAll || (stems == Stems::kSome && c != 1)) {
        pointers[c] = result.stems[c].data() + at;
      }
    }
    float* const* channelBuffers = stems == Stems::kNone ? nullptr : pointers;
    if (block) {
      song.Play(result.mix.data() + at, n, channelBuffers);
    } else {
      PlayReference(song, result.mix.data() + at, n, channelBuffers);
    }
    at += n;
    if (at >= nextSeek) {
      song.SetPos(kSeekTargets[seek++ % std::size(kSeekTargets)]);
      nextSeek += kSeekEvery;
    }
  }
  result.commands = song.commands;
  result.state = State(song);
  return result;
}

// Index of the first float whose bytes differ, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return -1;
}

class BlockRender : public ::testing::TestWithParam<SongPlan> {
 protected:
  void SetUp() override { saved_ = noise_seed; }
  void TearDown() override { noise_seed = saved_; }

 private:
  int32_t saved_ = 0;
};

TEST_P(BlockRender, MatchesTheReferenceBitForBit) {
  const SongPlan& plan = GetParam();
  int chunkIndex = 0;
  for (const ChunkPlan& chunks : ChunkPlans()) {
    // Per-channel buffers: none, all, and all but channel 1, in turn.
    const Stems stems = static_cast<Stems>(chunkIndex++ % 3);
    SCOPED_TRACE(testing::Message()
                 << chunks.name << " " << chunks.sizes[0] << " stems " << static_cast<int>(stems));
    const Result reference = Render(plan, chunks, false, stems);
    const Result block = Render(plan, chunks, true, stems);
    EXPECT_EQ(FirstDifference(reference.mix, block.mix), -1);
    for (int c = 0; c < kelvor::kChannelSlots; ++c) {
      EXPECT_EQ(FirstDifference(reference.stems[c], block.stems[c]), -1) << "channel " << c;
    }
    EXPECT_EQ(reference.commands, block.commands);
    EXPECT_EQ(reference.state, block.state);
    EXPECT_FALSE(reference.commands.empty());
  }
}

// Seeds from the generator's start (1) to its largest state (2^31 - 2).
const SongPlan kPlans[] = {
    {"FourChannels", 4, 882, false, false, 4242},
    {"ThreeChannels", 3, 882, false, false, 1},
    {"TwoChannels", 2, 441, false, false, 16807},
    {"OneChannel", 1, 882, false, false, 2147483646},
    {"NoChannels", 0, 882, false, false, 99},
    {"NoiseOnEveryChannel", 4, 300, false, true, 2147483646},
    {"NoiseOnEveryChannelFromTheStart", 4, 882, false, true, 1},
    {"SteepSlidesShortTicks", 4, 7, true, false, 123456789},
    {"SteepSlidesOneChannel", 1, 5, true, false, 987654321},
    {"TickEverySample", 3, 0, false, false, 5},
    {"TickOfOneSample", 2, 1, true, false, 1073741824},
};

INSTANTIATE_TEST_SUITE_P(Songs, BlockRender, ::testing::ValuesIn(kPlans),
                         [](const testing::TestParamInfo<SongPlan>& info) {
                           return std::string(info.param.name);
                         });

// The built-in song on `channels` channels (each on its default part) at
// tick 0, the noise generator at 77; Play renders its next samples through
// the reference (path 0) or the block renderer (path 1).
class TickOnPath {
 public:
  TickOnPath(int channels, int path) : path_(path) {
    song.AllocDefSong();
    while (song.ChannelCount() < channels) song.NewChannel();
    for (int ch = 1; ch < channels; ++ch) song.channels[ch].len = 1;  // the default part
    song.SetPos(0);
    noise_seed = 77;
  }
  void Play(float* at, unsigned long n) {
    if (path_ == 0)
      PlayReference(song, at, n, nullptr);
    else
      song.Play(at, n);
  }
  RecordingSong song;

 private:
  int path_;
};

// A filter history at and beyond the float range (saturated, infinite, NaN)
// set in the middle of a tick, on one channel (the scalar loop) and on two
// and four (the vector lanes): both paths keep it finite alike.
TEST(BlockRenderHistory, BeyondTheFloatRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float y1, y2, feedback;
  };
  const Case cases[] = {
      {FLT_MAX, -FLT_MAX, 1.0f}, {-FLT_MAX, FLT_MAX, 1.0f}, {FLT_MAX, FLT_MAX / 3, 0.9f},
      {1e38f, -3e38f, 1.0f},     {inf, 0.0f, 0.5f},         {nan, 1.0f, 1.0f},
      {0.5f, -inf, 1.0f}};
  const int32_t saved = noise_seed;
  for (int channels : {1, 2, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << channels << " channels, y1 " << c.y1 << " y2 " << c.y2);
      std::vector<float> out[2];
      std::vector<uint32_t> state[2];
      for (int path = 0; path < 2; ++path) {
        TickOnPath tick(channels, path);
        out[path].assign(882, 0.0f);
        float* buffer = out[path].data();
        tick.Play(buffer, 1);  // the tick begins
        for (int ch = 0; ch < channels; ++ch) {
          InsPly& voice = *tick.song.players[ch]->voice;
          voice.y1 = c.y1;
          voice.y2 = c.y2;
          voice.feedback = c.feedback;
        }
        tick.Play(buffer + 1, 881);
        state[path] = State(tick.song);
      }
      EXPECT_EQ(FirstDifference(out[0], out[1]), -1);
      EXPECT_EQ(state[0], state[1]);
    }
  }
  noise_seed = saved;
}

// Oscillators at the ends of the float range, set in the middle of a tick,
// every form on one channel and side by side on two and four: the lanes
// evaluate the waveforms on floats, which must round, overflow and carry
// NaN as the reference's doubles rounded to float do (a paired saw's sum of
// two phases near FLT_MAX, a triangle's doubling past it, subnormal phases).
TEST(BlockRenderOscillator, AtTheEndsOfTheFloatRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    float phase, partner, inc, partnerInc, pwm;
  };
  const Case cases[] = {{3e38f, 3e38f, 0.0f, 1e-3f, 0.5f},
                        {3e38f, 3e38f, 1e37f, 2e37f, 0.5f},
                        {-3e38f, -FLT_MAX, -1e38f, 0.0f, -1.0f},
                        {1.7e38f, 1e30f, FLT_MAX, FLT_MAX, 1e38f},
                        {100 * tiny, -3 * tiny, tiny, 5 * tiny, tiny},
                        {-0.0f, -0.0f, 0.0f, -0.0f, -0.0f},
                        {inf, -inf, 0.25f, 0.5f, 0.0f},
                        {nan, 0.5f, 0.1f, nan, 0.2f},
                        {0.3f, -0.7f, inf, -inf, nan},
                        {1.0f - 0x1p-24f, 1.0f, 0x1.8p-24f, 0x1p-25f, 1.0f}};
  const int32_t saved = noise_seed;
  for (int channels : {1, 2, 4}) {
    for (int form = 1; form < kelvor::kFormCount; ++form) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << channels << " channels, form " << form << ", phase "
                                        << c.phase << " inc " << c.inc);
        std::vector<float> out[2];
        std::vector<uint32_t> state[2], early[2];
        for (int path = 0; path < 2; ++path) {
          TickOnPath tick(channels, path);
          out[path].assign(882, 0.0f);
          float* buffer = out[path].data();
          tick.Play(buffer, 1);  // the tick begins
          for (int ch = 0; ch < channels; ++ch) {
            Wave& wave = *tick.song.players[ch]->voice->osc;
            // The other channels in other forms, so that lanes of several
            // shapes share a vector.
            wave.form = static_cast<uint8_t>((form - 1 + ch) % (kelvor::kFormCount - 1) + 1);
            wave.phase = c.phase;
            wave.phaseHi = c.partner;
            wave.phaseLo = c.partner;
            wave.inc = c.inc;
            wave.incHi = c.partnerInc;
            wave.incLo = c.partnerInc;
            wave.pwm = c.pwm;
          }
          // A few samples first (enough for a block): the filter saturates
          // alike whatever the values, so the oscillators are compared as
          // those samples left them, and again at the tick's end.
          tick.Play(buffer + 1, 4);
          early[path] = State(tick.song);
          tick.Play(buffer + 5, 877);
          state[path] = State(tick.song);
        }
        EXPECT_EQ(FirstDifference(out[0], out[1]), -1);
        EXPECT_EQ(early[0], early[1]);
        EXPECT_EQ(state[0], state[1]);
      }
    }
  }
  noise_seed = saved;
}

// The block renderer keeps its lanes and its noise draws made ahead from one
// call to the next. Whatever changes between two calls in the middle of a
// tick (a field of a voice or of its oscillator, the noise generator) must
// be seen by the next call exactly as the reference sees it. Negative, zero
// and infinite increments of a noise oscillator are among the edits: no
// song leads there, but the renderer must not stall on them.
TEST(BlockRenderBetweenCalls, HostChangesAreSeen) {
  struct Edit {
    const char* name;
    void (*apply)(InsPly& voice);
  };
  const Edit edits[] = {
      {"phase", [](InsPly& v) { v.osc->phase = 0.123f; }},
      {"partners", [](InsPly& v) { v.osc->phaseHi = 0.5f, v.osc->phaseLo = -0.25f; }},
      {"value", [](InsPly& v) { v.osc->value = 0.75f; }},
      {"next form", [](InsPly& v) { v.osc->form = static_cast<uint8_t>(v.osc->form % 8 + 1); }},
      {"silent form", [](InsPly& v) { v.osc->form = 0; }},
      {"inc", [](InsPly& v) { v.osc->inc *= 1.5f, v.osc->incHi *= 0.5f, v.osc->incLo += 0.01f; }},
      {"pwm", [](InsPly& v) { v.osc->pwm = -0.3f; }},
      {"filter", [](InsPly& v) { v.gain *= 0.5f, v.cutOff *= 0.75f, v.feedback = 0.99f; }},
      {"history", [](InsPly& v) { v.y1 = 0.9f, v.y2 = -0.4f; }},
      {"noise drawn elsewhere", [](InsPly&) { noise_rand(); }},
      {"noise seed set", [](InsPly&) { noise_seed = 12345; }},
      {"noise seed kept",
       [](InsPly&) {
         const int32_t seed = noise_seed;
         noise_seed = seed;
       }},
      {"noise running backwards", [](InsPly& v) { v.osc->form = 4, v.osc->inc = -0.5f; }},
      {"noise standing still", [](InsPly& v) { v.osc->form = 4, v.osc->inc = 0.0f; }},
      {"noise of every sample",
       [](InsPly& v) { v.osc->form = 4, v.osc->inc = std::numeric_limits<float>::infinity(); }},
  };
  const int32_t saved = noise_seed;
  for (int channels : {1, 2, 3, 4}) {
    SongPlan plan = kPlans[0];
    plan.channels = channels;
    for (const Edit& edit : edits) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << edit.name);
      Result result[2];
      for (int path = 0; path < 2; ++path) {
        RecordingSong song;
        Build(song, plan);
        noise_seed = plan.seed;
        std::vector<float>& mix = result[path].mix;
        mix.assign(4 * 882, 0.0f);
        for (unsigned long at = 0, call = 0; at < mix.size(); at += 49, ++call) {
          const unsigned long n = std::min(49ul, mix.size() - at);
          if (call % 3 == 2) edit.apply(*song.players[call % channels]->voice);
          if (path == 0) {
            PlayReference(song, mix.data() + at, n, nullptr);
          } else {
            song.Play(mix.data() + at, n);
          }
        }
        result[path].state = State(song);
      }
      EXPECT_EQ(FirstDifference(result[0].mix, result[1].mix), -1);
      EXPECT_EQ(result[0].state, result[1].state);
    }
  }
  noise_seed = saved;
}

// Songs played in turn share the noise generator: each one's draws made
// ahead stop being valid when another draws.
TEST(BlockRenderBetweenCalls, SongsPlayedInTurn) {
  const int32_t saved = noise_seed;
  const SongPlan plans[] = {
      kPlans[0],                            // four channels
      kPlans[6],                            // noise on every channel
      {"OneNoise", 1, 882, false, true, 5}  // the one-channel loop
  };
  constexpr int kSongs = std::size(plans);
  Result result[2][kSongs];
  for (int path = 0; path < 2; ++path) {
    RecordingSong songs[kSongs];
    for (int k = 0; k < kSongs; ++k) Build(songs[k], plans[k]);
    noise_seed = plans[0].seed;
    for (auto& r : result[path]) r.mix.assign(300 * 64, 0.0f);
    for (unsigned long at = 0; at < result[path][0].mix.size(); at += 64) {
      for (int k = 0; k < kSongs; ++k) {
        float* out = result[path][k].mix.data() + at;
        if (path == 0) {
          PlayReference(songs[k], out, 64, nullptr);
        } else {
          songs[k].Play(out, 64);
        }
      }
    }
    for (int k = 0; k < kSongs; ++k) result[path][k].state = State(songs[k]);
  }
  for (int k = 0; k < kSongs; ++k) {
    EXPECT_EQ(FirstDifference(result[0][k].mix, result[1][k].mix), -1) << plans[k].name;
    EXPECT_EQ(result[0][k].state, result[1][k].state) << plans[k].name;
  }
  noise_seed = saved;
}

// The fixtures reach what the comparison is meant to cover: every waveform,
// silence, noise on at least two channels in the same tick, clamped output,
// oscillators past 88200 and slides down to a standstill.
TEST(BlockRenderFixtures, CoverEveryWaveformNoiseTogetherAndTheExtremes) {
  const int32_t saved = noise_seed;
  std::set<int> forms;
  int mostNoise = 0;
  bool clamped = false, runaway = false, standstill = false;
  for (const char* name : {"FourChannels", "SteepSlidesShortTicks"}) {
    const SongPlan& plan =
        *std::find_if(std::begin(kPlans), std::end(kPlans),
                      [name](const SongPlan& p) { return p.name == std::string(name); });
    RecordingSong song;
    Build(song, plan);
    std::vector<float> tick(plan.spspal);
    for (int t = 0; t < 20000; ++t) {
      song.Play(tick.data(), plan.spspal);
      int noise = 0;
      for (int c = 0; c < song.channelCount; ++c) {
        const InsPly& voice = *song.players[c]->voice;
        forms.insert(voice.osc->form);
        noise += kelvor::DrawsNoise(voice.osc->form);
        clamped = clamped || voice.out == 1.0f || voice.out == -1.0f;
        runaway = runaway || voice.osc->inc > 2.0f;
        standstill = standstill || voice.osc->inc == 0.0f;
      }
      mostNoise = std::max(mostNoise, noise);
    }
  }
  noise_seed = saved;
  for (int form = 1; form < kelvor::kFormCount; ++form) {
    EXPECT_EQ(forms.count(form), 1u) << "form " << form;
  }
  EXPECT_TRUE(forms.count(kelvor::kFormCount) || forms.count(15));  // past the table: silent
  EXPECT_GE(mostNoise, 2);
  EXPECT_TRUE(clamped);
  EXPECT_TRUE(runaway);
  EXPECT_TRUE(standstill);
}

}  // namespace
