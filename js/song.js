// A song in one module instance: rendering, seeking, breakpoint reports,
// files, and the records (channels, parts, instruments, breakpoints) that
// edit it. Every call checks its arguments and throws rather than passing a
// bad value on; a freed song throws on every use.
import { boolean, fn as checkFunction, integer, list, options, UINT32_MAX } from './check.js';
import { KelvorError } from './error.js';
import { PlayState, stateOf } from './state.js';
import { Breakpoints, Channel, Instrument, Part, inspect, recordList, checkName, writeName } from './records.js';
import { CHANNEL_SLOTS, TICK_SAMPLES_MAX } from './kelvor.mjs';

const token = Symbol('kelvor song');
const deliverBreak = Symbol('deliver break');
export const songOf = { token, deliverBreak };

const FLOAT_BYTES = 4;
const MAX_COUNT = 2 ** 29;       // samples a render may ask for: 2 GiB of floats, the module's limit
const KEPT_FLOATS = 1 << 16;     // render buffers up to this size stay allocated between renders
const MAX_BYTES = 2 ** 31;       // the module's memory at its largest
// The render buffer begins with the channels' address table and the pans,
// so that no render's samples overwrite the table, which is kept while the
// buffer and the sample count stay; the samples follow.
const TABLE_BYTES = CHANNEL_SLOTS * FLOAT_BYTES;
const HEAD_FLOATS = 2 * CHANNEL_SLOTS;
const HEAD_BYTES = HEAD_FLOATS * FLOAT_BYTES;

export class Song {
  #kelvor;
  #module;
  #handle;
  #freed = false;
  #rendering = false;   // a render runs; its break handler is being called
  #freeAsked = false;   // the break handler freed the song: released when the render returns
  #onBreak = null;
  #breakError = null;   // the first exception the break handler threw during a render
  #buffer = 0;          // the module's memory that renders write to: the table, the pans, the samples
  #bufferFloats = 0;
  #tableCount = -1;     // the sample count whose channel addresses the table holds; -1: none
  // Views of the module's memory over the last render's mix and channels,
  // kept while the heap, the address and the count stay: making one costs
  // more than copying 128 samples.
  #heap = null;
  #viewAddress = 0;
  #view = null;
  #channelViews = null;  // made once a channel render asks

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
    this.#freeBuffer();
    this.#heap = null;
    this.#view = null;
    this.#channelViews = null;
  }

  // A later malloc may give the same address: the table is written anew.
  #freeBuffer() {
    this.#module._free(this.#buffer);
    this.#buffer = 0;
    this.#bufferFloats = 0;
    this.#tableCount = -1;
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
    // First: the render buffer holds the samples of the render under way.
    if (this.#rendering) this.#begin();
    const count = buffer.length;
    if (this.#freed) this.#live();  // again: a getter of the length may have freed it
    const address = count + HEAD_FLOATS <= this.#bufferFloats ? this.#buffer + HEAD_BYTES : this.#room(count, 1);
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
  // Float32Array of mix.length per channel, all the caller's. The worklet's
  // call, each quantum: as renderInto, bookkeeping only where a flag says
  // there is something to do.
  renderChannelsInto(mix, channels) {
    if (this.#freed) this.#live();
    if (!(mix instanceof Float32Array)) floatArray(mix, 'mix');
    // First: the render buffer holds the samples of the render under way.
    if (this.#rendering) this.#begin();
    const count = mix.length;
    if (this.#freed) this.#live();  // again, before the handle is read: as in renderInto
    const M = this.#module;
    const channelCount = M._kelvor_song_channel_count(this.#handle);
    const targets = this.#checkedChannels(channels, channelCount, count);
    if (this.#freed) this.#live();  // again: a getter among the arguments may have freed it
    const address = this.#room(count, 1 + CHANNEL_SLOTS);
    if (this.#tableCount !== count) this.#writeTable(address, count);
    this.#rendering = true;
    const done = M._kelvor_song_render_channels(this.#handle, address, this.#buffer, count);
    this.#rendering = false;
    mix.set(this.#mixView(address, count));
    const views = this.#channelViewsAfter(address, count);
    for (let c = 0; c < channelCount; ++c) targets[c].set(views[c]);
    if (this.#freeAsked || this.#breakError !== null || done !== count || this.#bufferFloats > KEPT_FLOATS) {
      this.#end();
      this.#check(done, count);
    }
  }

  // The caller's channel buffers, each element read once. A list of the
  // call's own: a getter among them may render the song again.
  #checkedChannels(channels, channelCount, count) {
    if (!Array.isArray(channels)) throw new TypeError('channels must be an array of Float32Array');
    if (channels.length !== channelCount) {
      throw new RangeError(`channels must hold ${channelCount} buffers, one per channel, not ${channels.length}`);
    }
    const targets = new Array(channelCount);
    for (let c = 0; c < channelCount; ++c) {
      const buffer = channels[c];
      if (!(buffer instanceof Float32Array)) floatArray(buffer, `channels[${c}]`);
      if (buffer.length !== count) throw new RangeError(`channels[${c}] must hold ${count} samples, as mix does`);
      targets[c] = buffer;
    }
    return targets;
  }

  // Channel c's samples follow the mix, `count` floats apart.
  #writeTable(address, count) {
    const table = this.#buffer >> 2;
    for (let c = 0; c < CHANNEL_SLOTS; ++c) {
      this.#module.HEAPU32[table + c] = address + count * (1 + c) * FLOAT_BYTES;
    }
    this.#tableCount = count;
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
    const count = buffer.length;  // read once: a getter of it may free the song
    if (count % 2 !== 0) throw new RangeError(`buffer must hold left/right pairs, not ${count} samples`);
    if (this.#rendering) this.#begin();  // before the render buffer, which holds the samples of the render under way
    const places = panList(pans);
    const handle = this.#live();  // again: a getter among the arguments may have freed it
    const address = this.#room(count, 1);
    const pansAddress = this.#buffer + TABLE_BYTES;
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
  // memory, after the channels' address table and the pans.
  #room(count, runs) {
    const floats = HEAD_FLOATS + count * runs;
    if (floats <= this.#bufferFloats) return this.#buffer + HEAD_BYTES;
    // More the memory cannot hold; past 32 bits the size would also wrap
    // round to a small buffer, which the render would overrun.
    if (floats * FLOAT_BYTES > MAX_BYTES) throw new KelvorError(`not enough memory to render ${count} samples`);
    const M = this.#module;
    this.#freeBuffer();
    this.#buffer = M._malloc(floats * FLOAT_BYTES);
    if (!this.#buffer) throw new KelvorError(`not enough memory to render ${count} samples`);
    this.#bufferFloats = floats;
    return this.#buffer + HEAD_BYTES;
  }

  // The view of the mix, made anew when the address or the count changed or
  // the module's memory grew (a grown memory has a new buffer and HEAPF32
  // with it; the old one is detached, and copying from a view of it throws).
  #mixView(address, count) {
    const heap = this.#module.HEAPF32;
    if (this.#heap !== heap || this.#viewAddress !== address || this.#view.length !== count) {
      this.#view = heap.subarray(address >> 2, (address >> 2) + count);
      this.#channelViews = null;
      this.#heap = heap;
      this.#viewAddress = address;
    }
    return this.#view;
  }

  // The views of the channels' samples, which follow the mix: made with the
  // mix's view, once a channel render needs them.
  #channelViewsAfter(address, count) {
    if (this.#channelViews === null) {
      const heap = this.#heap;
      this.#channelViews = Array.from({ length: CHANNEL_SLOTS }, (_, c) => {
        const start = (address >> 2) + count * (1 + c);
        return heap.subarray(start, start + count);
      });
    }
    return this.#channelViews;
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
      this.#freeBuffer();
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

  // 'Song "AutoSong" channels=1', as the console and the REPL show it.
  [inspect]() {
    if (this.#freed) return 'Song (freed)';
    return `Song ${JSON.stringify(this.name)} channels=${this.channelCount}`;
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
