// What one call of a worklet's quantum costs in headless Chromium, piece by
// piece, against the native build: the module's raw C call of 128 and of
// 4096 samples, the package's renderInto of 128, an export that does nothing
// but return (the crossing from JavaScript into the module and back) and the
// copy of 128 samples out of the module's memory that renderInto makes. Each
// piece is timed in rounds of about a millisecond, all pieces in turn in
// every round, in one module instance; the fastest round of each is taken.
// The native side renders the same song in calls of 128 and of 4096 samples
// with render_timed, the repetitions interleaved with the page's rounds.
//   node call-costs.mjs RENDER_TIMED WEB_BUILD_DIR SONG ROUNDS
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';

const [renderTimed, webBuild, song, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const quantum = 128;
const long = 4096;
const work = mkdtempSync(join(tmpdir(), 'kelvor-call-costs-'));
const file = join(work, 'song.klv');
execFileSync(renderTimed, [song, '--save', file]);  // the song's bytes
const bytes = [...readFileSync(file)];

const server = await serveSite(webBuild, { isolated: true });
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto(`${server.url}site/index.html`);
if (!(await page.evaluate(() => crossOriginIsolated))) throw new Error('the page is not cross-origin isolated: its clock would step by 100 µs');

// Native ns per sample, fastest of the repetitions, one process each, 10 s
// after 2 s untimed.
const native = { [quantum]: Infinity, [long]: Infinity };
const nativeRound = () => {
  for (const count of [quantum, long]) {
    const ns = Number(execFileSync(renderTimed, [file, '10', String(count), '2'], { encoding: 'utf8' }));
    native[count] = Math.min(native[count], ns);
  }
};

// ns per call of each piece, fastest round; the page keeps its instance.
await page.evaluate(async ({ bytes, quantum, long }) => {
  const { loadKelvor } = await import('/site/kelvor/browser.js');
  const kelvor = await loadKelvor();
  const M = kelvor.module;
  const forQuantum = kelvor.loadSong(new Uint8Array(bytes));
  const forLong = kelvor.loadSong(new Uint8Array(bytes));
  const forPackage = kelvor.loadSong(new Uint8Array(bytes));
  const address = M._malloc(long * 4);
  const buffer = new Float32Array(quantum);
  // A view of the render's samples, made again after the memory grows.
  let view = null;
  const samples = () => {
    if (view === null || view.length === 0) view = M.HEAPF32.subarray(address >> 2, (address >> 2) + quantum);
    return view;
  };
  const pieces = {
    'empty export call': [() => M._kelvor_version(), 100000],
    'copy of 128 samples': [() => buffer.set(samples()), 50000],
    'raw call, 128 samples': [() => M._kelvor_song_render(forQuantum.handle, address, quantum), 1000],
    'raw call, 4096 samples': [() => M._kelvor_song_render(forLong.handle, address, long), 40],
    'renderInto, 128 samples': [() => forPackage.renderInto(buffer), 1000],
  };
  window.fastest = Object.fromEntries(Object.keys(pieces).map((name) => [name, Infinity]));
  window.round = () => {
    for (const [name, [call, calls]] of Object.entries(pieces)) {
      const start = performance.now();
      for (let i = 0; i < calls; ++i) call();
      window.fastest[name] = Math.min(window.fastest[name], ((performance.now() - start) * 1e6) / calls);
    }
  };
}, { bytes, quantum, long });
for (let r = 0; r < rounds; ++r) {
  await page.evaluate(() => { for (let k = 0; k < 10; ++k) window.round(); });
  nativeRound();
}
const wasm = await page.evaluate(() => window.fastest);
await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });

const perSample = (name, count) => wasm[name] / count;
const wasmExtra = wasm['raw call, 128 samples'] - quantum * perSample('raw call, 4096 samples', long);
const nativeExtra = quantum * (native[quantum] - native[long]);
console.log(`${song}: fastest of ${rounds * 10} rounds in Chromium, ${rounds} native renders of 10 s`);
for (const [name, ns] of Object.entries(wasm)) console.log(`  ${name.padEnd(26)}${ns.toFixed(1).padStart(9)} ns a call`);
console.log(`  ns a sample, calls of 128 / 4096: Chromium raw ${perSample('raw call, 128 samples', quantum).toFixed(2)} / ` +
            `${perSample('raw call, 4096 samples', long).toFixed(2)}, renderInto ${perSample('renderInto, 128 samples', quantum).toFixed(2)}; ` +
            `native ${native[quantum].toFixed(2)} / ${native[long].toFixed(2)}`);
console.log(`  a call's own cost beyond its samples (128 against 4096): raw call ${wasmExtra.toFixed(1)} ns, native ${nativeExtra.toFixed(1)} ns`);
console.log(`  Chromium / native: renderInto of 128 ${(perSample('renderInto, 128 samples', quantum) / native[quantum]).toFixed(3)}, ` +
            `raw 128 ${(perSample('raw call, 128 samples', quantum) / native[quantum]).toFixed(3)}, ` +
            `raw 4096 ${(perSample('raw call, 4096 samples', long) / native[long]).toFixed(3)}`);
