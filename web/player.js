// Playback: an AudioContext at the library's rate (the browser resamples for
// the device) and one worklet node per song, so that every song starts in a
// fresh module instance. The page never renders audio itself.
import { SAMPLE_RATE } from './kelvor/browser.js';
import { defaultMixer } from './mixer.js';

const PROCESSOR = 'kelvor';
const WORKLET_URL = 'worklet.js';
const WORKLET_WASM_URL = 'kelvor/kelvor.wasm';
const JAM_PROCESSOR = 'kelvor-jam';
const JAM_WORKLET_URL = 'editor/jam-worklet.js';

export class Player {
  // onFrame({tick, rows, scope}), onBreak({command, tick}) and onEnded()
  // (one pass played, without repeat) come when the device plays the audio
  // they report on; onError(message) at once.
  constructor({ onFrame, onBreak, onEnded, onError }) {
    this.handlers = { frame: onFrame, break: onBreak, ended: onEnded };
    this.onError = onError;
    this.context = null;
    this.node = null;
    this.playing = false;
    this.mixer = defaultMixer();  // mutes, solos, pans, volume, repeat: every worklet takes it
    this.pending = [];  // the worklet's reports not heard yet, in time order
    this.songAnswers = [];  // workletSong() calls waiting, in order
  }

  async start() {
    const response = await fetch(WORKLET_WASM_URL);
    if (!response.ok) throw new Error(`${WORKLET_WASM_URL}: ${response.status}`);
    this.wasmBinary = await response.arrayBuffer();
    this.context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    if (!this.context.audioWorklet) {
      throw new Error('this page has no AudioWorklet: browsers offer it over https and from localhost only');
    }
    await this.context.audioWorklet.addModule(WORKLET_URL);
    await this.context.audioWorklet.addModule(JAM_WORKLET_URL);
    this.jamNode = new AudioWorkletNode(this.context, JAM_PROCESSOR, {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { wasmBinary: this.wasmBinary },
    });
    this.jamNode.port.onmessage = (event) => this.receive(event.data);
    this.jamNode.connect(this.context.destination);
    // The next frame is asked for first: a view that throws on one report
    // must not stop every later one.
    const deliver = () => {
      requestAnimationFrame(deliver);
      this.deliverHeard();
    };
    requestAnimationFrame(deliver);
  }

  receive(message) {
    if (message.type === 'error') this.onError(message.message);
    else if (message.type === 'song') this.songAnswers.shift()?.resolve(message.bytes);
    else this.pending.push(message);
  }

  // The worklet's copy of the song in the binary form: it has taken every
  // edit posted before. Refused when no song is open, or when another song
  // is opened (or the worklet fails) before it answers.
  workletSong() {
    if (!this.node) return Promise.reject(new Error('no song is open'));
    return new Promise((resolve, reject) => {
      this.songAnswers.push({ resolve, reject });
      this.post({ type: 'song' });
    });
  }

  refuseSongAnswers(reason) {
    const waiting = this.songAnswers;
    this.songAnswers = [];
    for (const { reject } of waiting) reject(new Error(reason));
  }

  // Hands on the reports on audio that the device has begun to play.
  deliverHeard() {
    const { contextTime } = this.context.getOutputTimestamp();
    const heard = contextTime > 0 ? contextTime : this.context.currentTime;
    while (this.pending.length && this.pending[0].time <= heard) {
      const message = this.pending.shift();
      this.handlers[message.type](message);
    }
  }

  // Replaces the song being played: bytes of a song file, or null for the
  // built-in song. The position goes back to tick 0.
  open(bytes) {
    if (this.node) {
      this.node.port.onmessage = null;
      this.node.onprocessorerror = null;
      this.node.disconnect();
    }
    // The old worklet's answers no longer reach the page.
    this.refuseSongAnswers('another song was opened before the worklet gave its copy of the song');
    this.node = this.createNode(this.context, bytes, { playing: this.playing, scopes: true });
    this.node.port.onmessage = (event) => this.receive(event.data);
    this.node.onprocessorerror = () => this.refuseSongAnswers('the worklet stopped on an error');
    this.pending = [];
    this.node.connect(this.context.destination);
  }

  // A processor with its own module instance, playing `bytes` from tick 0.
  createNode(context, bytes, { playing, scopes, mixer = this.mixer, loop = null }) {
    return new AudioWorkletNode(context, PROCESSOR, {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { wasmBinary: this.wasmBinary, song: bytes, playing, mixer, scopes, loop },
    });
  }

  // The message goes before the context resumes, so that a pause (or a
  // seek) asked for while it resumes comes after it, as the user did.
  async play() {
    this.playing = true;
    this.post({ type: 'play' });
    await this.context.resume();
  }

  pause() {
    this.playing = false;
    this.post({ type: 'pause' });
  }

  seek(tick, { exact = false } = {}) { this.post({ type: 'seek', tick, exact }); }

  // An edit the page's song took, for the worklet's copy of the song.
  edit(command) { this.post({ type: 'edit', command }); }

  // Keeps playback within ticks [from, to) (null: plays on).
  setLoop(loop) { this.post({ type: 'loop', loop }); }

  // The jam voice: a copy of the song (file bytes) to take its instruments
  // from, then notes {note, ins, transpose} heard at once, each until
  // released.
  jamSong(bytes) { this.jamNode.port.postMessage({ type: 'song', bytes }); }
  async jam(note) {
    this.jamNode.port.postMessage({ type: 'note', ...note });  // before a release that comes while resuming
    await this.context.resume();
  }
  release() { this.jamNode.port.postMessage({ type: 'release' }); }

  // The mixer's settings: mute and solo (flags), pan (-1 to 1) of a
  // channel, the volume in dB, repeat (false: one pass, then stop).
  setMuted(channel, muted) { this.changeMixer(() => { this.mixer.muted[channel] = muted; }); }
  setSoloed(channel, soloed) { this.changeMixer(() => { this.mixer.soloed[channel] = soloed; }); }
  setPan(channel, pan) { this.changeMixer(() => { this.mixer.pans[channel] = pan; }); }
  setVolume(db) { this.changeMixer(() => { this.mixer.volumeDb = db; }); }
  setRepeat(repeat) { this.changeMixer(() => { this.mixer.repeat = repeat; }); }

  changeMixer(change) {
    change();
    this.post({ type: 'mixer', mixer: this.mixer });
  }

  post(message) {
    if (this.node) this.node.port.postMessage(message);
  }

  // Renders `samples` samples of a song from its start (or looping ticks
  // `loop` {from, to}) through the worklet in an offline context (on the
  // browser's rendering thread), mixed as the mixer says; returns [left, right].
  async renderOffline(bytes, samples, { loop = null } = {}) {
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: samples, sampleRate: SAMPLE_RATE });
    await context.audioWorklet.addModule(WORKLET_URL);
    const mixer = { ...this.mixer, repeat: true };  // the length asked for is what is rendered
    const node = this.createNode(context, bytes, { playing: true, scopes: false, mixer, loop });
    node.connect(context.destination);
    const rendered = await context.startRendering();
    return [rendered.getChannelData(0), rendered.getChannelData(1)];
  }
}
