// The block renderer: every channel of a song over a run of samples in which
// no tick begins, with the voices' state held in locals (and, for several
// channels, in vector lanes, one channel per lane) instead of going through
// Player::Next, InsPly::Next and Wave::Next for each sample. Its output is
// bit-identical to theirs.
#ifndef KELVOR_BLOCK_H
#define KELVOR_BLOCK_H

class Player;

namespace kelvor {
struct BlockCache;
}

// Renders `count` samples of the first `channels` players (0 to 4) into
// buffer[0..count) as Song::Play's sample loop would, with no tick beginning
// among them (the caller begins ticks and keeps the clock). Each channel c
// whose channelBuffers[c] is not null also gets its own samples at
// channelBuffers[c][offset..); channelBuffers itself may be null. Noise
// draws keep the reference order: sample by sample, channel 0 first; a block
// in which no voice plays noise neither reads nor writes the generator.
void RenderBlock(Player* const* players, int channels, kelvor::BlockCache& cache, float* buffer,
                 unsigned long count, float* const* channelBuffers, unsigned long offset);

#endif  // KELVOR_BLOCK_H
