// WebAssembly under Node and in headless Chromium against the native build,
// in one run, in steady state: each song is rendered in 128-sample calls (a
// worklet's quantum) by the native program render_timed and by a fresh
// instance of the package's module in each engine, in an order that turns
// from one repetition to the next. Each repetition renders WARMUP seconds
// untimed and then times SECONDS more, the same stretch on every side.
// Before the repetitions, each engine renders every song for a while
// untimed, so that its optimized code is ready (the engines compile the
// module's hot functions again in the background once they have run a
// while; until then a fresh page renders up to ten times slower at first
// and a third slower for some 30000 calls). Prints ns per sample (each
// piece's fastest repetition, summed; the median repetition in brackets)
// and each engine's ratio to native beside its goal.
//   node wasm.mjs RENDER_TIMED WEB_BUILD_DIR REPETITIONS SECONDS [WARMUP [PIECES]]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';

const [renderTimed, webBuild, repetitionsText, secondsText, warmupText = '2', piecesText = '4'] = process.argv.slice(2);
const repetitions = Number(repetitionsText);
const seconds = Number(secondsText);
const warmup = Number(warmupText);
const pieces = Number(piecesText);
const root = new URL('../..', import.meta.url).pathname;
const { loadKelvor } = await import(join(webBuild, 'npm/package/node.js'));
const quantum = 128;
// Calls of each song before the repetitions: about ten minutes of audio,
// what every function the render calls needs to be optimized in Chromium.
const engineWarmupCalls = 200000;

// Goals: one channel at most 1.05 times native, four channels 1.6 times.
const songs = [
  { name: 'default', channels: 1 },
  { name: 'rich1', channels: 1 },
  { name: 'rich4', channels: 4 },
  { name: 'noise4', channels: 4 },
  { name: join(root, 'examples/songs/harbour-lights.klt'), label: 'harbour-lights', channels: 4 },
];
const work = mkdtempSync(join(tmpdir(), 'kelvor-wasm-bench-'));
for (const song of songs) {
  song.label ??= song.name;
  song.file = join(work, `${song.label}.klv`);
  execFileSync(renderTimed, [song.name, '--save', song.file]);  // the song's bytes
  song.bytes = new Uint8Array(readFileSync(song.file));
  song.native = [];
  song.node = [];
  song.chromium = [];
}

const server = await serveSite(webBuild, { isolated: true });
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto(`${server.url}site/index.html`);
if (!(await page.evaluate(() => crossOriginIsolated))) throw new Error('the page is not cross-origin isolated: its clock would step by 100 µs');

function native(song) {
  const args = [song.file, seconds, quantum, warmup, pieces].map(String);
  return execFileSync(renderTimed, args, { encoding: 'utf8' }).trim().split(' ').map(Number);
}

// The calls of each piece, as render_timed divides them.
const callsFor = (seconds) => Math.floor((seconds * 44100) / quantum) + 1;
const pieceCalls = (k) => Math.floor((callsFor(seconds) * (k + 1)) / pieces) - Math.floor((callsFor(seconds) * k) / pieces);

// The same loop in both engines: in Node it runs as it is, in Chromium as
// the text of the page's function. The calls are counted as render_timed
// counts them; returns ns a sample of each piece.
async function renderWasm(loadKelvor, bytes, seconds, quantum, warmup, pieces, now) {
  const kelvor = await loadKelvor();
  const s = kelvor.loadSong(bytes);
  const buffer = new Float32Array(quantum);
  const callsFor = (seconds) => Math.floor((seconds * 44100) / quantum) + 1;
  if (warmup > 0) for (let call = callsFor(warmup); call > 0; --call) s.renderInto(buffer);
  const calls = callsFor(seconds);
  const perSample = [];
  for (let piece = 1, call = 0; piece <= pieces; ++piece) {
    const end = Math.floor((calls * piece) / pieces);
    const samples = (end - call) * quantum;
    const start = now();
    for (; call < end; ++call) s.renderInto(buffer);
    perSample.push(((now() - start) * 1e6) / samples);
  }
  s.free();
  return perSample;
}

const wasmEngines = {
  node: (song, seconds, warmup, pieces) =>
    renderWasm(loadKelvor, song.bytes, seconds, quantum, warmup, pieces, () => performance.now()),
  chromium: (song, seconds, warmup, pieces) =>
    page.evaluate(
      async ({ bytes, seconds, quantum, warmup, pieces, source }) => {
        const { loadKelvor } = await import('/site/kelvor/browser.js');
        window.kelvorRender ??= eval(`(${source})`);  // one function, warm from one repetition to the next
        const render = window.kelvorRender;
        return render(loadKelvor, new Uint8Array(bytes), seconds, quantum, warmup, pieces, () => performance.now());
      },
      { bytes: [...song.bytes], seconds, quantum, warmup, pieces, source: renderWasm.toString() },
    ),
};
// The optimized code is compiled on other threads, and at a high load it
// comes late: a second pass after a pause renders with it.
const pause = () => new Promise((resolve) => setTimeout(resolve, 1000));
for (const render of Object.values(wasmEngines)) {
  for (let pass = 0; pass < 2; ++pass) {
    for (const song of songs) await render(song, (engineWarmupCalls * quantum) / 44100, 0, 1);
    await pause();
  }
}
const engines = {
  native: (song) => native(song),
  ...Object.fromEntries(Object.entries(wasmEngines).map(([name, render]) => [name, (song) => render(song, seconds, warmup, pieces)])),
};
const order = Object.keys(engines);
for (let r = 0; r < repetitions; ++r) {
  for (const song of songs) {
    for (let k = 0; k < order.length; ++k) {
      const engine = order[(r + k) % order.length];
      song[engine].push(await engines[engine](song));
    }
  }
}
await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });

// An engine's figure is the sum of each piece's fastest time over the
// repetitions, a sample: every piece of the stretch as it ran least
// disturbed. A repetition's own figure is its pieces' time together.
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const totalSamples = callsFor(seconds) * quantum;
const whole = (perSample) => perSample.reduce((sum, ns, k) => sum + ns * pieceCalls(k) * quantum, 0) / totalSamples;
const fastest = (repetitions) => whole(repetitions[0].map((_, k) => Math.min(...repetitions.map((r) => r[k]))));
const cell = (repetitions) => `${fastest(repetitions).toFixed(2)} (${median(repetitions.map(whole)).toFixed(2)})`.padEnd(18);
console.log(`ns per sample, calls of ${quantum}, ${seconds} s after ${warmup} s in ${pieces} pieces: ` +
            `each piece's fastest of ${repetitions} repetitions (median repetition)`);
console.log('song              native            node              chromium          node / native       chromium / native');
for (const song of songs) {
  const goal = song.channels > 1 ? 1.6 : 1.05;
  // The ratio of the figures, and in brackets the median of the ratios
  // within each repetition, whose renders ran one after the other.
  const ratio = (engine) => {
    const value = fastest(song[engine]) / fastest(song.native);
    const paired = median(song[engine].map((r, k) => whole(r) / whole(song.native[k])));
    return `${value.toFixed(2)} (${paired.toFixed(2)})${value <= goal ? '' : ' missed'}`.padEnd(20);
  };
  console.log(`${song.label.padEnd(18)}${cell(song.native)}${cell(song.node)}${cell(song.chromium)}` +
              `${ratio('node')}${ratio('chromium')}goal <= ${goal.toFixed(2)}`);
}
