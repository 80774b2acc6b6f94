// What a song file holds and the library loads back: the editor refuses any
// value past these, with the reason a person reads.

import {
  CHANNEL_SLOTS, ENVELOPE_POINTS, FORM_NOISE, FORM_PULSE, FORM_PULSE_HIGH, FORM_PULSE_LOW, FORM_SAW, FORM_SAW_HIGH,
  FORM_SAW_LOW, FORM_SILENT, FORM_TRIANGLE, NAME_BYTES, STEPS_LOOP, STEPS_MASK, TICK_SAMPLES_MAX,
} from '../kelvor/kelvor.mjs';
import { utf8Length } from '../kelvor/records.js';

export { CHANNEL_SLOTS };
export { STEP_FORM, STEP_RELATIVE } from '../kelvor/kelvor.mjs';  // a step's mask: the form's bits, a relative note
export const MAX_PARTS = 255;          // the part count is one byte
export const MAX_INSTRUMENTS = 255;    // the instrument count, the placeholder 0 included
export const MAX_ORDER_ENTRIES = 255;  // a channel's length is one byte
export const MAX_ROWS = 255;           // a part's length is one byte
export const MAX_STEPS = STEPS_MASK;   // bits 0-6 of an instrument's length
export const MAX_POINTS = ENVELOPE_POINTS;  // the loader's room per envelope
export const MAX_BREAKPOINTS = 255;    // the breakpoint count is one byte
export const MAX_TICK = 0xFFFFFFFF;    // a breakpoint's tick: unsigned 32-bit
export const MAX_COMMAND = 0xFFFFFFFF; // a breakpoint's command: unsigned 32-bit
export const MAX_TICK_SAMPLES = TICK_SAMPLES_MAX;  // samples a tick: unsigned 16-bit
// Bytes of a name: a text line of the file holds the name, its zero byte
// and the newline.
export const MAX_NAME_BYTES = NAME_BYTES;
export const LOOP_BIT = STEPS_LOOP;    // in an instrument's length: the step table loops

// The steps in use that an instrument's length byte gives.
export const stepCount = (len) => len & STEPS_MASK;

// The wave forms by the number a step's mask gives them; the numbers past
// them are silent.
export const WAVE_FORMS = {
  [FORM_SILENT]: 'keep', [FORM_SAW]: 'saw', [FORM_PULSE]: 'pulse', [FORM_TRIANGLE]: 'triangle',
  [FORM_NOISE]: 'noise', [FORM_SAW_HIGH]: 'saw + high saw', [FORM_PULSE_HIGH]: 'pulse + high pulse',
  [FORM_SAW_LOW]: 'saw + low saw', [FORM_PULSE_LOW]: 'pulse + low pulse',
};

// Why `text` cannot be a name, or '' when it can.
export function nameProblem(text) {
  if (typeof text !== 'string') return 'a name is text';
  // A line break would end the name's line in the text form; a zero byte
  // would end it in both forms.
  if (/[\u0000-\u001f\u007f]/.test(text)) return 'a name cannot hold a line break or a control character';
  const bytes = utf8Length(text);
  if (bytes > MAX_NAME_BYTES) return `a name holds at most ${MAX_NAME_BYTES} bytes (this one has ${bytes})`;
  return '';
}

// Why `value` cannot be an integer from `low` to `high`, or ''.
export function rangeProblem(what, value, low, high) {
  if (!Number.isInteger(value) || value < low || value > high) return `${what} must be from ${low} to ${high}`;
  return '';
}
