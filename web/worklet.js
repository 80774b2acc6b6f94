// The audio worklet: its own instance of the kelvor module renders the song
// in 128-sample quanta and posts small messages to the page: the position,
// each channel's order entry and row, scope data and breakpoints, each with
// the context time at which its audio plays.
import { loadKelvorSync } from './kelvor/worklet.js';
import { applyCommand } from './editor/commands.js';

const QUANTUM = 128;          // samples per process() call
const FRAME_QUANTA = 4;       // quanta per message to the page (512 samples, about 86 a second)
const SCOPE_DECIMATION = 2;   // scope points keep every second sample
const FRAME_SAMPLES = QUANTUM * FRAME_QUANTA;
const SCOPE_POINTS = FRAME_SAMPLES / SCOPE_DECIMATION;

class KelvorProcessor extends AudioWorkletProcessor {
  // processorOptions: wasmBinary (the module's bytes), song (file bytes or
  // null for the built-in song), playing, muted (one flag per channel),
  // scopes (whether to post frames).
  constructor(options) {
    super();
    const { wasmBinary, song, playing, muted, scopes } = options.processorOptions;
    this.playing = playing;
    this.muted = muted.slice();
    this.scopes = scopes;
    this.loop = null;  // {from, to} in ticks while a part is looped
    this.stamps = [];  // edits awaiting their quantum, for the benchmark
    this.port.onmessage = (event) => this.command(event.data);
    try {
      const kelvor = loadKelvorSync(wasmBinary);  // ready at once: the processor renders next
      this.song = song ? kelvor.loadSong(song) : kelvor.defaultSong();
    } catch (error) {
      this.song = null;
      this.port.postMessage({ type: 'error', message: error.message });
      return;
    }
    this.breaks = [];  // commands reported during the current quantum
    this.song.onBreak = (command) => this.breaks.push(command);
    this.mix = new Float32Array(QUANTUM);
    this.takeChannels();
  }

  // Each channel's record, the buffer of its own samples in a quantum, and
  // the scope's room; again when an edit adds or removes channels.
  takeChannels() {
    this.channels = this.song.channelCount;
    this.channelRecords = [...this.song.channels];
    this.channelSamples = this.channelRecords.map(() => new Float32Array(QUANTUM));
    this.frameQuanta = 0;
    this.scope = new Float32Array((this.channels + 1) * SCOPE_POINTS);
  }

  command(message) {
    switch (message.type) {
      case 'play': this.playing = true; break;
      case 'pause': this.playing = false; break;
      case 'seek': this.seek(message.tick, message.exact); break;
      case 'mute': this.muted[message.channel] = message.muted; break;
      case 'edit':
        this.edit(message.command);
        // The benchmark's stamp: answered with the frame of the first quantum rendered with the edit.
        if (message.stamp !== undefined) this.stamps.push({ type: 'stamp', stamp: message.stamp, arrivalFrame: currentFrame });
        break;
      case 'loop': this.loop = message.loop; break;
      case 'song': this.port.postMessage({ type: 'song', bytes: this.song ? this.song.save({ binary: true }) : null }); break;
    }
  }

  // The page checked the edit against its own copy of the song: it applies
  // here as it did there, and the next quantum renders with it.
  edit(command) {
    if (!this.song) return;
    applyCommand(this.song, command);
    if (this.song.channelCount !== this.channels) this.takeChannels();
  }

  answerStamps() {
    for (const stamp of this.stamps) this.port.postMessage({ ...stamp, renderFrame: currentFrame });
    this.stamps.length = 0;
  }

  // Looping ticks [from, to): once the song has begun tick `to`, it goes
  // back to `from` before the next quantum (so within 128 samples of the end).
  keepInLoop() {
    const { from, to } = this.loop;
    const position = this.song.position;
    if (position > to || position < from) this.song.seek(from);
  }

  // While paused no frames come: the page learns the new place at once.
  // `exact`: where playing from tick 0 would be, voices and all, where the
  // package offers that seek; else the library's seek.
  seek(tick, exact = false) {
    if (!this.song) return;
    if (exact && typeof this.song.seekExact === 'function') this.song.seekExact(tick);
    else this.song.seek(tick);
    if (!this.playing) this.postFrame(null, currentTime);
  }

  postFrame(scope, time) {
    const rows = [];
    for (const channel of this.channelRecords) rows.push(channel.position);
    const message = { type: 'frame', time, tick: this.song.position, rows, scope };
    this.port.postMessage(message, scope ? [scope.buffer] : []);
  }

  // Context time at which the quantum being rendered ends.
  quantumEnd() { return currentTime + QUANTUM / sampleRate; }

  process(inputs, outputs) {
    if (!this.song) return true;
    const out = outputs[0][0];
    if (!this.playing) return true;  // the output stays silent
    if (this.loop) this.keepInLoop();
    this.song.renderChannelsInto(this.mix, this.channelSamples);
    if (this.stamps.length) this.answerStamps();
    if (this.muted.some((m, c) => m && c < this.channels)) this.mixUnmuted(out);
    else out.set(this.mix);
    if (this.scopes) this.collectScope(out);
    this.reportBreaks();
    return true;
  }

  // The mean over all channels, with the muted ones counted as silence.
  mixUnmuted(out) {
    for (let i = 0; i < out.length; ++i) {
      let sum = 0;
      for (let c = 0; c < this.channels; ++c) if (!this.muted[c]) sum += this.channelSamples[c][i];
      out[i] = sum / this.channels;
    }
  }

  // Scope points of every channel (silent when muted) and of the mix played.
  collectScope(out) {
    const offset = this.frameQuanta * (QUANTUM / SCOPE_DECIMATION);
    for (let c = 0; c <= this.channels; ++c) {
      const mixed = c === this.channels;
      const source = mixed ? out : this.channelSamples[c];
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
