// Whole records read from and written to a song of the package, as plain
// data that commands carry: a channel {name, order: [{part, transpose}]}, a
// part {name, sps, rows: [{note, ins, eff}]}, an instrument {name, sps, len,
// res, vibs, vibd, pwms, pwmd, steps: [{note, mask}], amp: [{time, level}],
// filter: [{time, level}]}. Only what a file keeps is read: order entries,
// rows and steps below their lengths, envelope points in use.

import { INS_SETTINGS as LIBRARY_SETTINGS } from '../kelvor/kelvor.mjs';
import { stepCount } from './limits.js';

// The settings a record carries one by one: every one the library has but
// len, which the steps and the loop flag change (an insLength command).
export const INS_SETTINGS = Object.keys(LIBRARY_SETTINGS).filter((setting) => setting !== 'len');
export const ENVELOPES = { amp: 'envelope', filter: 'filterEnvelope' };  // record field by command name
// The settings as a person reads them; one not here goes by its own name.
export const SETTING_LABELS = {
  sps: 'ticks a step', vibs: 'vibrato speed', vibd: 'vibrato depth',
  pwms: 'pulse-width speed', pwmd: 'pulse-width depth (0: none)', res: 'resonance',
};
// The settings in a sentence of what an edit did: "instrument 02's vibrato
// depth set to 40".
export const SETTING_WORDS = {
  sps: (to) => `step length set to ${to} tick${to === 1 ? '' : 's'}`,
  vibs: (to) => `vibrato speed set to ${to}`, vibd: (to) => `vibrato depth set to ${to}`,
  pwms: (to) => `pulse-width speed set to ${to}`,
  pwmd: (to) => `pulse-width depth set to ${to}${to === 0 ? ': no pulse-width modulation' : ''}`,
  res: (to) => `resonance set to ${to}`,
};

const range = (count) => Array.from({ length: count }, (_, i) => i);

export function readChannel(song, c) {
  const channel = song.channels[c];
  return { name: channel.name, order: range(channel.len).map((e) => ({ ...channel.order[e] })) };
}

export function writeChannel(song, c, { name, order }) {
  const channel = song.channels[c];
  channel.order = order;
  channel.name = name;
}

export function readPart(song, p) {
  const part = song.parts[p];
  return { name: part.name, sps: part.sps, rows: range(part.len).map((r) => ({ ...part.rows[r] })) };
}

export function writePart(song, p, { name, sps, rows }) {
  const part = song.parts[p];
  part.sps = sps;
  part.rows = rows;
  part.name = name;
}

export function readInstrument(song, i) {
  const ins = song.instruments[i];
  const record = { name: ins.name, len: ins.len };
  for (const setting of INS_SETTINGS) record[setting] = ins[setting];
  record.steps = range(stepCount(ins.len)).map((s) => ({ ...ins.steps[s] }));
  for (const [key, field] of Object.entries(ENVELOPES)) record[key] = readPoints(ins[field]);
  return record;
}

export function writeInstrument(song, i, record) {
  const ins = song.instruments[i];
  for (const setting of INS_SETTINGS) ins[setting] = record[setting];
  ins.steps = record.steps;
  ins.len = record.len;
  for (const [key, field] of Object.entries(ENVELOPES)) writePoints(ins[field], record[key]);
  ins.name = record.name;
}

export function readPoints(envelope) {
  return range(envelope.len).map((k) => ({ ...envelope.points[k] }));
}

export function writePoints(envelope, points) {
  envelope.points = points;
}
