// What the song offers the library beside the public Song class: the names
// records take when none is given, the owned-name copy, the count of
// channels it plays, and its sample-by-sample reference.
#ifndef KELVOR_SONG_H
#define KELVOR_SONG_H

#include "kelvor.h"

// The names a record takes when none is given, in memory and in files.
inline constexpr char kSongDefaultName[] = "Unnamed Song";
inline constexpr char kChannelDefaultName[] = "Unnamed Channel";
inline constexpr char kPartDefaultName[] = "Unnamed Part";
inline constexpr char kInsDefaultName[] = "Unnamed Ins";

// A block of `count` zero bytes from CALLOC, for a record's table.
uint8_t* ZeroBytes(int count);

// Every table of the song at full capacity, zeroed, so slots never move.
void AllocTables(Song& song);

// Instrument 0 of every filled song: one silent step, one-point envelopes.
void SetUpPlaceholder(Ins& dummy);

// After every record is in place: a player for each channel, which reads its
// order list, its first part and instrument 0 when it is built.
void CreatePlayers(Song& song);

// The first row whose instrument is not below insCount, as InitCheck finds
// it; false when there is none.
bool FindUnknownInstrument(const Song& song, int& part, int& row);

// Replaces an owned name by a copy of `name` (or of `fallback`). The copy is
// made first, so passing the field's own text keeps it.
void ReplaceName(char*& field, const char* name, const char* fallback);

// Channels that have players: none in an empty song, and never more than
// the player slots, whatever a host writes into channelCount.
int PlayedChannels(const Song& song);

// Whether a render of the song can draw from the process-wide noise
// generator: a step of an instrument in any slot selects the noise form, or a
// played voice is on it now. A song for which both are false renders without
// reading or writing the generator.
bool StepsSelectNoise(const Song& song);
bool VoicesPlayNoise(const Song& song);

// Play's render without its breakpoint report: ticks begin as they fall due,
// and on the song's render from tick 0 the checkpoints due are taken
// (`hostRender`: checking first that the records were not edited).
void RenderSamples(Song& song, float* buffer, unsigned long count, float* const* channelBuffers,
                   bool hostRender);

// Index of the first breakpoint at or after tick `at`, or the count. Both
// scan from the start, so a table that a file left unsorted reads as the
// editing operations find it.
int FindBreakPoint(const Song& song, uint32_t at);
// Index of the breakpoint at tick `at`, or -1 when there is none.
int BreakPointAt(const Song& song, uint32_t at);

// Byte i of a record's buffer; 0 when the record has none (a slot never filled).
inline uint8_t ByteAt(const uint8_t* buffer, int i) {
  return buffer ? buffer[i] : 0;
}

// Song::Play through Player::Next one sample at a time: the reference that
// the block path is tested against. Same clock, mix and breakpoint report.
void PlayReference(Song& song, float* buffer, unsigned long count, float* const* channelBuffers);

#endif  // KELVOR_SONG_H
