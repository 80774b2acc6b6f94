/// <reference lib="esnext.disposable" />
// kelvor: four-channel chiptune synthesizer songs rendered to mono
// Float32Array samples (-1 to 1) at 44100 per second. Time counts ticks of
// `tickSamples` samples. Every call checks its arguments: a value of the
// wrong type throws TypeError, an index or value out of range RangeError, a
// failure the library reports KelvorError with its message. A freed song
// throws KelvorError on every use.

/** Samples per second, fixed by the library (KELVOR_SAMPLE_RATE): 44100. */
export declare const SAMPLE_RATE: 44100;

/** A step's mask: STEP_RELATIVE or 0, plus a FORM_ in the bits of STEP_FORM. */
export declare const STEP_FORM: 0x0f;
/** In a step's mask: the note is a ratio to the played note's pitch. */
export declare const STEP_RELATIVE: 0x10;
/** The wave forms; numbers past FORM_PULSE_LOW are silent. In a step, FORM_SILENT keeps the current form. */
export declare const FORM_SILENT: 0;
export declare const FORM_SAW: 1;
export declare const FORM_PULSE: 2;
export declare const FORM_TRIANGLE: 3;
export declare const FORM_NOISE: 4;
/** Sawtooth with a high sawtooth. */
export declare const FORM_SAW_HIGH: 5;
/** Pulse with a high pulse. */
export declare const FORM_PULSE_HIGH: 6;
/** Sawtooth with a low sawtooth. */
export declare const FORM_SAW_LOW: 7;
/** Pulse with a low pulse. */
export declare const FORM_PULSE_LOW: 8;

/** A failure the library reports, with its message. */
export declare class KelvorError extends Error {
  constructor(message: string);
  readonly name: 'KelvorError';
}

/**
 * A module instance of its own, with its own memory and its own noise
 * generator: songs of different instances never share a noise sequence.
 */
export declare function loadKelvor(): Promise<Kelvor>;

/** One module instance and the songs it holds. */
export declare class Kelvor {
  private constructor();
  /** The library's version, "major.minor.patch". */
  readonly version: string;
  /**
   * Note 0 to 255 in the library's tracker notation: name and octave
   * note / 12 - 5, "A-3" for note 105 (heard at 220 Hz), "---" for 0.
   */
  noteName(note: number): string;
  /** A song file in either form (text or binary); KelvorError when it does not load. */
  loadSong(data: Uint8Array | ArrayBuffer | ArrayBufferView): Song;
  /** The library's built-in song. */
  defaultSong(): Song;
  /**
   * fn(line, level) receives each line of the library's messages: 'trace'
   * (the "NewBP" trace of setting a breakpoint), 'report' (a breakpoint
   * passed while onBreak is null) or 'failure' (why a call failed, which the
   * call throws as well). null: the default, reports to console.info and
   * nothing else. For this instance only.
   */
  setLog(fn: ((line: string, level: LogLevel) => void) | null): void;
}

/** What a line of the library's messages is. */
export type LogLevel = 'trace' | 'report' | 'failure';

/** Where a channel's player stands. */
export interface Position {
  /** Order entry, 0 to 255. */
  entry: number;
  /** Row of that entry's part, 0 to 255. */
  row: number;
}

export interface OrderEntry {
  /** Part 0 to 255; a part at or past the part count plays nothing. */
  part: number;
  /** Semitones added to the part's notes, -128 to 127. */
  transpose: number;
}

export interface Row {
  /** Note 0 to 255; 0: none. */
  note: number;
  /** Instrument 0 to 255; 0: none. Must be below the instrument count. */
  ins: number;
  /** Effect 0 to 255; 0: none. High nibble the effect, low nibble its amount. */
  eff: number;
}

export interface Step {
  /** Note 0 to 255, or with STEP_RELATIVE in the mask a note relative to the one played. */
  note: number;
  /** 0 to 255: STEP_RELATIVE or 0, plus a FORM_ in the bits of STEP_FORM. */
  mask: number;
}

export interface Point {
  /** Ticks to reach the level, 0 to 255. */
  time: number;
  /** 0 to 255. */
  level: number;
}

/** The records of one kind in use: [i] for i below length. */
export interface RecordList<T> extends Iterable<T> {
  readonly length: number;
  readonly [index: number]: T;
}

/**
 * Entries of a record (order entries, rows, steps, points): [i] reads and
 * writes any entry below the record's capacity, also past length; length
 * and iteration cover the entries in use.
 */
export interface EntryList<T> extends Iterable<T> {
  readonly length: number;
  [index: number]: T;
}

/** One channel: an order list of parts, each entry a part and a transposition. */
export declare class Channel {
  private constructor();
  readonly song: Song;
  /** 0 to 3. */
  readonly index: number;
  /** At most 97 UTF-8 bytes, no line feed or zero character; null sets "Unnamed Channel". */
  get name(): string;
  set name(name: string | null);
  /** Order entries in use, 1 to 255 (a song file holds at least one). */
  len: number;
  /** 256 entries; setting a list of 1 to 255 entries replaces them and len. */
  get order(): EntryList<OrderEntry>;
  set order(entries: Iterable<OrderEntry>);
  /** Entry 0 to 255, also past len. */
  entry(entry: number): OrderEntry;
  setEntry(entry: number, value: OrderEntry): void;
  readonly position: Position;
  /** Ticks of one pass of this channel's order list. */
  readonly passTicks: number;
}

/** One part (pattern): rows of note, instrument and effect. */
export declare class Part {
  private constructor();
  readonly song: Song;
  readonly index: number;
  /** At most 97 UTF-8 bytes, no line feed or zero character; null sets "Unnamed Part". */
  get name(): string;
  set name(name: string | null);
  /** Ticks per row, 0 to 255. */
  sps: number;
  /** Rows in use, 0 to 255. */
  len: number;
  /** 256 rows; setting a list of 0 to 255 rows replaces them and len. */
  get rows(): EntryList<Row>;
  set rows(rows: Iterable<Row>);
  /** Row 0 to 255, also past len. */
  row(row: number): Row;
  setRow(row: number, value: Row): void;
}

/** The amplitude envelope or the filter cutoff envelope of an instrument. */
export declare class Envelope {
  private constructor();
  readonly instrument: Instrument;
  /** Points in use, 0 to 32. */
  len: number;
  /** 32 points; setting a list of 0 to 32 points replaces them and len. */
  get points(): EntryList<Point>;
  set points(points: Iterable<Point>);
  /** Point 0 to 31, also past len. */
  point(point: number): Point;
  setPoint(point: number, value: Point): void;
}

/** One instrument; instrument 0 is the silent placeholder and cannot be changed. */
export declare class Instrument {
  private constructor();
  readonly song: Song;
  readonly index: number;
  /** At most 97 UTF-8 bytes, no line feed or zero character; null sets "Unnamed Ins". */
  get name(): string;
  set name(name: string | null);
  /** Ticks per step, 0 to 255. */
  sps: number;
  /** Filter resonance, 0 to 255. */
  res: number;
  /** Vibrato speed, 0 to 255. */
  vibs: number;
  /** Vibrato depth, 0 to 255. */
  vibd: number;
  /** Pulse-width modulation speed, 0 to 255. */
  pwms: number;
  /** Pulse-width modulation depth, 0 to 255; 0: none. */
  pwmd: number;
  /** 0 to 255. Bits 0-6: steps in use; bit 7: the step table loops. */
  len: number;
  /** Bit 7 of len. */
  loops: boolean;
  /** 128 steps; setting a list of 0 to 127 steps replaces them and the step count, keeping loops. */
  get steps(): EntryList<Step>;
  set steps(steps: Iterable<Step>);
  /** Step 0 to 127, also past the step count. */
  step(step: number): Step;
  setStep(step: number, value: Step): void;
  /** The amplitude envelope. */
  readonly envelope: Envelope;
  /** The filter cutoff envelope. */
  readonly filterEnvelope: Envelope;
}

/**
 * The breakpoint table as a map of tick to command (each 0 to 4294967295),
 * in tick order; at most 255 entries. Setting one makes the library write
 * its "NewBP" trace to the log.
 */
export declare class Breakpoints implements Iterable<[number, number]> {
  private constructor();
  readonly size: number;
  /** The command at tick, or undefined when there is none. */
  get(tick: number): number | undefined;
  has(tick: number): boolean;
  /** Adds or replaces; KelvorError when the table is full. */
  set(tick: number, command: number): this;
  /** Whether there was one to remove. */
  delete(tick: number): boolean;
  entries(): IterableIterator<[number, number]>;
  keys(): IterableIterator<number>;
  values(): IterableIterator<number>;
  [Symbol.iterator](): IterableIterator<[number, number]>;
}

/** A saved play state, held in the module instance of the song that saved it. */
export declare class PlayState {
  private constructor();
  readonly freed: boolean;
  /** Releases it; again: nothing. It is released when collected as well. */
  free(): void;
  [Symbol.dispose](): void;
}

/** The mix and each channel's own samples of one render. */
export interface ChannelSamples {
  mix: Float32Array;
  /** One Float32Array per channel, each as long as mix. */
  channels: Float32Array[];
}

/** A song in one module instance. */
export declare class Song {
  private constructor();
  readonly kelvor: Kelvor;
  /** True once free() was called. */
  readonly freed: boolean;

  /**
   * The next count samples (0 to 2^29) into a new Float32Array. Each render
   * call reports at most one breakpoint, after its samples.
   */
  render(count: number): Float32Array;
  /** The next buffer.length samples into the caller's buffer, which it returns; allocates nothing. */
  renderInto(buffer: Float32Array): Float32Array;
  /** The next count samples of the mix and of each channel on its own. */
  renderChannels(count: number): ChannelSamples;
  /** As renderChannels, into the caller's buffers: channels holds one per channel, each as long as mix. */
  renderChannelsInto(mix: Float32Array, channels: Float32Array[]): void;
  /**
   * The next frames samples (0 to 2^28) as left/right pairs in a new
   * Float32Array of 2 × frames. pans[c] places channel c from -1 (left) to 1
   * (right), missing ones 0; with every pan 0 both sides are render's samples.
   */
  renderStereo(frames: number, pans?: Iterable<number>): Float32Array;
  /** As renderStereo, into the caller's buffer of left/right pairs (an even length), which it returns. */
  renderStereoInto(buffer: Float32Array, pans?: Iterable<number>): Float32Array;

  /** Every channel goes where playing from tick 0 would have it; tick 0 to 4294967295. */
  seek(tick: number): void;
  /**
   * Seeks exactly (tick 0 to 4294967295): from here the song renders the very
   * samples that a fresh module instance renders from tick 0 at this tick,
   * noise included. The break handler is not called; the next breakpoint
   * reported is the first at or after tick.
   */
  seekExact(tick: number): void;
  /** The play state now: position, tick clock, breakpoint cursor, players, voices, noise. */
  saveState(): PlayState;
  /**
   * From here the song renders on as it did when the state was saved, also
   * after edits of its records; KelvorError, nothing changed, when the state
   * no longer fits the song; TypeError for a state of another module instance.
   */
  restoreState(state: PlayState): void;
  /**
   * true (the default): the song draws noise from a generator of its own,
   * starting where a fresh instance's does, so songs of one instance do not
   * change each other's samples; false: the instance's shared generator.
   */
  ownNoise: boolean;
  /** Ticks begun. */
  readonly position: number;
  /** Ticks of one pass: the longest channel's order list. */
  readonly passTicks: number;
  /** Samples per tick, 0 to 65535; 882 by default (50 ticks a second). */
  tickSamples: number;
  /** 0 to 4. */
  readonly channelCount: number;
  /** At most 97 UTF-8 bytes, no line feed or zero character; null sets the default name. */
  get name(): string;
  set name(name: string | null);

  /**
   * fn(command) for each breakpoint a render reports, called during the
   * render; it may seek the song or free it, but not render it. An exception
   * it throws is thrown by the render once its samples are written. null:
   * the library's default, a line on the log.
   */
  onBreak: ((command: number) => void) | null;

  /** The song file's bytes: the text form, or the binary form with binary. */
  save(options?: { binary?: boolean }): Uint8Array;

  readonly channels: RecordList<Channel>;
  readonly parts: RecordList<Part>;
  readonly instruments: RecordList<Instrument>;
  readonly breakpoints: Breakpoints;
  /** A channel with an empty order list (entry 0 names part 0); KelvorError with 4 channels. */
  newChannel(): Channel;
  /** Keeps channel 0 only. */
  removeChannels(): void;
  /** A part copying template's speed, length and rows, or of speed 1 and length 1. */
  newPart(template?: Part | null): Part;
  /** Keeps part 0 only; order entries naming the others then play nothing. */
  removeParts(): void;
  /** Removes the last part; entries naming it then play nothing. KelvorError when only part 0 is left. */
  removeLastPart(): void;
  /** Moves part `from` to index `to` (each below the part count), the parts between one place towards `from`; order entries stay. */
  movePart(from: number, to: number): void;
  /** An instrument copying template's step table, speed and length, with no envelopes. */
  newInstrument(template?: Instrument | null): Instrument;
  /** Removes the last instrument, undoing newInstrument; rows naming it stay. KelvorError when only instrument 0 is left. */
  removeLastInstrument(): void;

  /** Releases the song and its memory in the module; again: nothing. */
  free(): void;
  [Symbol.dispose](): void;
}
