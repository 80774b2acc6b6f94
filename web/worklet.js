// The audio worklet: its own instance of the kelvor module renders the song
// in 128-sample quanta and posts small messages to the page: the position,
// each channel's order entry and row, scope data and breakpoints, each with
// the context time at which its audio plays.
import { loadKelvorSync } from './kelvor/worklet.js';
import { applyCommand } from './editor/commands.js';
import { applyVolume, audible, mixChannels, passSamples, plainMix, sideWeights, volumeFactor } from './mixer.js';

const QUANTUM = 128;          // samples per process() call
const FRAME_QUANTA = 4;       // quanta per message to the page (512 samples, about 86 a second)
const SCOPE_DECIMATION = 2;   // scope points keep every second sample
const FRAME_SAMPLES = QUANTUM * FRAME_QUANTA;
const SCOPE_POINTS = FRAME_SAMPLES / SCOPE_DECIMATION;

class KelvorProcessor extends AudioWorkletProcessor {
  // processorOptions: wasmBinary (the module's bytes), song (file bytes or
  // null for the built-in song), playing, mixer (mixer.js: mutes, solos,
  // pans, volume, repeat), scopes (whether to post frames).
  constructor(options) {
    super();
    const { wasmBinary, song, playing, mixer, scopes, loop = null } = options.processorOptions;
    this.playing = playing;
    this.scopes = scopes;
    this.clock = 0;  // samples from tick 0 to where the song stands
    this.loop = null;  // while a part is looped: {from, to} in ticks, and the round's state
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
    this.setMixer(mixer);
    this.timePass();
    if (loop) {
      this.setLoop(loop);
      this.seek(loop.from, true);
    }
  }

  setMixer(mixer) {
    this.mixer = mixer;
    this.volume = volumeFactor(mixer.volumeDb);
    this.weights = sideWeights(mixer, this.channels);
    this.plain = plainMix(mixer, this.channels);
  }

  // Samples of one pass, where playing stops without repeat.
  timePass() { this.passSamples = passSamples(this.song, sampleRate); }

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
      case 'mixer': this.setMixer(message.mixer); break;
      case 'edit':
        this.edit(message.command);
        // The benchmark's stamp: answered with the frame of the first quantum rendered with the edit.
        if (message.stamp !== undefined) this.stamps.push({ type: 'stamp', stamp: message.stamp, arrivalFrame: currentFrame });
        break;
      case 'loop': this.setLoop(message.loop); break;
      case 'song': this.port.postMessage({ type: 'song', bytes: this.song ? this.song.save({ binary: true }) : null }); break;
    }
  }

  // The page checked the edit against its own copy of the song: it applies
  // here as it did there, and the next quantum renders with it.
  edit(command) {
    if (!this.song) return;
    applyCommand(this.song, command);
    // Samples from tick 0 at the new tempo, where one pass without repeat ends.
    if (command.kind === 'tempo') this.clock = this.song.position * this.song.tickSamples;
    if (this.song.channelCount !== this.channels) {
      this.takeChannels();
      this.setMixer(this.mixer);
    }
    this.timePass();
  }

  answerStamps() {
    for (const stamp of this.stamps) this.port.postMessage({ ...stamp, renderFrame: currentFrame });
    this.stamps.length = 0;
  }

  // Looping ticks [from, to). Once a round has begun at `from` by an exact
  // seek, its play state comes back at the very sample where tick `to`
  // would begin, so that every round sounds as the first (`left` counts the
  // round's samples still to come). Until then (a loop just set, or without
  // exact seeks): once the song has begun tick `to`, it goes back to `from`
  // before the next quantum, within 128 samples.
  // The same ticks again (the page tells them after every edit): the round
  // under way goes on, its state restored over the edited records.
  setLoop(loop) {
    const same = loop && this.loop && loop.from === this.loop.from && loop.to === this.loop.to;
    if (same) return;
    if (this.loop) this.endRound();
    this.loop = loop && { from: loop.from, to: loop.to, state: null, left: 0 };
  }

  endRound() {
    if (this.loop.state) this.loop.state.free();
    this.loop.state = null;
  }

  keepInLoop() {
    if (this.loop.state) return;
    const { from, to } = this.loop;
    const position = this.song.position;
    if (position > to || position < from) this.moveTo(from, true);
  }

  // The song stands at the loop's start, sought exactly: the round's state.
  beginRound() {
    const loop = this.loop;
    const samples = (loop.to - loop.from) * this.song.tickSamples;
    if (typeof this.song.saveState !== 'function' || samples <= 0) return;
    this.endRound();
    loop.state = this.song.saveState();
    loop.left = samples;
  }

  nextRound() {
    const loop = this.loop;
    try {
      this.song.restoreState(loop.state);
      this.clock = loop.from * this.song.tickSamples;
      loop.left = (loop.to - loop.from) * this.song.tickSamples;
    } catch {
      this.moveTo(loop.from, true);  // the state no longer fits the song: a round anew
    }
  }

  // One quantum into the mix and channel buffers; an exact loop's round
  // ends where it ends, and the next begins on the same sample.
  renderQuantum() {
    const loop = this.loop;
    if (!loop || !loop.state || loop.left >= QUANTUM) {
      this.song.renderChannelsInto(this.mix, this.channelSamples);
      if (loop && loop.state) loop.left -= QUANTUM;
      return;
    }
    for (let done = 0; done < QUANTUM;) {
      if (loop.left === 0) this.nextRound();
      const count = Math.min(QUANTUM - done, loop.left);
      const piece = (buffer) => buffer.subarray(done, done + count);
      this.song.renderChannelsInto(piece(this.mix), this.channelSamples.map(piece));
      loop.left -= count;
      done += count;
    }
  }

  moveTo(tick, exact) {
    const exactly = exact && this.seekExactly(tick);
    if (!exactly) this.song.seek(tick);
    this.clock = tick * this.song.tickSamples;
    if (this.loop) {
      if (exactly && tick === this.loop.from) this.beginRound();
      else this.endRound();  // not at the loop's start: no round under way
    }
  }

  // An exact seek goes at most an hour of song past where the song has
  // played (it renders the way there); further on, and where the package
  // offers none, false: the library's seek places the channels instead.
  seekExactly(tick) {
    if (typeof this.song.seekExact !== 'function') return false;
    try {
      this.song.seekExact(tick);
      return true;
    } catch {
      return false;
    }
  }

  // While paused no frames come: the page learns the new place at once.
  // `exact`: where playing from tick 0 would be, voices and all, where the
  // package offers that seek; else the library's seek.
  seek(tick, exact = false) {
    if (!this.song) return;
    this.moveTo(tick, exact);
    if (!this.playing) this.postFrame(null, currentTime);
  }

  rowsNow() { return this.channelRecords.map((channel) => channel.position); }

  postFrame(scope, time, rows = this.rowsNow()) {
    const message = { type: 'frame', time, tick: this.song.position, rows, scope };
    this.port.postMessage(message, scope ? [scope.buffer] : []);
  }

  // Context time at which the quantum being rendered ends.
  quantumEnd() { return currentTime + QUANTUM / sampleRate; }

  process(inputs, outputs) {
    if (!this.song) return true;
    const [left, right] = outputs[0];
    if (!this.playing) return true;  // the output stays silent
    if (this.loop) this.keepInLoop();
    const count = this.quantumLength();
    this.renderQuantum();
    if (this.stamps.length) this.answerStamps();
    this.clock += QUANTUM;
    if (this.plain) {
      left.set(this.mix);
      right.set(this.mix);
    } else {
      mixChannels(this.channelSamples, this.weights, left, right, QUANTUM);
    }
    applyVolume(left, this.volume, QUANTUM);
    applyVolume(right, this.volume, QUANTUM);
    if (count < QUANTUM) this.endPass(left, right, count);
    if (this.scopes) this.collectScope(left, right);
    this.reportBreaks();
    return true;
  }

  // Samples of this quantum that are heard: all, or without repeat (and no
  // part looped) those up to the end of the pass.
  quantumLength() {
    if (this.mixer.repeat || this.loop) return QUANTUM;
    return Math.max(0, Math.min(QUANTUM, this.passSamples - this.clock));
  }

  // One pass played: silence after its last sample, and the page is told
  // when that is heard.
  endPass(left, right, count) {
    left.fill(0, count);
    right.fill(0, count);
    this.playing = false;
    this.port.postMessage({ type: 'ended', time: currentTime + count / sampleRate });
  }

  // Scope points of every channel (silent when not heard) and of the mix
  // played, its two sides' mean.
  collectScope(left, right) {
    const offset = this.frameQuanta * (QUANTUM / SCOPE_DECIMATION);
    const mixTarget = this.channels * SCOPE_POINTS + offset;
    for (let i = 0; i < QUANTUM / SCOPE_DECIMATION; ++i) {
      this.scope[mixTarget + i] = (left[i * SCOPE_DECIMATION] + right[i * SCOPE_DECIMATION]) / 2;
    }
    for (let c = 0; c < this.channels; ++c) {
      const source = this.channelSamples[c];
      const heard = audible(this.mixer, c);
      const target = c * SCOPE_POINTS + offset;
      for (let i = 0; i < QUANTUM / SCOPE_DECIMATION; ++i) {
        this.scope[target + i] = heard ? source[i * SCOPE_DECIMATION] : 0;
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
