/* kelvor's C interface: the same four-channel chiptune synthesizer song as
 * kelvor.h, behind an opaque handle, for C hosts and foreign-function
 * interfaces. Part of libkelvor; C99, usable from C++.
 *
 * No call throws or crashes on a bad argument: a NULL song or buffer, an
 * index past a count, a value out of range or a file that cannot be opened
 * gives the call's failure value (stated beside it: NULL, 0 or -1) and sets
 * the message that kelvor_last_error returns on the calling thread. A call
 * that succeeds leaves that message as it was.
 *
 * Threads: one song is never used from two threads at once. Different songs
 * may be used from different threads. The noise generator behind the noise
 * waveform is shared by every song of the process, so a render that can draw
 * from it (a step of one of the song's instruments selects noise, or a voice
 * plays it) takes one process-wide lock, and so do the exact seek and the
 * state calls; the noise sequence each such song receives then depends on
 * the order in which the threads' calls take the lock. A song with a
 * generator of its own (kelvor_song_set_own_noise) takes no lock, nor does a
 * render of a song without noise: those run at the same time as any other.
 * The break handler and the log function run on the caller's thread, the
 * break handler with the lock held when the render took it (it may call
 * kelvor again on that thread).
 *
 * Units: samples are 32-bit floats from -1 to 1, mono (kelvor_song_render_stereo
 * aside), KELVOR_SAMPLE_RATE (44100) per second; a tick is
 * kelvor_song_tick_samples samples; positions count ticks. */
#ifndef KELVOR_C_H
#define KELVOR_C_H

#include <stddef.h>
#include <stdint.h>

#include "kelvor_constants.h" /* rate, capacities, wave forms, step and length bits, effects */

#if defined(_WIN32)
#define KELVOR_C_API __declspec(dllexport)
#else
#define KELVOR_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; kelvor_version gives the library's. */
#define KELVOR_VERSION "0.1.0"

/* Record capacities (KELVOR_CHANNEL_SLOTS, KELVOR_ORDER_ENTRIES,
 * KELVOR_PART_ROWS, KELVOR_INS_STEPS, KELVOR_ENVELOPE_POINTS) are in
 * kelvor_constants.h. */

typedef struct kelvor_song kelvor_song;

/* ---- The library ------------------------------------------------------- */

KELVOR_C_API const char* kelvor_version(void); /* "major.minor.patch" */
/* The message of the last call that failed on this thread, "" if none. */
KELVOR_C_API const char* kelvor_last_error(void);

/* ---- Life cycle -------------------------------------------------------- */

KELVOR_C_API kelvor_song* kelvor_song_new_default(
    void); /* the built-in song; NULL without memory */
KELVOR_C_API kelvor_song* kelvor_song_load(const char* path); /* NULL on failure */
KELVOR_C_API kelvor_song* kelvor_song_load_memory(const void* data,
                                                  size_t size); /* NULL on failure */
/* NULL is fine. Called from the song's own break handler (or log function)
 * during a render, the release waits until that render returns. Afterwards
 * the handle names nothing: no call checks for it, and passing it again
 * (to kelvor_song_free too) is undefined, as after free(). */
KELVOR_C_API void kelvor_song_free(kelvor_song* song);

/* ---- Rendering and seeking (under the process-wide lock) ---------------- */

/* Renders count samples into out, then reports at most one breakpoint whose
 * tick has begun to the break handler. Returns count; 0 on failure (NULL
 * song, NULL out with a count, or a call from the song's own break handler,
 * which may seek it but not render it). A count of 0 only reports a
 * breakpoint. */
KELVOR_C_API size_t kelvor_song_render(kelvor_song* song, float* out, size_t count);
/* As kelvor_song_render, and writes each channel's own samples to
 * channels[c] for every c below the channel count whose pointer is not NULL;
 * channels itself may be NULL, else it holds kelvor_song_channel_count
 * pointers. Returns count; 0 on failure. */
KELVOR_C_API size_t kelvor_song_render_channels(kelvor_song* song, float* mix,
                                                float* const* channels, size_t count);
/* As kelvor_song_render, in stereo: frames left/right pairs into
 * interleaved (2 × frames floats). Channel c is panned by pans[c], -1 (left)
 * to 0 (centre) to +1 (right): left = sum of x[c] × min(1, 1 - pans[c]) / N,
 * right = sum of x[c] × min(1, 1 + pans[c]) / N, N the channel count, so
 * that pans of 0 give kelvor_song_render's samples on both sides, to the
 * bit. pans is NULL (all centre) or holds kelvor_song_channel_count values.
 * Returns frames; 0 on failure (NULL song, NULL interleaved with frames, a
 * pan outside -1..1 or NaN), and then nothing is rendered. */
KELVOR_C_API size_t kelvor_song_render_stereo(kelvor_song* song, float* interleaved, size_t frames,
                                              const float* pans);
/* Every channel goes where playing from tick 0 would have it; the voices,
 * slides and the breakpoint cursor carry on. NULL: nothing. */
KELVOR_C_API void kelvor_song_seek(kelvor_song* song, uint32_t tick);
/* Seeks exactly: afterwards the song renders the very samples that the
 * same song, saved and rendered from tick 0 in a fresh process, gives from
 * `tick` on, and the noise generator holds the value it would have there.
 * The breakpoint cursor stands at the first breakpoint at or after `tick`;
 * the break handler is not called. Fast from checkpoints that rendering and
 * seeking keep (about one a second of song time; an edit drops them). A
 * seek renders from the nearest one, so it goes at most an hour of song time
 * past the last (a few seconds' work): a tick further on is refused, the
 * song unchanged; play or seek there in steps. 0, or -1 for a NULL song or
 * a tick too far. */
KELVOR_C_API int kelvor_song_seek_exact(kelvor_song* song, uint32_t tick);

/* ---- Play states and the song's own noise -------------------------------- */

/* A copy of everything rendering carries from one sample to the next:
 * position, tick clock, breakpoint cursor, every channel's player and
 * voice, the noise generator's value. */
typedef struct kelvor_state kelvor_state;
/* The song's current state; release with kelvor_state_free. NULL on failure. */
KELVOR_C_API kelvor_state* kelvor_song_save_state(const kelvor_song* song);
/* Puts a saved state back (also into the song after edits of its records):
 * the song renders on bit for bit as it did when the state was saved. 0, or
 * -1 when the state no longer fits the song (another channel count, a
 * position past an order list, a part or a table), nothing changed. */
KELVOR_C_API int kelvor_song_restore_state(kelvor_song* song, const kelvor_state* state);
/* NULL is fine; a state freed is not to be passed again, as a song freed. */
KELVOR_C_API void kelvor_state_free(kelvor_state* state);
/* on 1: the song keeps a noise generator value of its own, starting where a
 * fresh process starts, so that its samples depend on no other song and a
 * render from the start gives the same samples every time; on 0 (the
 * default): the process-wide generator. 0, or -1 for a NULL song. */
KELVOR_C_API int kelvor_song_set_own_noise(kelvor_song* song, int on);
KELVOR_C_API int kelvor_song_own_noise(const kelvor_song* song); /* 1 or 0; -1 on failure */

/* ---- Timing ------------------------------------------------------------ */

KELVOR_C_API uint32_t kelvor_song_position(const kelvor_song* song); /* ticks begun; 0 on failure */
/* Ticks of one pass: the longest channel's order list, entries 0 to length
 * - 1 (entry 0 at least), each its part's speed × length. 0 on failure. */
KELVOR_C_API uint64_t kelvor_song_pass_ticks(const kelvor_song* song);
KELVOR_C_API uint64_t kelvor_song_channel_pass_ticks(const kelvor_song* song,
                                                     int channel); /* 0 on failure */
KELVOR_C_API unsigned kelvor_song_tick_samples(
    const kelvor_song* song); /* samples per tick; 0 on failure */
KELVOR_C_API int kelvor_song_set_tick_samples(kelvor_song* song,
                                              unsigned samples); /* 0..65535; 0 or -1 */

/* Where a channel's player stands: the row that plays now (the last one it
 * read), or after a seek (exact or not) and before the next tick the row
 * it plays next. */
typedef struct kelvor_position {
  uint8_t entry; /* order entry */
  uint8_t row;   /* row within that entry's part */
} kelvor_position;
KELVOR_C_API int kelvor_song_channel_position(const kelvor_song* song, int channel,
                                              kelvor_position* out); /* 0 or -1 */

/* ---- Breakpoints ------------------------------------------------------- */

/* Receives the command of each breakpoint that rendering reports. */
typedef void (*kelvor_break_fn)(void* user, uint32_t command);
/* NULL fn: the default, a "Song::Break(<hex>)" line on standard error (or
 * the log). NULL song: nothing. */
KELVOR_C_API void kelvor_song_set_break_handler(kelvor_song* song, kelvor_break_fn fn, void* user);

/* The table stays sorted and unique by tick. Setting traces "NewBP" (and
 * "case 0" on a replace, "case 1" on an append) on standard output (or the
 * log). 0, or -1 when the table is full (255 entries) or the song is NULL. */
KELVOR_C_API int kelvor_song_set_breakpoint(kelvor_song* song, uint32_t tick, uint32_t command);
KELVOR_C_API int kelvor_song_remove_breakpoint(kelvor_song* song,
                                               uint32_t tick); /* 0, -1 if none */
/* The command at tick into *command (which may be NULL): 0, or -1 when there is none. */
KELVOR_C_API int kelvor_song_breakpoint(const kelvor_song* song, uint32_t tick, uint32_t* command);
KELVOR_C_API int kelvor_song_breakpoint_count(const kelvor_song* song); /* -1 on failure */
/* Entry index of the table (in tick order): 0 or -1. Either pointer may be NULL. */
KELVOR_C_API int kelvor_song_breakpoint_at(const kelvor_song* song, int index, uint32_t* tick,
                                           uint32_t* command);
KELVOR_C_API int kelvor_song_set_breakpoint_command(kelvor_song* song, int index,
                                                    uint32_t command); /* 0 or -1 */

/* ---- Files ------------------------------------------------------------- */

/* binary: 1 for the binary form, 0 for the text form. A song that would not
 * load back as the same song (a row naming an instrument past the count, a
 * channel of no order entries, a name a file cannot hold) is refused, with
 * the reason, and nothing is written. */
KELVOR_C_API int kelvor_song_save(kelvor_song* song, const char* path,
                                  int binary); /* 0, or -1 when it cannot be written */
/* The bytes kelvor_song_save would write; their number in *size. Release
 * with kelvor_free. NULL (and *size 0 when size is not NULL) on failure. */
KELVOR_C_API void* kelvor_song_save_memory(kelvor_song* song, int binary, size_t* size);
KELVOR_C_API void kelvor_free(void* block); /* NULL is fine */

/* ---- Messages ---------------------------------------------------------- */

/* Receives one line of the library's messages, without its newline. */
typedef void (*kelvor_log_fn)(void* user, const char* line);
/* Process-wide; any thread. NULL fn: standard error and output, as by default. */
KELVOR_C_API void kelvor_set_log(kelvor_log_fn fn, void* user);

/* What a line of the library's messages is. */
enum {
  KELVOR_LOG_TRACE = 0,  /* a trace ("NewBP", "case 0", "case 1"); standard output by default */
  KELVOR_LOG_REPORT = 1, /* the default break report, listings; standard error by default */
  KELVOR_LOG_FAILURE = 2 /* why a call failed (as kelvor_last_error); standard error by default */
};
/* Receives one line and its KELVOR_LOG_ level, without its newline. */
typedef void (*kelvor_log_level_fn)(void* user, int level, const char* line);
/* As kelvor_set_log, with each line's level; each replaces what the other set. */
KELVOR_C_API void kelvor_set_log_with_levels(kelvor_log_level_fn fn, void* user);

/* ---- Counts, New and Remove -------------------------------------------- */

KELVOR_C_API int kelvor_song_channel_count(const kelvor_song* song); /* 0..4; -1 on failure */
KELVOR_C_API int kelvor_song_part_count(const kelvor_song* song);    /* -1 on failure */
/* Instruments in use, the silent placeholder instrument 0 included; -1 on failure. */
KELVOR_C_API int kelvor_song_ins_count(const kelvor_song* song);

/* A channel with an empty order list (entry 0 names part 0; the length the
 * slot had, 0 in a fresh one, which saving refuses); its index, or -1 with 4
 * channels. */
KELVOR_C_API int kelvor_song_new_channel(kelvor_song* song);
/* Keeps channel 0 only: 0 or -1. */
KELVOR_C_API int kelvor_song_remove_channels(kelvor_song* song);
/* A part copying part template_part (speed, length, rows), or of speed 1 and
 * length 1 when template_part is -1; its index, or -1 (255 parts, or no
 * such template). */
KELVOR_C_API int kelvor_song_new_part(kelvor_song* song, int template_part);
/* Keeps part 0 only; order entries naming the others then play nothing. 0 or -1. */
KELVOR_C_API int kelvor_song_remove_parts(kelvor_song* song);
/* For an editor's insert and removal in the middle, without copying rows:
 * the last part removed (its slot cleared; 0, or -1 when only part 0 is
 * left), and part `from` moved to index `to`, the parts between moving one
 * place towards `from` (0, or -1 for an index past the count). Order entries
 * are not changed: they name the parts by index, as before. */
KELVOR_C_API int kelvor_song_remove_last_part(kelvor_song* song);
KELVOR_C_API int kelvor_song_move_part(kelvor_song* song, int from, int to);
/* An instrument copying the step table, speed and length of template_ins
 * (none when -1), with no envelopes; its index, or -1 (255 instruments, or
 * no such template). */
KELVOR_C_API int kelvor_song_new_ins(kelvor_song* song, int template_ins);
/* Removes the last instrument (an editor's undo of kelvor_song_new_ins); its
 * slot is cleared, so the next new instrument starts empty. Rows that name it
 * are not changed. 0, or -1 when only the placeholder instrument 0 is left. */
KELVOR_C_API int kelvor_song_remove_last_ins(kelvor_song* song);

/* ---- Names (NULL on failure; valid until the name is set again or the song
 * is freed; setting NULL gives the default name, e.g. "Unnamed Part"; a name
 * with a line break or of more than 97 bytes is refused, as files cannot
 * hold it) ---- */

KELVOR_C_API const char* kelvor_song_name(const kelvor_song* song);
KELVOR_C_API int kelvor_song_set_name(kelvor_song* song, const char* name); /* 0 or -1 */
KELVOR_C_API const char* kelvor_song_channel_name(const kelvor_song* song, int channel);
KELVOR_C_API int kelvor_song_set_channel_name(kelvor_song* song, int channel, const char* name);
KELVOR_C_API const char* kelvor_song_part_name(const kelvor_song* song, int part);
KELVOR_C_API int kelvor_song_set_part_name(kelvor_song* song, int part, const char* name);
KELVOR_C_API const char* kelvor_song_ins_name(const kelvor_song* song, int ins);
KELVOR_C_API int kelvor_song_set_ins_name(kelvor_song* song, int ins, const char* name);

/* ---- Channels: order lists --------------------------------------------- */

typedef struct kelvor_order_entry {
  uint8_t part;     /* a part at or past the part count plays nothing */
  int8_t transpose; /* semitones added to the part's notes */
} kelvor_order_entry;

KELVOR_C_API int kelvor_song_channel_length(const kelvor_song* song,
                                            int channel); /* entries in use; -1 */
KELVOR_C_API int kelvor_song_set_channel_length(kelvor_song* song, int channel,
                                                int length); /* 1..255; 0 or -1 */
/* Entry 0..255, also past the length: 0 or -1. */
KELVOR_C_API int kelvor_song_order_entry(const kelvor_song* song, int channel, int entry,
                                         kelvor_order_entry* out);
/* part 0..255, transpose -128..127: 0 or -1. */
KELVOR_C_API int kelvor_song_set_order_entry(kelvor_song* song, int channel, int entry, int part,
                                             int transpose);

/* ---- Parts: rows ------------------------------------------------------- */

typedef struct kelvor_row {
  uint8_t note; /* 0: none */
  uint8_t ins;  /* 0: none; below the instrument count */
  uint8_t eff;  /* 0: none; a KELVOR_EFFECT_ code | its amount (low nibble) */
} kelvor_row;

KELVOR_C_API int kelvor_song_part_speed(const kelvor_song* song, int part); /* ticks per row; -1 */
KELVOR_C_API int kelvor_song_set_part_speed(kelvor_song* song, int part,
                                            int speed);                      /* 0..255; 0 or -1 */
KELVOR_C_API int kelvor_song_part_length(const kelvor_song* song, int part); /* rows in use; -1 */
KELVOR_C_API int kelvor_song_set_part_length(kelvor_song* song, int part,
                                             int length); /* 0..255; 0 or -1 */
/* Row 0..255, also past the length: 0 or -1. */
KELVOR_C_API int kelvor_song_row(const kelvor_song* song, int part, int row, kelvor_row* out);
/* note and eff 0..255, ins below the instrument count: 0 or -1. */
KELVOR_C_API int kelvor_song_set_row(kelvor_song* song, int part, int row, int note, int ins,
                                     int eff);
/* Note 0..255 in tracker notation into buffer (KELVOR_NOTE_NAME_SIZE bytes):
 * name and octave note / 12 - 5, "A-3" for note 105 (heard at 220 Hz), "---"
 * for 0; octaves below 0 or from 10 are longer ("C#-5", "D#16"). Returns
 * buffer; NULL for a NULL buffer or a note out of range. */
KELVOR_C_API char* kelvor_note_name(int note, char* buffer);

/* ---- Instruments -------------------------------------------------------
 * Instrument 0 is the silent placeholder: it can be read (one step, one
 * point per envelope) but not changed. */

enum {
  KELVOR_INS_SPS = 0,      /* ticks per step */
  KELVOR_INS_RES = 1,      /* filter resonance 0..255 */
  KELVOR_INS_VIBS = 2,     /* vibrato speed */
  KELVOR_INS_VIBD = 3,     /* vibrato depth */
  KELVOR_INS_PWMS = 4,     /* pulse-width modulation speed */
  KELVOR_INS_PWMD = 5,     /* pulse-width modulation depth; 0: none */
  KELVOR_INS_LEN = 6,      /* KELVOR_STEPS_MASK: steps in use; KELVOR_STEPS_LOOP: the table loops */
  KELVOR_INS_SETTING_COUNT /* how many settings there are; stays last */
};
KELVOR_C_API int kelvor_song_ins_setting(const kelvor_song* song, int ins,
                                         int setting); /* 0..255; -1 */
KELVOR_C_API int kelvor_song_set_ins_setting(kelvor_song* song, int ins, int setting,
                                             int value); /* 0..255; 0 or -1 */

typedef struct kelvor_step {
  uint8_t note; /* note, or with KELVOR_STEP_RELATIVE a note relative to the played one */
  uint8_t mask; /* KELVOR_STEP_RELATIVE | a KELVOR_FORM_ in KELVOR_STEP_FORM */
} kelvor_step;
/* Step 0..127, also past the length: 0 or -1. */
KELVOR_C_API int kelvor_song_step(const kelvor_song* song, int ins, int step, kelvor_step* out);
KELVOR_C_API int kelvor_song_set_step(kelvor_song* song, int ins, int step, int note,
                                      int mask); /* 0..255 each; 0 or -1 */

enum {
  KELVOR_ENVELOPE_AMP = 0,   /* the amplitude envelope */
  KELVOR_ENVELOPE_FILTER = 1 /* the filter cutoff envelope */
};
typedef struct kelvor_point {
  uint8_t time;  /* ticks to reach the level */
  uint8_t level; /* 0..255 */
} kelvor_point;
KELVOR_C_API int kelvor_song_envelope_length(const kelvor_song* song, int ins,
                                             int envelope); /* points in use; -1 */
KELVOR_C_API int kelvor_song_set_envelope_length(kelvor_song* song, int ins, int envelope,
                                                 int length); /* 0..32; 0 or -1 */
/* Point 0..31, also past the length: 0 or -1. */
KELVOR_C_API int kelvor_song_envelope_point(const kelvor_song* song, int ins, int envelope,
                                            int point, kelvor_point* out);
KELVOR_C_API int kelvor_song_set_envelope_point(kelvor_song* song, int ins, int envelope, int point,
                                                int time, int level); /* 0..255 each; 0 or -1 */

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_C_H */
