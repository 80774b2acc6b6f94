/*
 * Overwrites the oldest snapshot once full; lookups walk back from the newest.
 */
#include "position_ring.h"

namespace tool {

void PositionRing::Push(const Snapshot& snapshot) {
  std::lock_guard<std::mutex> hold(lock);
  slots[next] = snapshot;
  next = (next + 1) % kSlots;
  if (filled < kSlots) ++filled;
}

bool PositionRing::At(unsigned long long sample, Snapshot& found) const {
  std::lock_guard<std::mutex> hold(lock);
  if (filled == 0) return false;
  for (int back = 1; back <= filled; ++back) {  // newest first
    // With next 0 and back 1, adding kSlots gives 63, not -1.
    const Snapshot& candidate = slots[(next - back + kSlots) % kSlots];
    // Copied before the test, so the oldest stays if none matches.
    found = candidate;
    if (candidate.sample <= sample) break;
  }
  return true;
}

}  // namespace tool
