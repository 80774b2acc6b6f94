// The block renderer's cache and its key.
#include "blockcache.h"

#include <cstring>

#include "forms.h"
#include "player.h"

namespace kelvor {
namespace {

template <class Record>
const unsigned char* Bytes(const Record& record, FieldRun run) {
  return reinterpret_cast<const unsigned char*>(&record) + run.from;
}

// Nonzero when the kBytes bytes at a and b differ (a whole number of 32-bit
// words), found in words of Word without a call or a branch. Fields that a
// block has just stored float by float are read 32 bits at a time: a wider
// load cannot take its bytes from several narrower stores still in flight,
// and waits for them to reach the cache.
template <class Word, size_t kBytes>
uint64_t DiffersIn(const unsigned char* a, const unsigned char* b) {
  static_assert(kBytes % sizeof(uint32_t) == 0, "whole words");
  uint64_t difference = 0;
  size_t j = 0;
  for (; j + sizeof(Word) <= kBytes; j += sizeof(Word)) {
    Word x, y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    difference |= x ^ y;
  }
  for (; j < kBytes; j += sizeof(uint32_t)) {
    uint32_t x, y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    difference |= x ^ y;
  }
  return difference;
}

template <size_t kBytes>
void CopyWords(unsigned char* to, const unsigned char* from) {  // 32 bits at a time, as above
  for (size_t j = 0; j < kBytes; j += sizeof(uint32_t))
    std::memcpy(to + j, from + j, sizeof(uint32_t));
}

}  // namespace

void VoiceKey::Take(const InsPly& voice) {
  const Wave& wave = *voice.osc;
  std::memcpy(waveSettings, Bytes(wave, kWaveSettings), sizeof waveSettings);
  std::memcpy(filterSettings, Bytes(voice, kFilterSettings), sizeof filterSettings);
  form = wave.form;
  TakeMoving(voice);
}

void VoiceKey::TakeMoving(const InsPly& voice) {
  CopyWords<sizeof waveMoving>(waveMoving, Bytes(*voice.osc, kWaveMoving));
  CopyWords<sizeof history>(history, Bytes(voice, kHistory));
}

uint64_t VoiceKey::Differs(const InsPly& voice) const {
  const Wave& wave = *voice.osc;
  return DiffersIn<uint64_t, sizeof waveSettings>(waveSettings, Bytes(wave, kWaveSettings)) |
         DiffersIn<uint64_t, sizeof filterSettings>(filterSettings, Bytes(voice, kFilterSettings)) |
         DiffersIn<uint32_t, sizeof waveMoving>(waveMoving, Bytes(wave, kWaveMoving)) |
         DiffersIn<uint32_t, sizeof history>(history, Bytes(voice, kHistory)) | (form ^ wave.form);
}

void BlockCache::TakeLanes(Player* const* players, int count) {
  if (channels == count) {
    uint64_t difference = 0;
    for (int c = 0; c < count; ++c) difference |= keys[c].Differs(*players[c]->voice);
    if (difference == 0) return;
  }
  const int groups = (count + kLanes - 1) / kLanes;
  ChannelScalars scalars[kChannelSlots];
  noiseLanes = 0;
  drawsPerSample = 0.0;
  for (int c = 0; c < groups * kLanes; ++c) {
    if (c < count) {
      const InsPly& voice = *players[c]->voice;
      scalars[c] = ReadChannel(voice);
      noiseLanes += DrawsNoise(voice.osc->form);
      drawsPerSample += ExpectedDraws(*voice.osc, 1);
      keys[c].Take(voice);
    } else {
      scalars[c] = kSilentChannel;
    }
  }
  for (int g = 0; g < groups; ++g) MakeLanes(scalars + g * kLanes, lanes[g], constants[g]);
  channels = count;
}

void BlockCache::KeepLanes(Player* const* players) {
  for (int c = 0; c < channels; ++c) keys[c].TakeMoving(*players[c]->voice);
}

BlockCache* NewBlockCache() {
  return new BlockCache;
}

void DeleteBlockCache(BlockCache* cache) {
  delete cache;
}

}  // namespace kelvor
