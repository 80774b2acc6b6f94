// One song in one instance of the kelvor module: the C interface's calls
// wrapped for JavaScript. The page and the audio worklet both use it; each
// keeps its own module instance (and so its own noise generator).

export const SAMPLE_RATE = 44100;  // samples per second, fixed by the library
export const FALLBACK_SECONDS = 10;  // length of one pass when it lasts 0 ticks

// The bytes of a song file, or null for the built-in song.
export class KelvorSong {
  constructor(M, bytes) {
    this.M = M;
    this.handle = bytes === null ? M._kelvor_song_new_default() : loadMemory(M, bytes);
    if (!this.handle) {
      throw new Error(M.UTF8ToString(M._kelvor_last_error()) || 'the song could not be loaded');
    }
    this.scratch = M._malloc(8);  // the small records that reading calls fill in
  }

  free() {
    this.setBreakHandler(null);
    this.M._free(this.scratch);
    this.M._kelvor_song_free(this.handle);
    this.handle = 0;
  }

  get name() { return this.M.UTF8ToString(this.M._kelvor_song_name(this.handle)); }
  get channelCount() { return this.M._kelvor_song_channel_count(this.handle); }
  get partCount() { return this.M._kelvor_song_part_count(this.handle); }
  get insCount() { return this.M._kelvor_song_ins_count(this.handle); }
  get breakPointCount() { return this.M._kelvor_song_breakpoint_count(this.handle); }
  get tickSamples() { return this.M._kelvor_song_tick_samples(this.handle) >>> 0; }
  get passTicks() { return Number(this.M._kelvor_song_pass_ticks(this.handle)); }
  get position() { return this.M._kelvor_song_position(this.handle) >>> 0; }

  // Samples of one pass, as the command-line tool renders it.
  get passSamples() {
    const samples = this.passTicks * this.tickSamples;
    return samples > 0 ? samples : FALLBACK_SECONDS * SAMPLE_RATE;
  }

  seek(tick) { this.M._kelvor_song_seek(this.handle, tick >>> 0); }

  // Renders `count` samples into the module's memory at byte address `mix`
  // (and each channel's into the addresses listed at `channels`, when not 0).
  render(mix, count, channels = 0) {
    if (channels) this.M._kelvor_song_render_channels(this.handle, mix, channels, count);
    else this.M._kelvor_song_render(this.handle, mix, count);
  }

  // fn(command) for each breakpoint a render reports; null for none.
  setBreakHandler(fn) {
    if (this.breakFn) this.M.removeFunction(this.breakFn);
    this.breakFn = fn ? this.M.addFunction((user, command) => fn(command >>> 0), 'vii') : 0;
    this.M._kelvor_song_set_break_handler(this.handle, this.breakFn, 0);
  }

  // The song file in the binary form (true) or the text form, as bytes.
  save(binary) {
    const M = this.M;
    const sizeAddress = M._malloc(4);
    const block = M._kelvor_song_save_memory(this.handle, binary ? 1 : 0, sizeAddress);
    const size = M.HEAPU32[sizeAddress >> 2];
    M._free(sizeAddress);
    if (!block) throw new Error(M.UTF8ToString(M._kelvor_last_error()));
    const bytes = M.HEAPU8.slice(block, block + size);
    M._kelvor_free(block);
    return bytes;
  }

  channelName(c) { return this.M.UTF8ToString(this.M._kelvor_song_channel_name(this.handle, c)); }

  // Order list of channel c: [{part, transpose}]. An empty list plays its
  // entry 0, so it reads as that one entry.
  order(c) {
    const M = this.M;
    const entries = [];
    const length = Math.max(M._kelvor_song_channel_length(this.handle, c), 1);
    for (let e = 0; e < length; ++e) {
      M._kelvor_song_order_entry(this.handle, c, e, this.scratch);  // {uint8 part, int8 transpose}
      entries.push({ part: M.HEAPU8[this.scratch], transpose: M.HEAP8[this.scratch + 1] });
    }
    return entries;
  }

  // Rows of part p: [{note, ins, eff}]; none for a part that does not exist.
  rows(p) {
    const M = this.M;
    const rows = [];
    for (let r = 0; r < M._kelvor_song_part_length(this.handle, p); ++r) {
      M._kelvor_song_row(this.handle, p, r, this.scratch);  // {note, ins, eff}, a byte each
      const [note, ins, eff] = M.HEAPU8.subarray(this.scratch, this.scratch + 3);
      rows.push({ note, ins, eff });
    }
    return rows;
  }

  // Where channel c's player stands: the order entry and the row playing now.
  playing(c) {
    this.M._kelvor_song_channel_position(this.handle, c, this.scratch);  // {uint8 entry, uint8 row}
    return { entry: this.M.HEAPU8[this.scratch], row: this.M.HEAPU8[this.scratch + 1] };
  }
}

function loadMemory(M, bytes) {
  const address = M._malloc(Math.max(bytes.length, 1));
  M.HEAPU8.set(bytes, address);
  const handle = M._kelvor_song_load_memory(address, bytes.length);
  M._free(address);
  return handle;
}
