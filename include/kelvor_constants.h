/* kelvor's shared numbers: the sample rate, the longest tick, the record
 * capacities, the wave forms and a step's mask, the bits of an instrument's
 * length byte and the effect codes of a row, named once for the C++ header
 * (kelvor.h), the C interface (kelvor_c.h) and every host built on them.
 * C99 and C++. */
#ifndef KELVOR_CONSTANTS_H
#define KELVOR_CONSTANTS_H

/* Samples per second of every render; fixed. */
#define KELVOR_SAMPLE_RATE 44100

/* The most samples a tick may last (a song's spspal): 16 bits in a file. */
#define KELVOR_TICK_SAMPLES_MAX 65535

/* Record capacities: indices run from 0 to these minus 1. */
#define KELVOR_CHANNEL_SLOTS 4
#define KELVOR_ORDER_ENTRIES 256  /* entries of a channel's order list */
#define KELVOR_PART_ROWS 256      /* rows of a part */
#define KELVOR_INS_STEPS 128      /* steps of an instrument's step table */
#define KELVOR_ENVELOPE_POINTS 32 /* points of an envelope */

/* A step's mask (Ins::steps[2i + 1], kelvor_step.mask): the wave form in the
 * low nibble, and whether the note is relative. */
#define KELVOR_STEP_FORM 0x0F     /* bits 0-3: a KELVOR_FORM_; 0 keeps the current form */
#define KELVOR_STEP_RELATIVE 0x10 /* bit 4: the note is a ratio to the played note's pitch */

/* The wave forms of an oscillator. The paired forms mix the main accumulator
 * with a partner that runs 1.999 times (high) or 0.999 times (low) as fast.
 * Numbers past KELVOR_FORM_PULSE_LOW are silent. */
#define KELVOR_FORM_SILENT 0
#define KELVOR_FORM_SAW 1
#define KELVOR_FORM_PULSE 2
#define KELVOR_FORM_TRIANGLE 3
#define KELVOR_FORM_NOISE 4
#define KELVOR_FORM_SAW_HIGH 5   /* sawtooth with a high sawtooth */
#define KELVOR_FORM_PULSE_HIGH 6 /* pulse with a high pulse */
#define KELVOR_FORM_SAW_LOW 7    /* sawtooth with a low sawtooth */
#define KELVOR_FORM_PULSE_LOW 8  /* pulse with a low pulse */

/* An instrument's length byte (Ins::len, KELVOR_INS_LEN). */
#define KELVOR_STEPS_MASK 0x7F /* bits 0-6: steps in use, 0 to 127 */
#define KELVOR_STEPS_LOOP 0x80 /* bit 7: after the last step the table starts again */

/* A row's effect byte: the high nibble is the effect, the low nibble n its
 * amount. Applied when the row starts; a slide lasts until a later effect,
 * an instrument (amplitude and cutoff) or a note (frequency) stops it.
 * Codes not named here do nothing. */
#define KELVOR_EFFECT_MASK 0xF0        /* the bits that choose the effect */
#define KELVOR_EFFECT_AMOUNT 0x0F      /* the bits of n */
#define KELVOR_EFFECT_FREQ_UP 0x10     /* frequency × (1 + (n+1)/1024) every tick */
#define KELVOR_EFFECT_FREQ_DOWN 0x20   /* frequency × (1 - (n+1)/1024) every tick */
#define KELVOR_EFFECT_CUTOFF_UP 0x70   /* cutoff × (1 + (n+1)/96) every tick, up to 1 */
#define KELVOR_EFFECT_CUTOFF_DOWN 0x80 /* cutoff × (1 - (n+1)/96) every tick */
#define KELVOR_EFFECT_CUTOFF_SET 0x90  /* cutoff ((n+1)/16)², its slide stopped */
#define KELVOR_EFFECT_AMP_DOWN 0xA0    /* amplitude - (n+1)/128 every tick, down to 0 */
#define KELVOR_EFFECT_AMP_UP 0xB0      /* amplitude + (n+1)/128 every tick, up to 1 */
#define KELVOR_EFFECT_AMP_SET 0xC0     /* amplitude n/15, its slide stopped */

/* Bytes of a note's name in tracker notation ("A-3", "C#-5"), its
 * terminating zero included: what kelvor_note_name writes at most. */
#define KELVOR_NOTE_NAME_SIZE 5

#endif /* KELVOR_CONSTANTS_H */
