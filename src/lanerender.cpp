// The lanes' sample loop. Every lane evaluates each value function that a
// lane plays (the shapes of forms.h) on the whole vector and keeps the one
// of its own form; noise and silent lanes hold their value, and the draws of
// the noise lanes are handed out after each sample's wraps are known, in
// channel order. The phases of a
// silent lane and the partner of a lane without one move in the loop but
// are neither used nor written back.
#include "lanerender.h"

#include <cstring>
#include <utility>

#include "blockcache.h"
#include "forms.h"
#include "insply.h"
#include "player.h"
#include "voicemath.h"

namespace kelvor {
namespace {

// The value of shape kShape in its own lanes (0 elsewhere), ORed into
// `formed`, from the phases before the step (`phase` and `partner` as the
// lanes carry them, wide... as doubles); nothing when no lane plays it.
template <int kShape>
inline void FormShape(Mw& formed, const LaneState& l, Vd widePhase, Vd widePartner,
                      const LaneConstants& f) {
  if (f.kinds & 1 << kShape) {
    constexpr Shape shape = static_cast<Shape>(kShape);
    if constexpr (kValuesAsFloats) {
      formed |= Keep(f.shapes[kShape],
                     RoundedValue<shape>(l.phase, l.partner, f.pwm, widePhase, widePartner));
    } else {
      formed |= Keep(f.shapes[kShape], ShapeValue<shape>(l.phase, l.partner, f.pwm));
    }
  }
}

template <int... kShape>
inline Mw FormedValues(const LaneState& l, Vd widePhase, Vd widePartner, const LaneConstants& f,
                       std::integer_sequence<int, kShape...>) {
  Mw formed = {};
  (FormShape<kShape>(formed, l, widePhase, widePartner, f), ...);
  return formed;
}

// The waveform step of every lane: sets value (draws aside) and returns the
// lanes whose noise wraps on this sample. Without kShaped no lane has a
// waveform (every one draws noise or is silent): each holds its value, and
// none has a partner.
template <bool kShaped>
inline Vm StepLanes(LaneState& l, const LaneConstants& f) {
  const Vd phase = AsDoubles(l.phase);
  const Vd partner = kShaped ? AsDoubles(l.partner) : Vd{};
  if constexpr (kShaped) {
    const Mw formed =
        FormedValues(l, phase, partner, f, std::make_integer_sequence<int, kShapes>());
    l.value = Select(f.held, l.value, RoundToFloat(AsValue(formed)));
  }
  const Vd sum = phase + f.inc;
  const Vm wraps = Wraps(sum);
  l.phase = ToValue(Wrapped(sum));
  if constexpr (kShaped) l.partner = ToValue(Wrapped(partner + f.partnerInc));
  return wraps & f.noise;
}

__attribute__((noinline)) Vd FiniteLanes(Vd r) {
  return FiniteHistory(r);
}

// Lanes whose |x| is not at most FLT_MAX: infinite or NaN ones.
inline int Unbounded(Vd x) {
  return LaneBits(~WithinFloatRange(x));
}

// InsPly::Next's filter on every lane; stores the new y1 of each lane, as a
// float, at `y`. The sample loop carries y1 as floats (`y1`, standing in for
// l.y1), widened where it is used: carried as doubles, and kept for the
// loop's end, it came out widened twice a sample. Unchecked, it leaves out
// FiniteHistory: a history that leaves the float range becomes infinite or
// NaN and stays so, so a check of y1 after a run of samples tells whether
// the run has to be done again, checked.
template <bool kChecked>
inline void FilterLanes(LaneState& l, Vn& y1, const LaneConstants& f, float* y) {
  const Vd w = AsDoubles(KeptValue(f.audible, l.value));
  const Vd previous = Widen(y1);
  Vd r = FilterStep(w, previous, l.y2, FilterWeights<Vd>{f.gainCut, f.keep, f.feedback});
  if (kChecked && __builtin_expect(Unbounded(r) != 0, 0)) r = FiniteLanes(r);
  l.y2 = previous;
  y1 = Narrow(r);
  StoreFloats(y, y1);
}

constexpr int kStride = kChannelSlots;  // floats a sample in a stretch's filter outputs

// Four samples of filter outputs (kStride floats a sample, by channel),
// clamped as InsPly::Next clamps, as columns: columns[c] holds channel c's
// four samples, one a lane.
inline void ClampedColumns(const float* filtered, V4f* columns) {
  V4f rows[4];
  for (int j = 0; j < 4; ++j) {
    std::memcpy(&rows[j], filtered + j * kStride, sizeof rows[j]);
    rows[j] = ClampUnit(rows[j]);  // InsPly::out of every channel
  }
  const V4f a = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
  const V4f b = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
  const V4f c = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
  const V4f d = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
  columns[0] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
  columns[1] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
  columns[2] = __builtin_shufflevector(c, d, 0, 1, 4, 5);
  columns[3] = __builtin_shufflevector(c, d, 2, 3, 6, 7);
}

// The mix of four samples of filter outputs into out[0..4): clamped, summed
// from 0.0 in channel order and divided by the channel count, as Play mixes,
// with the samples in the vector lanes, so each lane's additions keep their
// order.
template <int kChannels>
inline void MixFour(const float* filtered, float* out) {
  V4f columns[4];
  ClampedColumns(filtered, columns);
  const V4f mixed = MeanOfColumns(columns, kChannels);
  std::memcpy(out, &mixed, sizeof mixed);
}

// The mix of a stretch of filter outputs, as MixFour mixes, with each
// channel's own samples to its stem when kStems.
template <int kChannels, bool kStems>
void MixStretch(const float* filtered, unsigned long n, float* buffer, float* const* stems,
                unsigned long at) {
  unsigned long i = 0;
  for (; i + 4 <= n; i += 4) {
    V4f columns[4];
    ClampedColumns(filtered + i * kStride, columns);
    for (int ch = 0; ch < kChannels; ++ch) {
      if (kStems && stems[ch]) std::memcpy(stems[ch] + at + i, &columns[ch], sizeof columns[ch]);
    }
    const V4f mixed = MeanOfColumns(columns, kChannels);
    std::memcpy(buffer + i, &mixed, sizeof mixed);
  }
  for (; i < n; ++i) {
    V4f y;
    std::memcpy(&y, filtered + i * kStride, sizeof y);
    const V4f out = ClampUnit(y);
    const V2d low = WidenLow(out);
    const V2d high = WidenHigh(out);
    const double wide[4] = {low[0], low[1], high[0], high[1]};
    double sum = 0.0;
    for (int ch = 0; ch < kChannels; ++ch) {
      sum += wide[ch];
      if (kStems && stems[ch]) stems[ch][at + i] = out[ch];
    }
    buffer[i] = Narrow(sum / kChannels);
  }
}

// Gives each lane that draws on this sample (its bit set in `wraps`) the next
// draw at `drawn`, channel 0 first, as Play steps them, and moves `drawn`
// past the draws taken.
template <int kGroups>
inline void HandOutDraws(LaneState* lanes, const Vm* wraps, const Draw*& drawn) {
  if constexpr (!kExpandsWithoutBranch) {
    int bits = 0;  // bit c: channel c draws
    for (int g = 0; g < kGroups; ++g) bits |= LaneBits(wraps[g]);
    if (__builtin_expect(bits == 0, 1)) return;  // most samples draw nothing
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) drawn += ExpandLoad(lanes[g].value, wraps[g], drawn);
}

// What an unchecked RunLanes returns when a history left the float range:
// it has then left the lanes as they were, for a checked run to begin again.
constexpr unsigned long kUnbounded = ~0ul;

// The samples of a stretch that its sample loop mixes as it goes, of the
// `rendered` it rendered: each group of four once the next group is filled
// (their outputs are stored by then), so all but the last whole group.
constexpr unsigned long MixedInLoop(unsigned long rendered) {
  return rendered >= 8 ? rendered / 4 * 4 - 4 : 0;
}

// The sample loop over a stretch of at most n samples, the filter outputs
// going to `filtered`, kStride floats a sample. Stops early, and returns how
// many samples it rendered, when the draws made ready run short. kShaped
// false is for lanes of which none has a waveform: the tests for the kinds
// of waveform left out of the loop cost the WebAssembly engines more than
// the kinds' own work, even when no lane takes them. With kMix channels
// (0: none) it mixes the first MixedInLoop samples into `buffer` as well:
// that work then fills the time that each sample waits on the filter's chain,
// where a loop of its own after this one would add its time.
template <int kGroups, bool kNoise, bool kChecked, bool kShaped, int kMix>
unsigned long RunLanes(LaneState* state, const LaneConstants* constants, unsigned long n,
                       float* filtered, float* buffer, NoiseDraws& draws, int noiseLanes) {
  LaneState lanes[kGroups];
  Vn y1[kGroups];  // the lanes' y1, floats held exactly
  // Field by field: a copy of the whole state went through the stack.
  for (int g = 0; g < kGroups; ++g) {
    lanes[g].phase = state[g].phase;
    lanes[g].partner = state[g].partner;
    lanes[g].value = state[g].value;
    lanes[g].y2 = state[g].y2;
    y1[g] = Narrow(state[g].y1);
  }
  const Draw* const first = draws.Front();
  const Draw* drawn = first;
  // A sample may start while every noise lane can still take a draw.
  const Draw* const lastStart = first + (kNoise ? draws.Left() - noiseLanes : 0);
  unsigned long i = 0;
  bool more = n > 0 && (!kNoise || drawn <= lastStart);
  // The loops over the groups unrolled by request: clang for WebAssembly
  // kept them as loops, with the lanes in memory, once Splat read its
  // constants from memory.
  while (more) {
    Vm wraps[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) wraps[g] = StepLanes<kShaped>(lanes[g], constants[g]);
    if (kNoise) HandOutDraws<kGroups>(lanes, wraps, drawn);
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      FilterLanes<kChecked>(lanes[g], y1[g], constants[g], filtered + i * kStride + g * kLanes);
    }
    ++i;
    if (kMix && i % 4 == 0 && i >= 8) MixFour<kMix>(filtered + (i - 8) * kStride, buffer + i - 8);
    more = (i < n) & (!kNoise || drawn <= lastStart);
  }
  if (!kChecked) {
    int unbounded = 0;
    for (int g = 0; g < kGroups; ++g) unbounded |= Unbounded(Widen(y1[g]));
    if (__builtin_expect(unbounded != 0, 0)) return kUnbounded;
  }
  draws.Taken(static_cast<int>(drawn - first));
  // The history as the last two samples left it, read back from their
  // outputs rather than kept in registers for the loop's end.
  for (int g = 0; g < kGroups; ++g) {
    const Vd before = state[g].y1;
    const Vd last = i > 0 ? Widen(LoadFloats(filtered + (i - 1) * kStride + g * kLanes)) : before;
    state[g].y2 = i > 1   ? Widen(LoadFloats(filtered + (i - 2) * kStride + g * kLanes))
                  : i > 0 ? before
                          : state[g].y2;
    state[g].y1 = last;
    state[g].phase = lanes[g].phase;
    state[g].partner = lanes[g].partner;
    state[g].value = lanes[g].value;
  }
  return i;
}

// The stretches of a block on lanes made ready.
template <int kChannels, bool kNoise, bool kStems>
__attribute__((always_inline)) inline void RenderStretches(Player* const* players, float* buffer,
                                                           unsigned long count, float* const* stems,
                                                           BlockCache& cache) {
  constexpr int kGroups = (kChannels + kLanes - 1) / kLanes;
  // With stems the mix stays in its own loop, which writes them too.
  constexpr int kMix = kMixesInSampleLoop && !kStems ? kChannels : 0;
  LaneState* const lanes = cache.lanes;
  const LaneConstants* const constants = cache.constants;
  const int noiseLanes = cache.noiseLanes;
  NoiseDraws& draws = cache.draws;

  // The filter outputs of a stretch, mixed in a second loop: the mix's chain
  // of additions then stays out of the loop that carries the filter
  // recurrences, whose registers it would otherwise hold.
  constexpr unsigned long kStretch = 256;
  alignas(16) float filtered[kStretch * kStride];
  if (kGroups * kLanes < kStride) std::memset(filtered, 0, sizeof filtered);  // lanes never written
  bool shaped = false;
  for (int g = 0; g < kGroups; ++g) shaped |= constants[g].kinds != 0;
  // The calling thread's generator, looked up once: in a shared library
  // each lookup of a thread-local costs a call.
  int32_t* const generator = kNoise ? &NoiseGenerator() : nullptr;
  if (kNoise) draws.Resume(*generator);
  for (unsigned long start = 0; start < count;) {
    unsigned long n = count - start < kStretch ? count - start : kStretch;
    // The draws the stretch will take, as a rule, and one more for each
    // noise channel; the loop stops early when they run short, so that it
    // never has to call out for more.
    if (kNoise) draws.Reserve(DrawsFor(noiseLanes + cache.drawsPerSample * static_cast<double>(n)));
    float* const out = buffer + start;
    const unsigned long done = shaped ? RunLanes<kGroups, kNoise, false, true, kMix>(
                                            lanes, constants, n, filtered, out, draws, noiseLanes)
                                      : RunLanes<kGroups, kNoise, false, false, kMix>(
                                            lanes, constants, n, filtered, out, draws, noiseLanes);
    n = __builtin_expect(done != kUnbounded, 1)
            ? done
            : RunLanes<kGroups, kNoise, true, true, kMix>(lanes, constants, n, filtered, out, draws,
                                                          noiseLanes);
    unsigned long mixed = kMix ? MixedInLoop(n) : 0;
    // The whole group that the loop leaves here, and the mix's own loop only
    // for what is left after it: a stretch of a multiple of four samples
    // then makes no call.
    if (kMix && n >= 8) {
      MixFour<kMix>(filtered + mixed * kStride, out + mixed);
      mixed += 4;
    }
    if (mixed < n)
      MixStretch<kChannels, kStems>(filtered + mixed * kStride, n - mixed, out + mixed, stems,
                                    start + mixed);
    start += n;
  }

  if (kNoise) draws.Finish(*generator);
  cache.KeepLanes(players, count > 0);
}

// The lanes made ready, then their stretches with or without noise. Kept
// out of line, one function for each channel count and stems or none: a
// small call's layers each cost their saved registers.
template <int kChannels, bool kStems>
void RenderChannels(Player* const* players, float* buffer, unsigned long count, float* const* stems,
                    BlockCache& cache) {
  cache.TakeLanes(players, kChannels);
  if (cache.noiseLanes)
    return RenderStretches<kChannels, true, kStems>(players, buffer, count, stems, cache);
  return RenderStretches<kChannels, false, kStems>(players, buffer, count, stems, cache);
}

template <int kChannels>
void RenderChannels(Player* const* players, float* buffer, unsigned long count, float* const* stems,
                    bool anyStem, BlockCache& cache) {
  if (anyStem) return RenderChannels<kChannels, true>(players, buffer, count, stems, cache);
  return RenderChannels<kChannels, false>(players, buffer, count, stems, cache);
}

}  // namespace

void RenderLanes(Player* const* players, int channels, float* buffer, unsigned long count,
                 float* const* stems, bool anyStem, BlockCache& cache) {
  switch (channels) {
    case 2:
      return RenderChannels<2>(players, buffer, count, stems, anyStem, cache);
    case 3:
      return RenderChannels<3>(players, buffer, count, stems, anyStem, cache);
    default:
      return RenderChannels<4>(players, buffer, count, stems, anyStem, cache);
  }
}

}  // namespace kelvor
