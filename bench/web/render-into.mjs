// renderInto and renderChannelsInto of 128 samples (a worklet's quantum)
// against the module's raw C calls for the same count, in Node (the
// installed package's Node build) and in headless Chromium (the site's copy
// of the package).
//   node render-into.mjs PACKAGE_DIR REPETITIONS
// PACKAGE_DIR holds the unpacked package; the site is build-web/site.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';
import { measure, report } from './render-into-measure.mjs';

const [packageDir, repetitionsText] = process.argv.slice(2);
const repetitions = Number(repetitionsText);
const root = resolve(new URL('../..', import.meta.url).pathname);
const songs = {
  'built-in (1 channel)': null,
  'four_channels (4)': [...readFileSync(join(root, 'tests/web/data/four_channels.klt'))],
  'harbour-lights (4)': [...readFileSync(join(root, 'examples/songs/harbour-lights.klt'))],
};

const { loadKelvor } = await import(pathToFileURL(join(resolve(packageDir), 'node.js')));
console.log(report('Node', await measure(loadKelvor, songs, repetitions)));

const server = await serveSite(root, { isolated: true });
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto(`${server.url}build-web/site/index.html`);
await page.waitForFunction(() => window.kelvorApp);
const times = await page.evaluate(async ({ songs, repetitions }) => {
  const { loadKelvor } = await import('/build-web/site/kelvor/browser.js');
  const { measure } = await import('/bench/web/render-into-measure.mjs');
  return measure(loadKelvor, songs, repetitions);
}, { songs, repetitions });
console.log(report('Chromium', times));
await browser.close();
await server.close();
