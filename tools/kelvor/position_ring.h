// Where the song was at each block handed to the sound device, kept until
// the device has played it, so that a display can show what is being heard
// rather than what is being rendered.
#ifndef KELVOR_TOOL_POSITION_RING_H
#define KELVOR_TOOL_POSITION_RING_H

#include <array>
#include <mutex>

#include "kelvor.h"
#include "mixer.h"

namespace tool {

struct Snapshot {
  unsigned long long sample = 0;      // output samples written before the block
  unsigned long long songSample = 0;  // 44100 Hz samples from tick 0 to the block's start
  unsigned long tick = 0;             // ticks begun (GetPos) by the block's end
  int channels = 0;
  std::array<PlayPosition, kelvor::kChannelSlots> where{};  // by the block's end
  std::array<float, kelvor::kChannelSlots> level{};         // peak of each channel, 0 to 1
  MuteMask muted = 0;
};

// A fixed number of the latest snapshots. The player thread pushes, the
// display thread reads; each call takes the lock for a copy.
class PositionRing {
 public:
  void Push(const Snapshot& snapshot);
  // The latest snapshot of a block that starts at or before output sample
  // `sample` (the oldest kept when all start later); false when empty.
  bool At(unsigned long long sample, Snapshot& found) const;

 private:
  static constexpr int kSlots = 64;  // blocks of 1024 samples or more: over a second
  mutable std::mutex lock;
  std::array<Snapshot, kSlots> slots;
  int next = 0;  // slot of the next push
  int filled = 0;
};

}  // namespace tool

#endif  // KELVOR_TOOL_POSITION_RING_H
