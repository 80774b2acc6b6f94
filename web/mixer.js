// What the listener sets on top of the song: which channels are heard (mute,
// solo), where each sits between left and right (pan), the volume, and
// whether the song plays on after one pass. The worklet mixes by it; the
// page keeps it and hands it to every worklet it starts.

import { CHANNEL_SLOTS } from './kelvor/kelvor.mjs';

export { CHANNEL_SLOTS };
export const VOLUME_DB = { min: -60, max: 12 };  // the volume control's range
const FALLBACK_SECONDS = 10;  // length of one pass when it lasts 0 ticks

// Samples of one pass of a song, as the command-line tool renders it.
export function passSamples(song, sampleRate) {
  const samples = song.passTicks * song.tickSamples;
  return samples > 0 ? samples : FALLBACK_SECONDS * sampleRate;
}

export function defaultMixer() {
  return {
    muted: Array(CHANNEL_SLOTS).fill(false),
    soloed: Array(CHANNEL_SLOTS).fill(false),
    pans: Array(CHANNEL_SLOTS).fill(0),  // -1 left, 0 centre, 1 right
    volumeDb: 0,
    repeat: true,  // false: one pass, then stop
  };
}

// With any channel soloed only the soloed ones are heard; else all but the muted.
export function audible(mixer, channel) {
  return mixer.soloed.some(Boolean) ? mixer.soloed[channel] : !mixer.muted[channel];
}

// Whether the song's own mono mix, as the library renders it, is what plays.
export function plainMix(mixer, channels) {
  for (let c = 0; c < channels; ++c) {
    if (!audible(mixer, c) || mixer.pans[c] !== 0) return false;
  }
  return true;
}

// Each channel's weight on the left and on the right: the library's pan law,
// min(1, 1 - pan) and min(1, 1 + pan) with the pan as the library holds it
// (a float), and 0 for a channel not heard.
export function sideWeights(mixer, channels) {
  const left = new Float64Array(channels);
  const right = new Float64Array(channels);
  for (let c = 0; c < channels; ++c) {
    if (!audible(mixer, c)) continue;
    const pan = Math.fround(mixer.pans[c]);
    left[c] = Math.min(1, 1 - pan);
    right[c] = Math.min(1, 1 + pan);
  }
  return { left, right };
}

// left and right from each channel's own samples, as the library's stereo
// mix sums them: in double, channel by channel, divided by the channel
// count, rounded to float where stored; so that with every channel heard the
// samples are the library's to the bit, and a channel not heard is silence.
export function mixChannels(samples, weights, left, right, count) {
  const channels = samples.length;
  for (let i = 0; i < count; ++i) {
    let l = 0;
    let r = 0;
    for (let c = 0; c < channels; ++c) {
      const x = samples[c][i];
      l += x * weights.left[c];
      r += x * weights.right[c];
    }
    left[i] = l / channels;
    right[i] = r / channels;
  }
}

export const volumeFactor = (db) => 10 ** (db / 20);

// The volume after the mix, then clamped to -1..1, as the tool's --gain does.
export function applyVolume(samples, factor, count) {
  if (factor === 1) return;
  for (let i = 0; i < count; ++i) {
    const value = samples[i] * factor;
    samples[i] = value > 1 ? 1 : value < -1 ? -1 : value;
  }
}
