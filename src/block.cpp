// The block renderer's dispatch, and its one-channel renderer. What changes
// only at a tick (the waveform, the increments, the pulse threshold, the
// filter weights) is read once per block; what changes every sample (the
// phases, the held value, the filter history) lives in locals and goes back
// into the voices when the block ends. The arithmetic is voicemath.h's, the
// step of each form forms.h's.
#include "block.h"

#include "blockcache.h"
#include "forms.h"
#include "insply.h"
#include "kelvor.h"
#include "lanerender.h"
#include "player.h"
#include "voicemath.h"
#include "voicevalues.h"
#include "wave.h"

using namespace kelvor;

namespace {

// One channel, one loop per waveform. Kept out of line: inlined into
// RenderBlock, its loop shares registers with the caller's code and comes
// out longer.
template <int kForm, bool kStem>
__attribute__((noinline)) void RenderOne(InsPly& voice, float* buffer, unsigned long count,
                                         float* stem, NoiseDraws& draws) {
  constexpr const FormTraits& form = TraitsOf(kForm);
  OscValues osc = ReadOsc(*voice.osc, form);
  // Only a block that draws looks at the noise generator: one song's render
  // that plays no noise never touches what other songs share.
  int32_t* const generator = form.draws ? &NoiseGenerator() : nullptr;
  if (form.draws) {
    draws.Resume(*generator);
    draws.Reserve(DrawsFor(ExpectedDraws(*voice.osc, count) + 1.0));
  }
  // The filter history as OneHistory holds it (in both lanes of a pair on
  // x86).
  const FilterWeights<double> weights = ReadFilter(voice);
  const FilterWeights<OneHistory> f = {Splat<OneHistory>(weights.gainCut),
                                       Splat<OneHistory>(weights.keep),
                                       Splat<OneHistory>(weights.feedback)};
  OneHistory y1 = Splat<OneHistory>(voice.y1);
  OneHistory y2 = Splat<OneHistory>(voice.y2);
  float out = voice.out;
  auto sample = [&](unsigned long i) {
    const double w = StepOsc<kForm>(osc, [&draws] { return draws.Next(); });
    OneHistory r = FilterStep(Splat<OneHistory>(w), y1, y2, f);
    if (__builtin_expect(!WithinFloatRange(First(r)), 0)) {
      r = Splat<OneHistory>(FiniteHistory(First(r)));
    }
    y2 = y1;
    const OneRounded y = NarrowHistory(r);
    y1 = WidenHistory(y);
    out = First(ClampUnit(y));
    if (kStem) stem[i] = out;
    // The mix of one channel: a sum with 0.0, so -0 gives +0.
    buffer[i] = out + 0.0f;
  };
  unsigned long i = 0;
  for (; i + 2 <= count; i += 2) {  // two at a time: y1 and y2 swap registers, not values
    sample(i);
    sample(i + 1);
  }
  if (i < count) sample(i);
  if (form.draws) draws.Finish(*generator);
  WriteOsc(osc.phase, osc.partner, osc.value, form, *voice.osc);
  voice.y1 = static_cast<float>(First(y1));
  voice.y2 = static_cast<float>(First(y2));
  voice.out = out;
}

template <bool kStem>
void RenderOneChannel(InsPly& voice, float* buffer, unsigned long count, float* stem,
                      NoiseDraws& draws) {
  WithForm(voice.osc->form, [&](auto tag) {
    RenderOne<decltype(tag)::value, kStem>(voice, buffer, count, stem, draws);
  });
}

// RenderBlock for one channel, for none, and for stems. Kept out of line, so
// that RenderBlock goes on to the lanes without saving registers first: a
// small call's dispatch is a part of its cost.
__attribute__((noinline)) void RenderBlockOtherwise(Player* const* players, int channels,
                                                    BlockCache& cache, float* buffer,
                                                    unsigned long count,
                                                    float* const* channelBuffers,
                                                    unsigned long offset) {
  if (channels == 0) {
    for (unsigned long i = 0; i < count; ++i) buffer[i] = 0.0f;  // no channels: silence
    return;
  }
  float* stems[kChannelSlots] = {};
  bool anyStem = false;
  for (int c = 0; channelBuffers && c < channels; ++c) {
    if (channelBuffers[c]) {
      stems[c] = channelBuffers[c] + offset;
      anyStem = true;
    }
  }
  if (channels > 1) return RenderLanes(players, channels, buffer, count, stems, anyStem, cache);
  InsPly& voice = *players[0]->voice;
  if (anyStem) return RenderOneChannel<true>(voice, buffer, count, stems[0], cache.draws);
  return RenderOneChannel<false>(voice, buffer, count, nullptr, cache.draws);
}

}  // namespace

void RenderBlock(Player* const* players, int channels, BlockCache& cache, float* buffer,
                 unsigned long count, float* const* channelBuffers, unsigned long offset) {
  if (!channelBuffers && channels > 1)
    return RenderLanes(players, channels, buffer, count, nullptr, false, cache);
  RenderBlockOtherwise(players, channels, cache, buffer, count, channelBuffers, offset);
}
