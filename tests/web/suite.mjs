// What the browser suites share: where the built site and the pictures go,
// and, for the length of a suite, the site served on 127.0.0.1, a headless
// browser and an empty folder for files. The paths of the native side and
// the songs come from the package's tests (tests/js/support.mjs).
import { after, before } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { TWO_CHANNELS, referenceHost, root } from '../js/support.mjs';
import { launchBrowser } from './browser.mjs';
import { serveSite } from './server.mjs';

export { ALL_SONGS, BUILT_IN, DEMO, FOUR_CHANNELS, TWO_CHANNELS, referenceHost, root } from '../js/support.mjs';
export const site = resolve(process.env.KELVOR_WEB_SITE || join(root, 'build-web/site'));
export const pictures = resolve(root, 'build-web');

// Called first in a `describe`: its `before` hook fills the returned object
// with `folder` (named from `prefix`), `server` and `browser` ahead of the
// suite's own hooks, and its `after` hook closes and removes whatever was
// started, also when starting failed half-way.
export function withBrowser(prefix) {
  const suite = {};
  before(async () => {
    suite.folder = mkdtempSync(join(tmpdir(), prefix));
    suite.server = await serveSite(site);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
    if (suite.folder) rmSync(suite.folder, { recursive: true, force: true });
  });
  return suite;
}

// The binary form of `song` after the reference host's edit `lines`, made
// natively in `folder`. The library's breakpoint traces on the host's
// standard error stay out of the report.
export function nativeEditedBytes(folder, lines, song = TWO_CHANNELS) {
  const list = join(folder, 'edits.txt');
  const out = join(folder, 'edited.klv');
  writeFileSync(list, lines.join('\n') + '\n');
  execFileSync(referenceHost, [song, 'edits', list, 'save-binary', out],
    { maxBuffer: 1 << 26, stdio: ['ignore', 'ignore', 'pipe'] });
  return readFileSync(out);
}

// The editor's song on `page`, and the worklet's copy of it, in the binary form.
export const editorSongBytes = async (page) =>
  Buffer.from(await page.evaluate(() => [...window.kelvorEditor.song()]));
export const workletSongBytes = async (page) =>
  Buffer.from(await page.evaluate(async () => [...await window.kelvorApp.player.workletSong()]));
