// The song editor's speed in headless Chromium, with a four-channel song
// playing through the worklet:
//  - edits: each is posted to the playing worklet with a stamp; the worklet
//    notes the frame at which the edit arrived and the frame of the first
//    quantum it renders after applying it. Within one quantum means the
//    second is at most 128 frames past the first.
//  - redraws: over some seconds of playing, Chromium's own timings of the
//    main thread (the DevTools protocol's Performance metrics: scripts,
//    style, layout, everything) and performance.now() around the pattern's
//    and the scopes' draw calls, per displayed frame.
//   node editor.mjs SITE [EDITS] [SECONDS]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../../tests/web/browser.mjs';
import { serveSite } from '../../tests/web/server.mjs';

const [site, editsText = '200', secondsText = '5'] = process.argv.slice(2);
const root = new URL('../..', import.meta.url).pathname;
const song = [...readFileSync(join(root, 'tests/web/data/four_channels.klt'))];

const server = await serveSite(site);
const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
page.on('dialog', (dialog) => dialog.accept());
await page.goto(server.url);
await page.waitForFunction(() => window.kelvorEditor);
await page.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'four_channels.klt'), song);
await page.click('#play');
await page.waitForFunction(() => window.kelvorApp.lastFrame && window.kelvorApp.lastFrame.tick > 10);

// ---- Edits reaching the worklet ----
const stamps = await page.evaluate(async (count) => {
  const { player } = window.kelvorApp;
  const port = player.node.port;
  const replies = [];
  const done = new Promise((resolve) => {
    const previous = port.onmessage;
    port.onmessage = (event) => {
      if (event.data.type !== 'stamp') return previous?.(event);
      replies.push(event.data);
      if (replies.length === count) {
        port.onmessage = previous;
        resolve();
      }
      return undefined;
    };
  });
  // A setting of instrument 1 changed and changed back: the song ends as it began.
  const { song } = window.kelvorApp.song;
  const from = song.instruments[1].vibd;
  for (let k = 0; k < count; ++k) {
    const to = k % 2 ? from : (from + 1) % 256;
    const command = { kind: 'insSetting', ins: 1, setting: 'vibd', from: k % 2 ? (from + 1) % 256 : from, to };
    port.postMessage({ type: 'edit', command, stamp: k });
    await new Promise((resolve) => setTimeout(resolve, 7));  // spread over the quanta
  }
  await done;
  return replies;
}, Number(editsText));

// ---- Redraws while playing ----
const session = await page.context().newCDPSession(page);
await session.send('Performance.enable');
const metrics = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
const drawTimes = await page.evaluate(() => {
  const app = window.kelvorApp;
  const timed = { pattern: 0, scopes: 0, frames: 0 };
  const wrap = (object, method, key) => {
    const original = object[method].bind(object);
    object[method] = (...args) => {
      const start = performance.now();
      const result = original(...args);
      timed[key] += performance.now() - start;
      return result;
    };
  };
  wrap(app.pattern, 'draw', 'pattern');
  wrap(app.scopes, 'draw', 'scopes');
  const count = () => { ++timed.frames; requestAnimationFrame(count); };
  requestAnimationFrame(count);
  window.benchDrawTimes = timed;
  return true;
});
const before = await metrics();
const framesBefore = await page.evaluate(() => window.benchDrawTimes.frames);
await page.waitForTimeout(Number(secondsText) * 1000);
const after = await metrics();
const timed = await page.evaluate(() => ({ ...window.benchDrawTimes }));
const frames = timed.frames - framesBefore;
const playing = await page.evaluate(() => window.kelvorApp.song.song.channelCount);
await browser.close();
await server.close();

const gaps = stamps.map(({ arrivalFrame, renderFrame }) => renderFrame - arrivalFrame).sort((a, b) => a - b);
const within = gaps.filter((gap) => gap <= 128).length;
console.log(`edits: ${stamps.length} posted to the playing worklet; frames from arrival to the first quantum rendered with it:`);
console.log(`  min ${gaps[0]}, median ${gaps[gaps.length >> 1]}, max ${gaps[gaps.length - 1]}; within one quantum (128): ${within} of ${gaps.length}`);
const perFrame = (name) => ((after[name] - before[name]) * 1000) / frames;
console.log(`redraws: ${frames} frames in ${secondsText} s with ${playing} channels playing (${(frames / Number(secondsText)).toFixed(1)} a second)`);
console.log(`  main thread per frame (Chromium's metrics): task ${perFrame('TaskDuration').toFixed(2)} ms, script ${perFrame('ScriptDuration').toFixed(2)} ms,` +
  ` style ${perFrame('RecalcStyleDuration').toFixed(2)} ms, layout ${perFrame('LayoutDuration').toFixed(2)} ms`);
console.log(`  draw calls per frame (performance.now): pattern ${(timed.pattern / timed.frames).toFixed(3)} ms, scopes ${(timed.scopes / timed.frames).toFixed(3)} ms`);
