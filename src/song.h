// What the song's renderer offers beside the public Song class: the count
// of channels it plays, and its sample-by-sample reference.
#ifndef KELVOR_SONG_H
#define KELVOR_SONG_H

#include "kelvor.h"

// Channels that have players: none in an empty song, and never more than
// the player slots, whatever a host writes into channelCount.
int PlayedChannels(const Song& song);

// Song::Play through Player::Next one sample at a time: the reference that
// the block path is tested against. Same clock, mix and breakpoint report.
void PlayReference(Song& song, float* buffer, unsigned long count, float* const* channelBuffers);

#endif  // KELVOR_SONG_H
