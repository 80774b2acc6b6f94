// A cheap fingerprint of what rendering reads from a song's records, which
// tells a seek whether its checkpoints are still those of the records.
#ifndef KELVOR_FINGERPRINT_H
#define KELVOR_FINGERPRINT_H

#include <cstdint>

class Song;

namespace kelvor {

// A 64-bit hash of the records as rendering reads them: the tick length,
// the counts, the note tables, and of each record in use its settings and
// the entries, rows, steps and envelope points it plays (the first one also
// when none is in use: a player reads it). Names and breakpoints, which
// change no sample, are left out. About a microsecond per 4 KB of records.
uint64_t RecordsFingerprint(const Song& song);

}  // namespace kelvor

#endif  // KELVOR_FINGERPRINT_H
