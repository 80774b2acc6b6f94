// The voice a note is heard with as it is entered or played (jammed): a
// processor with a module instance of its own, so that its noise draws never
// shift the song's, holding a copy of the song cut down to one channel that
// plays one row of a part of its own.
import { loadKelvorSync } from '../kelvor/worklet.js';

const QUANTUM = 128;          // samples per process() call
const JAM_TICKS_A_ROW = 255;  // the longest row: 255 ticks, about 5 s at 50 ticks a second
const JAM_ROWS = 255;         // row 0 sounds; the empty rest lasts about 21 minutes
const FADE_SAMPLES = 882;     // a released note fades out over one tick (20 ms)
const EMPTY_ROW = { note: 0, ins: 0, eff: 0 };

class JamProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.kelvor = loadKelvorSync(options.processorOptions.wasmBinary);
    this.song = null;
    this.sounding = false;
    this.fade = 0;  // samples left of a fade out, 0 when none
    this.samples = new Float32Array(QUANTUM);
    this.port.onmessage = (event) => this.command(event.data);
  }

  command(message) {
    try {
      if (message.type === 'song') this.load(message.bytes);
      else if (message.type === 'note') this.play(message);
      else if (message.type === 'release') this.fade = this.sounding ? FADE_SAMPLES : 0;
    } catch (error) {
      this.port.postMessage({ type: 'error', message: `the note could not be played: ${error.message}` });
    }
  }

  // The song's instruments as the song has them now, under one channel
  // whose only order entry names a long part of its own. The note is heard
  // as loud as one channel of the song's mix (the mean of its channels).
  load(bytes) {
    if (this.song) this.song.free();
    const song = this.kelvor.loadSong(bytes);
    this.song = song;
    this.gain = 1 / Math.max(song.channelCount, 1);
    song.onBreak = () => {};  // its breakpoints are the song's, not the jam's
    song.removeChannels();
    const part = song.parts.length < 255 ? song.newPart() : song.parts[0];  // 255 parts: the first one is the jam's
    for (let row = 0; row < JAM_ROWS; ++row) part.setRow(row, EMPTY_ROW);
    part.sps = JAM_TICKS_A_ROW;
    part.len = JAM_ROWS;
    song.channels[0].len = 1;
    this.part = part;
    this.sounding = false;
  }

  // {note, ins, transpose}: the row is read on the next tick, which the seek
  // makes the first of the jam part, and the instrument restarts. The exact
  // seek begins that tick on the next sample, where a plain one would let
  // the tick under way end first (up to 20 ms later).
  play({ note, ins, transpose }) {
    if (!this.song) return;
    this.song.channels[0].setEntry(0, { part: this.part.index, transpose });
    this.part.setRow(0, { note, ins, eff: 0 });
    this.song.seekExact(0);
    this.sounding = true;
    this.fade = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.sounding || !this.song) return true;
    const samples = out.length === QUANTUM ? this.samples : new Float32Array(out.length);
    this.song.renderInto(samples);
    for (let i = 0; i < out.length; ++i) out[i] = samples[i] * this.gain;
    if (this.fade > 0) this.fadeOut(out);
    return true;
  }

  fadeOut(out) {
    for (let i = 0; i < out.length; ++i) {
      out[i] *= Math.max(this.fade, 0) / FADE_SAMPLES;
      --this.fade;
    }
    if (this.fade <= 0) {
      this.sounding = false;
      this.fade = 0;
    }
  }
}

registerProcessor('kelvor-jam', JamProcessor);
