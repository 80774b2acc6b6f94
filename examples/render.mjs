// Renders a song with the kelvor npm package under Node and writes it as a
// 16-bit WAV file.
//
//   npm install ./kelvor-VERSION.tgz    (once, in the project this file is copied to)
//   node render.mjs [SONG] [-o OUT] [--passes N]
//
// SONG is a song file in either form (the built-in song when absent); OUT is
// SONG's name with .wav in place of its extension (autosong.wav for the
// built-in song). Breakpoints the song passes are printed as they come.
import { open, readFile, stat } from 'node:fs/promises';
import { basename, extname } from 'node:path';
import { parseArgs } from 'node:util';
import { KelvorError, loadKelvor, SAMPLE_RATE } from 'kelvor';

const BLOCK = 4096;         // samples rendered a call
const HEADER_BYTES = 44;
const PCM_BYTES = 2;        // per sample: 16-bit, little-endian

// Float samples (-1 to 1) as 16-bit integers: scaled by 32767, rounded half
// to even and clipped.
function toPcm16(samples, view) {
  samples.forEach((value, i) => {
    const scaled = value * 32767;
    let rounded = Math.round(scaled);
    if (rounded - scaled === 0.5 && rounded % 2 !== 0) rounded -= 1;
    view.setInt16(i * PCM_BYTES, Math.max(-32768, Math.min(32767, rounded)), true);
  });
}

function wavHeader(samples) {
  const dataBytes = samples * PCM_BYTES;
  if (dataBytes > 0xffffffff - 36) throw new RangeError(`${samples} samples do not fit in a WAV file`);
  const view = new DataView(new ArrayBuffer(HEADER_BYTES));
  const text = (offset, value) => [...value].forEach((ch, i) => view.setUint8(offset + i, ch.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);                       // format chunk size
  view.setUint16(20, 1, true);                        // integer PCM
  view.setUint16(22, 1, true);                        // channels
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * PCM_BYTES, true);  // bytes per second
  view.setUint16(32, PCM_BYTES, true);                // bytes per frame
  view.setUint16(34, 16, true);                       // bits per sample
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  return new Uint8Array(view.buffer);
}

const USAGE = 'usage: node render.mjs [SONG] [-o OUT] [--passes N]';

class UsageError extends Error {}

function parseCommandLine() {
  try {
    return parseArgs({
      allowPositionals: true,
      options: { output: { type: 'string', short: 'o' }, passes: { type: 'string', default: '1' } },
    });
  } catch (error) {
    throw new UsageError(error.message);
  }
}

// The library names a song it loads from bytes "song data": the file's
// path says more.
function loadSongFile(kelvor, path, bytes) {
  try {
    return kelvor.loadSong(bytes);
  } catch (error) {
    if (error instanceof KelvorError) error.message = error.message.replace(/^song data: /, `${path}: `);
    throw error;
  }
}

// The same file under any spelling: writing the WAV there would lose the song.
async function refuseToWriteOverTheSong(path, out) {
  if (!path) return;
  const [song, wav] = await Promise.all([path, out].map((name) => stat(name).catch(() => null)));
  if (song && wav && wav.dev === song.dev && wav.ino === song.ino) {
    throw new UsageError(`${out} is the song being read; choose another output`);
  }
}

async function main() {
  const { values, positionals } = parseCommandLine();
  const [path, extra] = positionals;
  if (extra !== undefined) throw new UsageError(`unexpected argument "${extra}": one song at a time`);
  const passes = Number(values.passes);
  if (!Number.isInteger(passes) || passes < 1) throw new UsageError('--passes takes a whole number from 1');

  const out = values.output ?? `${basename(path ?? 'autosong', extname(path ?? ''))}.wav`;
  await refuseToWriteOverTheSong(path, out);

  const kelvor = await loadKelvor();
  const song = path ? loadSongFile(kelvor, path, await readFile(path)) : kelvor.defaultSong();
  song.onBreak = (command) => console.log(`break 0x${command.toString(16)} at tick ${song.position}`);

  const total = passes * song.passTicks * song.tickSamples;
  const file = await open(out, 'w');
  try {
    await file.write(wavHeader(total));
    const buffer = new Float32Array(BLOCK);
    const pcm = new DataView(new ArrayBuffer(BLOCK * PCM_BYTES));
    for (let remaining = total; remaining > 0;) {
      const block = buffer.subarray(0, Math.min(BLOCK, remaining));
      song.renderInto(block);
      toPcm16(block, pcm);
      await file.write(new Uint8Array(pcm.buffer, 0, block.length * PCM_BYTES));
      remaining -= block.length;
    }
  } finally {
    await file.close();
  }
  console.log(`${out}: ${song.position} ticks`);
  song.free();
}

// One line and a status, as the kelvor tool has it: 2 for a mistake in the
// command line, 1 for a song or file that fails.
main().catch((error) => {
  const usage = error instanceof UsageError;
  console.error(`render.mjs: ${error.message}${usage ? ` (${USAGE})` : ''}`);
  process.exitCode = usage ? 2 : 1;
});
