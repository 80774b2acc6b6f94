// The block renderer: every channel of a song over a run of samples in which
// no tick begins, with the voices' state held in locals (and, for several
// channels, in vector lanes, one channel per lane) instead of going through
// Player::Next, InsPly::Next and Wave::Next for each sample. Its output is
// bit-identical to theirs.
#ifndef KELVOR_BLOCK_H
#define KELVOR_BLOCK_H

class Song;
namespace kelvor {
struct BlockCache;
}

// The renderer's state kept between calls (see Song::blockCache).
kelvor::BlockCache* NewBlockCache();
void DeleteBlockCache(kelvor::BlockCache* cache);

// Renders `count` samples of `song` into buffer[0..count) as Song::Play's
// sample loop would, with no tick beginning among them (the caller begins
// ticks and keeps the clock). Each played channel c whose channelBuffers[c]
// is not null also gets its own samples at channelBuffers[c][offset..);
// channelBuffers itself may be null. Noise draws keep the reference order:
// sample by sample, channel 0 first.
void RenderBlock(Song& song, float* buffer, unsigned long count, float* const* channelBuffers,
                 unsigned long offset);

// Channels that have players: none in an empty song, and never more than
// the player slots, whatever a host writes into channelCount.
int PlayedChannels(const Song& song);

// Song::Play through Player::Next one sample at a time: the reference that
// the block path is tested against. Same clock, mix and breakpoint report.
void PlayReference(Song& song, float* buffer, unsigned long count, float* const* channelBuffers);

#endif  // KELVOR_BLOCK_H
