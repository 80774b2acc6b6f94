// The web player in a real browser: the module's and the worklet's samples
// against the native library's, and the page's controls and views.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  ALL_SONGS, BUILT_IN, DEMO, FOUR_CHANNELS, TWO_CHANNELS, pictures, referenceHost, root, site, withBrowser,
} from './suite.mjs';
import { framesDrawn } from './browser.mjs';

// Every run takes the picture; KELVOR_WEB_SCREENSHOT=docs/web-player.png
// replaces the one the README shows, so a plain run leaves the tree clean.
const screenshot = resolve(process.env.KELVOR_WEB_SCREENSHOT || join(root, 'build-web/web-player.png'));

// Renders in uneven calls with seeks forwards and backwards.
const STEPS = ['1000', '1', '127', '@7', '4410', '882', '@0', '3', '30000', '@200', '20000'];

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
// The reference host's steps for these: N renders N samples (channel's own
// with a channel), @T seeks to tick T.
const hostSteps = (steps, channel) => steps.flatMap((step) => {
  if (step.startsWith('@')) return ['seek', step.slice(1)];
  return channel === undefined ? ['render', step] : ['channel', String(channel), step];
});
const nativeRender = (song, steps, channel) =>
  execFileSync(referenceHost, [song, ...hostSteps(steps, channel)], { maxBuffer: 1 << 28 });
const nativeSave = (song, form, folder) => {
  const out = join(folder, `saved.${form}`);
  execFileSync(referenceHost, [song, `save-${form}`, out]);
  return readFileSync(out);
};
const songBytes = (song) => (song === BUILT_IN ? null : [...readFileSync(song)]);

// SHA-256 of what the package renders for `steps` in a fresh module instance,
// imported by the page as the site imports it.
function moduleRenderHash(page, bytes, steps) {
  return page.evaluate(async ({ bytes, steps }) => {
    const { loadKelvor } = await import('./kelvor/browser.js');
    const kelvor = await loadKelvor();  // its own noise generator
    const song = bytes ? kelvor.loadSong(new Uint8Array(bytes)) : kelvor.defaultSong();
    const chunks = [];
    for (const step of steps) {
      if (step.startsWith('@')) song.seek(Number(step.slice(1)));
      else chunks.push(new Uint8Array(song.render(Number(step)).buffer));
    }
    song.free();
    const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    chunks.reduce((offset, c) => (all.set(c, offset), offset + c.length), 0);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
    return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, { bytes, steps });
}

// Does `act` and waits until the page has opened a song named `name`: a new
// one, even where the song open before has that name (the file is read
// asynchronously).
async function opens(page, name, act) {
  const before = await page.evaluateHandle(() => window.kelvorApp.song);
  await act();
  await page.waitForFunction(({ before, name }) =>
    window.kelvorApp.song !== before && window.kelvorApp.song.name === name, { before, name });
  await before.dispose();
}

const openFile = (page, path) => opens(page, basename(path), () => page.setInputFiles('#song-file', path));

// Drops a file on the page as a file manager would.
const dropFile = (page, path) => opens(page, basename(path), () => page.evaluate(({ name, bytes }) => {
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(bytes)], name));
  const drop = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
  document.getElementById('drop-target').dispatchEvent(drop);
}, { name: basename(path), bytes: [...readFileSync(path)] }));

// Picks a song in the selector: '' is the built-in song.
const choose = (page, value) => opens(page, value, () => page.selectOption('#song-choice', value));

// Moves the position bar to `seconds` as dragging it there does.
const dragPosition = (page, seconds) => page.$eval('#position', (range, seconds) => {
  range.value = String(seconds);
  range.dispatchEvent(new Event('change'));
}, seconds);

async function downloadFile(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}
const downloadOf = async (page, selector) => (await downloadFile(page, selector)).bytes;

// The samples of an exported WAV (44-byte header, then little-endian floats).
const wavSamples = (bytes) => bytes.subarray(44);

// Distinct pixel rows of a canvas where something other than the background
// is drawn: a waveform spans many, a flat line one or two. Runs in the page.
function countDrawnRows(selector) {
  const canvas = document.querySelector(selector);
  const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const background = data.slice(0, 3);  // the corner is never drawn on
  let rows = 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      if (data[i] !== background[0] || data[i + 1] !== background[1] || data[i + 2] !== background[2]) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// Waits until the canvas shows a waveform, more than 20 rows drawn. A
// channel's scope is flat while it rests between notes, so a moment picked
// by the clock may catch it flat; playing on, it must draw.
const drawsWave = (page, selector) => page.waitForFunction(`(${countDrawnRows})(${JSON.stringify(selector)}) > 20`);

const positionSeconds = (page) => page.evaluate(() => Number(document.getElementById('position').value));

describe('web player', () => {
  const suite = withBrowser('kelvor-web-');
  let server;
  let browser;
  let page;
  let folder;
  const pageErrors = [];

  before(async () => {
    ({ folder, server, browser } = suite);
    page = await browser.newPage({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(server.url);
    await page.waitForFunction(() => window.kelvorApp && !document.getElementById('play').disabled);
  });

  test('the package in the page renders every song as the native library does', async () => {
    for (const song of ALL_SONGS) {
      const expected = sha256(nativeRender(song, STEPS));
      assert.equal(await moduleRenderHash(page, songBytes(song), STEPS), expected, song);
    }
  });

  test('the package in a module worker renders as the native library does', async () => {
    const song = FOUR_CHANNELS;
    const rendered = await page.evaluate(async ({ bytes, steps }) => {
      const source = `import { loadKelvor } from '${location.origin}/kelvor/browser.js';
        onmessage = async ({ data: { bytes, steps } }) => {
          const song = (await loadKelvor()).loadSong(new Uint8Array(bytes));
          const chunks = steps.map((step) => (step.startsWith('@') ? (song.seek(Number(step.slice(1))), [])
            : [...new Uint8Array(song.render(Number(step)).buffer)]));
          postMessage(chunks.flat());
        };`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
      const answer = new Promise((resolve, reject) => {
        worker.onmessage = (event) => resolve(event.data);
        worker.onerror = (event) => reject(new Error(event.message));
      });
      worker.postMessage({ bytes, steps });
      const bytesBack = await answer;
      worker.terminate();
      return bytesBack;
    }, { bytes: songBytes(song), steps: STEPS });
    assert.equal(sha256(Buffer.from(rendered)), sha256(nativeRender(song, STEPS)));
  });

  test('the package in the worklet, in an offline context, renders the exported WAV as the native library does', async () => {
    for (const song of [DEMO, TWO_CHANNELS, FOUR_CHANNELS]) {
      await openFile(page, song);
      const samples = await page.evaluate(async () => (await import('./mixer.js')).passSamples(window.kelvorApp.song.song, 44100));
      const wav = await downloadOf(page, '#export-wav');
      assert.equal(sha256(wavSamples(wav)), sha256(nativeRender(song, [String(samples)])), song);
    }
  });

  test('a muted channel is left out of the mix', async () => {
    await openFile(page, TWO_CHANNELS);
    const samples = await page.evaluate(async () => (await import('./mixer.js')).passSamples(window.kelvorApp.song.song, 44100));
    await page.check('[data-mute="1"]');
    const muted = new Float32Array(new Uint8Array(wavSamples(await downloadOf(page, '#export-wav'))).buffer);
    await page.uncheck('[data-mute="1"]');
    // The mix is the mean of both channels, with channel 1 silent.
    const channel0 = new Float32Array(new Uint8Array(nativeRender(TWO_CHANNELS, [String(samples)], 0)).buffer);
    assert.equal(muted.length, channel0.length);
    assert.deepEqual(muted, channel0.map((value) => value / 2));
    const full = new Float32Array(new Uint8Array(nativeRender(TWO_CHANNELS, [String(samples)])).buffer);
    assert.notDeepEqual(muted, full);
  });

  test('the exported song files are the native library\'s bytes', async () => {
    for (const song of [DEMO, join(root, 'tests/data/demo.klv'), TWO_CHANNELS]) {
      await openFile(page, song);
      assert.deepEqual(await downloadOf(page, '#export-klt'), nativeSave(song, 'text', folder), `${song} as text`);
      assert.deepEqual(await downloadOf(page, '#export-klv'), nativeSave(song, 'binary', folder), `${song} as binary`);
    }
  });

  test('a request for the worklet\'s song made before another song opens is refused, not left waiting', async () => {
    await openFile(page, TWO_CHANNELS);
    const outcome = await page.evaluate(async () => {
      const app = window.kelvorApp;
      const asked = app.player.workletSong().then(() => 'answered', (error) => error.message);
      app.open('', null, { ask: false });  // the built-in song, before the worklet can answer
      const hanging = new Promise((resolve) => setTimeout(() => resolve('no answer in 5 s'), 5000));
      return Promise.race([asked, hanging]);
    });
    assert.equal(outcome, 'another song was opened before the worklet gave its copy of the song');
    // The next request is answered by the new song's worklet.
    const [worklet, opened] = await page.evaluate(async () => {
      const app = window.kelvorApp;
      return [[...await app.player.workletSong()], [...app.song.song.save({ binary: true })]];
    });
    assert.deepEqual(worklet, opened);
  });

  test('playing a song advances the position, follows its rows and draws the scopes', async () => {
    await openFile(page, TWO_CHANNELS);
    await page.click('#play');
    // Past tick 24, where the song's first breakpoint (command 1) lies.
    await page.waitForFunction(() => Number(document.getElementById('position').value) > 0.6);
    for (const scope of ['0', '1', 'mix']) await drawsWave(page, `[data-scope="${scope}"] canvas`);
    await page.click('#play');  // pause
    // Once the worklet has taken the pause and every frame before it is
    // shown, 0.3 s more of the context's time moves nothing.
    await page.evaluate(() => window.kelvorApp.player.workletSong());
    await page.waitForFunction(() => window.kelvorApp.player.pending.length === 0);
    const paused = await positionSeconds(page);
    const later = await page.evaluate(() => window.kelvorApp.player.context.currentTime + 0.3);
    await page.waitForFunction((later) => window.kelvorApp.player.context.currentTime >= later, later);
    await framesDrawn(page);
    assert.equal(await positionSeconds(page), paused);

    // Channel 1 plays part 2 (16 rows of 6 ticks) transposed down an octave.
    const { tick, rows } = await page.evaluate(() => window.kelvorApp.lastFrame);
    const heard = Math.floor(((tick - 1) % 96) / 6);
    assert.deepEqual(rows[1], { entry: 0, row: heard });
    const column = page.locator('.channel-rows[data-channel="1"]');
    assert.equal(await column.locator('.channel-name').textContent(), '2 Drums');  // channels count from 1 on the page
    assert.equal(await column.locator('.entry').textContent(), '00  02 -12 · 6 ticks a row');
    const beat = ['00  C-5 02 ..', '01  --- .. ..', '02  --- .. ..', '03  --- .. ..',
      '04  C-5 02 B2', '05  --- .. ..', '06  --- .. ..', '07  --- .. ..',
      '08  A-4 03 ..', '09  --- .. ..', '0A  --- .. ..', '0B  --- .. ..',
      '0C  A-5 03 7F', '0D  --- .. ..', '0E  --- .. ..', '0F  --- .. ..'];
    assert.equal(await column.locator('.row.current').textContent(), beat[heard]);
    const shown = (await column.locator('.row').allTextContents()).map((line) => line.trim()).filter(Boolean);
    assert.ok(shown.every((line) => beat.includes(line)), shown.join('\n'));

    // Channel 0: part 0 or part 1 (from entry 1, up an octave), with notes
    // written as the part holds them.
    const melody = await page.locator('.channel-rows[data-channel="0"] .row').allTextContents();
    const verse = ['00  A-3 01 ..', '01  --- .. ..', '02  C-3 .. 1F', '03  --- .. ..',
      '04  E-3 01 A3', '05  --- .. ..', '06  B--1 .. ..', '07  --- .. C8'];
    const bridge = ['00  A-2 01 ..', '01  --- .. 2F', '02  D-3 01 ..', '03  --- .. 90'];
    const melodyShown = melody.map((line) => line.trim()).filter(Boolean);
    assert.ok(melodyShown.every((line) => verse.includes(line)) || melodyShown.every((line) => bridge.includes(line)),
      melodyShown.join('\n'));

    assert.match(await page.textContent('#breaks'), /command 1\b/);

    // Seeking while paused: one second is tick 50, row 8 of channel 1's part.
    await dragPosition(page, 1.0);
    await page.waitForFunction(() => window.kelvorApp.lastFrame.tick === 50);
    assert.equal(await column.locator('.row.current').textContent(), beat[8]);
    assert.match(await page.textContent('#position-label'), /^0:01\.0 \//);
    // At tick 48, where row 8 begins, the row shown is row 8, the one that plays there.
    await dragPosition(page, 0.96);
    await page.waitForFunction(() => window.kelvorApp.lastFrame.tick === 48);
    assert.equal(await column.locator('.row.current').textContent(), beat[8]);
    assert.deepEqual((await page.evaluate(() => window.kelvorApp.lastFrame)).rows[1], { entry: 0, row: 8 });
  });

  test('a file that does not load shows the library\'s message and the next one dropped plays', async () => {
    const bad = join(folder, 'broken.klt');
    writeFileSync(bad, 'KLVT\n882\n1\n');
    const native = spawnSync(referenceHost, [bad, 'render', '1'], { encoding: 'utf8' });
    assert.equal(native.status, 1);
    const reason = native.stderr.trim().slice(bad.length + 2);  // after "PATH: "
    assert.ok(reason.length > 0);

    await page.setInputFiles('#song-file', bad);
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), new RegExp(`^broken\\.klt: .*${reason}`));

    await dropFile(page, TWO_CHANNELS);
    assert.equal(await page.isHidden('#error'), true);
    await page.click('#play');
    await page.waitForFunction(() => Number(document.getElementById('position').value) > 0.2);
    await page.click('#play');
  });

  test('a file the page cannot read or hold gets one sentence saying why, and the song plays on', async () => {
    await openFile(page, TWO_CHANNELS);
    await page.click('#play');
    const dropMade = (make) => page.evaluate((make) => {
      const transfer = new DataTransfer();
      transfer.items.add(new Function(`return ${make}`)());
      document.getElementById('drop-target')
        .dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, make);
    // A song that loads but that no song file can hold, which the editor could not keep.
    const lineBreak = nativeSave(TWO_CHANNELS, 'binary', folder);
    lineBreak[lineBreak.indexOf('Chord') + 2] = 0x0A;
    const sentences = [
      ['new File([new Uint8Array(256 * 2 ** 20 + 1)], "huge.klt")',
        /^huge\.klt: at 256 MB it is too large for the browser's memory; the player takes song files of up to 256 MB\.$/],
      [`new File([new Uint8Array(${JSON.stringify([...lineBreak])})], "line-break.klv")`,
        /^line-break\.klv: no song file can hold this song as it loaded \(the name of instrument 03: a name cannot hold a line break\), so the editor cannot keep it\.$/],
      // A song of no channels loads, but the pattern has none to stand on.
      ['new File(["KLVT\\n882\\n0\\n0\\n0\\n0\\nNone\\0\\n"], "no-channels.klt")',
        /^no-channels\.klt: the song has no channels, and the editor needs one to show it\.$/],
      // Its count of 255 instruments loads as none: not even an empty row could be written.
      ['new File(["KLVT\\n882\\n1\\n1\\n0\\n0\\n1\\n1\\n0\\n255\\n0\\nNone\\n"], "no-instruments.klt")',
        /^no-instruments\.klt: the song has no instruments, not even the placeholder 0 that empty rows name, and the editor needs it to write a row\.$/],
      ['(File.prototype.arrayBuffer = () => Promise.reject(new DOMException("gone", "NotReadableError")), '
        + 'new File(["KLVT"], "gone.klt"))', /^gone\.klt: the browser could not read the file \(gone\)\.$/],
    ];
    for (const [make, sentence] of sentences) {
      await dropMade(make);
      await page.waitForSelector('#error:not([hidden])');
      assert.match(await page.textContent('#error'), sentence);
      assert.equal(await page.evaluate(() => window.kelvorApp.song.name), 'two_channels.klt');
      await page.evaluate(() => { document.getElementById('error').hidden = true; });
    }
    await page.evaluate(() => { delete File.prototype.arrayBuffer; });
    // The song's tick, which goes on counting where the bar comes round to
    // the start of the pass: a bar read in the last 0.1 s of the pass would
    // never stand 0.1 s further on.
    const heard = await page.evaluate(() => window.kelvorApp.lastFrame.tick);
    await page.waitForFunction((heard) => window.kelvorApp.lastFrame.tick > heard + 5, heard);
    await page.click('#play');
  });

  test('of two songs asked for one after the other the later opens, though the earlier comes after it', async () => {
    // The earlier is a file dropped, an example chosen or a link opened, held
    // back until the later one (a dropped file) has opened, as a large file
    // on a slow disk or a slow network may be.
    const example = await page.evaluate(() => [...document.querySelectorAll('#song-choice option')]
      .map((option) => option.value).find(Boolean));
    assert.ok(example, 'the site ships an example song');
    for (const earlier of ['file', 'example', 'link']) {
      await openFile(page, TWO_CHANNELS);
      const opened = await page.evaluate(async ({ earlier, example, slowBytes, fastBytes }) => {
        const app = window.kelvorApp;
        let release, arrived;
        const released = new Promise((resolve) => { release = resolve; });
        const taken = new Promise((resolve) => { arrived = resolve; });
        // Held until released; then resolved, and `taken` once the page has had it.
        const held = async (get) => {
          await released;
          const answer = await get();
          setTimeout(arrived, 0);
          return answer;
        };
        const drop = (file) => {
          const transfer = new DataTransfer();
          transfer.items.add(file);
          document.getElementById('drop-target')
            .dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        };
        const fetchBefore = window.fetch;
        if (earlier === 'file') {
          const slow = new File([new Uint8Array(slowBytes)], 'slow.klt');
          slow.arrayBuffer = () => held(() => File.prototype.arrayBuffer.call(slow));
          drop(slow);
        } else if (earlier === 'link') {
          const { songLink } = await import('./editor/share.js');
          const link = await songLink(location.origin + location.pathname, new Uint8Array(slowBytes));
          const Inflate = window.DecompressionStream;
          window.DecompressionStream = function HeldInflate(format) {
            window.DecompressionStream = Inflate;
            const inflate = new Inflate(format);
            const hold = new TransformStream({ async transform(chunk, out) { await released; out.enqueue(chunk); } });
            return { writable: inflate.writable, readable: inflate.readable.pipeThrough(hold) };
          };
          const changed = new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }));
          location.hash = link.slice(link.indexOf('#'));
          await changed;  // after the page's own listener, which has begun to read the link
          // The page takes the link off the address once read, just before it would open.
          released.then(async () => {
            while (location.hash !== '') await new Promise((resolve) => setTimeout(resolve, 10));
            setTimeout(arrived, 0);
          });
        } else {
          // The example's bytes fetched whole first, so that the page takes them at once once released.
          window.fetch = (url) => held(async () => {
            const bytes = await (await fetchBefore(url)).arrayBuffer();
            return { ok: true, status: 200, arrayBuffer: async () => bytes };
          });
          const select = document.getElementById('song-choice');
          select.value = example;
          select.dispatchEvent(new Event('change'));
        }
        drop(new File([new Uint8Array(fastBytes)], 'fast.klt'));
        while (app.song.name !== 'fast.klt') await new Promise((resolve) => setTimeout(resolve, 10));
        release();
        await taken;
        window.fetch = fetchBefore;
        return app.song.name;
      }, { earlier, example, slowBytes: songBytes(DEMO), fastBytes: songBytes(FOUR_CHANNELS) });
      assert.equal(opened, 'fast.klt', `after the ${earlier} held back`);
    }
  });

  test('opened as a file, the page says it must be served, and how; served, it says nothing of it', async () => {
    const context = await browser.newContext();
    const fresh = await context.newPage();
    await fresh.goto(pathToFileURL(join(site, 'index.html')).href);
    await fresh.waitForFunction(() => !document.getElementById('error').hidden);
    assert.match(await fresh.textContent('#error'),
      /^This page runs only when a web server serves it: .* open http:\/\/127\.0\.0\.1:8000\/\.$/);
    await fresh.goto(server.url);
    await fresh.waitForFunction(() => window.kelvorApp && !document.getElementById('play').disabled);
    assert.equal(await fresh.isVisible('#error'), false);
    await context.close();
  });

  test('the first screen, at 1280 px and on a phone, says what the page is and saves the song as Export does', async () => {
    for (const [width, height, phone] of [[1280, 800, false], [390, 844, true]]) {
      const context = await browser.newContext({
        viewport: { width, height }, hasTouch: phone, isMobile: phone, acceptDownloads: true,
      });
      const first = await context.newPage();
      first.on('pageerror', (error) => pageErrors.push(error.message));
      // The sentence says nothing leaves the browser: all the page asks for
      // is its own files.
      const requests = [];
      first.on('request', (request) => requests.push(`${request.method()} ${request.url()}`));
      await first.goto(server.url);
      await first.waitForFunction(() => window.kelvorApp && !document.getElementById('play').disabled);
      await openFile(first, TWO_CHANNELS);
      const layout = await first.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        return {
          scrollWidth: document.documentElement.scrollWidth,
          about: document.querySelector('header .about')?.textContent ?? '',
          aboutTop: box('header .about').top,
          aboutBottom: box('header .about').bottom,
          titleBottom: box('header h1').bottom,
          bottoms: ['#song-file', '#save-song', '#play', '#position'].map((selector) => box(selector).bottom),
        };
      });
      assert.ok(layout.scrollWidth <= width, `${width} px: the page is ${layout.scrollWidth} px wide`);
      assert.match(layout.about, /^Plays and edits .+ leaves this browser\.$/);
      assert.ok(layout.aboutTop >= layout.titleBottom, `${width} px: the sentence is under the title`);
      for (const bottom of [layout.aboutBottom, ...layout.bottoms]) {
        assert.ok(bottom <= height, `${width} px: open, save and the player on the first screen (${layout.bottoms})`);
      }
      await first.screenshot({ path: join(pictures, `web-first-screen-${width}.png`) });

      await first.click('[data-row="1"] [data-col="0"]');  // an edit, so that saving has something to mark saved
      await first.keyboard.type('z');
      await first.waitForFunction(() => document.getElementById('changed').textContent !== '');
      const saved = await downloadFile(first, '#save-song');
      assert.equal(saved.name, 'two_channels.klt');
      assert.equal(await first.textContent('#status'), 'two_channels.klt downloaded');
      assert.equal(await first.textContent('#changed'), '');
      assert.deepEqual(saved.bytes, (await downloadFile(first, '#export-klt')).bytes, `${width} px: as Export's`);
      assert.ok(saved.bytes.subarray(0, 4).equals(Buffer.from('KLVT')));
      await first.click('#share');
      await first.waitForFunction(() => !document.getElementById('share-link').hidden);
      const own = requests.filter((request) => request.startsWith(`GET ${server.url}`));
      assert.deepEqual(requests, own, 'the page asked for nothing but its own files');
      await context.close();
    }
  });

  test('at a phone\'s 390 px and at 1280 px nothing scrolls sideways, the header is whole, canvases draw at their size',
    async () => {
      for (const [width, height] of [[390, 844], [1280, 800]]) {
        const narrow = await browser.newPage({ viewport: { width, height } });
        narrow.on('pageerror', (error) => pageErrors.push(error.message));
        await narrow.goto(server.url);
        await narrow.waitForFunction(() => window.kelvorApp && !document.getElementById('play').disabled);
        await openFile(narrow, FOUR_CHANNELS);
        await framesDrawn(narrow);  // for the canvases to take their boxes' sizes
        const layout = await narrow.evaluate(() => ({
          scrollWidth: document.documentElement.scrollWidth,
          headerRight: Math.max(...[...document.querySelectorAll('header *')].map((e) => e.getBoundingClientRect().right)),
          scopes: [...document.querySelectorAll('.scopes canvas')].filter((c) => c.offsetParent).length,
          canvases: [...document.querySelectorAll('canvas')].filter((c) => c.offsetParent).map((c) => ({
            drawn: [c.width, c.height], box: [c.clientWidth, c.clientHeight].map((n) => Math.round(n * devicePixelRatio)),
            right: c.getBoundingClientRect().right,
          })),
        }));
        assert.ok(layout.scrollWidth <= width, `${width} px: the page is ${layout.scrollWidth} px wide`);
        assert.ok(layout.headerRight <= width, `${width} px: the header reaches ${layout.headerRight} px`);
        assert.equal(layout.scopes, 5, 'four scopes and the mix');
        for (const { drawn, box, right } of layout.canvases) {
          assert.deepEqual(drawn, box, `${width} px: a canvas drawn at ${drawn} in a box of ${box}`);
          assert.ok(right <= width);
        }
        // Stopped at row 00 the grid shows rows from the top, and the first
        // screen holds the first channel's rows 00 to 0F, a beat of 16 rows,
        // at least (parts of 32 rows here).
        await openFile(narrow, join(root, 'examples/songs/harbour-lights.klt'));
        await framesDrawn(narrow);
        const grid = () => narrow.$$eval('.channel-rows[data-channel="0"] pre > div', (lines) => ({
          rows: lines.map((line) => line.dataset.row ?? null),
          current: lines.findIndex((line) => line.classList.contains('current')),
          sixteenthBottom: lines[15].getBoundingClientRect().bottom,
        }));
        const top = await grid();
        assert.deepEqual([top.rows.slice(0, 8), top.current], [['0', '1', '2', '3', '4', '5', '6', '7'], 0]);
        assert.ok(top.sixteenthBottom <= height, `${width} px: row 0F ends at ${top.sixteenthBottom} px`);
        // Further down the cursor's row is centred, ten rows above it.
        await narrow.click('.channel-rows[data-channel="0"] [data-row="15"] [data-col="0"]');
        await narrow.waitForFunction(() => window.kelvorApp.pattern.cursor.row === 15);
        await framesDrawn(narrow);
        const down = await grid();
        assert.deepEqual([down.rows[0], down.rows[10], down.current], ['5', '15', 10]);
        await narrow.screenshot({ path: join(pictures, `web-player-${width}.png`), fullPage: true });  // beside the others, not in docs/
        await narrow.close();
      }
    });

  test('what is on screen is true: the song chosen, the first rows, counts, file name, ticks a row, tempo', async () => {
    const facts = () => page.$$eval('#facts p', (lines) => lines.map((line) => line.textContent));
    const choice = () => page.$eval('#song-choice', (select) => select.selectedOptions[0].textContent);
    await choose(page, '');
    assert.equal(await page.evaluate(() => window.kelvorApp.song.song.name), 'AutoSong');
    assert.deepEqual(await facts(), ['1 channel · 1 part · 2 instruments · 0 breakpoints',
      'one pass: 0:01.0 (48 ticks)', 'tempo: 50 ticks a second (882 samples a tick)']);
    assert.equal(await choice(), 'built-in song');

    await dropFile(page, TWO_CHANNELS);  // not played: the grid shows the first rows all the same
    assert.equal(await choice(), 'two_channels.klt');
    assert.equal(await page.textContent('#song-name'), 'two_channels.klt');
    const drums = page.locator('.channel-rows[data-channel="1"]');
    assert.equal(await drums.locator('.entry').textContent(), '00  02 -12 · 6 ticks a row');
    assert.equal((await drums.locator('.row.current').textContent()).trim(), '00  C-5 02 ..');
    assert.match((await facts())[0], /^2 channels · \d+ parts · \d+ instruments · \d+ breakpoints$/);

    const shipped = await page.$$eval('#song-choice option:not([data-opened])',
      (options) => options.map((o) => o.value).filter(Boolean));
    await choose(page, shipped[0]);
    assert.equal(await choice(), shipped[0]);
    assert.equal(await page.$$eval('#song-choice option', (options) => options.length), shipped.length + 1,
      'the opened file\'s entry went with it');

    // A song whose parts all last 0 ticks.
    const { loadKelvor } = await import(pathToFileURL(join(site, 'kelvor/node.js')));
    const still = (await loadKelvor()).loadSong(readFileSync(TWO_CHANNELS));
    for (const part of still.parts) part.sps = 0;
    const stillFile = join(folder, 'still.klv');
    writeFileSync(stillFile, still.save({ binary: true }));
    await openFile(page, stillFile);
    assert.equal((await facts())[1], 'one pass: 0 ticks, for the parts its channels play last 0 ticks');
  });

  test('keys: Space plays and pauses, the arrows seek, digits mute, Home goes to the start, but not in a text field',
    async () => {
      const shipped = await page.$$eval('#song-choice option:not([data-opened])',
        (options) => options.map((o) => o.value).filter(Boolean));
      await choose(page, shipped[0]);
      const playing = () => page.evaluate(() => window.kelvorApp.player.playing);
      const at = async (seconds) => page.waitForFunction(
        (seconds) => Math.abs(Number(document.getElementById('position').value) - seconds) < 0.05, seconds);

      await page.focus('#export-klt');  // a button: Space must not press it
      await page.keyboard.press(' ');
      assert.equal(await playing(), true);
      assert.equal(await page.textContent('#play'), 'Pause');
      await page.keyboard.press(' ');
      assert.equal(await playing(), false);
      await page.keyboard.press('Home');
      await at(0);
      await page.keyboard.press('ArrowRight');
      await at(5);
      await page.keyboard.press('ArrowRight');
      await at(10);
      await page.keyboard.press('Shift+ArrowLeft');
      await at(9);
      await page.focus('[data-mute="0"]');  // a box: Space and digits are the player's
      await page.keyboard.press('2');
      assert.equal(await page.isChecked('[data-mute="1"]'), true);
      assert.deepEqual(await page.evaluate(() => window.kelvorApp.player.mixer.muted), [false, true, false, false]);
      await page.keyboard.press('2');
      assert.equal(await page.isChecked('[data-mute="1"]'), false);
      await page.keyboard.press(' ');
      assert.equal(await page.isChecked('[data-mute="0"]'), false);
      assert.equal(await playing(), true);
      await page.keyboard.press(' ');

      await page.focus('#octave');  // a text field keeps its keys
      await page.keyboard.press('3');
      await page.keyboard.press('Home');
      await page.keyboard.press(' ');
      assert.equal(await page.isChecked('[data-mute="2"]'), false);
      assert.equal(await playing(), false);
      assert.ok(await positionSeconds(page) > 8);
    });

  test('a pause given while the audio device resumes is kept: the worklet stays silent, the button says Play', async () => {
    await openFile(page, TWO_CHANNELS);
    // A busy machine takes a while to resume the context; here 200 ms of it.
    await page.evaluate(() => {
      const { context } = window.kelvorApp.player;
      context.resume = () => new Promise((resolve) => setTimeout(resolve, 200))
        .then(() => AudioContext.prototype.resume.call(context));
    });
    try {
      await page.focus('#export-klt');
      await page.keyboard.press(' ');
      await page.keyboard.press(' ');
      await page.evaluate(() => window.kelvorApp.player.context.resume());  // the first resume is done by then
      assert.equal(await page.textContent('#play'), 'Play');
      // Every message before the answer taken, the frames of the moment it
      // played shown; 0.3 s more of the context's time brings no frame.
      await page.evaluate(() => window.kelvorApp.player.workletSong());
      await page.waitForFunction(() => window.kelvorApp.player.pending.length === 0);
      const stillness = await page.evaluate(() => {
        const { player } = window.kelvorApp;
        window.frameBefore = window.kelvorApp.lastFrame;
        return player.context.currentTime + 0.3;
      });
      await page.waitForFunction((later) => window.kelvorApp.player.context.currentTime >= later, stillness);
      await framesDrawn(page);
      assert.deepEqual(await page.evaluate(() =>
        [window.kelvorApp.lastFrame === window.frameBefore, window.kelvorApp.player.pending.length]),
      [true, 0], 'the worklet played on');
    } finally {
      await page.evaluate(() => { delete window.kelvorApp.player.context.resume; });
    }
  });

  test('the mixer: solo, pan, volume and repeat; the WAV honours them, in float or 16-bit', async () => {
    await openFile(page, TWO_CHANNELS);
    const frames = await page.evaluate(async () =>
      (await import('./mixer.js')).passSamples(window.kelvorApp.song.song, 44100));
    const native = (steps, channel) => new Float32Array(new Uint8Array(nativeRender(TWO_CHANNELS, steps, channel)).buffer);
    const mono = native([String(frames)]);
    const own = [0, 1].map((c) => native([String(frames)], c));
    const setRange = (selector, value) => page.$eval(selector, (range, value) => {
      range.value = String(value);
      range.dispatchEvent(new Event('input'));
    }, value);
    // The WAV's format, channels and bits, and its samples side by side.
    const exported = async () => {
      const wav = await downloadOf(page, '#export-wav');
      const header = new DataView(wav.buffer, wav.byteOffset, 44);
      const [format, channels, bits] = [header.getUint16(20, true), header.getUint16(22, true), header.getUint16(34, true)];
      const data = wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length);
      const all = bits === 16 ? new Int16Array(data) : new Float32Array(data);
      const sides = [...Array(channels)].map((_, s) => all.filter((v, i) => i % channels === s));
      return { format, channels, bits, sides };
    };

    await setRange('[data-pan="0"]', -1);
    await setRange('[data-pan="1"]', 1);
    const apart = await exported();
    assert.deepEqual([apart.format, apart.channels, apart.bits], [3, 2, 32]);
    assert.deepEqual(apart.sides[0], own[0].map((x) => x / 2), 'channel 1 alone on the left');
    assert.deepEqual(apart.sides[1], own[1].map((x) => x / 2), 'channel 2 alone on the right');
    assert.equal(await page.textContent('[data-pan="0"] + output'), 'L 1.00');

    // Pans between: the library's stereo mix (the package's renderStereo) to the bit.
    await setRange('[data-pan="0"]', -0.35);
    await setRange('[data-pan="1"]', 0.6);
    const between = await exported();
    const library = await page.evaluate(async ({ bytes, frames }) => {
      const { loadKelvor } = await import('./kelvor/browser.js');
      return [...(await loadKelvor()).loadSong(new Uint8Array(bytes)).renderStereo(frames, [-0.35, 0.6])];
    }, { bytes: songBytes(TWO_CHANNELS), frames });
    assert.deepEqual(between.sides[0], new Float32Array(library.filter((v, i) => i % 2 === 0)));
    assert.deepEqual(between.sides[1], new Float32Array(library.filter((v, i) => i % 2 === 1)));
    await setRange('[data-pan="0"]', 0);
    await setRange('[data-pan="1"]', 0);

    await page.check('[data-solo="1"]');
    await page.check('[data-mute="1"]');  // a soloed channel is heard all the same
    const solo = await exported();
    assert.equal(solo.channels, 1, 'no pans: mono');
    assert.deepEqual(solo.sides[0], own[1].map((x) => x / 2));
    await page.uncheck('[data-solo="1"]');
    await page.uncheck('[data-mute="1"]');

    // The volume scales the mix within one rounding and clamps it to -1..1.
    for (const db of [-6, 12]) {
      await setRange('#volume', db);
      const [scaled] = (await exported()).sides;
      const factor = 10 ** (db / 20);
      const worst = mono.reduce((most, x, i) => {
        const want = Math.max(-1, Math.min(1, x * factor));
        return Math.max(most, Math.abs(scaled[i] - want) / Math.max(Math.abs(want), 2 ** -126));
      }, 0);
      assert.ok(worst <= 2 ** -24, `${db} dB: a sample off by ${worst} of itself`);
      if (db > 0) assert.ok(scaled.some((v) => Math.abs(v) === 1), 'clamped');
      assert.equal(await page.textContent('#volume-label'), `${db > 0 ? '+' : ''}${db} dB`);
    }
    await setRange('#volume', 0);

    await page.selectOption('#wav-format', 'pcm16');
    const pcm = await exported();
    assert.deepEqual([pcm.format, pcm.channels, pcm.bits], [1, 1, 16]);
    assert.equal(pcm.sides[0].length, frames);
    assert.ok(pcm.sides[0].every((v, i) => Math.abs(v - mono[i] * 32767) <= 0.5));
    await page.selectOption('#wav-format', 'float');

    // Repeat: the WAV holds the passes asked for; without repeat, one.
    await page.fill('#passes', '2');
    const twice = await exported();
    assert.deepEqual(twice.sides[0], native([String(2 * frames)]));
    await page.fill('#passes', '1');
    await page.uncheck('#repeat');
    assert.equal(await page.isDisabled('#passes'), true);
    assert.equal(await page.textContent('#export-wav'), 'WAV of one pass');
    assert.deepEqual((await exported()).sides[0], mono);

    // Playing without repeat stops after one pass, back at the start.
    await choose(page, '');  // the built-in song: one pass of 1 s
    assert.equal(await page.evaluate(() => window.kelvorApp.song.song.name), 'AutoSong');
    await page.click('#play');
    await page.waitForFunction(() => Number(document.getElementById('position').value) > 0.5);
    await page.waitForFunction(() => !window.kelvorApp.player.playing);
    assert.equal(await page.textContent('#play'), 'Play');
    await page.waitForFunction(() => Number(document.getElementById('position').value) === 0);
    await page.check('#repeat');
  });

  test('the seek bar seeks exactly: the worklet plays on from there as a render from tick 0 does', async () => {
    const [tick, frames] = [200, 20000];
    const rendered = await page.evaluate(async ({ bytes, tick, frames }) => {
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
      await context.audioWorklet.addModule('worklet.js');
      const node = window.kelvorApp.player.createNode(context, new Uint8Array(bytes), { playing: false, scopes: false });
      const answer = () => new Promise((resolve) => { node.port.onmessage = (event) => resolve(event.data); });
      let answered = answer();
      node.port.postMessage({ type: 'seek', tick, exact: true });  // as the bar's seek posts it
      assert(await answered, 'frame');
      answered = answer();
      node.port.postMessage({ type: 'play' });
      node.port.postMessage({ type: 'song' });  // answered once the play before it was taken
      assert(await answered, 'song');
      node.connect(context.destination);
      const left = (await context.startRendering()).getChannelData(0);
      return [...new Uint8Array(left.buffer)];
      function assert(message, type) { if (message.type !== type) throw new Error(`${message.type}, not ${type}`); }
    }, { bytes: songBytes(FOUR_CHANNELS), tick, frames });
    const from = tick * 882;
    const straight = nativeRender(FOUR_CHANNELS, [String(from + frames)]);
    assert.deepEqual(Buffer.from(rendered), straight.subarray(from * 4));
  });

  test('seeks while it plays, forwards and back, land the worklet on what a render from tick 0 has there', async () => {
    // Each seek is posted while the context is suspended at a quantum, and
    // taken before it resumes (the song request after it is answered first).
    const [frames, quantum] = [40000, 128];
    const seeks = [{ at: 40 * quantum, tick: 300 }, { at: 160 * quantum, tick: 7 }];
    const left = await page.evaluate(async ({ bytes, frames, seeks }) => {
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
      await context.audioWorklet.addModule('worklet.js');
      const node = window.kelvorApp.player.createNode(context, new Uint8Array(bytes), { playing: true, scopes: false });
      for (const { at, tick } of seeks) {
        context.suspend(at / 44100).then(async () => {
          const taken = new Promise((resolve) => {
            node.port.onmessage = (event) => { if (event.data.type === 'song') resolve(); };
          });
          node.port.postMessage({ type: 'seek', tick, exact: true });
          node.port.postMessage({ type: 'song' });
          await taken;
          await context.resume();
        });
      }
      node.connect(context.destination);
      const rendered = (await context.startRendering()).getChannelData(0);
      return [...new Uint8Array(rendered.buffer)];
    }, { bytes: songBytes(FOUR_CHANNELS), frames, seeks });
    const heard = Buffer.from(left);
    const straight = nativeRender(FOUR_CHANNELS, [String(300 * 882 + frames)]);
    const stretches = [[0, 0], ...seeks.map(({ at, tick }) => [at, tick * 882])];
    stretches.forEach(([from, straightFrom], k) => {
      const to = k + 1 < stretches.length ? stretches[k + 1][0] : frames;
      assert.deepEqual(heard.subarray(4 * from, 4 * to),
        straight.subarray(4 * straightFrom, 4 * (straightFrom + to - from)), `samples ${from} to ${to}`);
    });
  });

  test('past an hour of song beyond where it has played, the bar\'s seek still lands, where the plain seek puts it', async () => {
    // The built-in song's part at 255 rows of 255 ticks, four times: a pass
    // of 260100 ticks (87 minutes); tick 240000 is entry 3, row B0.
    const frame = await page.evaluate(async () => {
      const { loadKelvor } = await import('./kelvor/browser.js');
      const made = (await loadKelvor()).defaultSong();
      Object.assign(made.parts[0], { sps: 255, len: 255 });
      made.channels[0].len = 4;
      const bytes = made.save({ binary: true });
      made.free();
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: 128, sampleRate: 44100 });
      await context.audioWorklet.addModule('worklet.js');
      const node = window.kelvorApp.player.createNode(context, bytes, { playing: false, scopes: false });
      const answered = new Promise((resolve) => { node.port.onmessage = (event) => resolve(event.data); });
      node.port.postMessage({ type: 'seek', tick: 240000, exact: true });
      const late = new Promise((resolve) => setTimeout(() => resolve({ type: 'no answer in 5 s' }), 5000));
      const { type, tick, rows } = await Promise.race([answered, late]);
      return { type, tick, rows };
    });
    assert.deepEqual(frame, { type: 'frame', tick: 240000, rows: [{ entry: 3, row: 0xB0 }] });
  });

  test('a picture of the page playing a shipped song', async () => {
    const shipped = await page.evaluate(() => [...document.querySelectorAll('#song-choice option')].map((o) => o.value));
    const choice = shipped.find(Boolean) || '';
    await choose(page, choice);
    await page.click('#play');
    await page.waitForFunction(() => window.kelvorApp.lastFrame);
    // A third into the song, past its introduction; the picture once a
    // second of it (or a third more of a short song) has played and drawn.
    const third = (await page.evaluate(() => Number(document.getElementById('position').max))) / 3;
    await dragPosition(page, third);
    await page.waitForFunction((until) => Number(document.getElementById('position').value) >= until,
      third + Math.min(1, third / 2));
    await framesDrawn(page);
    await drawsWave(page, '[data-scope="mix"] canvas');
    assert.equal(await page.locator('.row.current').count() > 0, true);
    await page.screenshot({ path: screenshot, fullPage: true });
    await page.click('#play');
  });

  test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
