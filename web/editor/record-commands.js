// The command kinds of arranging and instruments: order lists, parts,
// channels, names, breakpoints and instruments. Each kind has
// apply(song, command), inverse(command) and check(song, command), which
// gives why the command would make a song the library cannot load back (or
// that no longer matches the command), or '' when it may be applied.
import { DEFAULT_NAMES } from '../kelvor/kelvor.mjs';
import { hex2 } from '../views.js';
import {
  CHANNEL_SLOTS, MAX_BREAKPOINTS, MAX_INSTRUMENTS, MAX_ORDER_ENTRIES, MAX_PARTS, MAX_POINTS,
  MAX_COMMAND, MAX_ROWS, MAX_TICK, MAX_TICK_SAMPLES, nameProblem, rangeProblem, stepCount,
} from './limits.js';
import {
  ENVELOPES, INS_SETTINGS, readChannel, readInstrument, readPart, readPoints, writeChannel,
  writeInstrument, writePart, writePoints,
} from './record-copies.js';

const byteProblem = (what, value) => rangeProblem(what, value, 0, 255);
const firstProblem = (...problems) => problems.find(Boolean) || '';
// Equal as data, whatever the order of their keys.
const canonical = (value) => JSON.stringify(value, (key, v) => (v && typeof v === 'object' && !Array.isArray(v)
  ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]])) : v));
export const same = (a, b) => canonical(a) === canonical(b);
// The inverse of a kind that sets a value: the same command, back.
export const swapped = (command) => ({ ...command, from: command.to, to: command.from });

// ---- Checks shared by several kinds ---------------------------------------

function channelProblem(song, c) {
  return rangeProblem('the channel', c, 0, song.channels.length - 1);
}

function entryProblem({ part, transpose }) {
  return firstProblem(byteProblem('a part number', part), rangeProblem('a transposition', transpose, -128, 127));
}

function rowsProblem(song, rows) {
  if (rows.length < 1 || rows.length > MAX_ROWS) return `a part holds 1 to ${MAX_ROWS} rows`;
  return insNumberProblem(song, rows);
}

// A row naming an instrument the song lacks makes the file fail to load.
export function insNumberProblem(song, rows) {
  const count = song.instruments.length;
  const r = rows.findIndex(({ ins }) => ins >= count);
  return r < 0 ? '' : `row ${hex2(r)} names instrument ${hex2(rows[r].ins)}; the song has 01 to ${hex2(count - 1)}`;
}

function pointsProblem(points) {
  if (points.length > MAX_POINTS) return `an envelope holds at most ${MAX_POINTS} points`;
  return firstProblem(...points.map(({ time, level }) =>
    firstProblem(byteProblem('a point\'s time', time), byteProblem('a level', level))));
}

function stepProblem({ note, mask }) {
  return firstProblem(byteProblem('a step\'s note', note), byteProblem('a step\'s mask', mask));
}

// Instrument 0 is the silent placeholder, which files do not keep.
function insProblem(song, i) {
  if (i === 0) return 'instrument 00 is the silent placeholder and cannot be changed';
  return rangeProblem('the instrument', i, 1, song.instruments.length - 1);
}

function instrumentProblem(record) {
  return firstProblem(
    nameProblem(record.name),
    ...INS_SETTINGS.map((setting) => byteProblem(setting, record[setting])),
    byteProblem('the step length', record.len),
    record.steps.length === stepCount(record.len) ? '' : 'the steps do not match the length',
    ...record.steps.map(stepProblem),
    pointsProblem(record.amp), pointsProblem(record.filter));
}

// Where the song's rows name instrument i, for the reason a removal is refused.
function insUse(song, i) {
  for (let p = 0; p < song.parts.length; ++p) {
    const part = song.parts[p];
    for (let r = 0; r < part.len; ++r) {
      if (part.rows[r].ins === i) return `part ${hex2(p)}, row ${hex2(r)}`;
    }
  }
  return '';
}

// Where an order entry names part p (or one of the parts `test` accepts).
function partUse(song, test) {
  for (let c = 0; c < song.channels.length; ++c) {
    const { order, len } = song.channels[c];
    for (let e = 0; e < len; ++e) if (test(order[e].part)) return { channel: c, entry: e };
  }
  return null;
}

// Every order entry naming a part at or past `from` moves by `step`, so
// that the entries keep naming the same parts as parts come and go.
function renumberParts(song, from, step) {
  for (const channel of song.channels) {
    for (let e = 0; e < channel.len; ++e) {
      const entry = channel.order[e];
      if (entry.part >= from) channel.order[e] = { part: entry.part + step, transpose: entry.transpose };
    }
  }
}

// Every row (of a part's length) naming an instrument at or past `from`
// moves by `step`, so that rows keep naming the same instruments.
function renumberInstruments(song, from, step) {
  for (const part of song.parts) {
    for (let r = 0; r < part.len; ++r) {
      const row = part.row(r);
      if (row.ins >= from) part.setRow(r, { note: row.note, ins: row.ins + step, eff: row.eff });
    }
  }
}

// ---- Records in the middle ------------------------------------------------
// The library adds records at the end. A part goes to its place by a move
// of whole records (no rows copied) and leaves from the end; a channel in
// the middle rebuilds those after it, four at most.

function rebuildChannels(song, records) {
  const position = song.position;
  if (records.length < song.channels.length) song.removeChannels();
  while (song.channels.length < records.length) song.newChannel();
  records.forEach((record, c) => writeChannel(song, c, record));
  song.seek(position);  // a rebuilt channel's player starts again from its entry 0
}

// A player holds its part's slot: after parts move it is placed again.
function replaced(song, change) {
  const position = song.position;
  change();
  song.seek(position);
}

const allOf = (list, read, song) => Array.from({ length: list.length }, (_, i) => read(song, i));

// ---- The kinds ------------------------------------------------------------

export const recordKinds = {
  // {channel, entry, from: {part, transpose}, to}
  orderEntry: {
    check(song, { channel, entry, from, to }) {
      return firstProblem(channelProblem(song, channel),
        rangeProblem('the entry', entry, 0, song.channels[channel].len - 1), entryProblem(to),
        same({ ...song.channels[channel].order[entry] }, from) ? '' : 'the entry has changed');
    },
    apply(song, { channel, entry, to }) { song.channels[channel].order[entry] = to; },
    inverse: swapped,
  },

  // {channel, entry, value: {part, transpose}}: entries from `entry` on move down one.
  orderInsert: {
    check(song, { channel, entry, value }) {
      const problem = channelProblem(song, channel);
      if (problem) return problem;
      const { len } = song.channels[channel];
      if (len >= MAX_ORDER_ENTRIES) return `a channel holds at most ${MAX_ORDER_ENTRIES} order entries`;
      return firstProblem(rangeProblem('the entry', entry, 0, len), entryProblem(value));
    },
    apply(song, { channel, entry, value }) {
      const record = readChannel(song, channel);
      record.order.splice(entry, 0, value);
      writeChannel(song, channel, record);
    },
    inverse: (command) => ({ ...command, kind: 'orderDelete' }),
  },

  // {channel, entry, value}: the entry removed, the ones after it move up.
  orderDelete: {
    check(song, { channel, entry, value }) {
      const problem = channelProblem(song, channel);
      if (problem) return problem;
      const { len, order } = song.channels[channel];
      if (len <= 1) return 'a channel keeps at least one order entry';
      return firstProblem(rangeProblem('the entry', entry, 0, len - 1),
        same({ ...order[entry] }, value) ? '' : 'the entry has changed');
    },
    apply(song, { channel, entry }) {
      const record = readChannel(song, channel);
      record.order.splice(entry, 1);
      writeChannel(song, channel, record);
    },
    inverse: (command) => ({ ...command, kind: 'orderInsert' }),
  },

  // {part, record}: a part at index `part` (the part count to add one at the
  // end); order entries naming that part or later ones follow them.
  partInsert: {
    check(song, { part, record }) {
      const count = song.parts.length;
      if (count >= MAX_PARTS) return `a song holds at most ${MAX_PARTS} parts`;
      if (partUse(song, (p) => p === 255)) return 'an order entry names part FF, which has no room to move';
      return firstProblem(rangeProblem('the part', part, 0, count), nameProblem(record.name),
        byteProblem('ticks a row', record.sps), rowsProblem(song, record.rows));
    },
    apply(song, { part, record }) {
      replaced(song, () => {
        const last = song.newPart().index;
        writePart(song, last, record);
        if (part < last) song.movePart(last, part);
        renumberParts(song, part, 1);
      });
    },
    inverse: (command) => ({ ...command, kind: 'partRemove' }),
  },

  // {part, record}: the part removed; refused while an order entry plays it.
  partRemove: {
    check(song, { part, record }) {
      if (song.parts.length <= 1) return 'a song keeps at least one part';
      const problem = rangeProblem('the part', part, 0, song.parts.length - 1);
      if (problem) return problem;
      const use = partUse(song, (p) => p === part);
      if (use) return `part ${hex2(part)} is played by channel ${use.channel + 1}, entry ${hex2(use.entry)}`;
      return same(readPart(song, part), record) ? '' : 'the part has changed';
    },
    apply(song, { part }) {
      replaced(song, () => {
        song.movePart(part, song.parts.length - 1);
        song.removeLastPart();
        renumberParts(song, part + 1, -1);
      });
    },
    inverse: (command) => ({ ...command, kind: 'partInsert' }),
  },

  // {part, from, to}: ticks a row.
  partSpeed: {
    check(song, { part, from, to }) {
      const problem = rangeProblem('the part', part, 0, song.parts.length - 1);
      if (problem) return problem;
      return firstProblem(byteProblem('ticks a row', to), song.parts[part].sps === from ? '' : 'the part has changed');
    },
    apply(song, { part, to }) { song.parts[part].sps = to; },
    inverse: swapped,
  },

  // {part, from, to, rows}: rows are those between the shorter length and
  // the longer, which a longer part holds and a shorter one leaves out.
  partLength: {
    check(song, { part, from, to, rows }) {
      const problem = rangeProblem('the part', part, 0, song.parts.length - 1);
      if (problem) return problem;
      if (song.parts[part].len !== from) return 'the part has changed';
      // 0 too: a file may hold a part of no rows, and undoing a change of
      // its length brings that back.
      const lengthProblem = rangeProblem('a part\'s length', to, 0, MAX_ROWS);
      if (lengthProblem) return lengthProblem;
      if (rows.length !== Math.abs(to - from)) return 'the rows do not match the lengths';
      // A part of no rows still plays its row 0, which a file of it leaves
      // empty: with that row kept, the song would not save.
      if (to === 0 && !same({ ...song.parts[part].rows[0] }, { note: 0, ins: 0, eff: 0 })) {
        return 'a part of no rows plays its row 0 all the same: clear that row first';
      }
      return insNumberProblem(song, rows);
    },
    apply(song, { part, from, to, rows }) {
      const record = song.parts[part];
      if (to > from) rows.forEach((row, k) => record.setRow(from + k, row));
      record.len = to;
    },
    inverse: swapped,
  },

  // {channel, record}: a channel at index `channel` (the count to add one at
  // the end).
  channelInsert: {
    check(song, { channel, record }) {
      const count = song.channels.length;
      if (count >= CHANNEL_SLOTS) return `a song holds at most ${CHANNEL_SLOTS} channels`;
      const { order } = record;
      if (order.length < 1) return 'a channel keeps at least one order entry';
      if (order.length > MAX_ORDER_ENTRIES) return `a channel holds at most ${MAX_ORDER_ENTRIES} order entries`;
      return firstProblem(rangeProblem('the channel', channel, 0, count), nameProblem(record.name),
        ...order.map(entryProblem));
    },
    apply(song, { channel, record }) {
      const records = allOf(song.channels, readChannel, song);
      records.splice(channel, 0, record);
      rebuildChannels(song, records);
    },
    inverse: (command) => ({ ...command, kind: 'channelRemove' }),
  },

  channelRemove: {
    check(song, { channel, record }) {
      if (song.channels.length <= 1) return 'a song keeps at least one channel';
      return channelProblem(song, channel) || (same(readChannel(song, channel), record) ? '' : 'the channel has changed');
    },
    apply(song, { channel }) {
      const records = allOf(song.channels, readChannel, song);
      records.splice(channel, 1);
      rebuildChannels(song, records);
    },
    inverse: (command) => ({ ...command, kind: 'channelInsert' }),
  },

  // {target: 'song' | 'channel' | 'part' | 'instrument', index, from, to}
  name: {
    check(song, { target, index, from, to }) {
      const record = nameHolder(song, target, index);
      if (!record) return `there is no ${target} ${index}`;
      if (target === 'instrument' && index === 0) return insProblem(song, 0);
      return nameProblem(to) || (record.name === from ? '' : 'the name has changed');
    },
    apply(song, { target, index, to }) { nameHolder(song, target, index).name = to; },
    inverse: swapped,
  },

  // {from, to}: samples a tick, the song's tempo.
  tempo: {
    check(song, { from, to }) {
      return rangeProblem('samples a tick', to, 0, MAX_TICK_SAMPLES)
        || (song.tickSamples === from ? '' : 'the tempo has changed');
    },
    apply(song, { to }) { song.tickSamples = to; },
    inverse: swapped,
  },

  // {tick, from, to}: a command, or null where the table has none at the tick.
  breakpoint: {
    check(song, { tick, from, to }) {
      const problem = rangeProblem('a tick', tick, 0, MAX_TICK) || (to === null ? '' : rangeProblem('a command', to, 0, MAX_COMMAND));
      if (problem) return problem;
      const now = song.breakpoints.has(tick) ? song.breakpoints.get(tick) : null;
      if (now !== from) return 'the breakpoint has changed';
      if (from === null && to !== null && song.breakpoints.size >= MAX_BREAKPOINTS) {
        return `a song holds at most ${MAX_BREAKPOINTS} breakpoints`;
      }
      return '';
    },
    apply(song, { tick, to }) {
      if (to === null) song.breakpoints.delete(tick);
      else song.breakpoints.set(tick, to);
    },
    inverse: swapped,
  },

  // {ins, record}: an instrument at index `ins` (the count to add one at
  // the end); rows naming that instrument or later ones follow them.
  insAdd: {
    check(song, { ins, record }) {
      const count = song.instruments.length;
      if (count >= MAX_INSTRUMENTS) return `a song holds at most ${MAX_INSTRUMENTS - 1} instruments`;
      return firstProblem(rangeProblem('the instrument', ins, 1, count), instrumentProblem(record));
    },
    apply(song, { ins, record }) {
      const last = song.newInstrument().index;
      if (ins === last) {
        writeInstrument(song, ins, record);
        return;
      }
      replaced(song, () => {
        for (let i = last; i > ins; --i) writeInstrument(song, i, readInstrument(song, i - 1));
        writeInstrument(song, ins, record);
        renumberInstruments(song, ins, 1);
      });
    },
    inverse: (command) => ({ ...command, kind: 'insDrop' }),
  },

  // {ins, record}: the instrument removed, refused while a row names it;
  // rows naming later ones follow them.
  insDrop: {
    check(song, { ins, record }) {
      const problem = insProblem(song, ins);
      if (problem) return problem;
      const use = insUse(song, ins);
      if (use) return `instrument ${hex2(ins)} is played in ${use}`;
      return same(readInstrument(song, ins), record) ? '' : 'the instrument has changed';
    },
    apply(song, { ins }) {
      const last = song.instruments.length - 1;
      if (ins === last) {
        song.removeLastInstrument();
        return;
      }
      replaced(song, () => {
        for (let i = ins; i < last; ++i) writeInstrument(song, i, readInstrument(song, i + 1));
        song.removeLastInstrument();
        renumberInstruments(song, ins + 1, -1);
      });
    },
    inverse: (command) => ({ ...command, kind: 'insAdd' }),
  },

  // {ins, setting: one of INS_SETTINGS ('sps', 'res', ...), from, to}
  insSetting: {
    check(song, { ins, setting, from, to }) {
      if (!INS_SETTINGS.includes(setting)) return `an instrument has no setting ${setting}`;
      return firstProblem(insProblem(song, ins), byteProblem(setting, to),
        song.instruments[ins][setting] === from ? '' : 'the instrument has changed');
    },
    apply(song, { ins, setting, to }) { song.instruments[ins][setting] = to; },
    inverse: swapped,
  },

  // {ins, from, to, steps}: the length byte (bit 7 loops); steps are those
  // between the shorter step count and the longer.
  insLength: {
    check(song, { ins, from, to, steps }) {
      const problem = insProblem(song, ins);
      if (problem) return problem;
      if (song.instruments[ins].len !== from) return 'the instrument has changed';
      if (steps.length !== Math.abs(stepCount(to) - stepCount(from))) return 'the steps do not match the lengths';
      // An instrument of no steps still plays its step 0, which a file of it
      // leaves empty: with that step kept, the song would not save.
      if (stepCount(to) === 0 && !same({ ...song.instruments[ins].steps[0] }, { note: 0, mask: 0 })) {
        return 'an instrument of no steps plays its step 0 all the same: clear that step first';
      }
      return firstProblem(byteProblem('the step length', to), ...steps.map(stepProblem));
    },
    apply(song, { ins, from, to, steps }) {
      const record = song.instruments[ins];
      if (stepCount(to) > stepCount(from)) steps.forEach((step, k) => { record.steps[stepCount(from) + k] = step; });
      record.len = to;
    },
    inverse: swapped,
  },

  // {ins, step, from: {note, mask}, to}
  insStep: {
    check(song, { ins, step, from, to }) {
      const problem = insProblem(song, ins);
      if (problem) return problem;
      const record = song.instruments[ins];
      return firstProblem(rangeProblem('the step', step, 0, stepCount(record.len) - 1), stepProblem(to),
        same({ ...record.steps[step] }, from) ? '' : 'the step has changed');
    },
    apply(song, { ins, step, to }) { song.instruments[ins].steps[step] = to; },
    inverse: swapped,
  },

  // {ins, envelope: 'amp' | 'filter', from: [{time, level}], to}: all points
  // at once, so that a drag, an added and a removed point are one step each.
  envelope: {
    check(song, { ins, envelope, from, to }) {
      const problem = insProblem(song, ins);
      if (problem) return problem;
      if (!ENVELOPES[envelope]) return `an instrument has no envelope ${envelope}`;
      const points = readPoints(song.instruments[ins][ENVELOPES[envelope]]);
      return pointsProblem(to) || (same(points, from) ? '' : 'the envelope has changed');
    },
    apply(song, { ins, envelope, to }) { writePoints(song.instruments[ins][ENVELOPES[envelope]], to); },
    inverse: swapped,
  },
};

function nameHolder(song, target, index) {
  switch (target) {
    case 'song': return song;
    case 'channel': return song.channels[index];
    case 'part': return song.parts[index];
    case 'instrument': return song.instruments[index];
    default: return null;
  }
}

// Commands for what the panels offer, built from the song as it stands.
export const make = {
  duplicateEntry(song, channel, entry) {
    return { kind: 'orderInsert', channel, entry: entry + 1, value: { ...song.channels[channel].order[entry] } };
  },
  deleteEntry(song, channel, entry) {
    return { kind: 'orderDelete', channel, entry, value: { ...song.channels[channel].order[entry] } };
  },
  setEntry(song, channel, entry, to) {
    return { kind: 'orderEntry', channel, entry, from: { ...song.channels[channel].order[entry] }, to };
  },
  newPart(song, rows = 16, sps = 6) {
    const empty = Array.from({ length: rows }, () => ({ note: 0, ins: 0, eff: 0 }));
    return { kind: 'partInsert', part: song.parts.length, record: { name: DEFAULT_NAMES.part, sps, rows: empty } };
  },
  clonePart(song, p) {
    return { kind: 'partInsert', part: song.parts.length, record: readPart(song, p) };
  },
  removePart(song, p) { return { kind: 'partRemove', part: p, record: readPart(song, p) }; },
  partLength(song, p, to) {
    const part = song.parts[p];
    const from = part.len;
    const rows = [];
    // A length no part holds (a field's -1, 2.5 or 1e9) gets no rows, which
    // would be read from outside the part or fill memory: the check refuses it.
    const held = rangeProblem('', to, 0, MAX_ROWS) === '';
    for (let r = Math.min(from, to); held && r < Math.max(from, to); ++r) {
      rows.push(to > from ? { note: 0, ins: 0, eff: 0 } : { ...part.rows[r] });
    }
    return { kind: 'partLength', part: p, from, to, rows };
  },
  newChannel(song) {
    return {
      kind: 'channelInsert', channel: song.channels.length,
      record: { name: DEFAULT_NAMES.channel, order: [{ part: 0, transpose: 0 }] },
    };
  },
  removeChannel(song, c) { return { kind: 'channelRemove', channel: c, record: readChannel(song, c) }; },
  rename(song, target, index, to) {
    return { kind: 'name', target, index, from: nameHolder(song, target, index)?.name ?? '', to };
  },
  setBreakpoint(song, tick, to) {
    const from = song.breakpoints.has(tick) ? song.breakpoints.get(tick) : null;
    return { kind: 'breakpoint', tick, from, to };
  },
  // A breakpoint moved to another tick: one step of two edits.
  moveBreakpoint(song, tick, toTick) {
    const command = song.breakpoints.get(tick);
    return {
      kind: 'group', label: `the breakpoint at tick ${tick} moved to tick ${toTick}`, commands: [
        { kind: 'breakpoint', tick, from: command, to: null },
        { kind: 'breakpoint', tick: toTick, from: song.breakpoints.has(toTick) ? song.breakpoints.get(toTick) : null, to: command },
      ],
    };
  },
  newInstrument(song) {
    return {
      kind: 'insAdd', ins: song.instruments.length,
      record: {
        name: DEFAULT_NAMES.ins, ...Object.fromEntries(INS_SETTINGS.map((setting) => [setting, 0])), sps: 1, len: 0x81,
        steps: [{ note: 1, mask: 0x12 }], amp: [{ time: 1, level: 255 }, { time: 20, level: 0 }], filter: [{ time: 1, level: 255 }],
      },
    };
  },
  cloneInstrument(song, i) {
    return { kind: 'insAdd', ins: song.instruments.length, record: readInstrument(song, i) };
  },
  removeInstrument(song, i) { return { kind: 'insDrop', ins: i, record: readInstrument(song, i) }; },
  tempo(song, to) { return { kind: 'tempo', from: song.tickSamples, to }; },
  insLength(song, i, to) {
    const ins = song.instruments[i];
    const from = ins.len;
    const steps = [];
    for (let s = Math.min(stepCount(from), stepCount(to)); s < Math.max(stepCount(from), stepCount(to)); ++s) {
      steps.push(stepCount(to) > stepCount(from) ? { note: 0, mask: 0 } : { ...ins.steps[s] });
    }
    return { kind: 'insLength', ins: i, from, to, steps };
  },
};
