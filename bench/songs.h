// The songs that the benchmarks and the instruction counts render, built in
// code with the editing operations and direct record edits.
#ifndef KELVOR_BENCH_SONGS_H
#define KELVOR_BENCH_SONGS_H

class Song;

namespace bench {

// Four parts of 12 ticks each (about a second in all): a pulse lead with
// pulse-width modulation and vibrato, high noise, resonant saws and triangle,
// and noise turning into double pulses; every waveform, slides of pitch,
// cutoff and amplitude, and resonance. Channel c plays the four parts from
// part c on, so with four channels two of them play noise at any time, and
// every channel does the same work over a loop of the song. `channels` is 1
// to 4; the 1-channel song is channel 0 of the 4-channel one.
void BuildRichSong(Song& song, int channels);

// Every table filled to its 8-bit count: 4 channels of 255 order entries,
// 255 parts of 255 rows, 255 instruments with 127 steps and 32-point
// envelopes, 255 breakpoints, and a name on every record.
void BuildLargeSong(Song& song);

}  // namespace bench

#endif  // KELVOR_BENCH_SONGS_H
