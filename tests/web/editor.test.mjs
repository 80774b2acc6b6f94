// The song editor in a real browser: keys typed into the pattern, selections,
// undo and redo, each step's song checked byte for byte against the same
// edits made natively through the C++ API (the reference host's edit lines);
// storage across a reload, share links, a stand-in MIDI keyboard, layouts.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  BUILT_IN, TWO_CHANNELS, editorSongBytes, nativeEditedBytes, pictures, referenceHost, root, withBrowser,
  workletSongBytes,
} from './suite.mjs';
import { framesDrawn } from './browser.mjs';

// TWO_CHANNELS, two channels: channel 1 plays parts 0 (8 rows) and 1, channel 2 part 2
// (16 rows); instruments 1 to 3.
// Part 0's rows as the file has them: {note, ins, eff}.
const PART0 = [[105, 1, 0], [0, 0, 0], [96, 0, 31], [0, 0, 0], [100, 1, 163], [0, 0, 0], [59, 0, 0], [0, 0, 200]];
const PART2 = [[120, 2, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [120, 2, 178]];

const HARBOUR_LIGHTS = join(root, 'examples/songs/harbour-lights.klt');

const rowLine = (part, row, [note, ins, eff]) => `row ${part} ${row} ${note} ${ins} ${eff}`;

describe('song editor', () => {
  const suite = withBrowser('kelvor-editor-');
  let server;
  let browser;
  let page;
  let folder;
  const pageErrors = [];
  const dialogs = [];     // the type of each dialog the page opened
  let answer = true;      // accept the next dialogs, or dismiss them

  // The song's bytes after `lines` of edits, made natively.
  const nativeBytes = (lines, song = TWO_CHANNELS) => nativeEditedBytes(folder, lines, song);
  const pageBytes = (p = page) => editorSongBytes(p);
  const workletBytes = () => workletSongBytes(page);
  // The page's song, and the worklet's copy of it, equal the native edits.
  const expectSong = async (lines, what) => {
    const expected = nativeBytes(lines);
    assert.deepEqual(await pageBytes(), expected, what);
    assert.deepEqual(await workletBytes(), expected, `${what}: the worklet's copy`);
  };
  // Opens a song with the settings a page starts with: editing on, octave 4,
  // instrument 01.
  const load = (path, name) => page.evaluate(async ({ bytes, name }) => {
    await window.kelvorEditor.load(new Uint8Array(bytes), name);
    const app = window.kelvorApp;
    app.setEditing(true);
    app.setOctave(4);
    app.setInstrument(1);
  }, { bytes: [...readFileSync(path)], name });
  const cell = (channel, row, column) => `[data-channel="${channel}"] [data-row="${row}"] [data-col="${column}"]`;
  const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
  const status = () => page.textContent('#status');
  // The grid draws on the next display frame, which a busy machine may hold
  // back for seconds: these wait as long as any step of a test may take.
  const shownText = (selector, text) => page.waitForFunction(({ selector, text }) =>
    document.querySelector(selector)?.textContent === text, { selector, text }).then(() => true, () => false);
  const shownCount = (selector, count) => page.waitForFunction(({ selector, count }) =>
    document.querySelectorAll(selector).length === count, { selector, count }).then(() => true, () => false);
  // Records the tick of every frame the page is shown from now on (in
  // window.ticksSeen), so that a test reads what played, not what a
  // wall-clock moment happened to catch.
  const recordTicks = () => page.evaluate(() => {
    const { player } = window.kelvorApp;
    const show = player.handlers.frame.shows || player.handlers.frame;
    window.ticksSeen = [];
    player.handlers.frame = Object.assign((frame) => {
      window.ticksSeen.push(frame.tick);
      show(frame);
    }, { shows: show });
  });
  // The first `count` ticks recorded, once that many frames were shown.
  const ticksSeen = async (count) => (await page.waitForFunction(
    (count) => window.ticksSeen.length >= count && window.ticksSeen.slice(0, count), count)).jsonValue();

  // A page of the editor in `context` (a browser profile of its own), with
  // its errors and dialogs recorded; `url` may carry a link's fragment.
  async function openPage(context, url = server.url, setUp = null) {
    const opened = await (await context).newPage();
    opened.on('pageerror', (error) => pageErrors.push(error.message));
    opened.on('dialog', (dialog) => {
      dialogs.push(dialog.type());
      return answer ? dialog.accept() : dialog.dismiss();
    });
    if (setUp) await opened.addInitScript(setUp);
    await opened.goto(url);
    await opened.waitForFunction(() => window.kelvorEditor);
    return opened;
  }

  before(async () => {
    ({ folder, server, browser } = suite);
    page = await openPage(browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true }));
  });

  test('the cursor: where a song opens, and the keys that move it', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    const cursor = () => page.evaluate(() => {
      const { channel, entries, row, column } = window.kelvorApp.pattern.cursor;
      return [channel, entries[channel], row, column];
    });
    assert.deepEqual(await cursor(), [0, 0, 0, 0], 'channel 1, entry 00, row 00, the note');
    assert.ok(await shownCount(`${cell(0, 0, 0)}.cursor`, 1));
    await page.focus('[data-kelvor="pattern"]');
    // [channel, entry, row, column] after each key, from the one before.
    // Channel 1 plays parts of 8 and 4 rows, channel 2 one of 16.
    const moves = [
      ['ArrowDown', [0, 0, 1, 0]], ['ArrowUp', [0, 0, 0, 0]], ['ArrowUp', [0, 0, 0, 0]],
      ['End', [0, 0, 7, 0]], ['ArrowDown', [0, 1, 0, 0]], ['ArrowUp', [0, 0, 7, 0]],
      ['PageDown', [0, 1, 3, 0]], ['PageUp', [0, 0, 0, 0]], ['Home', [0, 0, 0, 0]],
      ['ArrowRight', [0, 0, 0, 1]], ['ArrowLeft', [0, 0, 0, 0]], ['ArrowLeft', [1, 0, 0, 4]],
      ['Shift+Tab', [0, 0, 0, 0]], ['Tab', [1, 0, 0, 0]], ['PageDown', [1, 0, 15, 0]], ['Shift+Tab', [0, 0, 7, 0]],
    ];
    for (const [key, expected] of moves) {
      await press(key);
      assert.deepEqual(await cursor(), expected, key);
    }
    // Tab past the last channel and Shift+Tab before the first leave the
    // grid, the cursor staying put: the keyboard reaches the rest of the page.
    const focusedPattern = () => page.evaluate(() => document.activeElement.dataset.kelvor === 'pattern');
    for (const [key, channel] of [['Shift+Tab', 0], ['Tab', 1]]) {
      await page.focus('[data-kelvor="pattern"]');
      if (channel === 1) await press('Tab');
      await press(key);
      assert.equal(await focusedPattern(), false, `${key} from channel ${channel + 1}`);
      assert.equal((await cursor())[0], channel, key);
    }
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

    // A refused command changes nothing, also when the commands of its group
    // before it were fine: those are taken back.
    const fine = { kind: 'row', part: 0, row: 0, from: { note: 108, ins: 2, eff: 0 }, to: { note: 1, ins: 0, eff: 0 } };
    const empty = { note: 0, ins: 0, eff: 0 };
    const refusals = [
      [{ kind: 'row', part: 0, row: 1, from: empty, to: empty }, /row 01 of part 00 no longer holds/],
      [{ kind: 'row', part: 0, row: 5, from: empty, to: { note: 1, ins: 9, eff: 0 } }, /instrument 09 does not exist/],
      [{ kind: 'row', part: 7, row: 0, from: empty, to: empty }, /part 7 does not exist/],
      [{ kind: 'row', part: 0, row: 5, from: empty, to: { note: 256, ins: 0, eff: 0 } }, /a row holds bytes/],
      [{ kind: 'mystery' }, /no such edit: mystery/],
    ];
    for (const [second, reason] of refusals) {
      const refused = await page.evaluate((commands) => window.kelvorEditor.do({ kind: 'group', label: 'two', commands }),
        [fine, second]);
      assert.match(refused, reason);
    }
    await expectSong(lines, 'refused groups change nothing');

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

    // An edit step of 2 (keypad +): notes land on every other row.
    await page.click(cell(1, 0, 0));
    await press('NumpadAdd', 'KeyZ', 'KeyZ', 'NumpadSubtract');
    lines.push(rowLine(2, 0, [96, 2, 0]), rowLine(2, 2, [96, 2, 0]));  // C-3: the octave went down above
    await expectSong(lines, 'edit step 2');
    assert.equal(await page.inputValue('#step'), '1');
  });

  test('the on-screen keys write notes and digits as the keys do, the focus staying in the pattern', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    if (!(await page.getAttribute('#keypad', 'open'))) await page.click('#keypad summary');
    const key = (name, value) => page.click(`#keypad [data-${name}="${value}"]`);
    assert.equal(await page.textContent('#keypad [data-semitone="1"]'), 'C#4', 'the notes of octave 4');
    await page.click(cell(0, 0, 0));
    await key('digit', 5);
    assert.match(await status(), /hex digits go into the instrument and effect columns/);
    // C-4 (note 108) with instrument 01 on row 00, then the cursor a row down,
    // right to the instrument and 02 typed there.
    await key('semitone', 0);
    await key('move', 'right');
    await key('digit', 0);
    await key('digit', 2);
    await expectSong([rowLine(0, 0, [108, 1, 0]), rowLine(0, 1, [0, 2, 0])], 'a note and an instrument');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.kelvor), 'pattern');
    await key('move', 'up');
    await key('edit', 'delete');
    await expectSong([rowLine(0, 0, [108, 1, 0]), ...PART0.slice(2).map((values, r) => rowLine(0, r + 1, values)),
      rowLine(0, 7, [0, 0, 0])], 'row 01 deleted: the rows below move up');
    await page.fill('#octave', '5');
    await page.dispatchEvent('#octave', 'change');
    assert.equal(await page.textContent('#keypad [data-semitone="0"]'), 'C-5', 'the notes follow the octave');
  });

  test('octave by [ and ], instrument by Shift + [ and ], note off by 1, on-screen too; each beat marked', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 0, 0));
    const name = () => page.textContent('#instrument-name');
    assert.equal(await name(), 'Pulse', 'the instrument set, by name');
    // ] up an octave: Z is C-5 (120); Shift+] instrument 02; [ [ down two:
    // Z is C-3 (96). Shift+[ past 00 stays at 00 (a note alone).
    await press('BracketRight', 'KeyZ', 'Shift+BracketRight', 'BracketLeft', 'BracketLeft', 'KeyZ');
    assert.deepEqual([await page.inputValue('#octave'), await page.inputValue('#instrument'), await name()],
      ['3', '02', 'Hiss']);
    assert.match(await status(), /instrument 02/);
    const lines = [rowLine(0, 0, [120, 1, 0]), rowLine(0, 1, [96, 2, 0])];
    await expectSong(lines, 'octave and instrument by key');
    // 1 in the note column: note off on row 02 (its effect 1F replaced).
    await press('Digit1');
    lines.push(rowLine(0, 2, [0, 0, 0xC0]));
    await expectSong(lines, 'note off');
    assert.match(await status(), /note off on row 02/);
    assert.ok(await shownText('[data-channel="0"] [data-row="2"]', '02  --- .. C0'));
    // In the instrument column 1 is a hex digit, as before.
    await press('ArrowRight', 'Digit0', 'Digit1');
    lines.push(rowLine(0, 3, [0, 1, 0]));
    await expectSong(lines, 'a digit, not a note off');
    await press('Shift+BracketLeft', 'Shift+BracketLeft', 'Shift+BracketLeft');
    assert.deepEqual([await page.inputValue('#instrument'), await name()], ['00', 'none']);

    // The on-screen keys: Oct +, Ins +, a note, Off.
    await page.evaluate(() => { document.getElementById('keypad').open = true; });
    await page.click(cell(1, 0, 0));
    for (const key of ['octave="up"', 'instrument="up"', 'instrument="up"', 'semitone="2"', 'edit="note-off"']) {
      await page.click(`#keypad [data-${key}]`);
    }
    assert.equal(await page.textContent('#keypad [data-semitone="0"]'), 'C-4', 'the keys name octave 4');
    await expectSong([...lines, rowLine(2, 0, [110, 2, 0]), rowLine(2, 1, [0, 0, 0xC0])], 'on-screen');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.kelvor), 'pattern');

    // Rows 00, 04, 08 and 0C of the 16 in channel 2 are marked; a beat of
    // 8 marks 00 and 08; 0 none.
    const beats = () => page.$$eval('[data-channel="1"] .row.beat', (rows) => rows.map((row) => row.dataset.row));
    const beatsShown = async (rows) => page.waitForFunction((rows) => JSON.stringify([...document
      .querySelectorAll('[data-channel="1"] .row.beat')].map((row) => row.dataset.row)) === JSON.stringify(rows), rows)
      .then(() => true, () => false);
    assert.ok(await beatsShown(['0', '4', '8', '12']), `beats of 4: ${await beats()}`);
    for (const [rows, marked] of [[8, ['0', '8']], [0, []], [4, ['0', '4', '8', '12']]]) {
      await page.fill('#beat', String(rows));
      await page.dispatchEvent('#beat', 'change');
      assert.ok(await beatsShown(marked), `beats of ${rows}: ${await beats()}`);
    }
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
    await press('Control+c');
    assert.equal(await status(), 'copied: 3 rows × 2 fields');
    await press('Tab', 'Home', 'Control+v');
    assert.equal(await status(), 'pasted: 3 rows × 2 fields');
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
    assert.equal(await status(), 'cut: 2 rows × 3 fields');

    // Each action undoes as one step, back to the file, the cursor going to
    // the first row it changes back; then redo by both keys and the button.
    const cursorAt = () => page.evaluate(() => {
      const { channel, row } = window.kelvorApp.pattern.cursor;
      return { channel, row };
    });
    const undoneAt = [{ channel: 0, row: 0 }, { channel: 1, row: 0 }];  // the cut, the octave down
    for (let i = states.length - 2; i >= 0; --i) {
      await press('Control+z');
      await expectSong(states[i], `undo to step ${i}`);
      const at = undoneAt.shift();
      if (at) assert.deepEqual(await cursorAt(), at, `the cursor after undoing step ${i + 1}`);
    }
    assert.equal(await page.isDisabled('#undo'), true);
    assert.equal(await status(), 'undone: paste');
    await press('Control+y');
    await expectSong(states[1], 'redo by Ctrl+Y');
    assert.equal(await status(), 'redone: paste');
    await press('Control+Shift+z');
    await expectSong(states[2], 'redo by Ctrl+Shift+Z');
    await page.click('#redo');
    await expectSong(states[3], 'redo by the button');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.kelvor), 'pattern', 'typing goes on there');
    await page.click('#undo');
    await expectSong(states[2], 'undo by the button');
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '');
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '');
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), 'nothing to undo');
    await expectSong(states[0], 'undo through window.kelvorEditor');
    assert.equal(await page.evaluate(() => window.kelvorEditor.redo()), '');
    await expectSong(states[1], 'redo through window.kelvorEditor');
  });

  test('a note is heard at once with the current instrument, also with editing off, and the song stays', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    // What the jam voice plays, through an analyser beside the output: the
    // loudest of the last 2048 samples, once the context has played that
    // many since the analyser was attached (a busy machine renders late).
    await page.evaluate(() => {
      const { player } = window.kelvorApp;
      const analyser = new AnalyserNode(player.context, { fftSize: 2048 });
      player.jamNode.connect(analyser);
      const from = player.context.currentTime + analyser.fftSize / player.context.sampleRate;
      const samples = new Float32Array(analyser.fftSize);
      window.jamLoudness = () => {
        if (player.context.currentTime < from) return null;
        analyser.getFloatTimeDomainData(samples);
        return Math.max(...samples.map(Math.abs));
      };
      window.jamDetach = () => player.jamNode.disconnect(analyser);
    });
    try {
      await page.click(cell(0, 1, 0));
      await page.evaluate(() => window.kelvorEditor.setEditing(false));
      await page.waitForFunction(() => window.jamLoudness() !== null);
      assert.equal(await page.evaluate(() => window.jamLoudness()), 0, 'silent before a note');
      await page.keyboard.down('KeyN');  // A of octave 4
      await page.waitForFunction(() => window.jamLoudness() > 0.01);  // the held note sounds
      await page.keyboard.up('KeyN');
      await page.waitForFunction(() => window.jamLoudness() === 0);  // released, it fades out
      // Let go after the focus left the pattern: released all the same, and
      // the next note played and let go ends too.
      await page.keyboard.down('KeyN');
      await page.waitForFunction(() => window.jamLoudness() > 0.01);
      await page.focus('#octave');
      await page.keyboard.up('KeyN');
      await page.waitForFunction(() => window.jamLoudness() === 0);
      await page.focus('[data-kelvor="pattern"]');
      await page.keyboard.down('KeyM');
      await page.waitForFunction(() => window.jamLoudness() > 0.01);
      await page.keyboard.up('KeyM');
      await page.waitForFunction(() => window.jamLoudness() === 0);
    } finally {
      await page.evaluate(() => window.jamDetach());
    }
    await expectSong([], 'jamming leaves the song as it was');
  });

  test('play from the cursor\'s row, loop the cursor\'s part, stop', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    // Channel 2's row 8 begins at tick 8 × 6.
    await page.click(cell(1, 8, 0));
    await recordTicks();
    await press('Shift+Enter');
    const [first] = await ticksSeen(1);
    assert.ok(first >= 48 && first < 48 + 40, `first frame at tick ${first}`);
    await press('Escape');
    assert.equal(await page.textContent('#play'), 'Play');
    // Stopped, the grid shows the cursor's row (where following left it),
    // not tick 0 that the stop went back to, once that frame is shown.
    await page.waitForFunction(() => window.kelvorApp.lastFrame?.tick === 0);
    const cursorRow = await page.evaluate(() => window.kelvorApp.pattern.cursor.row);
    assert.ok(cursorRow >= 8, `cursor on row ${cursorRow}`);
    assert.ok(await shownCount('[data-channel="1"] .row.current .cursor', 1));
    assert.equal(await page.getAttribute('[data-channel="1"] .row.current', 'data-row'), String(cursorRow));

    // Channel 1's entry 01 plays part 1 (4 rows of 3 ticks) from tick 48.
    await load(TWO_CHANNELS, 'two_channels.klt');  // the cursor back at entry 00
    await page.click(cell(0, 7, 0));
    await recordTicks();
    await press('ArrowDown', 'Control+Enter');
    assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'true');
    // 48 frames of 512 samples: two rounds of the loop (10584 samples each) and a bit.
    const seen = await ticksSeen(48);
    // An edit while it plays (follow off, so the cursor stays put) reaches
    // the playing worklet's song as the page's.
    await press('F9');
    await page.click(cell(1, 2, 0));
    await press('KeyZ');
    await expectSong([rowLine(2, 2, [108, 1, 0])], 'edited while playing');
    assert.equal(await page.textContent('#play'), 'Pause');
    await press('F9', 'Escape');
    const heard = seen.filter((t) => t !== null && t !== undefined);
    // Ticks begun: 49 to 60, and up to one quantum (128 samples) past the end.
    assert.ok(heard.length > 5 && heard.every((t) => t >= 48 && t <= 61), heard.join(' '));
    assert.ok(new Set(heard).size > 3, heard.join(' '));
    assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'false');
  });

  test('rows chosen while the grid follows playback: following stops, and every press and click counts', async () => {
    await load(HARBOUR_LIGHTS, 'harbour-lights.klt');
    // Where the cursor stands over channel 1's whole order list (8 parts of
    // 32 rows), and where it stood as the first key or click was taken.
    await page.evaluate(() => {
      const { pattern } = window.kelvorApp;
      window.rowInSong = (channel, entry, row) => {
        const { song } = window.kelvorApp.song;
        for (let e = 0; e < entry; ++e) row += song.parts[song.channels[channel].entry(e).part].len;
        return row;
      };
      window.cursorInSong = () => {
        const { channel, entries, row } = pattern.cursor;
        return window.rowInSong(channel, pattern.heard ? pattern.heard[channel].entry : entries[channel], row);
      };
      window.watchingRows = new AbortController();
      const options = { capture: true, signal: window.watchingRows.signal };
      window.addEventListener('keydown', () => { window.pressedAt ??= window.cursorInSong(); }, options);
      window.addEventListener('mousedown', (event) => {
        const cell = pattern.cellAt(event.target);
        window.clickedAt = cell && window.rowInSong(cell.channel, pattern.shownEntry(cell.channel), cell.row);
      }, options);
    });
    await page.focus('[data-kelvor="pattern"]');
    await recordTicks();
    await press('Enter');
    await ticksSeen(3);  // following: the grid shows the rows heard
    assert.equal(await page.isChecked('#follow'), true);
    await page.evaluate(() => { window.pressedAt = undefined; });
    await press(...Array(15).fill('ArrowDown'));
    const pressedAt = await page.evaluate(() => window.pressedAt);
    // Several rows further on (40 frames of 512 samples: about 4 rows of
    // 6 ticks), the cursor is where the presses left it.
    await recordTicks();
    await ticksSeen(40);
    assert.equal(await page.evaluate(() => window.cursorInSong()), pressedAt + 15, 'fifteen rows down');
    assert.equal(await page.isChecked('#follow'), false);
    assert.match(await status(), /follow is off/);

    await press('F9');  // following again, then a click on a row below the one heard
    await recordTicks();
    await ticksSeen(3);
    // At the place of a line below the centred one: while following, the
    // lines' cells are rebuilt as each row is heard.
    const { x, y } = await page.evaluate(() => {
      const line = document.querySelector('[data-channel="0"] .row.current ~ .row ~ .row[data-row]');
      const box = line.querySelector('[data-col="0"]').getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    });
    await page.mouse.click(x, y);
    const clickedAt = await page.evaluate(() => window.clickedAt);
    assert.equal(typeof clickedAt, 'number');
    await recordTicks();
    await ticksSeen(40);
    assert.equal(await page.evaluate(() => window.cursorInSong()), clickedAt, 'the row clicked');
    assert.equal(await page.isChecked('#follow'), false);
    await press('Escape');
    await page.evaluate(() => {
      window.watchingRows.abort();
      window.kelvorApp.setFollow(true);
    });
  });

  test('looping stops when the looped entry is deleted; a part of no ticks is not looped', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    // Channel 1's entry 01 plays part 1 (4 rows of 3 ticks) from tick 48.
    await page.click(cell(0, 7, 0));
    await press('F9', 'ArrowDown', 'Control+Enter');  // following off: the cursor stays on entry 01
    assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'true');
    await page.click('#arrange .order-list[data-channel="0"] [data-entry="1"] [data-action="delete-entry"]');
    assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'false');
    assert.equal(await status(), 'looping off: the looped order entry is gone, so the song plays on');
    assert.equal(await page.textContent('#play'), 'Pause');
    // The song plays on past the loop's ticks (48 to 60).
    await recordTicks();
    const ticks = await ticksSeen(40);
    assert.ok(ticks.some((tick) => tick > 61), ticks.join(' '));
    await press('Escape');  // the focus is not in the pattern: the page's keys stop it
    assert.equal(await page.textContent('#play'), 'Play');

    await load(TWO_CHANNELS, 'two_channels.klt');
    assert.equal(await page.evaluate(() => window.kelvorEditor.do({ kind: 'partSpeed', part: 1, from: 3, to: 0 })), '');
    await page.click(cell(0, 7, 0));
    await press('ArrowDown', 'Control+Enter');
    assert.equal(await status(), 'not looped: the part lasts no ticks');
    assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'false');
    await press('F9');
  });

  test('edits while the song plays: it plays on with each, the worklet\'s song the page\'s, never silent', async () => {
    await load(HARBOUR_LIGHTS, 'harbour-lights.klt');
    // The loudest mix sample of each frame the page is shown from now on.
    await page.evaluate(() => {
      const { player } = window.kelvorApp;
      const show = player.handlers.frame.shows || player.handlers.frame;
      window.framesHeard = [];
      player.handlers.frame = Object.assign((frame) => {
        if (frame.scope) window.framesHeard.push({ tick: frame.tick, peak: Math.max(...frame.scope.map(Math.abs)) });
        show(frame);
      }, { shows: show });
    });
    const heardAfter = async (what) => {
      await page.evaluate(() => { window.framesHeard = []; });
      const frames = await (await page.waitForFunction(() => window.framesHeard.length >= 20 && window.framesHeard))
        .jsonValue();
      assert.ok(frames.at(-1).tick > frames[0].tick, `${what}: the song plays on`);
      assert.ok(frames.some(({ peak }) => peak > 0.01), `${what}: heard`);
      assert.deepEqual(await workletBytes(), await pageBytes(), `${what}: the worklet's song`);
    };
    // The part channel 1 plays, and a field of the panels typed in.
    const playing = () => page.evaluate(() =>
      window.kelvorApp.song.song.channels[0].entry(window.kelvorApp.lastFrame.rows[0].entry).part);
    const setPanelField = async (key, value) => {
      await page.fill(`[data-key="${key}"]`, String(value));
      await page.press(`[data-key="${key}"]`, 'Enter');
    };
    await page.click('#play');
    await heardAfter('playing');
    const edits = [
      ['the part playing cut to 2 rows', async () => setPanelField(`part-len-${await playing()}`, 2)],
      ['the part playing at 1 tick a row', async () => setPanelField(`part-sps-${await playing()}`, 1)],
      ['100 ticks a second', () => setPanelField('song-tempo', 441)],
      ['an instrument cloned and removed again', async () => {
        await page.click('#instruments [data-action="clone-instrument"]');
        await page.click('#instruments [data-action="remove-instrument"]');
      }],
      ['channel 4 removed', () => page.click('#arrange .order-list[data-channel="3"] [data-action="remove-channel"]')],
      ['every edit undone', async () => {
        while (await page.evaluate(() => window.kelvorEditor.undo()) === '');
      }],
    ];
    for (const [what, edit] of edits) {
      await edit();
      await heardAfter(what);
    }
    assert.deepEqual(await pageBytes(), nativeBytes([], HARBOUR_LIGHTS), 'undone, the song as opened');
    await page.selectOption('#instruments [data-key="ins-choice"]', '1');
    await page.click('#instruments [data-action="remove-instrument"]');
    // Said once the press has ended, a task later.
    await page.waitForFunction(() => /^instrument 01 is played in part/
      .test(document.querySelector('#instruments .said.refusal')?.textContent)).catch(() => {});
    assert.match(await page.textContent('#instruments .refusal'), /^instrument 01 is played in part/);
    await press('Escape');
  });

  test('edits under the play cursor and of the instrument heard, undone and redone while it plays', async () => {
    await load(HARBOUR_LIGHTS, 'harbour-lights.klt');
    const opened = await pageBytes();
    await recordTicks();
    // The song goes on playing and the worklet holds the page's song.
    const playsOn = async (what) => {
      await page.evaluate(() => { window.ticksSeen = []; });
      const ticks = await ticksSeen(4);
      assert.ok(ticks.at(-1) > ticks[0], `${what}: the song plays on`);
      assert.deepEqual(await workletBytes(), await pageBytes(), `${what}: the worklet's song`);
    };
    // Channel 2's (the bass line's) order entry and row being heard, and the
    // instrument its part's rows trigger.
    const heard = () => page.evaluate(() => {
      const { song } = window.kelvorApp.song;
      const { entry, row } = window.kelvorApp.lastFrame.rows[1];
      const part = song.parts[song.channels[1].entry(entry).part];
      let ins = 0;
      for (let r = 0; r < part.len && !ins; ++r) ins = part.row(r).ins;
      return { entry, row, ins };
    });
    const setField = async (key, value) => {
      await page.fill(`[data-key="${key}"]`, String(value));
      await page.press(`[data-key="${key}"]`, 'Enter');
    };
    const instrument = async (edit) => {
      const { ins } = await heard();
      assert.ok(ins > 0, 'channel 2 plays an instrument');
      await page.selectOption('#instruments [data-key="ins-choice"]', String(ins));
      await edit();
    };
    // On the last row of channel 2's parts, which is empty, neither Insert
    // nor Backspace changes anything: the key is pressed on a row heard two
    // or more rows before the part's end (again, should a busy machine let
    // the song reach the end first).
    const awayFromTheEnd = () => page.waitForFunction(() => {
      const { song } = window.kelvorApp.song;
      const { entry, row } = window.kelvorApp.lastFrame.rows[1];
      return row + 2 < song.parts[song.channels[1].entry(entry).part].len;
    });
    const inPattern = async (key) => {
      const before = await pageBytes();
      for (let tries = 0; tries < 5 && (await pageBytes()).equals(before); ++tries) {
        await awayFromTheEnd();
        await page.focus('[data-kelvor="pattern"]');  // the cursor stays on the row heard
        await press(key);
      }
    };
    const edits = [
      ['a step\'s note', () => instrument(() => setField('step-note-0', 25))],
      ['a step\'s wave form', () => instrument(() => page.selectOption('[data-key="step-form-0"]', '4'))],
      ['the amplitude envelope', () => instrument(() => setField('amp-level-0', 40))],
      ['an amplitude envelope point dragged', () => instrument(async () => {
        await page.locator('#instruments canvas[data-envelope="amp"]').scrollIntoViewIfNeeded();
        const from = await page.evaluate(() => window.kelvorApp.instruments.pointAt('amp', 0));
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(from.x + 30, from.y + 20, { steps: 6 });
        await page.mouse.up();
      })],
      ['the filter envelope', () => instrument(() => setField('filter-level-0', 30))],
      ['the resonance', () => instrument(() => setField('ins-res', 200))],
      ['a row inserted at the row heard', () => inPattern('Insert')],
      ['the row heard deleted', () => inPattern('Backspace')],
      ['an entry inserted before the one heard',
        async () => page.click(`[data-key="entry-insert-1-${(await heard()).entry}"]`)],
      ['the entry heard deleted', async () => page.click(`[data-key="entry-delete-1-${(await heard()).entry}"]`)],
    ];
    await page.focus('[data-kelvor="pattern"]');
    await press('Tab');  // the cursor to channel 2
    await page.click('#play');
    try {
      await playsOn('playing');
      for (const [what, edit] of edits) {
        await edit();
        const edited = await pageBytes();
        assert.notDeepEqual(edited, opened, `${what}: changed the song`);
        await playsOn(what);
        for (const [how, bytes] of [['undo', opened], ['redo', edited], ['undo', opened]]) {
          assert.equal(await page.evaluate((how) => window.kelvorEditor[how](), how), '', `${what}: ${how}`);
          assert.deepEqual(await pageBytes(), bytes, `${what}: after ${how}`);
          await playsOn(`${what}, ${how}`);
        }
      }
    } finally {
      await press('Escape');
    }
  });

  test('a looped part comes round on the very sample its end would begin, each round as the first', async () => {
    // Channel 1's entry 01: part 1, 4 rows of 3 ticks from tick 48, so 10584
    // samples a round; three rounds and a bit through the offline worklet.
    const round = 12 * 882;
    const left = await page.evaluate(async ({ bytes, samples }) => {
      const [rendered] = await window.kelvorApp.player.renderOffline(new Uint8Array(bytes), samples,
        { loop: { from: 48, to: 60 } });
      return [...new Uint8Array(rendered.buffer)];
    }, { bytes: [...readFileSync(TWO_CHANNELS)], samples: 3 * round + 500 });
    const native = execFileSync(referenceHost, [TWO_CHANNELS, 'seek-exact', '48', 'render', String(round)],
      { maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'ignore'] });
    const heard = Buffer.from(left);
    for (let r = 0; r < 3; ++r) {
      assert.deepEqual(heard.subarray(r * native.length, (r + 1) * native.length), native, `round ${r + 1}`);
    }
    assert.deepEqual(heard.subarray(3 * native.length), native.subarray(0, 500 * 4), 'the fourth begins');
  });

  test('a reload brings back the song, its undo history and the cursor; leaving asks first', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(1, 3, 0));
    await press('KeyZ');  // channel 2 shows part 2: row 3, then the cursor on row 4
    const lines = [rowLine(2, 3, [108, 1, 0])];
    await expectSong(lines, 'before the reload');
    await page.waitForFunction(() => window.kelvorApp.cursorTimer === null);  // the cursor is kept once it rests
    await page.evaluate(() => window.kelvorApp.store.settled());
    dialogs.length = 0;
    await page.reload();
    await page.waitForFunction(() => window.kelvorEditor);
    assert.deepEqual(dialogs, ['beforeunload'], 'changes not downloaded: leaving asks');
    await expectSong(lines, 'after the reload');
    assert.equal(await page.textContent('#song-name'), 'two_channels.klt');
    assert.ok(await shownCount(`${cell(1, 4, 0)}.cursor`, 1), 'the cursor where it was');
    await page.focus('[data-kelvor="pattern"]');
    await press('Control+z');
    await expectSong([], 'the edit before the reload undone');
    await press('Control+y');
    await expectSong(lines, 'and redone');
  });

  test('opening another song asks when there are changes, and keeps them when told to', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 1, 0));
    await press('KeyZ');
    const lines = [rowLine(0, 1, [108, 1, 0])];
    const other = await page.evaluate(() => [...document.querySelectorAll('#song-choice option')].map((o) => o.value).find(Boolean));
    dialogs.length = 0;
    answer = false;
    await page.selectOption('#song-choice', other);
    // The page asks once it has fetched the song, then names the song kept.
    await page.waitForFunction(() =>
      document.getElementById('song-choice').selectedOptions[0].textContent === 'two_channels.klt');
    answer = true;
    assert.deepEqual(dialogs, ['confirm']);
    await expectSong(lines, 'kept');
    await page.selectOption('#song-choice', '');  // the built-in song, this time discarding
    await page.waitForFunction(() => document.getElementById('song-name').textContent === 'new song "AutoSong", no file yet');
    assert.deepEqual(dialogs, ['confirm', 'confirm']);
  });

  test('New song opens the built-in song with a history of its own, asking first when there are changes', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 1, 0));
    await press('KeyZ');
    const edited = [rowLine(0, 1, [108, 1, 0])];
    dialogs.length = 0;
    answer = false;
    await page.click('#new-song');
    answer = true;
    assert.deepEqual(dialogs, ['confirm']);
    await expectSong(edited, 'declined: the edited song stays');
    assert.equal(await status(), 'no new song: the song open is kept as it was');
    await page.click('#new-song');
    assert.deepEqual(dialogs, ['confirm', 'confirm']);
    assert.equal(await status(), 'new song: the built-in song, with nothing to undo');
    const builtIn = nativeBytes([], BUILT_IN);
    assert.deepEqual(await pageBytes(), builtIn, 'the library\'s default song');
    assert.deepEqual(await workletBytes(), builtIn, 'the worklet\'s copy');
    const shown = await page.evaluate(() => {
      const byId = (id) => document.getElementById(id);
      return [byId('undo').disabled, byId('changed').textContent, byId('song-name').textContent, byId('song-choice').value];
    });
    assert.deepEqual(shown, [true, '', 'new song "AutoSong", no file yet', ''], 'undo, changes, the name, the selector');
    // The header names the new song as it is renamed, and back on undo.
    const header = () => page.textContent('#song-name');
    await page.fill('#arrange [data-key="song-name"]', 'Sea Air');
    await page.press('#arrange [data-key="song-name"]', 'Tab');
    assert.equal(await header(), 'new song "Sea Air", no file yet');
    await page.evaluate(() => window.kelvorEditor.undo());
    assert.equal(await header(), 'new song "AutoSong", no file yet');
    // An edit of the new song undoes back to it, and no further.
    await page.click(cell(0, 0, 0));
    await press('KeyC');
    assert.equal(await page.textContent('#changed'), 'changes not downloaded');
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), '');
    assert.equal(await page.evaluate(() => window.kelvorEditor.undo()), 'nothing to undo');
    assert.deepEqual(await pageBytes(), builtIn, 'undone to the new song');
    // The undone edit counts as a change; once downloaded, nothing is asked.
    await page.evaluate(() => window.kelvorApp.editor.markSaved());
    await page.click('#new-song');
    assert.deepEqual(dialogs, ['confirm', 'confirm'], 'no changes: no question');
  });

  test('a share link opened in a fresh profile gives the same bytes; a song too long for one is refused', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(1, 2, 0));
    await press('KeyQ', 'KeyW');  // C and D of octave 5
    const link = await page.waitForFunction(() => {
      try {
        return window.kelvorEditor.shareLink();
      } catch {
        return false;
      }
    }).then((handle) => handle.jsonValue());
    assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/#song=[A-Za-z0-9_-]+$/);
    // The box to copy from follows the edits made after it was filled.
    await page.click('#share');
    assert.ok(await page.waitForFunction((link) => document.getElementById('share-link').value === link, link)
      .then(() => true, () => false), 'the box holds the link');
    await page.click(cell(0, 3, 0));
    await press('KeyQ');
    assert.ok(await page.waitForFunction(() => {
      try {
        return document.getElementById('share-link').value === window.kelvorEditor.shareLink();
      } catch {
        return false;
      }
    }).then(() => true, () => false), 'the box holds the edited song\'s link');
    await press('Control+z');
    const fresh = await browser.newContext();
    try {
      const opened = await openPage(fresh, link);
      assert.deepEqual(await pageBytes(opened), await pageBytes(), 'the linked song');
      assert.equal(await opened.evaluate(() => location.hash), '', 'the fragment is taken off once read');
    } finally {
      await fresh.close();
    }
    // Into this tab, while the editor holds changes: it asks, and taking the
    // link opens it.
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 0, 0));
    await press('KeyZ');
    dialogs.length = 0;
    await page.goto(link);
    await page.waitForFunction(() => window.kelvorEditor && window.kelvorApp.song.name === '');
    assert.deepEqual(dialogs, ['confirm']);
    assert.deepEqual(await pageBytes(), nativeBytes([rowLine(2, 2, [120, 1, 0]), rowLine(2, 3, [122, 1, 0])]));
    // Opened anew while the kept session has changes: asked, and declined,
    // the kept song stays.
    await press('KeyE');  // a change to the linked song, at channel 2's row 3
    await page.evaluate(() => window.kelvorApp.store.settled());
    const kept = await pageBytes();
    await page.goto('about:blank');
    dialogs.length = 0;
    answer = false;
    await page.goto(link);
    await page.waitForFunction(() => window.kelvorEditor);
    answer = true;
    assert.deepEqual(dialogs, ['confirm']);
    assert.deepEqual(await pageBytes(), kept, 'the kept song, not the link\'s');
    assert.equal(await page.evaluate(() => location.hash), '');
    const refused = await page.evaluate(async () => {
      const { songLink } = await import('./editor/share.js');
      const noise = crypto.getRandomValues(new Uint8Array(30000));  // does not compress
      return songLink(location.origin + '/', noise).then(() => '', (error) => error.message);
    });
    assert.match(refused, /too long for a link \(\d+ characters, at most 32768\)/);
  });

  test('a link that does not open says why over the song opened instead', async () => {
    const good = await page.evaluate(async () => {
      const { songLink } = await import('./editor/share.js');
      return songLink('', window.kelvorEditor.song());
    });
    const notASong = await page.evaluate(async () => {
      const { songLink } = await import('./editor/share.js');
      return songLink('', new TextEncoder().encode('not a song'));
    });
    const cases = [
      [good.slice(0, 20), /^The link does not hold a whole song/],
      ['#song=!!', /^The link does not hold a whole song/],
      [notASong, /^the song: not a kelvor song file$/],
    ];
    for (const [hash, message] of cases) {
      const context = await browser.newContext();
      try {
        const opened = await openPage(context, server.url + hash);
        assert.match(await opened.textContent('#error'), message, hash);
        assert.equal(await opened.isVisible('#error'), true, hash);
        assert.equal(await opened.textContent('#song-name'), 'new song "AutoSong", no file yet', hash);
      } finally {
        await context.close();
      }
    }
  });

  test('a link that inflates past the largest song file is refused, not inflated whole', async () => {
    // 256 MB and one more of zeros deflate to about 250 KB: a link anyone can write.
    const outcome = await page.evaluate(async () => {
      const { LINK_PREFIX, linkedSong } = await import('./editor/share.js');
      const { MAX_SONG_BYTES } = await import('./files.js');
      const mebibyte = new Uint8Array(2 ** 20);
      let left = MAX_SONG_BYTES / mebibyte.length + 1;
      const zeros = new ReadableStream({ pull: (out) => (left-- > 0 ? out.enqueue(mebibyte) : out.close()) });
      const packed = new Uint8Array(await new Response(zeros.pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
      let text = '';
      for (let i = 0; i < packed.length; i += 0x8000) text += String.fromCharCode(...packed.subarray(i, i + 0x8000));
      const hash = LINK_PREFIX + btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
      return linkedSong(hash).then((song) => `a song of ${song.length} bytes`, (error) => error.message);
    });
    assert.equal(outcome, 'The link holds more than the 256 MB a song file may have: it is not a song.');
  });

  test('storage refused or full says so on the page', async () => {
    const cases = [
      { what: 'refused', setUp: () => {
        IDBFactory.prototype.open = () => { throw new DOMException('access denied', 'SecurityError'); };
      }, message: /^The browser refuses to keep the song \(access denied\)/ },
      { what: 'full', setUp: () => {
        IDBObjectStore.prototype.put = () => { throw new DOMException('no room', 'QuotaExceededError'); };
      }, message: /^The browser's storage is full/ },
    ];
    for (const { what, setUp, message } of cases) {
      const context = await browser.newContext();
      try {
        const opened = await openPage(context, server.url, setUp);
        await opened.waitForFunction(() => document.getElementById('storage-status').textContent !== '');
        assert.match(await opened.textContent('#storage-status'), message, what);
        assert.equal(await opened.isVisible('#storage-status'), true, what);
      } finally {
        await context.close();
      }
    }
  });

  test('a second tab keeping its song says so in the first', async () => {
    const second = await openPage(page.context());
    try {
      await second.click(cell(0, 0, 0));
      await second.keyboard.press('KeyZ');
      await page.waitForFunction(() => document.getElementById('storage-status').textContent !== '');
      assert.match(await page.textContent('#storage-status'), /^Another tab of the editor now keeps its song/);
      await page.click(cell(0, 1, 0));
      await press('KeyZ');  // this tab keeps its song again
      await page.waitForFunction(() => document.getElementById('storage-status').textContent === '');
      await second.waitForFunction(() => document.getElementById('storage-status').textContent !== '');
    } finally {
      await second.close({ runBeforeUnload: false });
    }
  });

  test('a stand-in MIDI keyboard enters notes', async () => {
    const fakeMidi = () => {
      const input = { onmidimessage: null };
      window.midiInput = input;
      navigator.requestMIDIAccess = async () => ({ inputs: new Map([['keys', input]]), onstatechange: null });
    };
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const midiPage = await openPage(context, server.url, fakeMidi);
      await midiPage.evaluate(({ bytes }) => window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt'),
        { bytes: [...readFileSync(TWO_CHANNELS)] });
      await midiPage.click('#midi');
      await midiPage.waitForFunction(() => document.getElementById('status').textContent === 'MIDI: 1 input connected');
      await midiPage.click(cell(0, 0, 0));
      await midiPage.evaluate(() => {
        const send = (...data) => window.midiInput.onmidimessage({ data: new Uint8Array(data) });
        send(0x90, 60, 100);  // middle C
        send(0x80, 60, 0);
        send(0x91, 69, 80);   // A above it, on another MIDI channel
        send(0x91, 69, 0);    // a note-on of velocity 0 ends it
      });
      const expected = nativeBytes([rowLine(0, 0, [108, 1, 0]), rowLine(0, 1, [117, 1, 0])]);
      assert.deepEqual(await pageBytes(midiPage), expected);
    } finally {
      await context.close();
    }
  });

  test('one pass rendered by the page, by the native library and by the module is the same', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 0, 0));
    await press('KeyZ', 'ArrowRight', 'Digit0', 'Digit3', 'ArrowRight', 'ArrowRight', 'Digit4', 'Digit7');
    const saved = join(folder, 'saved.klv');
    writeFileSync(saved, await pageBytes());
    const { pass, module } = await page.evaluate(async () => {
      const toBytes = (samples) => [...new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength)];
      const pass = await window.kelvorEditor.renderPass();
      const { loadKelvor } = await import('./kelvor/browser.js');
      const song = (await loadKelvor()).loadSong(window.kelvorEditor.song());  // a fresh instance
      return { pass: toBytes(pass), module: toBytes(song.render(pass.length)) };
    });
    const native = execFileSync(referenceHost, [saved, 'render', String(pass.length / 4)],
      { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
    assert.ok(pass.length > 0);
    assert.deepEqual(Buffer.from(pass), native, 'the page against the native library');
    assert.deepEqual(Buffer.from(module), native, 'the module against the native library');
  });

  test('? lists the keys; pictures at 1280 × 800 and at a phone\'s 390 px, which never scrolls sideways', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.click(cell(0, 2, 0));
    await press('Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowRight');
    await page.keyboard.type('?');
    assert.equal(await page.isVisible('#keys'), true);
    const listed = await page.textContent('#keys-list');
    for (const key of ['Ctrl + Z', 'Shift + Enter', 'Z S X D C V G B H N J M', 'keypad / and *', 'Insert']) {
      assert.ok(listed.includes(key), key);
    }
    await page.screenshot({ path: join(pictures, 'editor-keys.png') });
    await page.keyboard.press('Escape');
    await page.screenshot({ path: join(pictures, 'editor-1280.png') });
    await page.setViewportSize({ width: 390, height: 844 });
    try {
      await framesDrawn(page);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, 'no sideways scroll');
      await page.screenshot({ path: join(pictures, 'editor-390.png'), fullPage: true });
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  test('on a phone\'s touch screen: the on-screen keys are open and write, every control is a finger\'s size', async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    try {
      const phone = await openPage(context);
      assert.equal(await phone.getAttribute('#keypad', 'open'), '');
      // The smallest a target may be is 24 CSS px; these are about 44.
      const small = await phone.evaluate(() => [...document.querySelectorAll('button, input, select, summary')]
        .filter((control) => control.offsetParent)
        .map((control) => [control.id || control.dataset.key || control.textContent, control.getBoundingClientRect()])
        .filter(([, box]) => box.width < 24 || box.height < 24).map(([name]) => name));
      assert.deepEqual(small, []);
      assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth) <= 390, 'no sideways scroll');
      await phone.tap('[data-channel="0"] [data-row="2"] [data-col="0"]');
      await phone.tap('#keypad [data-semitone="4"]');
      assert.deepEqual(await editorSongBytes(phone), nativeBytes([rowLine(0, 2, [112, 1, 0])], BUILT_IN), 'E-4 on row 02');
      // Undo and redo beside the keys (the toolbar's lie past the screen's edge).
      await phone.tap('#keypad [data-history="undo"]');
      assert.deepEqual(await editorSongBytes(phone), nativeBytes([], BUILT_IN), 'undone');
      assert.equal(await phone.textContent('#status'), 'undone: note');
      await phone.tap('#keypad [data-history="redo"]');
      assert.deepEqual(await editorSongBytes(phone), nativeBytes([rowLine(0, 2, [112, 1, 0])], BUILT_IN), 'redone');
      await phone.screenshot({ path: join(pictures, 'editor-touch.png'), fullPage: true });
      // A refusal is seen from the control at the panel's top that made it.
      await phone.tap('#instruments [data-action="remove-instrument"]');
      const refusal = phone.locator('#instruments .refusal');
      assert.equal(await refusal.textContent(), 'instrument 01 is played in part 00, row 00');
      const box = await refusal.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= 844, `the refusal at ${box.y} px`);
    } finally {
      await context.close();
    }
  });

  test('by touch: a block selected with Select and a tap, transposed, copied and pasted into another channel', async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    try {
      const phone = await openPage(context);
      await phone.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt'),
        [...readFileSync(TWO_CHANNELS)]);
      const key = (block) => phone.tap(`#keypad [data-block="${block}"]`);
      // Rows 00 to 02 of channel 1, note to effect.
      await phone.tap(cell(0, 0, 0));
      await key('select');
      assert.equal(await phone.getAttribute('#keypad [data-block="select"]', 'aria-pressed'), 'true');
      await phone.tap(cell(0, 2, 4));
      await key('up');
      const transposed = [rowLine(0, 0, [106, 1, 0]), rowLine(0, 2, [97, 0, 31])];
      assert.deepEqual(await editorSongBytes(phone), nativeBytes(transposed), 'two notes up a semitone');
      await key('copy');
      assert.equal(await phone.textContent('#status'), 'copied: 3 rows × 3 fields');
      await key('select');
      assert.equal(await phone.getAttribute('#keypad [data-block="select"]', 'aria-pressed'), 'false');
      // A tap with Select off moves the cursor alone: channel 2's row 04.
      await phone.tap(cell(1, 4, 0));
      await key('paste');
      const pasted = [...transposed, rowLine(2, 4, [106, 1, 0]), rowLine(2, 5, [0, 0, 0]), rowLine(2, 6, [97, 0, 31])];
      assert.deepEqual(await editorSongBytes(phone), nativeBytes(pasted), 'pasted at channel 2\'s row 04');
      // The arrows grow a block too: rows 04 and 05, transposed down.
      await key('select');
      await phone.tap('#keypad [data-move="down"]');
      await key('down');
      pasted.splice(3, 1, rowLine(2, 4, [105, 1, 0]));
      assert.deepEqual(await editorSongBytes(phone), nativeBytes(pasted), 'row 04 down a semitone');
    } finally {
      await context.close();
    }
  });

  test('the desktop grid is as tall as the song\'s longest part, up to 21 lines, and keeps its height in every channel', async () => {
    // Lines of each channel's column and the grid's height, with the cursor in `channel`.
    const grid = async (channel) => {
      await page.click(cell(channel, 1, 0));
      await framesDrawn(page);
      return page.evaluate(() => ({
        lines: [...document.querySelectorAll('#pattern .channel-rows')].map((column) => column.querySelectorAll('.row').length),
        height: document.getElementById('pattern').getBoundingClientRect().height,
      }));
    };
    const setLength = async (part, rows) => {
      await page.fill(`#arrange [data-key="part-len-${part}"]`, String(rows));
      await page.press(`#arrange [data-key="part-len-${part}"]`, 'Enter');
    };
    await load(TWO_CHANNELS, 'two_channels.klt');
    for (const [what, change, lines] of [
      ['parts of 8, 4 and 16 rows', async () => {}, 16],
      ['the longest cut to 8 rows', () => setLength(2, 8), 8],
      ['one of 40 rows', () => setLength(2, 40), 21],
    ]) {
      await change();
      const [first, second] = [await grid(0), await grid(1)];
      assert.deepEqual(first.lines, [lines, lines], `${what}: the lines with the cursor in channel 1`);
      assert.deepEqual(second, first, `${what}: the same with the cursor in channel 2`);
    }
    // Past the lines, the rows follow the cursor; the first rows show again at the top.
    await page.click(cell(1, 15, 0));
    await press('ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown');
    await framesDrawn(page);
    assert.equal(await page.getAttribute('[data-channel="1"] .row.current', 'data-row'), '20');
    assert.equal(await page.getAttribute('[data-channel="1"] .row:first-child', 'data-row'), '10');
  });

  test('on a touch screen the pattern\'s cells are a fingertip large and its channels scroll in their box; the desktop grid stays dense', async () => {
    // The boxes of row 01's five cells in channel 1, and the row's.
    const boxes = (p) => p.evaluate(() => {
      const row = document.querySelector('[data-channel="0"] [data-row="1"]');
      return [row, ...row.querySelectorAll('[data-col]')].map((element) => {
        const { width, height } = element.getBoundingClientRect();
        return { width, height };
      });
    });
    await load(TWO_CHANNELS, 'two_channels.klt');
    const [desktopRow, ...desktopCells] = await boxes(page);
    assert.ok(desktopRow.height < 30 && desktopCells.every(({ height }) => height < 30), 'the desktop rows are a line of text');
    assert.ok(desktopCells.slice(1).every(({ width }) => width < 15), 'a digit is a character wide on the desktop');
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    try {
      const phone = await openPage(context);
      await phone.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt'),
        [...readFileSync(TWO_CHANNELS)]);
      const [row, ...cells] = await boxes(phone);
      assert.ok(row.height >= 43, `the row ${row.height} px tall`);
      assert.deepEqual(cells.filter(({ width, height }) => width < 43 || height < 43), [], 'cells under 44 px');
      // Two channels are wider than the phone: the grid's box scrolls, the page does not.
      const widths = () => phone.evaluate(() => [document.documentElement.scrollWidth, document.getElementById('pattern').scrollWidth]);
      const [page390, pattern390] = await widths();
      assert.ok(page390 <= 390 && pattern390 > 390, `the page ${page390} px wide, the grid ${pattern390}`);
      // The cursor moved into the second channel brings it into view.
      await phone.tap('[data-channel="0"] [data-row="1"] [data-col="4"]');
      await phone.tap('#keypad [data-move="right"]');
      assert.equal(await phone.evaluate(() => window.kelvorApp.pattern.cursor.channel), 1);
      await framesDrawn(phone);
      const [box, column] = await phone.evaluate(() => [document.getElementById('pattern'),
        document.querySelector('[data-channel="1"]')].map((element) => {
        const { left, right } = element.getBoundingClientRect();
        return { left, right };
      }));
      assert.ok(column.left >= box.left - 0.5 && column.right <= box.right + 0.5, `channel 2 at ${column.left} to ${column.right} px`);
      // The key just tapped and the cursor it moved fit on the screen together.
      const [cursorBox, keyBox] = await phone.evaluate(() => ['#pattern .cursor', '#keypad [data-move="right"]'].map((selector) => {
        const { top, bottom } = document.querySelector(selector).getBoundingClientRect();
        return { top, bottom };
      }));
      assert.ok(keyBox.bottom - cursorBox.top <= 844, `the cursor at ${cursorBox.top} px, the key at ${keyBox.top} px`);
      await phone.screenshot({ path: join(pictures, 'editor-touch-390.png') });
      await phone.setViewportSize({ width: 844, height: 390 });
      await framesDrawn(phone);
      assert.ok((await widths())[0] <= 844, 'no sideways scroll on a phone held sideways');
      await phone.screenshot({ path: join(pictures, 'editor-touch-844.png') });
    } finally {
      await context.close();
    }
  });

  test('upright, sideways and on a desktop: the header shares its lines, long names widen nothing', async () => {
    const HEADER = ['header h1', 'header label:has(#song-choice)', '#new-song', 'header label.file', '#save-song'];
    const LONG = 'W'.repeat(97);  // the longest name a file holds, one word
    // Long names everywhere they show, and a dozen more instruments.
    const lengthen = async (p) => {
      await p.evaluate(async ({ bytes, long }) => {
        await window.kelvorEditor.load(new Uint8Array(bytes), 'two_channels.klt');
        const { song } = window.kelvorApp.song;
        for (const [target, holder] of [['song', song], ['channel', song.channels[0]], ['part', song.parts[0]],
          ['instrument', song.instruments[1]]]) {
          const index = target === 'instrument' ? 1 : 0;
          window.kelvorEditor.do({ kind: 'name', target, index, from: holder.name, to: long });
        }
      }, { bytes: [...readFileSync(TWO_CHANNELS)], long: LONG });
      for (let i = 0; i < 12; ++i) await p.click('#instruments [data-action="add-instrument"]');
    };
    const layout = (p, header) => p.evaluate((header) => {
      const box = (element) => {
        const { top, bottom, left, right, width } = element.getBoundingClientRect();
        return { top, bottom, left, right, width };
      };
      const controls = header.map((selector) => [selector, box(document.querySelector(selector))]);
      const sameLine = (a, b) => a.top < b.bottom && b.top < a.bottom;
      const column = document.querySelector('.channel-rows[data-channel="0"]');
      return {
        scrollWidth: document.documentElement.scrollWidth,
        alone: controls.filter(([, a]) => !controls.some(([, b]) => b !== a && sameLine(a, b))).map(([name]) => name),
        oneLine: controls.every(([, a]) => sameLine(a, controls[0][1])),
        pattern: box(document.getElementById('pattern')),
        keypad: box(document.getElementById('keypad')),
        columnWider: box(column).width - box(column.querySelector('pre')).width,
        firstRow: box(document.querySelector('#pattern .row')),
        lastKey: Math.max(...[...document.querySelectorAll('#keypad button')].map((key) => box(key).bottom)),
        transportOneLine: [...document.querySelector('.transport').children].every((a, _, all) => sameLine(a.getBoundingClientRect(),
          all[0].getBoundingClientRect())),
      };
    }, header);
    for (const [width, height, touch] of [[390, 844, true], [844, 390, true], [1280, 800, false]]) {
      const context = await browser.newContext({ viewport: { width, height }, hasTouch: touch, isMobile: touch });
      try {
        const p = await openPage(context);
        for (const state of ['built-in', 'long names', 'long song']) {
          if (state === 'long names') await lengthen(p);
          if (state === 'long song') {
            await p.evaluate((bytes) => window.kelvorEditor.load(new Uint8Array(bytes), 'harbour-lights.klt'),
              [...readFileSync(HARBOUR_LIGHTS)]);
          }
          await p.evaluate(() => scrollTo(0, 0));
          await framesDrawn(p);
          const where = `${width}×${height}, ${state}`;
          const shown = await layout(p, HEADER);
          assert.ok(shown.scrollWidth <= width, `${where}: the page is ${shown.scrollWidth} px wide`);
          assert.deepEqual(shown.alone, [], `${where}: alone on a header line`);
          // A name wraps within the width of the rows under it.
          assert.ok(shown.columnWider < 30, `${where}: the channel's column ${shown.columnWider} px wider than its rows`);
          // Pictures of the first screen and of the pattern's (a full page's
          // would be taken at another height, which changes the layout).
          const picture = join(pictures, `editor-layout-${width}x${height}-${state.replace(' ', '-')}`);
          await p.screenshot({ path: `${picture}-top.png` });
          await p.evaluate(() => document.querySelector('section.editing').scrollIntoView());
          await p.screenshot({ path: `${picture}-pattern.png` });
          if (touch) {
            // Scrolled to the grid, its top and the lowest on-screen key are on one screen.
            const tall = shown.lastKey - shown.pattern.top;
            assert.ok(tall <= height, `${where}: the grid and the keys ${tall} px tall`);
          }
          if (height < 500) {
            assert.ok(shown.firstRow.bottom <= height, `${where}: the first row ends ${shown.firstRow.bottom} px down`);
            assert.ok(shown.transportOneLine, `${where}: the transport on one line`);
            assert.ok(shown.oneLine, `${where}: the header on one line`);
            assert.ok(shown.keypad.left >= shown.pattern.right && shown.keypad.top < shown.pattern.bottom,
              `${where}: the on-screen keys beside the grid`);
            const tall = shown.pattern.bottom - shown.pattern.top;
            assert.ok(tall <= height, `${where}: the grid ${tall} px tall`);
          }
        }
      } finally {
        await context.close();
      }
    }
  });

  test('every control has a name, and no two buttons the same one', async () => {
    await load(TWO_CHANNELS, 'two_channels.klt');
    await page.evaluate(() => { document.getElementById('keypad').open = true; });
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    await cdp.detach();
    const CONTROLS = ['button', 'textbox', 'spinbutton', 'checkbox', 'combobox', 'slider'];
    const controls = nodes.filter((node) => !node.ignored && CONTROLS.includes(node.role?.value));
    assert.deepEqual(controls.filter((node) => !node.name?.value).map((node) => node.role.value), [], 'unnamed');
    const names = controls.filter((node) => node.role.value === 'button').map((node) => node.name.value);
    assert.deepEqual(names.filter((name, i) => names.indexOf(name) !== i), [], 'buttons named alike');
  });

  test('the pages raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
