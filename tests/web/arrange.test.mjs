// The editor's arranging and instrument panels in a real browser: order
// lists, parts, channels, names, breakpoints and instruments edited through
// their controls, an envelope point dragged; after each step the page's song
// and the worklet's copy equal the same edits made natively through the C++
// API (the reference host's edit lines), and undo and redo walk them back and
// forth. Refusals say why and change nothing; saved files load back natively
// to the same bytes.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  TWO_CHANNELS, editorSongBytes, nativeEditedBytes, pictures, referenceHost, root, withBrowser, workletSongBytes,
} from './suite.mjs';
import { framesDrawn } from './browser.mjs';

// TWO_CHANNELS: channel 1 plays parts 0 and 1 (+12), channel 2 part 2 (-12); parts Verse
// (8 rows), Bridge (4) and Beat (16); instruments 1 to 3; breakpoints at
// ticks 24 (command 1) and 60 (2748).
const byte = (value) => value & 0xFF;  // a transposition as the edit lines take it

describe('arranging and instruments', () => {
  const suite = withBrowser('kelvor-arrange-');
  let server;
  let browser;
  let page;
  let folder;
  const pageErrors = [];
  const lines = [];  // every edit made so far, as the reference host's lines

  // The library's breakpoint traces go to the host's standard error, kept out of the report.
  const native = (args) => execFileSync(referenceHost, args, { maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'pipe'] });
  const nativeBytes = (edits) => nativeEditedBytes(folder, edits);
  const pageBytes = () => editorSongBytes(page);
  const workletBytes = () => workletSongBytes(page);
  // The step's edits join the list; the page's song and the worklet's copy
  // equal the whole list made natively.
  // The page's bytes loaded natively and saved again.
  const reloadedBytes = (bytes) => {
    const file = join(folder, 'page.klv');
    const again = join(folder, 'again.klv');
    writeFileSync(file, bytes);
    native([file, 'save-binary', again]);
    return readFileSync(again);
  };
  const expectEdits = async (what, ...step) => {
    lines.push(...step);
    const expected = nativeBytes(lines);
    const bytes = await pageBytes();
    assert.deepEqual(bytes, expected, what);
    assert.deepEqual(await workletBytes(), expected, `${what}: the worklet's copy`);
    assert.deepEqual(reloadedBytes(bytes), bytes, `${what}: loads back natively as itself`);
  };
  // A refused edit says why and leaves the song as it was. A panel shows
  // what a click made only once the press has ended, a task later: the line
  // may still hold the last refusal for a moment.
  const expectRefused = async (panel, reason, what) => {
    await page.waitForFunction(([selector, text]) => document.querySelector(selector)?.textContent === text,
      [`${panel} .refusal`, reason]).catch(() => {});
    assert.equal(await page.textContent(`${panel} .refusal`), reason, what);
    assert.deepEqual(await pageBytes(), nativeBytes(lines), `${what}: unchanged`);
  };
  const undoDepth = () => page.evaluate(() => window.kelvorApp.editor.undoStack.length);
  const entry = (c, e) => `#arrange .order-list[data-channel="${c}"] [data-entry="${e}"]`;
  const setField = async (selector, value) => {
    await page.fill(selector, String(value));
    await page.press(selector, 'Enter');
  };
  const points = (ins, envelope) => page.evaluate(({ ins, envelope }) => {
    const record = window.kelvorApp.song.song.instruments[ins];
    return [...(envelope === 'amp' ? record.envelope : record.filterEnvelope).points].map(({ time, level }) => ({ time, level }));
  }, { ins, envelope });
  const envelopeLines = (ins, e, list) =>
    [`envelope ${ins} ${e} ${list.length}`, ...list.map(({ time, level }, k) => `point ${ins} ${e} ${k} ${time} ${level}`)];
  const pointAt = async (envelope, k) => {
    await page.locator(`#instruments canvas[data-envelope="${envelope}"]`).scrollIntoViewIfNeeded();
    return page.evaluate(({ envelope, k }) => window.kelvorApp.instruments.pointAt(envelope, k), { envelope, k });
  };

  before(async () => {
    ({ folder, server, browser } = suite);
    page = await browser.newPage({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(server.url);
    await page.waitForFunction(() => window.kelvorEditor);
    await page.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt'),
      [...readFileSync(TWO_CHANNELS)]);
    await expectEdits('the song as opened');
  });

  test('order lists: duplicate, set part and transposition, insert, delete; the last entry stays', async () => {
    await page.click(`${entry(0, 1)} [data-action="duplicate-entry"]`);
    await expectEdits('entry 01 of channel 1 duplicated', 'order-insert 0 2 1 12');
    await page.focus(`${entry(1, 0)} select`);  // the list of parts comes with the focus
    await page.selectOption(`${entry(1, 0)} select`, '1');
    await expectEdits('channel 2 plays part 01', `order 1 0 1 ${byte(-12)}`);
    await setField(`${entry(0, 0)} input`, -5);
    await expectEdits('channel 1 entry 00 transposed', `order 0 0 0 ${byte(-5)}`);
    await page.click(`${entry(0, 1)} [data-action="insert-entry"]`);
    await expectEdits('an entry inserted', 'order-insert 0 1 0 0');
    await page.click(`${entry(0, 3)} [data-action="delete-entry"]`);
    await expectEdits('an entry deleted', 'order-delete 0 3');
    // By the keyboard: an entry added and deleted again; the focus goes on
    // to the control now in the deleted button's place, still in the panel.
    const count = await page.locator('#arrange .order-list[data-channel="0"] [data-entry]').count();
    await page.focus('#arrange [data-key="entry-append-0"]');
    await page.keyboard.press('Enter');
    await page.focus(`${entry(0, count)} [data-action="delete-entry"]`);
    await page.keyboard.press('Enter');
    await expectEdits('an entry added and deleted by the keyboard', `order-insert 0 ${count} 0 0`,
      `order-delete 0 ${count}`);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'entry-append-0', 'the focus kept');
    await page.click(`${entry(1, 0)} [data-action="delete-entry"]`);
    await expectRefused('#arrange', 'a channel keeps at least one order entry', 'the last entry of channel 2');
  });

  test('a long order list over many parts lists an entry\'s parts once it is focused, and sets one from there', async () => {
    // Four lists of 255 entries over 255 parts: every part an option of
    // every entry was some 260000 options, seconds of the page's time.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const other = await context.newPage();
      other.on('pageerror', (error) => pageErrors.push(error.message));
      await other.goto(server.url);
      await other.waitForFunction(() => window.kelvorEditor);
      await other.evaluate(() => {
        const song = window.kelvorApp.kelvor.defaultSong();
        while (song.parts.length < 255) song.newPart();
        for (let c = 1; c < 4; ++c) song.newChannel();
        for (const channel of song.channels) channel.order = Array.from({ length: 255 }, (_, e) => ({ part: e % 7, transpose: 0 }));
        const bytes = song.save({ binary: true });
        song.free();
        return window.kelvorEditor.load(bytes, 'many.klv');
      });
      const options = () => other.evaluate(() => document.querySelectorAll('#arrange .entries option').length);
      assert.equal(await options(), 4 * 255, 'one option an entry: its own part');
      const select = '#arrange .order-list[data-channel="2"] [data-entry="9"] select';
      assert.equal(await other.inputValue(select), '2');
      await other.focus(select);
      assert.equal(await other.evaluate((select) => document.querySelector(select).options.length, select), 255);
      assert.equal(await other.inputValue(select), '2', 'the entry\'s part stays chosen');
      await other.selectOption(select, '200');
      assert.equal(await other.evaluate(() => window.kelvorApp.song.song.channels[2].entry(9).part), 200);
    } finally {
      await context.close();
    }
  });

  test('parts: clone, new, length, speed and name; removal renumbers entries and is refused while played', async () => {
    await page.click('#arrange tr[data-part="2"] [data-action="clone-part"]');
    await expectEdits('part 02 cloned', 'part-clone 2');
    await page.click('#arrange [data-action="add-part"]');
    await expectEdits('a new part', 'part-insert 4 6 16');
    await setField('#arrange [data-key="part-len-4"]', 8);
    await expectEdits('part 04 cut to 8 rows', 'part-length 4 8');
    for (const [rows, reason] of [[0, 'a part lasts at least one row'], [-1, 'a part\'s length must be from 0 to 255'],
      [2.5, 'a part\'s length must be from 0 to 255'], [1e9, 'a part\'s length must be from 0 to 255']]) {
      await setField('#arrange [data-key="part-len-4"]', rows);
      await expectRefused('#arrange', reason, `${rows} rows`);
    }
    await setField('#arrange [data-key="part-sps-4"]', 3);
    await expectEdits('part 04 at 3 ticks a row', 'part-speed 4 3');
    await setField('#arrange [data-key="part-name-4"]', 'Fill');
    await expectEdits('part 04 named', 'name part 4 Fill');

    await page.click('#arrange tr[data-part="1"] [data-action="remove-part"]');
    await expectRefused('#arrange', 'part 01 is played by channel 1, entry 02', 'a part in use');
    await page.focus(`${entry(1, 0)} select`);
    await page.selectOption(`${entry(1, 0)} select`, '4');
    await expectEdits('channel 2 plays part 04', `order 1 0 4 ${byte(-12)}`);
    await page.click('#arrange tr[data-part="3"] [data-action="remove-part"]');
    await expectEdits('part 03 removed', 'part-remove 3');
    // The entry that named part 04 names it under its new number.
    assert.equal(await page.$eval(`${entry(1, 0)} select`, (select) => select.selectedOptions[0].textContent), '03 Fill');
  });

  test('channels added up to four, named and removed', async () => {
    await page.click('#arrange [data-action="add-channel"]');
    await expectEdits('a channel added', 'channel-insert 2');
    await setField('#arrange [data-key="channel-name-2"]', 'Bass');
    await expectEdits('channel 3 named', 'name channel 2 Bass');
    await page.click('#arrange .order-list[data-channel="1"] [data-action="remove-channel"]');
    await expectEdits('channel 2 removed', 'channel-remove 1');
    await page.click('#arrange [data-action="add-channel"]');
    await page.click('#arrange [data-action="add-channel"]');
    await expectEdits('four channels', 'channel-insert 2', 'channel-insert 3');
    assert.equal(await page.isDisabled('#arrange [data-action="add-channel"]'), true);
  });

  test('names: the song\'s, multi-byte ones, and one past what a file holds refused', async () => {
    await setField('#arrange [data-key="song-name"]', 'Edited Song');
    await expectEdits('the song named', 'name song 0 Edited Song');
    await setField('#arrange [data-key="channel-name-0"]', 'é'.repeat(48));
    await expectEdits('96 bytes of name', `name channel 0 ${'é'.repeat(48)}`);
    await setField('#arrange [data-key="channel-name-0"]', 'é'.repeat(49));
    await expectRefused('#arrange', 'a name holds at most 97 bytes (this one has 98)', 'a name of 98 bytes');
    assert.equal(await page.inputValue('#arrange [data-key="channel-name-0"]'), 'é'.repeat(48));
    const reason = await page.evaluate(() => window.kelvorApp.editor.do(
      { kind: 'name', target: 'song', index: 0, from: window.kelvorApp.song.song.name, to: 'two\nlines' }));
    assert.equal(reason, 'a name cannot hold a line break or a control character');
  });

  test('breakpoints added, changed, moved and removed; a taken tick, or one the table cannot hold, refused', async () => {
    await setField('#arrange [data-key="break-new-tick"]', 100);
    await setField('#arrange [data-key="break-new-command"]', 5);
    await page.click('#arrange [data-action="add-breakpoint"]');
    await expectEdits('a breakpoint added', 'breakpoint-set 100 5');
    await setField('#arrange [data-key="break-command-24"]', 9);
    await expectEdits('a command changed', 'breakpoint-set 24 9');
    const depth = await undoDepth();
    await setField('#arrange [data-key="break-tick-60"]', 70);
    await expectEdits('a breakpoint moved', 'breakpoint-remove 60', 'breakpoint-set 70 2748');
    assert.equal(await undoDepth(), depth + 1, 'a move is one step');
    await page.click('#arrange tr[data-tick="100"] [data-action="remove-breakpoint"]');
    await expectEdits('a breakpoint removed', 'breakpoint-remove 100');
    await setField('#arrange [data-key="break-new-tick"]', 70);
    await page.click('#arrange [data-action="add-breakpoint"]');
    await expectRefused('#arrange', 'tick 70 has a breakpoint already: change its command', 'a taken tick');
    for (const tick of [4294967296, 2.5]) {
      await setField('#arrange [data-key="break-new-tick"]', tick);
      await page.click('#arrange [data-action="add-breakpoint"]');
      await expectRefused('#arrange', 'a tick runs from 0 to 4294967295', `a breakpoint added at ${tick}`);
      await setField('#arrange [data-key="break-tick-70"]', tick);
      await expectRefused('#arrange', 'a tick runs from 0 to 4294967295', `a breakpoint moved to ${tick}`);
    }
  });

  test('instruments: add, clone, settings, the step table', async () => {
    await page.click('#instruments [data-action="add-instrument"]');
    await expectEdits('an instrument added', 'ins-add', 'ins-setting 4 0 1', 'ins-step 4 0 1 18', 'ins-length 4 129',
      ...envelopeLines(4, 0, [{ time: 1, level: 255 }, { time: 20, level: 0 }]), ...envelopeLines(4, 1, [{ time: 1, level: 255 }]));
    assert.equal(await page.inputValue('#instruments [data-key="ins-name"]'), 'Unnamed Ins', 'the new one is shown');
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    await page.click('#instruments [data-action="clone-instrument"]');
    await expectEdits('instrument 01 cloned', 'ins-clone 1');
    await setField('#instruments [data-key="ins-vibd"]', 40);
    await expectEdits('vibrato depth', 'ins-setting 5 3 40');
    await setField('#instruments [data-key="ins-res"]', 200);
    await expectEdits('resonance', 'ins-setting 5 1 200');
    await setField('#instruments [data-key="ins-name"]', 'Lead');
    await expectEdits('named', 'name instrument 5 Lead');

    await setField('#instruments [data-key="ins-steps"]', 3);
    await expectEdits('three steps, still looping', 'ins-step 5 1 0 0', 'ins-step 5 2 0 0', 'ins-length 5 131');
    await setField('#instruments [data-key="step-note-1"]', 13);
    await expectEdits('a step\'s note', 'ins-step 5 1 13 0');
    await page.check('#instruments [data-key="step-relative-1"]');
    await expectEdits('relative', 'ins-step 5 1 13 16');
    await page.selectOption('#instruments [data-key="step-form-1"]', '4');
    await expectEdits('noise', 'ins-step 5 1 13 20');
    await page.uncheck('#instruments [data-key="ins-loop"]');
    await expectEdits('no loop', 'ins-length 5 3');
    await setField('#instruments [data-key="ins-steps"]', 128);
    await expectRefused('#instruments', 'the step count must be from 0 to 127', '128 steps');
    // No steps: the instrument still plays step 0, which a file leaves empty.
    await setField('#instruments [data-key="ins-steps"]', 0);
    await expectRefused('#instruments', 'an instrument of no steps plays its step 0 all the same: clear that step first',
      'no steps');
  });

  test('an envelope point dragged is one step; points added and removed by a double click, or typed', async () => {
    const before = await points(5, 'amp');
    const depth = await undoDepth();
    const from = await pointAt('amp', 1);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 30, from.y - 20, { steps: 6 });
    await page.mouse.up();
    const dragged = await points(5, 'amp');
    assert.equal(await undoDepth(), depth + 1, 'one step for the whole drag');
    assert.deepEqual(dragged[0], before[0]);
    assert.ok(dragged[1].time > before[1].time && dragged[1].level > before[1].level, JSON.stringify(dragged));
    await expectEdits('point 1 dragged later and higher', ...envelopeLines(5, 0, dragged));

    const last = await pointAt('amp', dragged.length - 1);
    await page.mouse.dblclick(last.x + 25, last.y);
    const added = await points(5, 'amp');
    assert.equal(added.length, dragged.length + 1);
    await expectEdits('a point added after the last', ...envelopeLines(5, 0, added));
    const first = await pointAt('amp', 0);
    await page.mouse.dblclick(first.x, first.y);
    const removed = await points(5, 'amp');
    assert.deepEqual(removed, added.slice(1));
    await expectEdits('the first point removed', ...envelopeLines(5, 0, removed));

    // The filter envelope's points as numbers: a level typed, a point added and removed.
    await setField('#instruments [data-key="filter-level-0"]', 128);
    await expectEdits('a level typed', ...envelopeLines(5, 1, [{ time: 1, level: 128 }]));
    await page.click('#instruments [data-key="filter-add"]');
    await expectEdits('a point added', ...envelopeLines(5, 1, [{ time: 1, level: 128 }, { time: 10, level: 128 }]));
    await setField('#instruments [data-key="filter-time-1"]', 30);
    await expectEdits('a time typed', ...envelopeLines(5, 1, [{ time: 1, level: 128 }, { time: 30, level: 128 }]));
    await page.click('#instruments [data-key="filter-remove-0"]');
    await expectEdits('a point removed', ...envelopeLines(5, 1, [{ time: 30, level: 128 }]));
  });

  test('instruments removed: one a row plays is refused, one in the middle moves later ones and their rows down', async () => {
    // Row 01 of part 00 plays instrument 05, and notes are being written with it.
    await page.evaluate(() => window.kelvorEditor.do({
      kind: 'row', part: 0, row: 1, from: { note: 0, ins: 0, eff: 0 }, to: { note: 100, ins: 5, eff: 0 } }));
    await expectEdits('row 01 plays instrument 05', 'row 0 1 100 5 0');
    await page.evaluate(() => window.kelvorApp.setInstrument(5));
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    await page.click('#instruments [data-action="remove-instrument"]');
    await expectRefused('#instruments', 'instrument 01 is played in part 00, row 00', 'an instrument in use');
    await page.selectOption('#instruments [data-key="ins-choice"]', '4');
    await page.click('#instruments [data-action="remove-instrument"]');
    await expectEdits('instrument 04 removed', 'ins-remove 4');
    assert.equal(await page.evaluate(() => window.kelvorApp.song.song.parts[0].row(1).ins), 4);
    assert.equal(await page.inputValue('#instrument'), '04', 'notes are written with the same instrument');
    assert.equal(await page.inputValue('#instruments [data-key="ins-name"]'), 'Lead', 'the next one is shown');
  });

  test('the tempo in samples a tick; a tick or a row of no time refused', async () => {
    await setField('#arrange [data-key="song-tempo"]', 441);
    await expectEdits('100 ticks a second', 'tick-samples 441');
    assert.match(await page.textContent('[data-fact="tempo"]'), /100 ticks a second/);
    await setField('#arrange [data-key="song-tempo"]', 0);
    await expectRefused('#arrange', 'a tick lasts at least one sample', 'no samples a tick');
    await setField('#arrange [data-key="part-sps-0"]', 0);
    await expectRefused('#arrange', 'a row lasts at least one tick', 'no ticks a row');
  });

  test('a refusal stays only until an edit made anywhere succeeds; the panel\'s line says what its edit did', async () => {
    const shown = async () => [await page.textContent('#instruments .said'), await page.textContent('#arrange .said'),
      await page.textContent('#status')];
    const inUse = 'instrument 01 is played in part 00, row 00';
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    await page.click('#instruments [data-action="remove-instrument"]');
    await expectRefused('#instruments', inUse, 'an instrument in use');
    const [instrumentsLine, , statusLine] = await shown();
    assert.deepEqual([instrumentsLine, statusLine], [inUse, inUse]);
    await setField('#arrange [data-key="song-tempo"]', 882);
    await expectEdits('the tempo set in the other panel', 'tick-samples 882');
    assert.deepEqual(await shown(), ['', 'a tick lasts 882 samples', ''], 'after an edit in the arrangement');
    // Refused in the arrangement, then a note typed in the pattern.
    await setField('#arrange [data-key="song-tempo"]', 0);
    await expectRefused('#arrange', 'a tick lasts at least one sample', 'no samples a tick');
    const ins = parseInt(await page.inputValue('#instrument'), 16);
    await page.click('[data-channel="0"] [data-row="3"] [data-col="0"]');
    await page.keyboard.press('KeyZ');
    await expectEdits('a note typed', `row 0 3 108 ${ins} 0`);
    assert.deepEqual(await shown(), ['', '', ''], 'after a note typed');
    // A refusal by the pattern's toolbar, then an edit in a panel.
    await setField('#instrument', 'FE');
    assert.deepEqual(await shown(), ['', '', 'instrument FE does not exist']);
    await setField('#arrange [data-key="song-tempo"]', 441);
    await expectEdits('the tempo set', 'tick-samples 441');
    assert.deepEqual(await shown(), ['', 'a tick lasts 441 samples', ''], 'after an edit in a panel');
  });

  test('what a panel edit did reads as a sentence, in the same words when it is undone and redone', async () => {
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    const field = (selector, value) => () => setField(selector, value);
    const cases = [
      [field('#instruments [data-key="ins-pwmd"]', 40), '#instruments', 'instrument 01\'s pulse-width depth set to 40',
        ['ins-setting 1 5 40']],
      [field('#instruments [data-key="ins-pwmd"]', 0), '#instruments',
        'instrument 01\'s pulse-width depth set to 0: no pulse-width modulation', ['ins-setting 1 5 0']],
      [field('#instruments [data-key="ins-sps"]', 7), '#instruments', 'instrument 01\'s step length set to 7 ticks',
        ['ins-setting 1 0 7']],
      [field('#instruments [data-key="ins-sps"]', 1), '#instruments', 'instrument 01\'s step length set to 1 tick',
        ['ins-setting 1 0 1']],
      [field('#arrange [data-key="part-sps-0"]', 7), '#arrange', 'part 00 plays 7 ticks a row', ['part-speed 0 7']],
      [field('#arrange [data-key="song-tempo"]', 500), '#arrange', 'a tick lasts 500 samples', ['tick-samples 500']],
      [async () => {
        await setField('#arrange [data-key="break-new-tick"]', 300);
        await setField('#arrange [data-key="break-new-command"]', 3);
        await page.click('#arrange [data-action="add-breakpoint"]');
      }, '#arrange', 'the breakpoint at tick 300 gives command 3', ['breakpoint-set 300 3']],
      [field('#arrange [data-key="break-tick-300"]', 301), '#arrange', 'the breakpoint at tick 300 moved to tick 301',
        ['breakpoint-remove 300', 'breakpoint-set 301 3']],
    ];
    const said = (panel) => page.waitForFunction((selector) => document.querySelector(selector).textContent, `${panel} .said`,
      { timeout: 5000 }).then((handle) => handle.jsonValue(), () => '');
    for (const [act, panel, words, edits] of cases) {
      await act();
      assert.equal(await said(panel), words);
      assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '', `${words}: undone`);
      assert.equal(await page.textContent('#status'), `undone: ${words}`);
      assert.equal(await page.evaluate(() => window.kelvorEditor.redo()), '', `${words}: redone`);
      assert.equal(await page.textContent('#status'), `redone: ${words}`);
      await expectEdits(words, ...edits);
    }
  });

  test('a field typed in and left by a press on a button: both take, one step each; a value typed as it was, none', async () => {
    const depth = await undoDepth();
    // Typed, not committed: the press on the button commits it first.
    await page.fill('#arrange [data-key="part-name-0"]', 'Intro');
    await page.click('#arrange [data-action="add-part"]');
    await expectEdits('part 00 named, then a new part', 'name part 0 Intro', 'part-insert 4 6 16');
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    await page.fill('#instruments [data-key="ins-vibs"]', '7');
    await page.click('#instruments [data-action="clone-instrument"]');
    await expectEdits('vibrato speed, then the instrument cloned', 'ins-setting 1 2 7', 'ins-clone 1');
    assert.equal(await undoDepth(), depth + 4);
    await setField('#arrange [data-key="part-sps-0"]', await page.inputValue('#arrange [data-key="part-sps-0"]'));
    assert.equal(await undoDepth(), depth + 4, 'the same speed again');
  });

  test('undo walks every step back to the file as opened, redo forward again', async () => {
    const depth = await undoDepth();
    for (let k = 0; k < depth; ++k) assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '', `undo ${k}`);
    assert.deepEqual(await pageBytes(), nativeBytes([]));
    assert.deepEqual(await workletBytes(), nativeBytes([]), 'the worklet\'s copy');
    for (let k = 0; k < depth; ++k) assert.equal(await page.evaluate(() => window.kelvorEditor.redo()), '', `redo ${k}`);
    await expectEdits('every step redone');
  });

  test('the saved song loads back natively to the same bytes, in both forms', async () => {
    for (const binary of [false, true]) {
      const saved = Buffer.from(await page.evaluate((binary) => [...window.kelvorApp.song.song.save({ binary })], binary));
      const file = join(folder, binary ? 'saved.klv' : 'saved.klt');
      const again = join(folder, binary ? 'again.klv' : 'again.klt');
      writeFileSync(file, saved);
      native([file, binary ? 'save-binary' : 'save-text', again]);
      assert.deepEqual(readFileSync(again), saved, binary ? 'binary' : 'text');
    }
  });

  test('files: the edited song downloads in both forms and as a WAV under the opened file\'s name', async () => {
    const download = async (selector) => {
      const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
      return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
    };
    const list = join(folder, 'edits.txt');
    writeFileSync(list, lines.join('\n') + '\n');
    const text = await download('#export-klt');
    assert.equal(text.name, 'two_channels.klt');
    native([TWO_CHANNELS, 'edits', list, 'save-text', join(folder, 'edited.klt')]);
    assert.deepEqual(text.bytes, readFileSync(join(folder, 'edited.klt')));
    const binary = await download('#export-klv');
    assert.equal(binary.name, 'two_channels.klv');
    assert.equal(await page.textContent('#export-status'), 'two_channels.klv downloaded');
    assert.deepEqual(binary.bytes, nativeBytes(lines));
    const wav = await download('#export-wav');
    assert.equal(wav.name, 'two_channels.wav');
    const samples = (wav.bytes.length - 44) / 4;  // after the 44-byte header, float32 samples
    assert.deepEqual(wav.bytes.subarray(44), native([join(folder, 'edited.klt'), 'render', String(samples)]),
      'the WAV is the native render of the edited song');

    // The binary file dropped on the page opens under its own name, as itself.
    const dropped = join(folder, 'dropped.klv');
    writeFileSync(dropped, binary.bytes);
    await page.evaluate(({ bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.klv'));
      document.getElementById('drop-target').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, { bytes: [...binary.bytes] });
    await page.waitForFunction(() => document.getElementById('song-name').textContent === 'dropped.klv');
    assert.deepEqual(await pageBytes(), binary.bytes);
    assert.equal((await download('#export-klt')).name, 'dropped.klt');
  });

  test('commands that would break the song are refused with their reason and change nothing', async () => {
    await page.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt'),
      [...readFileSync(TWO_CHANNELS)]);
    const opened = await pageBytes();
    const instrument3 = await page.evaluate(() => {
      const ins = window.kelvorApp.song.song.instruments[3];
      return { name: ins.name, sps: ins.sps, len: ins.len, res: ins.res, vibs: ins.vibs, vibd: ins.vibd, pwms: ins.pwms,
        pwmd: ins.pwmd, steps: [...ins.steps], amp: [...ins.envelope.points], filter: [...ins.filterEnvelope.points] };
    });
    const row = { note: 0, ins: 0, eff: 0 };
    const cases = [
      [{ kind: 'insDrop', ins: 3, record: instrument3 }, 'instrument 03 is played in part 02, row 08'],
      [{ kind: 'insAdd', ins: 0, record: instrument3 }, 'the instrument must be from 1 to 4'],
      [{ kind: 'partInsert', part: 3, record: { name: 'x', sps: 6, rows: [row, { note: 1, ins: 9, eff: 0 }] } },
        'row 01 names instrument 09; the song has 01 to 03'],
      [{ kind: 'partInsert', part: 3, record: { name: 'x', sps: 6, rows: [] } }, 'a part holds 1 to 255 rows'],
      [{ kind: 'partLength', part: 0, from: 8, to: 9, rows: [{ note: 1, ins: 4, eff: 0 }] },
        'row 00 names instrument 04; the song has 01 to 03'],
      [{ kind: 'channelInsert', channel: 2, record: { name: 'x', order: [] } }, 'a channel keeps at least one order entry'],
      [{ kind: 'orderDelete', channel: 1, entry: 0, value: { part: 2, transpose: -12 } }, 'a channel keeps at least one order entry'],
      [{ kind: 'orderEntry', channel: 0, entry: 0, from: { part: 1, transpose: 0 }, to: { part: 2, transpose: 0 } }, 'the entry has changed'],
      [{ kind: 'envelope', ins: 1, envelope: 'amp', from: [], to: Array(33).fill({ time: 1, level: 1 }) },
        'an envelope holds at most 32 points'],
      [{ kind: 'insSetting', ins: 0, setting: 'sps', from: 30, to: 1 }, 'instrument 00 is the silent placeholder and cannot be changed'],
      [{ kind: 'name', target: 'part', index: 0, from: 'Verse', to: 'tab\there' }, 'a name cannot hold a line break or a control character'],
      [{ kind: 'breakpoint', tick: -1, from: null, to: 1 }, 'a tick must be from 0 to 4294967295'],
      [{ kind: 'partLength', part: 2, from: 16, to: 0, rows: Array(16).fill(row) },
        'a part of no rows plays its row 0 all the same: clear that row first'],
    ];
    for (const [command, reason] of cases) {
      assert.equal(await page.evaluate((command) => window.kelvorEditor.do(command), command), reason, command.kind);
    }
    assert.deepEqual(await pageBytes(), opened);
  });

  test('a part of no rows in a file: its length changed and undone, it has none again', async () => {
    await page.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'zero_speed.klt'),
      [...readFileSync(join(root, 'tests/data/zero_speed.klt'))]);
    const length = () => page.evaluate(() => window.kelvorApp.song.song.parts[4].len);
    assert.equal(await length(), 0);
    await setField('#arrange [data-key="part-len-4"]', 3);
    assert.equal(await length(), 3);
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '');
    assert.equal(await length(), 0);
  });

  test('pictures of the panels at 1280 and at a phone\'s 390 px, with no sideways scroll', async () => {
    // A closed list holds only its entry's part, whose name sets no width.
    const widths = await page.evaluate(() =>
      [...new Set([...document.querySelectorAll('#arrange .entries select')].map((s) => s.getBoundingClientRect().width))]);
    assert.equal(widths.length, 1, `the order entries' part lists line up: widths ${widths}`);
    await page.locator('#arrange').screenshot({ path: join(pictures, 'editor-arrange.png') });
    await page.locator('#instruments').screenshot({ path: join(pictures, 'editor-instruments.png') });
    await page.setViewportSize({ width: 390, height: 844 });
    await framesDrawn(page);
    // The sideways overflow, and the outermost elements that stand past the edge.
    const [overflow, past] = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const past = [...document.querySelectorAll('body *')].filter((element) =>
        element.getBoundingClientRect().right > width + 0.5 && element.parentElement.getBoundingClientRect().right <= width + 0.5);
      return [document.documentElement.scrollWidth - width,
        past.slice(0, 5).map((element) => `${element.tagName} ${element.className} ${element.dataset.key || ''}`)];
    });
    assert.equal(overflow, 0, past.join('; '));
    await page.locator('#instruments').screenshot({ path: join(pictures, 'editor-instruments-phone.png') });
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test('the page raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
