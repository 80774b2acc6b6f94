// Every edit of a song is one small command: plain data (it survives a
// structured clone, so it goes through postMessage and into IndexedDB) that
// names what it changes, its old value (`from`) and its new value (`to`).
// The page's song and the worklet's song apply the same command; undo applies
// its inverse. A group is one user action made of several commands (a paste,
// a row inserted), applied in order and undone in reverse.
//
// Each kind has:
//   check(song, command)  '' when the command fits the song as it is now,
//                         else the reason it is refused, for a person;
//   apply(song, command)  changes the song (the command was checked);
//   inverse(command)      the command that undoes it.
// `song` is the package's Song; commands touch it through its records only.
import { hex2 } from '../views.js';
import { LOOP_BIT, stepCount } from './limits.js';
import { recordKinds, same, swapped } from './record-commands.js';
import { SETTING_WORDS } from './record-copies.js';
import { PART_ROWS } from '../kelvor/kelvor.mjs';  // row slots of a part

const BYTE = 255;

const isByte = (value) => Number.isInteger(value) && value >= 0 && value <= BYTE;
const sameRow = (a, b) => a.note === b.note && a.ins === b.ins && a.eff === b.eff;

// A row's values, or the reason they are not ones a row holds.
function rowProblem(song, { note, ins, eff }) {
  if (![note, ins, eff].every(isByte)) return 'a row holds bytes: note, instrument and effect 0 to 255';
  if (ins !== 0 && ins >= song.instruments.length) {
    return `instrument ${hex2(ins)} does not exist (the song has 01 to ${hex2(song.instruments.length - 1)})`;
  }
  return '';
}

const KINDS = {
  ...recordKinds,  // arranging and instruments
  // { kind: 'row', part, row, from: {note, ins, eff}, to: {note, ins, eff} }
  row: {
    check(song, { part, row, from, to }) {
      if (!Number.isInteger(part) || part < 0 || part >= song.parts.length) return `part ${part} does not exist`;
      if (!Number.isInteger(row) || row < 0 || row >= PART_ROWS) return `row ${row} is past a part's ${PART_ROWS} rows`;
      if (!from || !to) return 'a row edit needs its old and new values';
      if (!sameRow(song.parts[part].row(row), from)) {
        return `row ${hex2(row)} of part ${hex2(part)} no longer holds what this edit changes`;
      }
      return rowProblem(song, to);
    },
    apply(song, { part, row, to }) { song.parts[part].setRow(row, to); },
    inverse: swapped,
  },

  // { kind: 'group', label, commands: [...] }
  group: {
    check(song, { commands }) { return Array.isArray(commands) ? '' : 'a group lists its commands'; },
    apply(song, { commands }) { for (const command of commands) applyCommand(song, command); },
    inverse(command) {
      return { ...command, commands: command.commands.map(inverseOf).reverse() };
    },
  },
};

function kindOf(command) {
  const kind = command && KINDS[command.kind];
  if (!kind) throw new TypeError(`no such edit: ${command && command.kind}`);
  return kind;
}

// Applies a command that was checked against this song's records before
// (the worklet's copy of the song takes what the page's accepted).
export function applyCommand(song, command) {
  kindOf(command).apply(song, command);
}

export function inverseOf(command) {
  return kindOf(command).inverse(command);
}

// Checks and applies, as one step: '' when done, else the reason, with the
// song unchanged. A group is checked command by command as it is applied,
// since each may depend on the ones before; a refusal undoes those done.
export function tryCommand(song, command) {
  if (!command || !KINDS[command.kind]) return `no such edit: ${command && command.kind}`;
  if (command.kind !== 'group') {
    const reason = KINDS[command.kind].check(song, command);
    if (!reason) applyCommand(song, command);
    return reason;
  }
  const reason = KINDS.group.check(song, command);
  if (reason) return reason;
  const done = [];
  for (const part of command.commands) {
    const refused = tryCommand(song, part);
    if (refused) {
      for (const applied of done.reverse()) applyCommand(song, inverseOf(applied));
      return refused;
    }
    done.push(part);
  }
  return '';
}

// The command that sets row `row` of part `part` to `to` from what the song
// holds now.
export function rowCommand(song, part, row, to) {
  const from = song.parts[part].row(row);
  return { kind: 'row', part, row, from: { note: from.note, ins: from.ins, eff: from.eff }, to: { ...to } };
}

// A command that sets a value to the one it has (a field typed again as it
// was): no step to undo.
export function changesNothing(command) {
  if (command.kind === 'group') return command.commands.every(changesNothing);
  return 'from' in command && 'to' in command && same(command.from, command.to);
}

// A group of those of `commands` that change something; a single one stays
// itself; null when none does.
export function groupOf(label, commands) {
  const changing = commands.filter((command) => !changesNothing(command));
  if (changing.length === 0) return null;
  if (changing.length === 1) return { ...changing[0], label };
  return { kind: 'group', label, commands: changing };
}

// What an edit did, for a person, with the numbers people read (channels
// from 1, entries, parts and instruments in hex): its label, else words
// made from the command itself.
const entryWords = (channel, entry) => `entry ${hex2(entry)} of channel ${channel + 1}`;
const NAMED = {
  song: () => 'the song', channel: (i) => `channel ${i + 1}`, part: (i) => `part ${hex2(i)}`,
  instrument: (i) => `instrument ${hex2(i)}`,
};
const signed = (value) => `${value > 0 ? '+' : ''}${value}`;
const plural = (count, noun) => `${count} ${noun}${count === 1 ? '' : 's'}`;
const ENVELOPE_NAMES = { amp: 'amplitude', filter: 'filter' };
const KIND_WORDS = {
  row: ({ part, row }) => `row ${hex2(row)} of part ${hex2(part)} changed`,
  orderEntry: ({ channel, entry, to }) => `${entryWords(channel, entry)} plays part ${hex2(to.part)}`
    + `${to.transpose ? `, transposed ${signed(to.transpose)} semitones` : ''}`,
  orderInsert: ({ channel, entry }) => `${entryWords(channel, entry)} inserted`,
  orderDelete: ({ channel, entry }) => `${entryWords(channel, entry)} deleted`,
  partInsert: ({ part }) => `part ${hex2(part)} added`,
  partRemove: ({ part }) => `part ${hex2(part)} removed`,
  partSpeed: ({ part, to }) => `part ${hex2(part)} plays ${plural(to, 'tick')} a row`,
  partLength: ({ part, to }) => `part ${hex2(part)} is ${plural(to, 'row')} long`,
  channelInsert: ({ channel }) => `channel ${channel + 1} added`,
  channelRemove: ({ channel }) => `channel ${channel + 1} removed`,
  name: ({ target, index, to }) => `${NAMED[target]?.(index) ?? target} named "${to}"`,
  tempo: ({ to }) => `a tick lasts ${plural(to, 'sample')}`,
  breakpoint: ({ tick, to }) => (to === null ? `the breakpoint at tick ${tick} removed`
    : `the breakpoint at tick ${tick} gives command ${to}`),
  insAdd: ({ ins }) => `instrument ${hex2(ins)} added`,
  insDrop: ({ ins }) => `instrument ${hex2(ins)} removed`,
  insSetting: ({ ins, setting, to }) => `instrument ${hex2(ins)}'s `
    + `${SETTING_WORDS[setting]?.(to) ?? `${setting} set to ${to}`}`,
  insLength: ({ ins, to }) => `instrument ${hex2(ins)}'s step table has ${plural(stepCount(to), 'step')}`
    + `${to & LOOP_BIT ? ', looping' : ''}`,
  insStep: ({ ins, step }) => `step ${hex2(step)} of instrument ${hex2(ins)} changed`,
  envelope: ({ ins, envelope, to }) => `instrument ${hex2(ins)}'s ${ENVELOPE_NAMES[envelope] ?? envelope} envelope `
    + `has ${plural(to.length, 'point')}`,
};
export const commandWords = (command) => command.label || KIND_WORDS[command.kind]?.(command) || command.kind;
