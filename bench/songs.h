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

// One channel that plays waveform `form` (1 to 8) all along: the lead of
// the rich song with its steps fixed to that form, over notes from 88 to
// 160, so each form's loop is timed on its own.
void BuildFormSong(Song& song, int form);

// Four channels of noise all along, each with its own pitches (a draw every
// 4 to 30 samples or so), with the rich song's slides and envelopes: the
// noise counterpart of the rich 4-channel song.
void BuildNoiseSong(Song& song);

// The rich 4-channel song with triangles where it plays noise: no step of
// any instrument selects noise, so it never draws from the generator.
void BuildTonalSong(Song& song);

// Every table filled to its 8-bit count: 4 channels of 255 order entries,
// 255 parts of 255 rows, 255 instruments with 127 steps and 32-point
// envelopes, 255 breakpoints, and a name on every record.
void BuildLargeSong(Song& song);

// A pass of 30 minutes (90000 ticks): the rich 4-channel song's instruments
// in eight parts of 50 rows (8 ticks each, rows and effects from a fixed
// generator), 225 order entries a channel, each channel its own walk
// through the parts.
void BuildLongSong(Song& song);

// The song of a name: "default", "rich1", "rich4", "noise4", "tonal4", "long4", "large",
// or "form1" to "form8". False, with the song untouched, for any other name.
bool BuildSong(Song& song, const char* name);

}  // namespace bench

#endif  // KELVOR_BENCH_SONGS_H
