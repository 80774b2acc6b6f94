// kelvor: a four-channel chiptune synthesizer song that renders itself to
// mono 32-bit float samples at 44100 Hz (KELVOR_SAMPLE_RATE) and loads and
// saves song files.
//
// Threading: the library starts no threads, and Song takes no locks. All
// calls on one Song come from one thread at a time; Break runs inside Play,
// on the caller's thread. The noise generator is the only state shared by all
// songs of a process, and Song does not synchronise it (the C interface in
// kelvor_c.h does); a song with its own noise (SetOwnNoise) does not use it.
// SetLog may be called from any thread.
#ifndef KELVOR_H
#define KELVOR_H

#include <cstdint>

#include "kelvor_constants.h"  // rate, capacities, wave forms, step and length bits, effects

#if defined(_WIN32)
#define KELVOR_API __declspec(dllexport)
#else
#define KELVOR_API __attribute__((visibility("default")))
#endif

class Player;

namespace kelvor {
// Slot capacities of a filled song. Counts are 8 bits, so at most 255 slots
// of each kind are in use (and at most 4 channels).
constexpr int kChannelSlots = KELVOR_CHANNEL_SLOTS;
constexpr int kPartSlots = 256;
constexpr int kInsSlots = 256;
constexpr int kBreakPointSlots = 256;
constexpr int kOrderEntries = KELVOR_ORDER_ENTRIES;      // two bytes each: {part, transp}
constexpr int kPartRows = KELVOR_PART_ROWS;              // three bytes each: {note, ins, eff}
constexpr int kInsSteps = KELVOR_INS_STEPS;              // two bytes each: {note, mask}
constexpr int kEnvelopePoints = KELVOR_ENVELOPE_POINTS;  // two bytes each: {time, level}
constexpr int kNoteCount = 264;                          // entries of noteFreq and noteRatio

// The wave forms of an oscillator, by the numbers that kelvor_constants.h
// gives them (KELVOR_FORM_); a step's mask names them in its low nibble.
enum WaveForm : uint8_t {
  kFormSilent = KELVOR_FORM_SILENT,
  kFormSaw = KELVOR_FORM_SAW,
  kFormPulse = KELVOR_FORM_PULSE,
  kFormTriangle = KELVOR_FORM_TRIANGLE,
  kFormNoise = KELVOR_FORM_NOISE,
  kFormSawHigh = KELVOR_FORM_SAW_HIGH,      // sawtooth with a high sawtooth
  kFormPulseHigh = KELVOR_FORM_PULSE_HIGH,  // pulse with a high pulse
  kFormSawLow = KELVOR_FORM_SAW_LOW,        // sawtooth with a low sawtooth
  kFormPulseLow = KELVOR_FORM_PULSE_LOW,    // pulse with a low pulse
};

// Bits of a step's mask (Ins::steps[2i + 1]): with kStepRelative the note
// indexes noteRatio, a multiple of the channel's frequency; kStepForm holds
// the wave form, kFormSilent keeping the current one.
constexpr uint8_t kStepRelative = KELVOR_STEP_RELATIVE;
constexpr uint8_t kStepForm = KELVOR_STEP_FORM;

struct BlockCache;  // internal to the renderer
struct PlayTrack;   // internal to the song

// ---- Play states: everything that rendering carries from one sample to the
// next. Records are named by their slot numbers, not by pointers, so that a
// state fits its song again after the records were edited, as long as its
// positions still lie within them.

// An oscillator: its settings and phase accumulators.
struct WaveState {
  float pwm, inc, incHi, incLo;          // pulse threshold and phase advances per sample
  float phase, phaseHi, phaseLo, value;  // accumulators (-1 to 1) and the last output
  uint8_t form;                          // a WaveForm
};

// The instrument voice of one channel.
struct VoiceState {
  WaveState osc, vibLfo, pwmLfo;  // main oscillator, vibrato and pulse-width oscillators
  float vibDepth, pwmDepth;
  uint8_t ins;        // current instrument
  uint8_t stepPos;    // next step to read
  int16_t step;       // step read last; -1 before the first tick
  int32_t stepTicks;  // ticks left in that step
  float ampLevel, ampSlope, filtLevel, filtSlope;
  int32_t adsrTicks, fadsrTicks;  // ticks left in the envelopes' segments
  int8_t adsrPos, fadsrPos;       // next envelope points
  float y2, y1, out;              // filter history and last output
  float stepFreq, chanFreq, chanAmp, chanCutOff, feedback, gain, cutOff;
};

// The sequencer of one channel.
struct PlayerState {
  VoiceState voice;
  int16_t part;  // the part that rows are read from; -1: the entry names none
  uint8_t orderIndex, rowIndex, playingEntry, playingRow;
  int32_t rowTicksLeft;
  float amp, ampSlide, freq, freqFactor, cutoff, cutoffFactor;
};

// A whole song's play state.
struct PlayState {
  uint32_t pos;            // ticks begun since position 0
  int32_t tickLeft;        // samples before the next tick begins
  int32_t nextBreakPoint;  // the breakpoint cursor
  int32_t noise;           // the song's noise generator value (shared or its own)
  uint8_t channels;        // channels played
  PlayerState players[kChannelSlots];
};

// Receives one line of the library's messages, without its newline.
using LogFunction = void (*)(void* user, const char* line);

// Sends every message of the library (load failures, the default Break, the
// breakpoint traces, the dump listings) to `function`, line by line, with
// `user`; a null function restores standard error and output. Process-wide.
KELVOR_API void SetLog(LogFunction function, void* user);
}  // namespace kelvor

// One channel: an order list of parts, each entry {part, signed transpose}.
struct KELVOR_API Channel {
  char* name;      // owned copy
  uint8_t len;     // order entries in use
  uint8_t* order;  // 512 bytes: entry i is order[2i] = part, order[2i+1] = transp (int8)

  // Replaces the name by a copy of `name`, or of "Unnamed Channel" when null.
  // Passing the record's own name keeps it.
  void SetName(const char* name);
};

// One part (pattern): rows of {note, ins, eff}; 0 means "none" in each.
struct KELVOR_API Part {
  char* name;     // owned copy
  uint8_t* rows;  // 768 bytes: row i is rows[3i] = note, rows[3i+1] = ins, rows[3i+2] = eff
  uint8_t sps;    // ticks per row
  uint8_t len;    // rows in use

  // As Channel::SetName, with the default "Unnamed Part".
  void SetName(const char* name);
};

// One instrument: a step table, two envelopes and modulation settings.
// Instrument 0, the placeholder, has tables of one step and one point each
// (2 bytes): its len, adsrLen and fadsrLen must stay 1, or its voice reads
// past them. An instrument from NewIns has no envelope tables (null, lengths
// 0) until the host attaches them.
struct KELVOR_API Ins {
  char* name;        // owned copy
  uint8_t* steps;    // 256 bytes: step i is {note, mask}; mask = kStepRelative | WaveForm
  uint8_t* adsr;     // 64 bytes: amplitude envelope points {time in ticks, level 0-255}
  uint8_t* fadsr;    // 64 bytes: filter envelope points, as adsr
  uint8_t adsrLen;   // amplitude envelope points in use
  uint8_t fadsrLen;  // filter envelope points in use
  uint8_t sps;       // ticks per step
  uint8_t res;       // filter resonance 0-255
  uint8_t vibs;      // vibrato speed
  uint8_t vibd;      // vibrato depth
  uint8_t pwms;      // pulse-width modulation speed
  uint8_t pwmd;      // pulse-width modulation depth; 0 = no modulation
  uint8_t len;       // KELVOR_STEPS_MASK: steps in use; KELVOR_STEPS_LOOP: the table loops

  // As Channel::SetName, with the default "Unnamed Ins".
  void SetName(const char* name);
};

// A tick position that carries a command for Song::Break.
struct BreakPoint {
  uint32_t pos;      // tick number
  uint32_t command;  // handed to Break when playback passes pos
};

// Where a channel's player stands: the row that plays now (the last one it
// read), or after a seek (exact or not) and before the next tick the row
// it plays next.
struct PlayPosition {
  uint8_t entry;  // order entry
  uint8_t row;    // row within that entry's part
};

// A song: records, note tables and playback state. Derive from it and
// override Break to receive breakpoint commands.
class KELVOR_API Song {
 public:
  char* name;               // owned copy; null until the song is filled
  float* noteFreq;          // 264 frequencies by note number; entry 105 is 440
  float* noteRatio;         // 264 pitch ratios; entry 1 is 1.0, entry 13 is 2.0
  uint16_t spspal;          // samples per tick (882 = 50 Hz at 44100 Hz)
  uint8_t channelCount;     // channels in use, 0 to 4
  uint8_t partCount;        // parts in use
  uint8_t insCount;         // instruments in use, the placeholder instrument 0 included
  uint8_t breakPointCount;  // breakpoints stored
  Channel* channels;        // 4 slots
  Part* parts;              // 256 slots
  Ins* ins;                 // 256 slots
  BreakPoint* breakPoints;  // 256 slots, sorted by unsigned pos
  int32_t nextBreakPoint;   // index of the next breakpoint Play reports
  int32_t status;           // 0, or -1 once a Load of this song failed
  uint32_t pos;             // ticks begun since position 0
  int32_t tickLeft;         // samples before the next tick begins
  Player** players;         // 4 slots: the player of each channel in use
  // Owned and internal: what Play's renderer keeps from one call to the next
  // (its vector lanes, noise draws made ahead). It is used again only while
  // the voices and the noise generator hold exactly what it left there.
  kelvor::BlockCache* blockCache;
  // Owned and internal: the song's own noise generator, and checkpoints of
  // its play state along the render from tick 0 that SeekExact starts from.
  kelvor::PlayTrack* track;

  // Builds the note tables and, when `path` is not null, loads it.
  explicit Song(const char* path = nullptr);
  virtual ~Song();
  Song(const Song&) = delete;  // the song owns its tables and players
  Song& operator=(const Song&) = delete;

  // Receives the command of each breakpoint that Play reports. The default
  // writes "Song::Break(<hex>)" on standard error. While it runs,
  // nextBreakPoint still indexes the entry reported. (Standard error and
  // output stand, here and below, for the log function when one is set.)
  virtual void Break(unsigned long command);

  // Fills the song with the built-in song (one channel, one part, one
  // instrument), positioned at tick 0. Releases what the song held first.
  void AllocDefSong();

  // Releases the song's content (records, players, breakpoints); the note
  // tables and the song's name stay. Safe to call again.
  void FreeSong();

  // Fills the song from a song file in either form (told apart by its first
  // four bytes), releasing what it held first. Returns InitCheck(): 0 when the
  // song is ready to play, -1 (one line on standard error) when not.
  int Load(const char* path);

  // As Load, from `size` bytes of a song file in memory.
  int LoadMemory(const void* data, unsigned long size);

  // Writes the song to `path` in the binary form or the text form. Nothing is
  // written when the file cannot be created.
  void Save(const char* path, bool binary);

  // The bytes Save would write, in a block from the C allocator (release it
  // with free); their number in *size. Null (and *size 0) when memory runs out.
  void* SaveMemory(bool binary, unsigned long* size);

  // 0 when the song is usable: -1 (with a message on standard error) when a
  // row names an instrument at or past insCount, else status.
  int InitCheck();

  // Records in use (instruments with the placeholder 0, stored breakpoints).
  int ChannelCount();
  int PartCount();
  int InsCount();
  int BreakPointCount();

  // The record in slot i, or null when i is at or past the count.
  Channel* GetChannel(unsigned char i);
  Part* GetPart(unsigned char i);
  Ins* GetIns(unsigned char i);

  // Ticks begun since position 0.
  unsigned long GetPos();

  // Ticks of one pass of channel c's order list: entries 0 to len - 1 (entry
  // 0 at least), each its part's sps × len; an entry naming no part lasts 0.
  // 0 for a channel at or past the count.
  unsigned long long ChannelPassTicks(unsigned char c) const;
  // One pass of the song: its longest channel, in ticks.
  unsigned long long PassTicks() const;

  // Where the player of channel c stands; false (and `where` untouched) for
  // a channel at or past the count.
  bool GetPlayPosition(unsigned char c, PlayPosition& where) const;

  // Renders `count` mono samples (-1 to 1, 44100 per second) into `buffer`,
  // which must hold that many, then reports at most one breakpoint whose tick
  // has begun through Break. The tick clock carries over between calls.
  void Play(float* buffer, unsigned long count);

  // As Play, and also writes each channel's own samples (-1 to 1, before the
  // mix divides them by ChannelCount()) to channelBuffers[c], for every
  // channel c below ChannelCount() whose pointer is not null. The mix, the
  // clock and the breakpoint reports are those of Play.
  void Play(float* buffer, unsigned long count, float* const* channelBuffers);

  // Seeks to tick `pos`: every channel goes where playing from 0 would have
  // it. Voices, slides and the breakpoint cursor carry on.
  void SetPos(unsigned long pos);

  // Seeks to tick `tick` exactly: afterwards the song renders the very
  // samples that the same song, rendered from tick 0 in a fresh process
  // (or with its own noise), gives from that tick on, and the noise generator
  // holds the value it would have there. The breakpoint cursor stands at the
  // first breakpoint at or after `tick`; those before count as passed, and
  // Break is not called. Renders silently from the nearest checkpoint, which
  // rendering and seeking take a little under every second of song time and
  // an edit of the records drops: after a pass has been played or sought
  // through, any seek costs less than one second's rendering.
  void SeekExact(unsigned long tick);

  // Copies the whole play state (position, tick clock, breakpoint cursor,
  // every channel's player and voice, the noise generator value) into
  // `state`.
  void SaveState(kelvor::PlayState& state) const;
  // Puts a saved state back: the song then renders on as it did when the
  // state was saved, also after edits of the records. Returns 0, or -1 (one
  // line on standard error, nothing changed) when the state no longer fits
  // the song: another channel count, or a position past an order list, a
  // part, a record count or a table.
  int RestoreState(const kelvor::PlayState& state);

  // With `on`, the song keeps a noise generator value of its own, starting
  // where a fresh process starts (again when the song is filled), and uses
  // it in its renders and seeks instead of the process-wide one: its samples
  // then depend on no other song. A song with its own noise touches no state
  // shared with other songs while it renders or seeks, so it needs no
  // process-wide lock. Off by default.
  void SetOwnNoise(bool on);
  bool OwnNoise() const;

  // Editing a filled song; records never move between slots.
  // Adds a channel with an empty order list (its len keeps the slot's value)
  // and returns its index; returns 0 and changes nothing with 4 channels.
  // Its player starts on part 0, which the empty entry 0 names; a SetPos
  // after filling the order list places it by the new list.
  int NewChannel();
  // Keeps channel 0 only (the index is not used); returns -1.
  int RemoveChannel(unsigned char index);
  // Adds a part (sps 1, len 1, or the template's sps, len and rows) and
  // returns its index; -1 when 255 parts exist.
  int NewPart(Part* tmpl);
  // Keeps part 0 only (the index is not used); returns -1.
  int RemovePart(unsigned char index);
  // Adds an instrument with a step table (the template's steps, sps and len)
  // and no envelopes, and returns its index; -1 when 255 instruments exist.
  int NewIns(Ins* tmpl);

  // Breakpoints, kept sorted and unique by unsigned tick position.
  // Adds one or replaces the command at `pos`; traces "NewBP" (and "case 0"
  // on a replace, "case 1" on an append) on standard output. A full table
  // (255 entries) takes no new position.
  void NewBreakPoint(unsigned long pos, unsigned long command);
  // Removes the entry at `pos`, if any; the entries after it move down.
  void RemoveBreakPoint(unsigned long pos);
  // The command at `pos`, or 0 when there is none.
  unsigned long GetBreakPoint(unsigned long pos);
  // The table index of the entry at `pos`, or 0 when there is none.
  int GetBreakPointIndex(unsigned long pos);
  // Command of entry `index`, read or replaced (its pos stays); the caller
  // keeps index below BreakPointCount().
  unsigned long GetBreakPointByIndex(unsigned char index);
  void SetBreakPointByIndex(unsigned char index, unsigned long command);
};

// count × size zero bytes from the allocator the song releases with (free).
KELVOR_API void* CALLOC(int count, int size);

#endif  // KELVOR_H
