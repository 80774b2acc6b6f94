// A song in one module instance: rendering, seeking, breakpoint reports,
// files, and the records (channels, parts, instruments, breakpoints) that
// edit it. Every call checks its arguments and throws rather than passing a
// bad value on; a freed song throws on every use.
import { boolean, fn as checkFunction, integer, list, options, UINT32_MAX } from './check.js';
import { KelvorError } from './error.js';
import { PlayState, stateOf } from './state.js';
import { Breakpoints, Channel, Instrument, Part, recordList, checkName, writeName } from './records.js';
import { CHANNEL_SLOTS, TICK_SAMPLES_MAX } from './kelvor.mjs';

const token = Symbol('kelvor song');
const deliverBreak = Symbol('deliver break');
export const songOf = { token, deliverBreak };

const FLOAT_BYTES = 4;
const MAX_COUNT = 2 ** 29;       // samples a render may ask for: 2 GiB of floats, the module's limit
const KEPT_FLOATS = 1 << 16;     // render buffers up to this size stay allocated between renders

export class Song {
  #kelvor;
  #module;
  #handle;
  #freed = false;
  #rendering = false;   // a render runs; its break handler is being called
  #freeAsked = false;   // the break handler freed the song: released when the render returns
  #onBreak = null;
  #breakError = null;   // the first exception the break handler threw during a render
  #buffer = 0;          // the module's memory that renders write to
  #bufferFloats = 0;
  #view = null;         // HEAPF32 over the mix of the last render
  #viewAddress = 0;

  constructor(key, kelvor, handle) {
    if (key !== token) throw new TypeError('songs come from kelvor.loadSong() or kelvor.defaultSong()');
    this.#kelvor = kelvor;
    this.#module = kelvor.module;
    this.#handle = handle;
  }

  // The song's handle in the module, for the records; throws once freed.
  get handle() { return this.#live(); }

  #live() {
    if (this.#freed) throw new KelvorError('the song has been freed');
    return this.#handle;
  }

  get kelvor() { return this.#kelvor; }
  get freed() { return this.#freed; }

  // Releases the song and its memory in the module. Again: nothing. From the
  // song's own break handler: the song is released when the render returns.
  free() {
    if (this.#freed) return;
    this.#freed = true;
    this.#onBreak = null;
    if (this.#rendering) this.#freeAsked = true;
    else this.#release();
  }

  #release() {
    this.#kelvor.forget(this.#handle);
    this.#module._kelvor_song_free(this.#handle);
    this.#module._free(this.#buffer);
    this.#buffer = 0;
    this.#bufferFloats = 0;
    this.#view = null;
  }

  // ---- Rendering

  render(count) {
    this.#live();
    const samples = new Float32Array(integer(count, 'count', 0, MAX_COUNT));
    return this.renderInto(samples);
  }

  // Renders buffer.length samples into the caller's buffer and returns it.
  // The per-quantum path of a worklet: checks and bookkeeping only where a
  // flag says there is something to do.
  renderInto(buffer) {
    if (this.#freed) this.#live();
    if (!(buffer instanceof Float32Array)) floatArray(buffer, 'buffer');
    const count = buffer.length;
    const address = count + 2 * CHANNEL_SLOTS <= this.#bufferFloats ? this.#buffer : this.#room(count, 1);
    if (this.#rendering) this.#begin();
    // No try: the break handler's exceptions are caught where it is called,
    // and a trap leaves the module unusable anyway.
    this.#rendering = true;
    const done = this.#module._kelvor_song_render(this.#handle, address, count);
    this.#rendering = false;
    buffer.set(this.#mixView(address, count));
    if (this.#freeAsked || this.#breakError !== null || done !== count || this.#bufferFloats > KEPT_FLOATS) {
      this.#end();
      this.#check(done, count);
    }
    return buffer;
  }

  renderChannels(count) {
    this.#live();
    integer(count, 'count', 0, MAX_COUNT);
    const mix = new Float32Array(count);
    const channels = [];
    for (let c = 0; c < this.channelCount; ++c) channels.push(new Float32Array(count));
    this.renderChannelsInto(mix, channels);
    return { mix, channels };
  }

  // The mix into `mix` and each channel's own samples into channels[c], one
  // Float32Array of mix.length per channel, all the caller's.
  renderChannelsInto(mix, channels) {
    this.#live();
    floatArray(mix, 'mix');
    const count = mix.length;
    const channelCount = this.channelCount;
    if (!Array.isArray(channels)) throw new TypeError('channels must be an array of Float32Array');
    if (channels.length !== channelCount) {
      throw new RangeError(`channels must hold ${channelCount} buffers, one per channel, not ${channels.length}`);
    }
    channels.forEach((buffer, c) => {
      floatArray(buffer, `channels[${c}]`);
      if (buffer.length !== count) throw new RangeError(`channels[${c}] must hold ${count} samples, as mix does`);
    });
    const handle = this.#live();  // again: a getter among the arguments may have freed it
    const address = this.#room(count, 1 + CHANNEL_SLOTS);
    const table = address + count * (1 + CHANNEL_SLOTS) * FLOAT_BYTES;  // the channels' addresses
    for (let c = 0; c < CHANNEL_SLOTS; ++c) {
      this.#module.HEAPU32[(table >> 2) + c] = address + count * (1 + c) * FLOAT_BYTES;
    }
    this.#begin();
    let done;
    try {
      done = this.#module._kelvor_song_render_channels(handle, address, table, count);
      const heap = this.#module.HEAPF32;
      mix.set(heap.subarray(address >> 2, (address >> 2) + count));
      channels.forEach((buffer, c) => {
        const start = (address >> 2) + count * (1 + c);
        buffer.set(heap.subarray(start, start + count));
      });
    } finally {
      this.#end();
    }
    this.#check(done, count);
  }

  // Stereo: `frames` left/right pairs, interleaved, into a new Float32Array
  // of 2 × frames. pans[c] places channel c from -1 (left) through 0
  // (centre) to 1 (right); missing ones are 0, and with every pan 0 both
  // sides are render's samples, to the bit.
  renderStereo(frames, pans = []) {
    this.#live();
    const samples = new Float32Array(2 * integer(frames, 'frames', 0, MAX_COUNT / 2));
    return this.renderStereoInto(samples, pans);
  }

  // The same into the caller's buffer (an even length: frames × 2), which it returns.
  renderStereoInto(buffer, pans = []) {
    this.#live();
    floatArray(buffer, 'buffer');
    if (buffer.length % 2 !== 0) throw new RangeError(`buffer must hold left/right pairs, not ${buffer.length} samples`);
    const places = panList(pans);
    const handle = this.#live();  // again: a getter among the arguments may have freed it
    const count = buffer.length;
    const address = this.#room(count, 1);
    const pansAddress = address + (count + CHANNEL_SLOTS) * FLOAT_BYTES;
    this.#module.HEAPF32.set(places, pansAddress >> 2);
    this.#begin();
    let done;
    try {
      done = this.#module._kelvor_song_render_stereo(handle, address, count / 2, pansAddress);
      buffer.set(this.#mixView(address, count));
    } finally {
      this.#end();
    }
    this.#check(done, count / 2);
    return buffer;
  }

  // The address of `count` samples for each of `runs` buffers in the module's
  // memory, then the channels' address table and the pans.
  #room(count, runs) {
    const floats = count * runs + 2 * CHANNEL_SLOTS;
    if (floats <= this.#bufferFloats) return this.#buffer;
    const M = this.#module;
    M._free(this.#buffer);
    this.#bufferFloats = 0;
    this.#buffer = M._malloc(floats * FLOAT_BYTES);
    if (!this.#buffer) throw new KelvorError(`not enough memory to render ${count} samples`);
    this.#bufferFloats = floats;
    return this.#buffer;
  }

  // A view of the mix, kept while the render size stays: making one costs
  // more than copying 128 samples. When the module's memory grows its old
  // buffer is detached, every view of it has length 0, and it is made anew.
  #mixView(address, count) {
    const view = this.#view;
    if (view === null || view.length !== count || this.#viewAddress !== address) {
      this.#view = this.#module.HEAPF32.subarray(address >> 2, (address >> 2) + count);
      this.#viewAddress = address;
    }
    return this.#view;
  }

  #begin() {
    if (this.#rendering) {
      throw new KelvorError('a song cannot be rendered from its own break handler');
    }
    this.#rendering = true;
  }

  #end() {
    this.#rendering = false;
    if (this.#freeAsked) {
      this.#freeAsked = false;
      this.#release();
    } else if (this.#bufferFloats > KEPT_FLOATS) {
      this.#module._free(this.#buffer);
      this.#buffer = 0;
      this.#bufferFloats = 0;
    }
  }

  #check(done, count) {
    const error = this.#breakError;
    this.#breakError = null;
    if (error) throw error;
    if (done >>> 0 !== count && count > 0) this.#kelvor.fail('the song could not be rendered');
  }

  // ---- Position and timing

  // Every channel goes where playing from tick 0 would have it.
  seek(tick) {
    const handle = this.#live();
    integer(tick, 'tick', 0, UINT32_MAX);
    this.#module._kelvor_song_seek(handle, tick);
  }

  // Seeks exactly: from here the song renders the very samples that a fresh
  // module instance renders from tick 0 at this tick, noise included. The
  // break handler is not called; the next breakpoint reported is the first
  // at or after tick. Fast from the checkpoints that rendering keeps.
  seekExact(tick) {
    const handle = this.#live();
    integer(tick, 'tick', 0, UINT32_MAX);
    if (this.#module._kelvor_song_seek_exact(handle, tick) !== 0) this.#kelvor.fail('the song could not seek');
  }

  // The play state now, to put back with restoreState.
  saveState() {
    const pointer = this.#module._kelvor_song_save_state(this.#live());
    if (!pointer) this.#kelvor.fail('no memory for a play state');
    return new PlayState(stateOf.token, this.#kelvor, pointer);
  }

  // From here the song renders on as it did when the state was saved, also
  // after edits of its records; KelvorError, and nothing changed, when the
  // state no longer fits the song.
  restoreState(state) {
    const handle = this.#live();
    if (!(state instanceof PlayState)) throw new TypeError('state must be a PlayState from song.saveState()');
    if (this.#module._kelvor_song_restore_state(handle, state.pointerFor(this.#kelvor)) !== 0) {
      this.#kelvor.fail('the play state does not fit the song');
    }
  }

  // true (the default): the song draws noise from a generator of its own,
  // which starts where a fresh instance's does, so its samples depend on no
  // other song of the instance; false: the instance's shared generator.
  get ownNoise() { return this.#module._kelvor_song_own_noise(this.#live()) === 1; }
  set ownNoise(on) {
    const handle = this.#live();
    boolean(on, 'ownNoise');
    if (this.#module._kelvor_song_set_own_noise(handle, on ? 1 : 0) !== 0) this.#kelvor.fail('ownNoise');
  }

  get position() { return this.#module._kelvor_song_position(this.handle) >>> 0; }
  get passTicks() { return Number(this.#module._kelvor_song_pass_ticks(this.handle)); }
  get tickSamples() { return this.#module._kelvor_song_tick_samples(this.handle) >>> 0; }
  set tickSamples(samples) {
    const handle = this.#live();
    integer(samples, 'tickSamples', 0, TICK_SAMPLES_MAX);
    if (this.#module._kelvor_song_set_tick_samples(handle, samples) !== 0) this.#kelvor.fail('tickSamples');
  }

  get channelCount() { return this.#module._kelvor_song_channel_count(this.handle); }

  get name() { return this.#module.UTF8ToString(this.#module._kelvor_song_name(this.handle)); }
  set name(name) {
    const handle = this.#live();
    checkName(name, 'name');
    writeName(this.#kelvor, name, (text) => this.#module._kelvor_song_set_name(handle, text));
  }

  // ---- Breakpoints passed

  get onBreak() {
    this.#live();
    return this.#onBreak;
  }

  // fn(command) for each breakpoint a render reports; null: the library's
  // default, a line on the log.
  set onBreak(fn) {
    const handle = this.#live();
    checkFunction(fn, 'onBreak');
    this.#onBreak = fn;
    this.#module._kelvor_song_set_break_handler(handle, fn ? this.#kelvor.breakPointer : 0, fn ? handle : 0);
  }

  [deliverBreak](command) {
    const fn = this.#onBreak;
    if (!fn) return;
    try {
      fn(command);
    } catch (error) {
      this.#breakError ??= error;
    }
  }

  // ---- Files

  // The song file's bytes: the text form, or the binary form with binary.
  save(given) {
    this.#live();
    const { binary = false } = options(given, '{ binary: true }');
    boolean(binary, 'binary');
    const handle = this.#live();  // again: a getter among the arguments may have freed it
    const M = this.#module;
    const sizeAddress = this.#kelvor.cell;
    const block = M._kelvor_song_save_memory(handle, binary ? 1 : 0, sizeAddress);
    if (!block) this.#kelvor.fail('the song could not be saved');
    const size = M.HEAPU32[sizeAddress >> 2];
    const file = M.HEAPU8.slice(block, block + size);
    M._kelvor_free(block);
    return file;
  }

  // ---- Records

  get channels() { return recordList(this, 'channel', () => this.channelCount, (i) => new Channel(this, i)); }
  get parts() {
    return recordList(this, 'part', () => this.#count(this.#module._kelvor_song_part_count), (i) => new Part(this, i));
  }
  get instruments() {
    return recordList(this, 'instrument', () => this.#count(this.#module._kelvor_song_ins_count),
      (i) => new Instrument(this, i));
  }
  get breakpoints() {
    this.#live();
    return new Breakpoints(this);
  }

  #count(call) { return call(this.handle); }

  #templateIndex(template, Kind) {
    if (template === null) return -1;
    if (!(template instanceof Kind) || template.song !== this) {
      throw new TypeError(`template must be a ${Kind.name} of this song, or null`);
    }
    return template.index;
  }

  // A channel with an empty order list (entry 0 names part 0).
  newChannel() {
    const index = this.#module._kelvor_song_new_channel(this.handle);
    if (index < 0) this.#kelvor.fail('no room for another channel');
    return new Channel(this, index);
  }

  // Keeps channel 0 only.
  removeChannels() {
    if (this.#module._kelvor_song_remove_channels(this.handle) !== 0) this.#kelvor.fail('removeChannels');
  }

  // A part copying template's speed, length and rows, or of speed 1 and
  // length 1 without one.
  newPart(template = null) {
    this.#live();
    const from = this.#templateIndex(template, Part);
    const index = this.#module._kelvor_song_new_part(this.handle, from);
    if (index < 0) this.#kelvor.fail('no room for another part');
    return new Part(this, index);
  }

  // Keeps part 0 only; order entries naming the others then play nothing.
  removeParts() {
    if (this.#module._kelvor_song_remove_parts(this.handle) !== 0) this.#kelvor.fail('removeParts');
  }

  // Removes the last part; order entries naming it then play nothing.
  // KelvorError when only part 0 is left.
  removeLastPart() {
    if (this.#module._kelvor_song_remove_last_part(this.handle) !== 0) this.#kelvor.fail('removeLastPart');
  }

  // Moves part `from` to index `to`, the parts between one place towards
  // `from`, their rows and all; order entries are not changed.
  movePart(from, to) {
    const count = this.parts.length;
    integer(from, 'from', 0, count - 1);
    integer(to, 'to', 0, count - 1);
    if (this.#module._kelvor_song_move_part(this.handle, from, to) !== 0) this.#kelvor.fail('movePart');
  }

  // An instrument copying template's step table, speed and length, with no
  // envelopes.
  newInstrument(template = null) {
    this.#live();
    const from = this.#templateIndex(template, Instrument);
    const index = this.#module._kelvor_song_new_ins(this.handle, from);
    if (index < 0) this.#kelvor.fail('no room for another instrument');
    return new Instrument(this, index);
  }

  // Removes the last instrument (undoing newInstrument); rows naming it are
  // not changed. KelvorError when only the placeholder instrument 0 is left.
  removeLastInstrument() {
    if (this.#module._kelvor_song_remove_last_ins(this.handle) !== 0) this.#kelvor.fail('removeLastInstrument');
  }
}

if (typeof Symbol.dispose === 'symbol') {
  Song.prototype[Symbol.dispose] = function dispose() { this.free(); };
}

// Pans of the four channel slots, each -1 to 1, as the module reads them.
function panList(pans) {
  const places = list(pans, 0, CHANNEL_SLOTS, 'pans');
  const slots = new Float32Array(CHANNEL_SLOTS);
  places.forEach((pan, c) => {
    if (typeof pan !== 'number') throw new TypeError(`pans[${c}] must be a number`);
    if (!(pan >= -1 && pan <= 1)) throw new RangeError(`pans[${c}] must be from -1 to 1, not ${pan}`);
    slots[c] = pan;
  });
  return slots;
}

function floatArray(value, what) {
  if (!(value instanceof Float32Array)) throw new TypeError(`${what} must be a Float32Array`);
}
