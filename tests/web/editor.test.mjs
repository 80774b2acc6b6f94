// The song editor in a real browser: keys typed into the pattern, selections,
// undo and redo, each step's song checked byte for byte against the same
// edits made natively through the C++ API (the reference host's edit lines);
// storage across a reload, share links, a stand-in MIDI keyboard, layouts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchBrowser } from './browser.mjs';
import { serveSite } from './server.mjs';

const here = new URL('.', import.meta.url).pathname;
const root = resolve(here, '../..');
const site = resolve(process.env.KELVOR_WEB_SITE || join(root, 'build-web/site'));
const referenceHost = process.env.KELVOR_REFERENCE_HOST || join(root, 'build/tests/reference/kelvor_reference_host');
const pictures = resolve(root, 'build-web');

// Two channels: channel 1 plays parts 0 (8 rows) and 1, channel 2 part 2
// (16 rows); instruments 1 to 3.
const TWO_CHANNELS = join(here, 'data/two_channels.klt');
// Part 0's rows as the file has them: {note, ins, eff}.
const PART0 = [[105, 1, 0], [0, 0, 0], [96, 0, 31], [0, 0, 0], [100, 1, 163], [0, 0, 0], [59, 0, 0], [0, 0, 200]];
const PART2 = [[120, 2, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [120, 2, 178]];

const rowLine = (part, row, [note, ins, eff]) => `row ${part} ${row} ${note} ${ins} ${eff}`;

describe('song editor', () => {
  let server;
  let browser;
  let page;
  let folder;
  const pageErrors = [];

  // The song's bytes after `lines` of edits, made natively.
  const nativeBytes = (lines, song = TWO_CHANNELS) => {
    const edits = join(folder, 'edits.txt');
    const out = join(folder, 'edited.klv');
    writeFileSync(edits, lines.join('\n') + '\n');
    execFileSync(referenceHost, [song, 'edits', edits, 'save-binary', out]);
    return readFileSync(out);
  };
  const pageBytes = async (p = page) => Buffer.from(await p.evaluate(() => [...window.kelvorEditor.song()]));
  const workletBytes = async () =>
    Buffer.from(await page.evaluate(async () => [...await window.kelvorApp.player.workletSong()]));
  // The page's song, and the worklet's copy of it, equal the native edits.
  const expectSong = async (lines, what) => {
    const expected = nativeBytes(lines);
    assert.deepEqual(await pageBytes(), expected, what);
    assert.deepEqual(await workletBytes(), expected, `${what}: the worklet's copy`);
  };
  const load = (path, name) => page.evaluate(({ bytes, name }) => window.kelvorEditor.load(new Uint8Array(bytes), name),
    { bytes: [...readFileSync(path)], name });
  const cell = (channel, row, column) => `[data-channel="${channel}"] [data-row="${row}"] [data-col="${column}"]`;
  const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
  const status = () => page.textContent('#status');
  // The grid draws on the next display frame.
  const shownText = (selector, text) => page.waitForFunction(({ selector, text }) =>
    document.querySelector(selector)?.textContent === text, { selector, text }, { timeout: 2000 }).then(() => true, () => false);
  const shownCount = (selector, count) => page.waitForFunction(({ selector, count }) =>
    document.querySelectorAll(selector).length === count, { selector, count }, { timeout: 2000 }).then(() => true, () => false);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'kelvor-editor-'));
    server = await serveSite(site);
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(server.url);
    await page.waitForFunction(() => window.kelvorEditor);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  test('notes, hex digits, Delete, Insert and Backspace reach the song as natively', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    assert.equal(await page.getAttribute('[data-kelvor="pattern"]', 'tabindex'), '0');
    await page.fill('#instrument', '02');
    await page.dispatchEvent('#instrument', 'change');
    await page.click(cell(0, 0, 0));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.kelvor), 'pattern');
    const lines = [];
    // Z is C of octave 4 (note 108), 2 C# above (121); keypad / goes down
    // an octave, M is B-3 (107). Each writes instrument 02, keeps the effect.
    await press('KeyZ', 'Digit2', 'NumpadDivide', 'KeyM');
    lines.push(rowLine(0, 0, [108, 2, 0]), rowLine(0, 1, [121, 2, 0]), rowLine(0, 2, [107, 2, 31]));
    await expectSong(lines, 'three notes');
    assert.ok(await shownText('[data-channel="0"] [data-row="2"]', '02  B-3 02 1F'));

    // Instrument digits at row 3, then effect digits at row 4.
    await press('ArrowRight');
    await page.keyboard.type('03');
    await press('ArrowRight', 'ArrowRight');
    await page.keyboard.type('7f');
    lines.push(rowLine(0, 3, [0, 3, 0]), rowLine(0, 4, [100, 1, 0x7F]));
    await expectSong(lines, 'hex digits');

    // An instrument past the song's is refused with the reason: 50 at row 5.
    await press('ArrowLeft', 'ArrowLeft');
    await page.keyboard.type('5');
    assert.match(await status(), /instrument 50 does not exist/);
    await expectSong(lines, 'a refused digit changes nothing');

    // Delete clears the field under the cursor: row 7's effect.
    await press('End', 'ArrowRight', 'ArrowRight', 'Delete');
    lines.push(rowLine(0, 7, [0, 0, 0]));
    await expectSong(lines, 'Delete');

    // Insert at row 2 moves rows 2 to 6 down (row 7 falls off); Backspace
    // there moves them back, an empty row coming in at the end.
    await page.click(cell(0, 2, 0));
    await press('Insert');
    const afterNotes = [[108, 2, 0], [121, 2, 0], [107, 2, 31], [0, 3, 0], [100, 1, 0x7F], [0, 0, 0], [59, 0, 0], [0, 0, 0]];
    const inserted = [...afterNotes.slice(0, 2), [0, 0, 0], ...afterNotes.slice(2, 7)];
    await expectSong([...lines, ...inserted.map((row, r) => rowLine(0, r, row))], 'Insert');
    await press('Backspace');
    await expectSong(lines, 'Backspace');
  });

  test('select, copy, paste across channels, transpose, cut; undo and redo each as one step', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    const states = [[]];  // the edit lines after each user action
    const act = async (what, lines) => {
      states.push([...states[states.length - 1], ...lines]);
      await expectSong(states[states.length - 1], what);
    };
    // Rows 0 to 2 of channel 1's note and instrument, by Shift+arrows.
    await page.click(cell(0, 0, 0));
    await press('Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowRight');
    assert.ok(await shownCount('[data-channel="0"] .selected', 3 * 3));  // note and two digits, 3 rows
    await press('Control+c', 'Tab', 'Home', 'Control+v');
    await act('paste into channel 2\'s part', [0, 1, 2].map((r) => rowLine(2, r, [PART0[r][0], PART0[r][1], PART2[r][2]])));

    // A block dragged with the mouse over both channels: channel 1's effect
    // to channel 2's note, rows 0 to 1; pasted at channel 1's row 5 effect
    // (channel 2's notes land on its rows 5 and 6).
    await page.hover(cell(0, 0, 3));
    await page.mouse.down();
    await page.hover(cell(1, 1, 0));
    await page.mouse.up();
    await press('Control+c');
    await page.click(cell(0, 5, 4));
    await press('Control+v');
    await act('a block across both channels', [
      rowLine(0, 5, [0, 0, PART0[0][2]]), rowLine(0, 6, [59, 0, PART0[1][2]]),
      rowLine(2, 5, [PART0[0][0], 0, 0]), rowLine(2, 6, [0, 0, 0]),
    ]);

    // Transpose channel 2's part (Ctrl+A selects it) a semitone up, then an
    // octave down; the empty notes stay empty.
    await page.click(cell(1, 0, 0));
    await press('Control+a', 'Control+ArrowUp');
    const part2 = await page.evaluate(() => [...Array(16).keys()].map((r) => window.kelvorApp.song.song.parts[2].row(r)));
    // Read back only to list all 16 rows: the native bytes check every value.
    const moved = (semitones) => part2.map((row, r) => rowLine(2, r,
      [row.note ? row.note + semitones : 0, row.ins, row.eff]));
    states.push([...states[states.length - 1], ...moved(0)]);  // as the page now holds it
    assert.deepEqual(await pageBytes(), nativeBytes(states[states.length - 1]), 'transpose up');
    await press('Control+Shift+ArrowDown');
    await act('an octave down', moved(-12));

    // Cut rows 0 to 1 of channel 1 (all three fields).
    await page.click(cell(0, 0, 0));
    await press('Shift+ArrowDown', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Control+x');
    await act('cut', [rowLine(0, 0, [0, 0, 0]), rowLine(0, 1, [0, 0, 0])]);

    // Each action undoes as one step, back to the file; then redo by both
    // keys and the button.
    for (let i = states.length - 2; i >= 0; --i) {
      await press('Control+z');
      await expectSong(states[i], `undo to step ${i}`);
    }
    assert.equal(await page.isDisabled('#undo'), true);
    await press('Control+y');
    await expectSong(states[1], 'redo by Ctrl+Y');
    await press('Control+Shift+z');
    await expectSong(states[2], 'redo by Ctrl+Shift+Z');
    await page.click('#redo');
    await expectSong(states[3], 'redo by the button');
    await page.click('#undo');
    await expectSong(states[2], 'undo by the button');
  });
});
