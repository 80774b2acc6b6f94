// The block renderer's cache and its image of the voices.
#include "blockcache.h"

#include <cstring>

#include "forms.h"
#include "player.h"
#include "voicemath.h"

namespace kelvor {
namespace {

// Reads 16 bytes from a byte offset. Going through memcpy assumes no alignment and breaks no
// aliasing rule, whatever the fields' types.
template <class Record>
Words LoadWords(const Record& record, size_t at) {
  Words words;
  std::memcpy(&words, reinterpret_cast<const unsigned char*>(&record) + at, sizeof words);
  return words;
}

template <class Record>
void StoreWords(Record& record, size_t at, Words words) {
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + at, &words, sizeof words);
}

// All ones in a word where `yes`.
constexpr uint32_t Ones(bool yes) {
  return yes ? ~0u : 0u;
}

}  // namespace

void VoiceImage::Take(const InsPly& voice) {
  const Wave& wave = *voice.osc;
  waveSettings = LoadWords(wave, kWaveSettings);
  waveMoving = LoadWords(wave, kWaveMoving);
  filterSettings = LoadWords(voice, kFilterSettings);
  // Eight bytes from y2 on take y1 along, which relies on the header's check that the two are
  // adjacent.
  std::memcpy(&history, &voice.y2, sizeof history);
  form = wave.form;
  // What WriteOsc puts back for the form.
  const FormTraits& traits = TraitsOf(wave.form);
  const bool moving = Moves(traits);
  // The masks follow the order phase, phaseHi, phaseLo, value. A moving form with a kHigh partner
  // gets ones, ones, zeros, ones; a form that doesn't move gets four zeros.
  moves = Words{Ones(moving), Ones(moving && traits.partner == Partner::kHigh),
                Ones(moving && traits.partner == Partner::kLow), Ones(moving)};
}

void VoiceImage::AddDifference(const InsPly& voice, Words& words, uint64_t& scalars) const {
  const Wave& wave = *voice.osc;
  // XOR compares bits, not numbers: +0 and -0 count as different, and a NaN equals itself.
  words |= (LoadWords(wave, kWaveSettings) ^ waveSettings) |
           (LoadWords(wave, kWaveMoving) ^ waveMoving) |
           (LoadWords(voice, kFilterSettings) ^ filterSettings);
  uint64_t held;
  std::memcpy(&held, &voice.y2, sizeof held);
  scalars |= (held ^ history) | (form ^ wave.form);
}

void VoiceImage::Store(V4f moving, float y2, float y1, InsPly& voice) {
  Words fresh;
  std::memcpy(&fresh, &moving, sizeof fresh);
  // Words outside the mask keep the image's bits, so the full-width store below puts back what the
  // voice already held there. This needs an image that matched the voice when the block began.
  waveMoving = (fresh & moves) | (waveMoving & ~moves);
  StoreWords(*voice.osc, kWaveMoving, waveMoving);
  const float filter[2] = {y2, y1};
  std::memcpy(&history, filter, sizeof history);
  std::memcpy(&voice.y2, filter, sizeof filter);
}

namespace {

// Whether a voice holds anything else than the last block left there.
bool VoicesChanged(const VoiceImage* images, Player* const* players, int count) {
  Words words = {};
  uint64_t scalars = 0;
  // Differences pile up over the voices without an early exit, leaving one branch at the end.
  for (int c = 0; c < count; ++c) images[c].AddDifference(*players[c]->voice, words, scalars);
  uint64_t halves[2];
  std::memcpy(halves, &words, sizeof halves);
  return (halves[0] | halves[1] | scalars) != 0;
}

// Kept out of line: new lanes are made about once a tick, the check above
// on every call, whose frame then stays small.
__attribute__((noinline)) void MakeNewLanes(BlockCache& cache, Player* const* players, int count) {
  // Rounds up to whole groups: with two lanes in a group, 3 channels give (3 + 1) / 2 = 2.
  const int groups = (count + kLanes - 1) / kLanes;
  ChannelScalars scalars[kChannelSlots];
  cache.noiseLanes = 0;
  cache.drawsPerSample = 0.0;
  for (int c = 0; c < groups * kLanes; ++c) {
    if (c < count) {
      const InsPly& voice = *players[c]->voice;
      scalars[c] = ReadChannel(voice);
      cache.noiseLanes += DrawsNoise(voice.osc->form);
      cache.drawsPerSample += ExpectedDraws(*voice.osc, 1);
      cache.images[c].Take(voice);
    } else {
      // Fills up the last group for MakeLanes; KeepLanes skips these lanes.
      scalars[c] = kSilentChannel;
    }
  }
  for (int g = 0; g < groups; ++g)
    MakeLanes(scalars + g * kLanes, cache.lanes[g], cache.constants[g]);
  cache.channels = count;
}

}  // namespace

void BlockCache::TakeLanes(Player* const* players, int count) {
  // The count is compared first, so images are read only for channels they were taken from. After
  // Forget it is 0, and a block with channels gets new lanes.
  if (channels != count || VoicesChanged(images, players, count))
    MakeNewLanes(*this, players, count);
}

void BlockCache::KeepLanes(Player* const* players, bool rendered) {
  for (int g = 0; g * kLanes < channels; ++g) {
    const LaneState& l = lanes[g];
    const Vn phase = AsFloats(l.phase), partner = AsFloats(l.partner), value = AsFloats(l.value);
    const Vn y2 = Narrow(l.y2), y1 = Narrow(l.y1);
    const Vn out = ClampUnit(y1);
    for (int k = 0; k < kLanes && g * kLanes + k < channels; ++k) {
      const int c = g * kLanes + k;
      InsPly& voice = *players[c]->voice;
      // The partner goes in twice, and the image's mask picks phaseHi, phaseLo or neither.
      images[c].Store(V4f{phase[k], partner[k], partner[k], value[k]}, y2[k], y1[k], voice);
      // The clamped y1 is the output of the last sample, so a block without samples must leave the
      // voice's output alone.
      if (rendered) voice.out = out[k];
    }
  }
}

BlockCache* NewBlockCache() {
  return new BlockCache;
}

// Null is allowed, as delete then does nothing.
void DeleteBlockCache(BlockCache* cache) {
  delete cache;
}

}  // namespace kelvor
