// The records of a song, as views on the module's copy: reading one asks the
// library, setting one tells it, so that nothing holds a second copy that
// could drift. A record stays bound to its slot; once the slot is gone
// (after removeChannels, say) its calls throw KelvorError.
import { boolean, byte, fields, integer, list, UINT32_MAX } from './check.js';
import { KelvorError } from './error.js';
// The capacities of order lists, parts, step tables and envelopes, the bits
// of an instrument's len, the C interface's numbers of the envelopes, the
// instrument settings by name with their numbers, and the longest name the
// text form reads back whole (in UTF-8 bytes).
import {
  ENVELOPE_AMP, ENVELOPE_FILTER, ENVELOPE_POINTS, INS_SETTINGS, INS_STEPS, NAME_BYTES, ORDER_ENTRIES, PART_ROWS,
  STEPS_LOOP, STEPS_MASK,
} from './kelvor.mjs';

const MAX_LENGTH = 255;       // lengths are bytes

// The hook through which Node's console and REPL show an object; other
// runtimes pass the symbol by. `show` gives what to show, or throws once the
// song is freed or the record's slot is gone, and then `fallback` is shown.
export const inspect = Symbol.for('nodejs.util.inspect.custom');
function shown(fallback, show) {
  try {
    return show();
  } catch (error) {
    if (error instanceof KelvorError) return fallback;
    throw error;
  }
}

// ---- Names

// Counted by hand: the audio worklet has no TextEncoder.
export function utf8Length(text) {
  let bytes = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// A name that saves and loads back as itself, or null for the default name.
export function checkName(name, what) {
  if (name === null) return name;
  if (typeof name !== 'string') throw new TypeError(`${what} must be a string or null`);
  // A line feed ends the text form's line; a zero character ends the
  // string in both forms, and the library would keep only what precedes it.
  if (name.includes('\n')) throw new RangeError(`${what}: a name cannot hold a line break`);
  if (name.includes('\0')) throw new RangeError(`${what}: a name cannot hold a zero character`);
  const bytes = utf8Length(name);
  if (bytes > NAME_BYTES) throw new RangeError(`${what}: a name holds at most ${NAME_BYTES} bytes; this one has ${bytes}`);
  return name;
}

// Calls set(address of the name as UTF-8, or 0 for null) and checks it.
export function writeName(kelvor, name, set) {
  const M = kelvor.module;
  if (name === null) {
    if (set(0) !== 0) kelvor.fail('the name could not be set');
    return;
  }
  const size = M.lengthBytesUTF8(name) + 1;
  const address = M._malloc(size);
  if (!address) kelvor.fail('no memory for the name');
  M.stringToUTF8(name, address, size);
  const result = set(address);
  M._free(address);
  if (result !== 0) kelvor.fail('the name could not be set');
}

// ---- Lists

const indexKey = (prop) => (typeof prop === 'string' && prop.trim() !== '' && !Number.isNaN(Number(prop))
  ? Number(prop) : undefined);

// An array-like view: [i] reads get(i) and writes set(i, value) for i below
// capacity(); length is length(); iteration gives the entries below length.
function listView(what, { length, capacity, get, set }) {
  const target = {
    get length() { return length(); },
    * [Symbol.iterator]() {
      for (let i = 0, n = length(); i < n; ++i) yield get(i);
    },
    [inspect]() { return shown(`${what} list of a freed song`, () => [...this]); },
  };
  const checked = (i) => {
    const limit = capacity();
    if (limit === 0) throw new RangeError(`${what} index ${i} is out of range: there are none`);
    return integer(i, `${what} index`, 0, limit - 1);
  };
  return new Proxy(target, {
    get(object, prop, receiver) {
      const i = indexKey(prop);
      return i === undefined ? Reflect.get(object, prop, receiver) : get(checked(i));
    },
    set(object, prop, value) {
      const i = indexKey(prop);
      if (i === undefined) throw new TypeError(`${what} list has no property ${String(prop)} to set`);
      if (!set) throw new TypeError(`${what} entries cannot be replaced`);
      set(checked(i), value);
      return true;
    },
    has(object, prop) {
      const i = indexKey(prop);
      return i === undefined ? Reflect.has(object, prop) : Number.isInteger(i) && i >= 0 && i < length();
    },
  });
}

// The song's records of one kind in use: channels, parts or instruments.
export function recordList(song, what, count, make) {
  song.handle;
  return listView(what, { length: count, capacity: count, get: make, set: null });
}

// ---- Records

class Record {
  #song;
  #index;

  constructor(song, index) {
    this.#song = song;
    this.#index = index;
  }

  get song() { return this.#song; }
  get index() { return this.#index; }
  get module() { return this.#song.kelvor.module; }
  get handle() { return this.#song.handle; }

  // result must be 0 (or, with a value wanted, at least 0).
  checked(result, what) {
    if (result < 0) this.#song.kelvor.fail(`${what} of ${this.constructor.name.toLowerCase()} ${this.#index}`);
    return result;
  }

  readName(call) {
    const address = call(this.handle, this.#index);
    if (!address) this.#song.kelvor.fail(`no ${this.constructor.name.toLowerCase()} ${this.#index}`);
    return this.module.UTF8ToString(address);
  }

  writeName(name, call) {
    checkName(name, 'name');
    const handle = this.handle;
    writeName(this.#song.kelvor, name, (text) => call(handle, this.#index, text));
  }

  // Reads a two-byte record into the module's cell: [first, second] as bytes.
  readPair(call, ...where) {
    const cell = this.#song.kelvor.cell;
    this.checked(call(this.handle, this.#index, ...where, cell), 'reading');
    return [this.module.HEAPU8[cell], this.module.HEAPU8[cell + 1]];
  }

  // Replaces entries 0.. by `entries` with setEntry, then the length.
  replaceEntries(entries, setEntry, setLength) {
    entries.forEach((entry, i) => setEntry(i, entry));
    setLength(entries.length);
  }

  // 'Part 1 "Verse"'; the name while it can be read (as the slot number alone after that).
  [inspect]() {
    const title = `${this.constructor.name} ${this.#index}`;
    return shown(title, () => `${title} ${JSON.stringify(this.name)}`);
  }
}

export class Channel extends Record {
  get name() { return this.readName(this.module._kelvor_song_channel_name); }
  set name(name) { this.writeName(name, this.module._kelvor_song_set_channel_name); }

  // Order entries in use, 1 to 255 (a song file holds at least one).
  get len() { return this.checked(this.module._kelvor_song_channel_length(this.handle, this.index), 'length'); }
  set len(length) {
    integer(length, 'len', 1, MAX_LENGTH);
    this.checked(this.module._kelvor_song_set_channel_length(this.handle, this.index, length), 'setting the length');
  }

  get order() {
    return listView('order entry', {
      length: () => this.len, capacity: () => ORDER_ENTRIES,
      get: (i) => this.entry(i), set: (i, entry) => this.setEntry(i, entry),
    });
  }

  set order(entries) {
    const all = list(entries, 1, MAX_LENGTH, 'order');
    all.forEach((entry, i) => checkOrderEntry(entry, `order[${i}]`));
    this.replaceEntries(all, (i, entry) => this.setEntry(i, entry), (n) => { this.len = n; });
  }

  // Entry 0 to 255, also past the length.
  entry(entry) {
    integer(entry, 'entry', 0, ORDER_ENTRIES - 1);
    const [part, transpose] = this.readPair(this.module._kelvor_song_order_entry, entry);
    return { part, transpose: transpose > 127 ? transpose - 256 : transpose };
  }

  setEntry(entry, value) {
    integer(entry, 'entry', 0, ORDER_ENTRIES - 1);
    const { part, transpose } = checkOrderEntry(value, 'order entry');
    this.checked(this.module._kelvor_song_set_order_entry(this.handle, this.index, entry, part, transpose),
      'setting an order entry');
  }

  // Where the channel's player stands.
  get position() {
    const [entry, row] = this.readPair(this.module._kelvor_song_channel_position);
    return { entry, row };
  }

  get passTicks() {
    if (this.index >= this.song.channelCount) throw new KelvorError(`no channel ${this.index}`);
    return Number(this.module._kelvor_song_channel_pass_ticks(this.handle, this.index));
  }
}

function checkOrderEntry(value, what) {
  const { part, transpose } = fields(value, ['part', 'transpose'], what);
  byte(part, `${what} part`);
  integer(transpose, `${what} transpose`, -128, 127);
  return { part, transpose };
}

export class Part extends Record {
  get name() { return this.readName(this.module._kelvor_song_part_name); }
  set name(name) { this.writeName(name, this.module._kelvor_song_set_part_name); }

  // Ticks per row, 0 to 255.
  get sps() { return this.checked(this.module._kelvor_song_part_speed(this.handle, this.index), 'speed'); }
  set sps(speed) {
    byte(speed, 'sps');
    this.checked(this.module._kelvor_song_set_part_speed(this.handle, this.index, speed), 'setting the speed');
  }

  // Rows in use, 0 to 255.
  get len() { return this.checked(this.module._kelvor_song_part_length(this.handle, this.index), 'length'); }
  set len(length) {
    integer(length, 'len', 0, MAX_LENGTH);
    this.checked(this.module._kelvor_song_set_part_length(this.handle, this.index, length), 'setting the length');
  }

  get rows() {
    return listView('row', {
      length: () => this.len, capacity: () => PART_ROWS,
      get: (i) => this.row(i), set: (i, row) => this.setRow(i, row),
    });
  }

  set rows(rows) {
    const all = list(rows, 0, MAX_LENGTH, 'rows');
    all.forEach((row, i) => this.#checkRow(row, `rows[${i}]`));
    this.replaceEntries(all, (i, row) => this.setRow(i, row), (n) => { this.len = n; });
  }

  // Row 0 to 255, also past the length.
  row(row) {
    integer(row, 'row', 0, PART_ROWS - 1);
    const cell = this.song.kelvor.cell;
    this.checked(this.module._kelvor_song_row(this.handle, this.index, row, cell), 'reading a row');
    const [note, ins, eff] = this.module.HEAPU8.subarray(cell, cell + 3);
    return { note, ins, eff };
  }

  // An instrument a row names must exist: a song file naming one that does
  // not fails to load.
  setRow(row, value) {
    integer(row, 'row', 0, PART_ROWS - 1);
    const { note, ins, eff } = this.#checkRow(value, 'row');
    this.checked(this.module._kelvor_song_set_row(this.handle, this.index, row, note, ins, eff), 'setting a row');
  }

  #checkRow(value, what) {
    const { note, ins, eff } = fields(value, ['note', 'ins', 'eff'], what);
    byte(note, `${what} note`);
    byte(ins, `${what} ins`);
    byte(eff, `${what} eff`);
    const instruments = this.song.instruments.length;
    if (ins >= instruments) {
      throw new RangeError(`${what} names instrument ${ins}; the song has ${instruments}`);
    }
    return { note, ins, eff };
  }
}

export class Instrument extends Record {
  get name() { return this.readName(this.module._kelvor_song_ins_name); }
  set name(name) { this.writeName(name, this.module._kelvor_song_set_ins_name); }

  #setting(setting) {
    return this.checked(this.module._kelvor_song_ins_setting(this.handle, this.index, setting), 'reading a setting');
  }

  #setSetting(setting, value) {
    this.checked(this.module._kelvor_song_set_ins_setting(this.handle, this.index, setting, value),
      'setting a value');
  }

  // A property for each setting the library has (sps, res, vibs, vibd, pwms,
  // pwmd, len), as a getter and a setter would be.
  static {
    for (const [setting, number] of Object.entries(INS_SETTINGS)) {
      Object.defineProperty(this.prototype, setting, {
        get() { return this.#setting(number); },
        set(value) { this.#setSetting(number, byte(value, setting)); },
        configurable: true,
      });
    }
  }

  get loops() { return (this.len & STEPS_LOOP) !== 0; }
  set loops(loops) {
    boolean(loops, 'loops');
    this.len = (this.len & STEPS_MASK) | (loops ? STEPS_LOOP : 0);
  }

  get steps() {
    return listView('step', {
      length: () => this.len & STEPS_MASK, capacity: () => INS_STEPS,
      get: (i) => this.step(i), set: (i, step) => this.setStep(i, step),
    });
  }

  // Replaces the steps and their count; the loop flag stays.
  set steps(steps) {
    const all = list(steps, 0, INS_STEPS - 1, 'steps');
    all.forEach((step, i) => checkStep(step, `steps[${i}]`));
    this.replaceEntries(all, (i, step) => this.setStep(i, step),
      (n) => { this.len = (this.len & STEPS_LOOP) | n; });
  }

  // Step 0 to 127, also past the length.
  step(step) {
    integer(step, 'step', 0, INS_STEPS - 1);
    const [note, mask] = this.readPair(this.module._kelvor_song_step, step);
    return { note, mask };
  }

  setStep(step, value) {
    integer(step, 'step', 0, INS_STEPS - 1);
    const { note, mask } = checkStep(value, 'step');
    this.checked(this.module._kelvor_song_set_step(this.handle, this.index, step, note, mask), 'setting a step');
  }

  get envelope() { return new Envelope(this, ENVELOPE_AMP); }
  get filterEnvelope() { return new Envelope(this, ENVELOPE_FILTER); }
}

function checkStep(value, what) {
  const { note, mask } = fields(value, ['note', 'mask'], what);
  return { note: byte(note, `${what} note`), mask: byte(mask, `${what} mask`) };
}

// The amplitude envelope (kind ENVELOPE_AMP) or the filter cutoff envelope
// (kind ENVELOPE_FILTER) of an instrument.
export class Envelope {
  #ins;
  #kind;

  constructor(ins, kind) {
    this.#ins = ins;
    this.#kind = kind;
  }

  get instrument() { return this.#ins; }
  get #module() { return this.#ins.module; }

  // Points in use, 0 to 32.
  get len() {
    const ins = this.#ins;
    return ins.checked(this.#module._kelvor_song_envelope_length(ins.handle, ins.index, this.#kind), 'envelope length');
  }

  set len(length) {
    integer(length, 'len', 0, ENVELOPE_POINTS);
    const ins = this.#ins;
    ins.checked(this.#module._kelvor_song_set_envelope_length(ins.handle, ins.index, this.#kind, length),
      'setting the envelope length');
  }

  get points() {
    return listView('point', {
      length: () => this.len, capacity: () => ENVELOPE_POINTS,
      get: (i) => this.point(i), set: (i, point) => this.setPoint(i, point),
    });
  }

  set points(points) {
    const all = list(points, 0, ENVELOPE_POINTS, 'points');
    all.forEach((point, i) => checkPoint(point, `points[${i}]`));
    this.#ins.replaceEntries(all, (i, point) => this.setPoint(i, point), (n) => { this.len = n; });
  }

  // Point 0 to 31, also past the length.
  point(point) {
    integer(point, 'point', 0, ENVELOPE_POINTS - 1);
    const [time, level] = this.#ins.readPair(this.#module._kelvor_song_envelope_point, this.#kind, point);
    return { time, level };
  }

  setPoint(point, value) {
    integer(point, 'point', 0, ENVELOPE_POINTS - 1);
    const { time, level } = checkPoint(value, 'point');
    const ins = this.#ins;
    ins.checked(this.#module._kelvor_song_set_envelope_point(ins.handle, ins.index, this.#kind, point, time, level),
      'setting a point');
  }
}

function checkPoint(value, what) {
  const { time, level } = fields(value, ['time', 'level'], what);
  return { time: byte(time, `${what} time`), level: byte(level, `${what} level`) };
}

// The breakpoint table as a map of tick to command, in tick order; at most
// 255 entries. Setting one makes the library write its "NewBP" trace.
export class Breakpoints {
  #song;

  constructor(song) { this.#song = song; }

  get #module() { return this.#song.kelvor.module; }

  get size() { return this.#module._kelvor_song_breakpoint_count(this.#song.handle); }

  // The command at tick, or undefined when there is none.
  get(tick) {
    integer(tick, 'tick', 0, UINT32_MAX);
    const cell = this.#song.kelvor.cell;
    if (this.#module._kelvor_song_breakpoint(this.#song.handle, tick, cell) !== 0) return undefined;
    return this.#module.HEAPU32[cell >> 2];
  }

  has(tick) { return this.get(tick) !== undefined; }

  set(tick, command) {
    integer(tick, 'tick', 0, UINT32_MAX);
    integer(command, 'command', 0, UINT32_MAX);
    if (this.#module._kelvor_song_set_breakpoint(this.#song.handle, tick, command) !== 0) {
      this.#song.kelvor.fail('the breakpoint table is full');
    }
    return this;
  }

  // Whether there was one to remove.
  delete(tick) {
    integer(tick, 'tick', 0, UINT32_MAX);
    return this.#module._kelvor_song_remove_breakpoint(this.#song.handle, tick) === 0;
  }

  * entries() {
    const cell = this.#song.kelvor.cell;
    for (let i = 0; i < this.size; ++i) {
      this.#module._kelvor_song_breakpoint_at(this.#song.handle, i, cell, cell + 4);
      yield [this.#module.HEAPU32[cell >> 2], this.#module.HEAPU32[(cell >> 2) + 1]];
    }
  }

  * keys() { for (const [tick] of this.entries()) yield tick; }
  * values() { for (const [, command] of this.entries()) yield command; }
  [Symbol.iterator]() { return this.entries(); }

  // As a Map shows itself: "Breakpoints(1) { 96 => 16 }".
  [inspect]() {
    return shown('Breakpoints of a freed song', () => {
      const entries = [...this].map(([tick, command]) => `${tick} => ${command}`);
      return `Breakpoints(${entries.length}) {${entries.length ? ` ${entries.join(', ')} ` : ''}}`;
    });
  }
}
