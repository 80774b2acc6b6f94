// Renders each song for 10 s in 128-sample calls (as the worklet does), in
// a fresh module instance of each build, and prints ns per sample: the
// fastest repetition and the median, and SIMD's cost against plain's.
//   node simd.mjs BUILDS_DIR REPETITIONS   (BUILDS_DIR holding plain/ and simd/)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';

const [builds, repetitionsText] = process.argv.slice(2);
const repetitions = Number(repetitionsText);
const root = new URL('../..', import.meta.url).pathname;
const songs = {
  'built-in (1 channel)': null,
  'four_channels (4)': [...readFileSync(join(root, 'tests/web/data/four_channels.klt'))],
  'harbour-lights (4)': [...readFileSync(join(root, 'examples/songs/harbour-lights.klt'))],
};

const server = await serveSite(builds, { isolated: true });
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto(`${server.url}plain/site/index.html`);
await page.waitForFunction(() => window.kelvorApp);
const times = await page.evaluate(async ({ songs, repetitions }) => {
  const loaders = {};
  for (const build of ['plain', 'simd']) loaders[build] = (await import(`/${build}/site/kelvor/browser.js`)).loadKelvor;
  const samples = 10 * 44100;
  const quantum = 128;
  const times = {};
  for (let r = 0; r < repetitions; ++r) {
    for (const [name, bytes] of Object.entries(songs)) {
      for (const build of r % 2 ? ['simd', 'plain'] : ['plain', 'simd']) {
        const kelvor = await loaders[build]();
        const song = bytes ? kelvor.loadSong(new Uint8Array(bytes)) : kelvor.defaultSong();
        const buffer = new Float32Array(quantum);
        const start = performance.now();
        for (let done = 0; done < samples; done += quantum) song.renderInto(buffer);
        ((times[name] ||= {})[build] ||= []).push(((performance.now() - start) * 1e6) / samples);
      }
    }
  }
  return times;
}, { songs, repetitions });
await browser.close();
await server.close();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fastest = (values) => Math.min(...values);
console.log('song                    plain ns/sample   simd ns/sample    simd / plain (fastest)');
for (const [name, { plain, simd }] of Object.entries(times)) {
  const cell = (v) => `${fastest(v).toFixed(1)} (${median(v).toFixed(1)})`.padEnd(18);
  console.log(`${name.padEnd(24)}${cell(plain)}${cell(simd)}${(fastest(simd) / fastest(plain)).toFixed(2)}`);
}
