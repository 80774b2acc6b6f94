// What the block renderer keeps from one call to the next: the lanes that a
// block left, the noise draws made ahead, and the key that tells whether the
// voices still hold what that block left there.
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

// The fields of a voice that its lane is built from, as runs of floats (the
// field comments in wave.h and insply.h say so). The moving ones are those a
// block stores back.
struct FieldRun {
  size_t from, bytes;
};
constexpr FieldRun Run(size_t first, size_t last) {
  return {first, last + sizeof(float) - first};
}
constexpr FieldRun kWaveSettings = Run(offsetof(Wave, pwm), offsetof(Wave, incLo));
constexpr FieldRun kWaveMoving = Run(offsetof(Wave, phase), offsetof(Wave, value));
constexpr FieldRun kFilterSettings = Run(offsetof(InsPly, feedback), offsetof(InsPly, cutOff));
constexpr FieldRun kHistory = Run(offsetof(InsPly, y2), offsetof(InsPly, y1));
static_assert(kWaveSettings.bytes == 4 * sizeof(float) && kWaveMoving.bytes == 4 * sizeof(float) &&
                  kFilterSettings.bytes == 3 * sizeof(float) && kHistory.bytes == 2 * sizeof(float),
              "the fields a lane is built from lie together");

// A voice as a block left it. While the voice holds these bits, the lanes
// that the block left are the lanes ReadChannel and MakeLanes would build:
// each value a lane carries is a float, and goes back into the voice
// unchanged. (A silent lane's phases and the partner of a lane without one
// are the exceptions, and neither is used.)
struct VoiceKey {
  unsigned char waveSettings[kWaveSettings.bytes];
  unsigned char waveMoving[kWaveMoving.bytes];
  unsigned char filterSettings[kFilterSettings.bytes];
  unsigned char history[kHistory.bytes];
  uint32_t form;

  void Take(const InsPly& voice);
  // After a block: only the moving fields can have changed.
  void TakeMoving(const InsPly& voice);
  // Nonzero when the voice holds anything else.
  uint64_t Differs(const InsPly& voice) const;
};

constexpr int kGroupSlots = kChannelSlots / kLanes;

// What one block leaves for the next.
struct BlockCache {
  int channels = 0;  // the channel count that the lanes were left by; 0: none
  VoiceKey keys[kChannelSlots];
  LaneState lanes[kGroupSlots];
  LaneConstants constants[kGroupSlots];
  int noiseLanes = 0;         // lanes of form 4
  double drawsPerSample = 0;  // how many draws the noise lanes take a sample, about
  NoiseDraws draws;

  // Makes the lanes of the first `channels` players ready: those that the
  // last block left while the voices still hold what it left, else new ones.
  void TakeLanes(Player* const* players, int channels);
  // After a block: the voices now hold what the lanes left.
  void KeepLanes(Player* const* players);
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
