// Files in and out: the file picker, drag and drop, the shipped example
// songs, and downloads of song files and WAV renders.
import { SAMPLE_RATE } from './kelvor/browser.js';

const SONG_INDEX_URL = 'songs/index.json';  // ["name.klt", ...], written by the build

// The largest song file the page takes. Loading one needs about twice its
// size in each of the two module instances (the page's and the worklet's),
// whose memories end at 2 GiB; no song of real content comes near it.
export const MAX_SONG_BYTES = 256 * 2 ** 20;

const megabytes = (bytes) => `${(bytes / 2 ** 20).toFixed(bytes < 10 * 2 ** 20 ? 1 : 0)} MB`;

// Asks for songs one after another, of which only the latest counts: each
// call gives a function that tells whether its request is still the latest,
// so that one answered after a later one (a large file read, an example
// fetched) is let go.
export function songRequests() {
  let latest = 0;
  return () => {
    const turn = ++latest;
    return () => turn === latest;
  };
}

// Calls onOpen(name, bytes) for a file chosen in `input` or dropped on
// `target`, or onFail(sentence) when the file cannot be read or held: one
// sentence, beginning with the file's name, saying why. `request` is
// called as the file comes (see songRequests).
export function watchFileInputs(input, target, onOpen, onFail, request = songRequests()) {
  const open = async (file) => {
    const latest = request();
    if (file.size > MAX_SONG_BYTES) {
      onFail(`${file.name}: at ${megabytes(file.size)} it is too large for the browser's memory; `
        + `the player takes song files of up to ${megabytes(MAX_SONG_BYTES)}.`);
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      if (latest()) onFail(`${file.name}: the browser could not read the file (${error.message || error.name}).`);
      return;
    }
    if (latest()) onOpen(file.name, bytes);
  };
  input.addEventListener('change', () => {
    if (input.files.length) open(input.files[0]);
    input.value = '';
  });
  target.addEventListener('dragover', (event) => {
    event.preventDefault();
    target.classList.add('dropping');
  });
  target.addEventListener('dragleave', () => target.classList.remove('dropping'));
  target.addEventListener('drop', (event) => {
    event.preventDefault();
    target.classList.remove('dropping');
    if (event.dataTransfer.files.length) open(event.dataTransfer.files[0]);
  });
}

// Names of the example songs the site ships; none when it ships none (or
// the list cannot be read).
export async function exampleSongs() {
  try {
    const response = await fetch(SONG_INDEX_URL);
    return response.ok ? await response.json() : [];
  } catch {
    return [];
  }
}

export async function fetchExampleSong(name) {
  const response = await fetch(`songs/${encodeURIComponent(name)}`);
  if (!response.ok) throw new Error(`songs/${name}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

export function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Float samples (-1 to 1) as 16-bit integers: scaled by 32767, rounded half
// to even and clipped.
export function toPcm16(value) {
  const scaled = value * 32767;
  let rounded = Math.round(scaled);
  if (rounded - scaled === 0.5 && rounded % 2 !== 0) rounded -= 1;
  return Math.max(-32768, Math.min(32767, rounded));
}

// A WAV file at the library's rate of the sides given, one (mono) or two
// (left, right), each as many samples: 32-bit float, or 16-bit integers
// with `pcm16`.
export function wavBytes(sides, { pcm16 = false } = {}) {
  const channels = sides.length;
  const frames = sides[0].length;
  const sampleBytes = pcm16 ? 2 : 4;
  const dataBytes = frames * channels * sampleBytes;
  const view = new DataView(new ArrayBuffer(44 + dataBytes));
  const text = (offset, value) => [...value].forEach((ch, i) => view.setUint8(offset + i, ch.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);                                     // format chunk size
  view.setUint16(20, pcm16 ? 1 : 3, true);                          // integer PCM or IEEE float
  view.setUint16(22, channels, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * channels * sampleBytes, true);   // bytes per second
  view.setUint16(32, channels * sampleBytes, true);                 // bytes per frame
  view.setUint16(34, sampleBytes * 8, true);                        // bits per sample
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  for (let i = 0, offset = 44; i < frames; ++i) {
    for (const side of sides) {
      if (pcm16) view.setInt16(offset, toPcm16(side[i]), true);
      else view.setFloat32(offset, side[i], true);
      offset += sampleBytes;
    }
  }
  return new Uint8Array(view.buffer);
}

// The name downloads take: "tune.klv" -> "tune". A song from no file (a
// new song, a link) goes by its own name, as a file name: "Tiny Tune" ->
// "tiny-tune"; one with no letters or digits in it, "autosong".
export function baseName(name, songName = '') {
  if (name) return name.replace(/\.[^.]*$/, '');
  const words = songName.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase().match(/[a-z0-9]+/g);
  return words ? words.join('-') : 'autosong';
}
