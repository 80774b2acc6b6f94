// What the block renderer keeps from one call to the next: the lanes that a
// block left, the noise draws made ahead, and an image of the voices that
// tells whether they still hold what that block left there.
#ifndef KELVOR_BLOCKCACHE_H
#define KELVOR_BLOCKCACHE_H

#include <cstddef>
#include <cstdint>

#include "insply.h"
#include "kelvor.h"
#include "lanes.h"
#include "noisedraws.h"
#include "wave.h"

class Player;

namespace kelvor {

// Four floats' bits, compared and copied as one vector.
typedef uint32_t Words __attribute__((vector_size(16)));

// The fields of a voice that its lane is built from lie in runs (the field
// comments in wave.h and insply.h say so): the oscillator's settings and its
// moving fields, four floats each, and the filter's history and settings.
// chanCutOff rides along with the filter settings to make a whole vector: a
// change to it makes a new lane, which is harmless.
constexpr size_t kWaveSettings = offsetof(Wave, pwm);
constexpr size_t kWaveMoving = offsetof(Wave, phase);
constexpr size_t kHistory = offsetof(InsPly, y2);
constexpr size_t kFilterSettings = offsetof(InsPly, chanCutOff);
static_assert(offsetof(Wave, incLo) == kWaveSettings + 3 * sizeof(float) &&
                  offsetof(Wave, value) == kWaveMoving + 3 * sizeof(float) &&
                  offsetof(InsPly, y1) == kHistory + sizeof(float) &&
                  offsetof(InsPly, cutOff) == kFilterSettings + 3 * sizeof(float) &&
                  offsetof(InsPly, feedback) > kFilterSettings,
              "the fields a lane is built from lie together");

// A voice as the last block left it. While the voice holds these bits, the
// lanes that the block left are the lanes ReadChannel and MakeLanes would
// build: each value a lane carries is a float, and goes back into the voice
// unchanged. (A silent lane's phases and the partner of a lane without one
// are the exceptions, and neither is used.) The moving fields go back into
// the voice from here, each run as one store, so that the next call's check
// loads them as they were stored: a load cannot take its bytes from several
// narrower stores still in flight, and waits for them to reach the cache.
struct VoiceImage {
  Words waveSettings;    // Wave pwm, inc, incHi, incLo
  Words waveMoving;      // Wave phase, phaseHi, phaseLo, value
  Words filterSettings;  // InsPly chanCutOff, feedback, gain, cutOff
  Words moves;           // all ones in the moving words that the voice's form steps
  uint64_t history;      // InsPly y2, y1
  uint32_t form;

  void Take(const InsPly& voice);
  // ORs into `words` and `scalars` bits that are nonzero where the voice
  // holds anything else.
  void AddDifference(const InsPly& voice, Words& words, uint64_t& scalars) const;
  // Puts a lane's moving values into the voice and keeps them: `moving` is
  // phase, partner, partner, value, as floats.
  void Store(V4f moving, float y2, float y1, InsPly& voice);
};

constexpr int kGroupSlots = kChannelSlots / kLanes;

// What one block leaves for the next.
struct BlockCache {
  int channels = 0;  // the channel count that the lanes were left by; 0: none
  VoiceImage images[kChannelSlots];
  LaneState lanes[kGroupSlots];
  LaneConstants constants[kGroupSlots];
  int noiseLanes = 0;         // lanes of form 4
  double drawsPerSample = 0;  // how many draws the noise lanes take a sample, about
  NoiseDraws draws;

  // Makes the lanes of the first `channels` players ready: those that the
  // last block left while the voices still hold what it left, else new ones.
  void TakeLanes(Player* const* players, int channels);
  // After a block: puts what the lanes left into the voices; their outputs
  // too when the block rendered any sample.
  void KeepLanes(Player* const* players, bool rendered);
  // Keeps nothing for the next block: the voices or the generator were put
  // back to another state.
  void Forget() {
    channels = 0;
    draws.Drop();
  }
};

BlockCache* NewBlockCache();
void DeleteBlockCache(BlockCache* cache);

}  // namespace kelvor

#endif  // KELVOR_BLOCKCACHE_H
