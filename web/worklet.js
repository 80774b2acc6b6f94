// The audio worklet: its own instance of the kelvor module renders the song
// in 128-sample quanta and posts small messages to the page: the position,
// each channel's order entry and row, scope data and breakpoints, each with
// the context time at which its audio plays.
import createKelvor from './kelvor-worklet.mjs';
import { KelvorSong } from './song.js';

const QUANTUM = 128;          // samples per process() call
const FRAME_QUANTA = 4;       // quanta per message to the page (512 samples, about 86 a second)
const SCOPE_DECIMATION = 2;   // scope points keep every second sample
const FRAME_SAMPLES = QUANTUM * FRAME_QUANTA;
const SCOPE_POINTS = FRAME_SAMPLES / SCOPE_DECIMATION;
const CHANNEL_SLOTS = 4;

class KelvorProcessor extends AudioWorkletProcessor {
  // processorOptions: wasmBinary (the module's bytes), song (file bytes or
  // null for the built-in song), playing, muted (one flag per channel),
  // scopes (whether to post frames).
  constructor(options) {
    super();
    const { wasmBinary, song, playing, muted, scopes } = options.processorOptions;
    // Compiled synchronously (the worklet build), so the module is ready
    // when the factory returns; the scope has no URL to locate files with.
    const M = { wasmBinary, locateFile: (path) => path };
    createKelvor(M);
    this.M = M;
    this.playing = playing;
    this.muted = muted.slice();
    this.scopes = scopes;
    this.port.onmessage = (event) => this.command(event.data);
    try {
      this.song = new KelvorSong(M, song);
    } catch (error) {
      this.song = null;
      this.port.postMessage({ type: 'error', message: error.message });
      return;
    }
    this.channels = this.song.channelCount;
    this.breaks = [];  // commands reported during the current quantum
    this.song.setBreakHandler((command) => this.breaks.push(command));
    this.allocate();
    this.frameQuanta = 0;
    this.scope = new Float32Array((this.channels + 1) * SCOPE_POINTS);
  }

  // Mix and channel buffers of one quantum in the module's memory, and the
  // table of channel buffer addresses that the render call takes.
  allocate() {
    const M = this.M;
    this.mixAddress = M._malloc(QUANTUM * 4 * (1 + CHANNEL_SLOTS) + 4 * CHANNEL_SLOTS);
    this.channelAddresses = [];
    this.tableAddress = this.mixAddress + QUANTUM * 4 * (1 + CHANNEL_SLOTS);
    for (let c = 0; c < CHANNEL_SLOTS; ++c) {
      const address = this.mixAddress + QUANTUM * 4 * (1 + c);
      this.channelAddresses.push(address);
      M.HEAPU32[(this.tableAddress >> 2) + c] = address;
    }
  }

  command(message) {
    switch (message.type) {
      case 'play': this.playing = true; break;
      case 'pause': this.playing = false; break;
      case 'seek': this.seek(message.tick); break;
      case 'mute': this.muted[message.channel] = message.muted; break;
    }
  }

  // While paused no frames come: the page learns the new place at once.
  seek(tick) {
    if (!this.song) return;
    this.song.seek(tick);
    if (!this.playing) this.postFrame(null, currentTime);
  }

  postFrame(scope, time) {
    const rows = [];
    for (let c = 0; c < this.channels; ++c) rows.push(this.song.playing(c));
    const message = { type: 'frame', time, tick: this.song.position, rows, scope };
    this.port.postMessage(message, scope ? [scope.buffer] : []);
  }

  // Context time at which the quantum being rendered ends.
  quantumEnd() { return currentTime + QUANTUM / sampleRate; }

  process(inputs, outputs) {
    if (!this.song) return true;
    const out = outputs[0][0];
    if (!this.playing) return true;  // the output stays silent
    this.song.render(this.mixAddress, QUANTUM, this.tableAddress);
    const heap = this.M.HEAPF32;
    if (this.muted.some((m, c) => m && c < this.channels)) this.mixUnmuted(out);
    else out.set(heap.subarray(this.mixAddress >> 2, (this.mixAddress >> 2) + out.length));
    if (this.scopes) this.collectScope(heap, out);
    this.reportBreaks();
    return true;
  }

  // The mean over all channels, with the muted ones counted as silence.
  mixUnmuted(out) {
    const heap = this.M.HEAPF32;
    const bases = this.channelAddresses.slice(0, this.channels).map((a) => a >> 2);
    for (let i = 0; i < out.length; ++i) {
      let sum = 0;
      for (let c = 0; c < this.channels; ++c) if (!this.muted[c]) sum += heap[bases[c] + i];
      out[i] = sum / this.channels;
    }
  }

  // Scope points of every channel (silent when muted) and of the mix played.
  collectScope(heap, out) {
    const offset = this.frameQuanta * (QUANTUM / SCOPE_DECIMATION);
    for (let c = 0; c <= this.channels; ++c) {
      const mixed = c === this.channels;
      const source = mixed ? out : heap.subarray(this.channelAddresses[c] >> 2);
      const silent = !mixed && this.muted[c];
      const target = c * SCOPE_POINTS + offset;
      for (let i = 0; i < QUANTUM / SCOPE_DECIMATION; ++i) {
        this.scope[target + i] = silent ? 0 : source[i * SCOPE_DECIMATION];
      }
    }
    if (++this.frameQuanta < FRAME_QUANTA) return;
    this.frameQuanta = 0;
    const scope = this.scope;
    this.scope = new Float32Array(scope.length);
    this.postFrame(scope, this.quantumEnd());
  }

  reportBreaks() {
    if (this.breaks.length === 0) return;
    const tick = this.song.position;
    const time = this.quantumEnd();
    for (const command of this.breaks) this.port.postMessage({ type: 'break', time, command, tick });
    this.breaks.length = 0;
  }
}

registerProcessor('kelvor', KelvorProcessor);
