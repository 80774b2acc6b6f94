// A whole short song composed in the editor from a new song, as a musician
// would: four channels, three instruments, an intro and a part for each
// channel after it, first with the mouse and the keyboard on a desktop,
// then only by touch on a phone. Each step must say what it did; the two
// songs are the same to the byte, save and reopen in both forms as they
// were, and come through a share link opened in a fresh browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { editorSongBytes, pictures, withBrowser } from './suite.mjs';
import { framesDrawn } from './browser.mjs';

// The note keys by semitone in the trackers' layout, and note off.
const NOTE_KEYS = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM'];
const OFF = 'off';
const FORM = { triangle: '3', noise: '4' };

// A musician's hands on a page, counting what they do: a click or a tap, a
// key, a choice from a list, a field typed into (two: the field, the value).
class Hands {
  constructor(page, touch) {
    this.page = page;
    this.touch = touch;
    this.actions = 0;
  }

  async press(selector) {
    ++this.actions;
    await (this.touch ? this.page.tap(selector) : this.page.click(selector));
  }

  async key(key) {
    ++this.actions;
    await this.page.keyboard.press(key);
  }

  async choose(selector, value) {
    ++this.actions;
    await this.page.focus(selector);  // as the press that opens the list does: an entry lists its parts then
    await this.page.selectOption(selector, value);
  }

  async field(selector, value) {
    await this.press(selector);
    ++this.actions;
    await this.page.fill(selector, String(value));
    await this.page.press(selector, 'Enter');
  }

  // Notes from row `row` of channel `channel` on, one a row: by the note
  // keys on a desktop, by the on-screen keys on a touch screen.
  async notes(channel, row, semitones) {
    await this.press(`[data-channel="${channel}"] [data-row="${row}"] [data-col="0"]`);
    for (const semitone of semitones) {
      if (this.touch) await this.press(semitone === OFF ? '#keypad [data-edit="note-off"]' : `#keypad [data-semitone="${semitone}"]`);
      else await this.key(semitone === OFF ? 'Digit1' : NOTE_KEYS[semitone]);
    }
  }

  // The cursor into channel `channel`'s second order entry: its first
  // entry's last row, then down one.
  async toSecondEntry(channel, lastRow) {
    await this.press(`[data-channel="${channel}"] [data-row="${lastRow}"] [data-col="0"]`);
    if (this.touch) await this.press('#keypad [data-move="down"]');
    else await this.key('ArrowDown');
  }

  async instrumentUp() {
    if (this.touch) await this.press('#keypad [data-instrument="up"]');
    else await this.key('Shift+BracketRight');
  }

  async octaveDown() {
    if (this.touch) await this.press('#keypad [data-octave="down"]');
    else await this.key('BracketLeft');
  }
}

const newPart = (p, name) => async (h) => {
  await h.press('#arrange [data-action="add-part"]');
  await h.field(`#arrange [data-key="part-name-${p}"]`, name);
};
const newInstrument = (i, name, form) => async (h) => {
  await h.press('#instruments [data-action="add-instrument"]');
  await h.field('#instruments [data-key="ins-name"]', name);
  await h.choose('#instruments [data-key="step-form-0"]', form);
};
// Channel c: the rest part, then `part` (transposed), both whole order entries.
const restThen = (c, part, transpose = 0) => async (h) => {
  await h.choose(`#arrange [data-key="entry-part-${c}-0"]`, '1');
  await h.press(`#arrange [data-key="entry-append-${c}"]`);
  await h.choose(`#arrange [data-key="entry-part-${c}-1"]`, String(part));
  if (transpose) await h.field(`#arrange [data-key="entry-transpose-${c}-1"]`, transpose);
};

const noteOff = (row) => `note off on row ${row}: effect C0, the amplitude 0`;

// The song, step by step: what the step is, the hands' actions, and what
// the page then says (on the status line or under a panel).
const STEPS = [
  ['a new song', (h) => h.press('#new-song'), 'new song: the built-in song, with nothing to undo'],
  ['its name', (h) => h.field('#arrange [data-key="song-name"]', 'Tiny Tune'), 'the song named "Tiny Tune"'],
  ['three more channels', async (h) => {
    for (let c = 0; c < 3; ++c) await h.press('#arrange [data-action="add-channel"]');
  }, 'channel 4 added'],
  ['part 00 is the intro', (h) => h.field('#arrange [data-key="part-name-0"]', 'Intro'), 'part 00 named "Intro"'],
  ['a part of 8 rows to rest in', async (h) => {
    await newPart(1, 'Rest')(h);
    await h.field('#arrange [data-key="part-len-1"]', 8);
  }, 'part 01 is 8 rows long'],
  ['the verse', newPart(2, 'Verse'), 'part 02 named "Verse"'],
  ['the bass line', newPart(3, 'Bass line'), 'part 03 named "Bass line"'],
  ['the beat', newPart(4, 'Beat'), 'part 04 named "Beat"'],
  ['instrument 01 is the lead', (h) => h.field('#instruments [data-key="ins-name"]', 'Lead'), 'instrument 01 named "Lead"'],
  ['instrument 02, a triangle bass', newInstrument(2, 'Bass', FORM.triangle), 'step 00 of instrument 02 changed'],
  ['instrument 03, a noise drum', newInstrument(3, 'Drum', FORM.noise), 'step 00 of instrument 03 changed'],
  ['channel 1: the intro, then the verse', async (h) => {
    await h.press('#arrange [data-key="entry-append-0"]');
    await h.choose('#arrange [data-key="entry-part-0-1"]', '2');
  }, 'entry 01 of channel 1 plays part 02'],
  ['channel 2: rest, then the bass line', restThen(1, 3), 'entry 01 of channel 2 plays part 03'],
  ['channel 3: rest, then the beat', restThen(2, 4), 'entry 01 of channel 3 plays part 04'],
  ['channel 4: rest, then the verse an octave down', restThen(3, 2, -12), 'entry 01 of channel 4 plays part 02, transposed -12 semitones'],
  ['the intro\'s notes, with the lead', (h) => h.notes(0, 0, [0, 4, 7, 11, 7, 4, 0, OFF]), noteOff('07')],
  ['the verse\'s notes', async (h) => {
    await h.toSecondEntry(0, 7);
    await h.notes(0, 0, [0, 0, 7, 7, 9, 9, 7, OFF, 5, 5, 4, 4, 2, 2, 0, OFF]);
  }, noteOff('0F')],
  ['the bass line, with the bass an octave down', async (h) => {
    await h.instrumentUp();
    await h.octaveDown();
    await h.toSecondEntry(1, 7);
    await h.notes(1, 0, [0, OFF, 0, OFF, 5, OFF, 7, OFF, 0, OFF, 0, OFF, 7, OFF, 0, OFF]);
  }, noteOff('0F')],
  ['the beat, with the drum', async (h) => {
    await h.instrumentUp();
    await h.toSecondEntry(2, 7);
    await h.notes(2, 0, [0, OFF, 0, OFF, 0, OFF, 0, 0]);
  }, null],  // the grid shows each note written
];

describe('a song composed from nothing', () => {
  const suite = withBrowser('kelvor-compose-');
  const pageErrors = [];
  const made = {};  // the song's bytes by the hands that made it
  const counts = {};  // actions a step by the same

  let browser;
  let server;
  before(() => ({ browser, server } = suite));
  after(() => {
    // How many actions each step took, for the log of the run.
    for (const [hands, steps] of Object.entries(counts)) console.log(`# actions by ${hands}: ${JSON.stringify(steps)}`);
  });

  async function compose(hands, viewport, touch) {
    const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch, acceptDownloads: true });
    const page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(server.url);
    await page.waitForFunction(() => window.kelvorEditor);
    const h = new Hands(page, touch);
    counts[hands] = {};
    const said = () => page.evaluate(() => ['#status', '#arrange .said', '#instruments .said']
      .map((selector) => document.querySelector(selector).textContent));
    for (const [what, act, words] of STEPS) {
      const before = h.actions;
      await act(h);
      counts[hands][what] = h.actions - before;
      // A panel says what a click did once the press has ended, a task later.
      if (words) {
        await page.waitForFunction((words) => ['#status', '#arrange .said', '#instruments .said']
          .some((selector) => document.querySelector(selector).textContent === words), words)
          .catch(() => {});
        assert.ok((await said()).includes(words), `${hands}, ${what}: said ${JSON.stringify(await said())}`);
      }
      assert.deepEqual(pageErrors, [], `${hands}, ${what}`);
    }
    // The cursor on row 08: channel 4's rest has no such row, and marks none.
    await framesDrawn(page);
    const current = await page.$$eval('.row.current', (rows) => rows.map((row) => row.closest('[data-channel]').dataset.channel));
    assert.deepEqual(current, ['0', '1', '2'], `${hands}: the rows marked current`);
    await page.screenshot({ path: join(pictures, `editor-composed-${hands}.png`) });
    return { context, page };
  }

  test('with the mouse and keyboard at 1280 × 800, then by touch at 390 × 844: the same song', async () => {
    for (const [hands, viewport, touch] of [['desktop', { width: 1280, height: 800 }, false],
      ['touch', { width: 390, height: 844 }, true]]) {
      const { context, page } = await compose(hands, viewport, touch);
      made[hands] = await editorSongBytes(page);
      if (hands === 'touch') made.page = page;
      else await context.close();
    }
    assert.deepEqual(made.touch, made.desktop, 'by touch as with the mouse and keys');
    const shape = await made.page.evaluate(() => {
      const { song } = window.kelvorApp.song;
      const each = (list, fn) => Array.from({ length: list.length }, (_, i) => fn(list[i]));
      return {
        name: song.name,
        orders: each(song.channels, (channel) => Array.from({ length: channel.len }, (_, e) => {
          const { part, transpose } = channel.entry(e);
          return [part, transpose];
        })),
        parts: each(song.parts, (part) => [part.name, part.len]),
        instruments: each(song.instruments, (ins) => ins.name).slice(1),
        verse: [0, 1, 7, 8].map((r) => ({ ...song.parts[2].row(r) })),
      };
    });
    assert.deepEqual(shape, {
      name: 'Tiny Tune',
      orders: [[[0, 0], [2, 0]], [[1, 0], [3, 0]], [[1, 0], [4, 0]], [[1, 0], [2, -12]]],
      parts: [['Intro', 8], ['Rest', 8], ['Verse', 16], ['Bass line', 16], ['Beat', 16]],
      instruments: ['Lead', 'Bass', 'Drum'],
      verse: [{ note: 108, ins: 1, eff: 0 }, { note: 108, ins: 1, eff: 0 }, { note: 0, ins: 0, eff: 0xC0 },
        { note: 113, ins: 1, eff: 0 }],
    });
    const pass = await made.page.evaluate(async () => [...await window.kelvorEditor.renderPass()]);
    assert.ok(pass.some((sample) => Math.abs(sample) > 0.05), 'the song is heard');
  });

  test('saved in both forms and reopened, the same bytes; shared by link, the same song in a fresh browser', async () => {
    const page = made.page;
    assert.ok(page, 'the song composed by touch');
    const download = async (selector) => {
      const [file] = await Promise.all([page.waitForEvent('download'), page.tap(selector)]);
      return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
    };
    const text = await download('#export-klt');
    const binary = await download('#export-klv');
    // A song from no file downloads under its own name.
    assert.deepEqual([text.name, binary.name], ['tiny-tune.klt', 'tiny-tune.klv']);
    assert.equal(await page.textContent('#song-name'), 'new song "Tiny Tune", downloaded as tiny-tune.klv');
    assert.ok(text.bytes.subarray(0, 4).equals(Buffer.from('KLVT')) && binary.bytes.subarray(0, 4).equals(Buffer.from('KLVD')));
    assert.deepEqual(binary.bytes, made.touch, 'the binary download is the song');
    for (const file of [text, binary]) {
      await page.setInputFiles('#song-file', { name: file.name, mimeType: 'application/octet-stream', buffer: file.bytes });
      await page.waitForFunction((name) => document.getElementById('song-name').textContent === name, file.name);
      assert.deepEqual(await editorSongBytes(page), made.touch, `${file.name} reopened`);
      assert.deepEqual((await download(file === text ? '#export-klt' : '#export-klv')).bytes, file.bytes,
        `${file.name} saved again`);
    }
    await page.tap('#share');
    await page.waitForFunction(() => !document.getElementById('share-link').hidden);
    const link = await page.inputValue('#share-link');
    const fresh = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    try {
      const opened = await fresh.newPage();
      opened.on('pageerror', (error) => pageErrors.push(error.message));
      await opened.goto(link);
      await opened.waitForFunction(() => window.kelvorEditor);
      assert.deepEqual(await editorSongBytes(opened), made.touch, 'the linked song');
      // Named as what it is: by its name, from no file.
      assert.equal(await opened.textContent('#song-name'), 'song "Tiny Tune", without a file name');
    } finally {
      await fresh.close();
      await page.context().close();
    }
  });

  test('the pages raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
