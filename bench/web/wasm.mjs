// WebAssembly under Node and in headless Chromium against the native build,
// in one run: each song is rendered for SECONDS in 128-sample calls (a
// worklet's quantum) by the native program render_timed and by a fresh
// instance of the package's module in each engine, in an order that turns
// from one repetition to the next. Prints ns per sample (the fastest
// repetition, the median in brackets) and each engine's ratio to native
// beside its goal.
//   node wasm.mjs RENDER_TIMED WEB_BUILD_DIR REPETITIONS SECONDS
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';

const [renderTimed, webBuild, repetitionsText, secondsText] = process.argv.slice(2);
const repetitions = Number(repetitionsText);
const seconds = Number(secondsText);
const root = new URL('../..', import.meta.url).pathname;
const { loadKelvor } = await import(join(webBuild, 'npm/package/node.js'));
const quantum = 128;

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
  execFileSync(renderTimed, [song.name, '0.001', '1', song.file]);  // the song's bytes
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
  return Number(execFileSync(renderTimed, [song.file, String(seconds), String(quantum)], { encoding: 'utf8' }));
}

// The same loop in both engines: in Node it runs as it is, in Chromium as
// the text of the page's function.
async function renderWasm(loadKelvor, bytes, seconds, quantum, now) {
  const kelvor = await loadKelvor();
  const s = kelvor.loadSong(bytes);
  const buffer = new Float32Array(quantum);
  const calls = Math.floor((seconds * 44100) / quantum) + 1;
  const start = now();
  for (let call = 0; call < calls; ++call) s.renderInto(buffer);
  const ns = ((now() - start) * 1e6) / (calls * quantum);
  s.free();
  return ns;
}

const engines = {
  native: (song) => native(song),
  node: (song) => renderWasm(loadKelvor, song.bytes, seconds, quantum, () => performance.now()),
  chromium: (song) =>
    page.evaluate(
      async ({ bytes, seconds, quantum, source }) => {
        const { loadKelvor } = await import('/site/kelvor/browser.js');
        const render = eval(`(${source})`);
        return render(loadKelvor, new Uint8Array(bytes), seconds, quantum, () => performance.now());
      },
      { bytes: [...song.bytes], seconds, quantum, source: renderWasm.toString() },
    ),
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

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fastest = (values) => Math.min(...values);
const cell = (values) => `${fastest(values).toFixed(2)} (${median(values).toFixed(2)})`.padEnd(18);
console.log(`ns per sample, calls of ${quantum}: fastest of ${repetitions} (median)`);
console.log('song              native            node              chromium          node / native   chromium / native');
for (const song of songs) {
  const goal = song.channels > 1 ? 1.6 : 1.05;
  const ratio = (engine) => {
    const value = fastest(song[engine]) / fastest(song.native);
    return `${value.toFixed(2)}${value <= goal ? '' : ' (missed)'}`.padEnd(16);
  };
  console.log(`${song.label.padEnd(18)}${cell(song.native)}${cell(song.node)}${cell(song.chromium)}` +
              `${ratio('node')}${ratio('chromium')}goal <= ${goal.toFixed(2)}`);
}
