// The block renderer for two to four channels: one channel per vector lane,
// all channels in the same loop iteration, so that their filter recurrences
// (the dependent chain of a sample) overlap.
#ifndef KELVOR_LANERENDER_H
#define KELVOR_LANERENDER_H

class Player;

namespace kelvor {

struct BlockCache;

// Renders `count` samples of the first `channels` (2 to 4) players into
// buffer[0..count), as RenderBlock does; with anyStem, stems[c], when not
// null, gets channel c's own samples (stems may be null without). The lanes
// and draws are those of `cache`.
void RenderLanes(Player* const* players, int channels, float* buffer, unsigned long count,
                 float* const* stems, bool anyStem, BlockCache& cache);

}  // namespace kelvor

#endif  // KELVOR_LANERENDER_H
