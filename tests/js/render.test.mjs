// The installed package renders, reports breakpoints and saves as the
// native library does, byte for byte. Every song runs in a fresh
// loadKelvor(): the noise generator belongs to the module instance.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import {
  ALL_SONGS, BUILT_IN, DEMO, EDITS, TWO_CHANNELS, assertSameBytes, openSong, withPackage,
  playNative, playPackage,
} from './support.mjs';

// Uneven calls with seeks forwards, backwards and far past the end, and
// per-channel renders between mix renders.
const SCRIPTS = {
  chunks: ['render', 1, 'render', 881, 'render', 882, 'render', 883, 'render', 0, 'render', 4097, 'render', 30011],
  seeks: ['render', 5000, 'seek', 37, 'render', 3001, 'seek', 0, 'render', 2000, 'seek', 4000000000,
    'render', 1500, 'seek', 3, 'render', 9000],
  channels: ['channels', 7001, 'render', 333, 'channels', 20000],
};
// Breakpoints every few ticks, several passing within some calls, so that
// the one-report-a-call rule shows.
const BREAK_SCRIPT = ['edit', 'breakpoints', ...Array(8).fill(['render', 441]).flat(), 'render', 882 * 30,
  'render', 0, 'render', 0, 'seek', 2, 'render', 882, 'render', 5000];


describe('the installed package against the native library', () => {
  const fixture = withPackage();

  test('every song renders as natively, in chunks, with seeks and per channel', async () => {
    const { kelvor, rich4 } = fixture;
    for (const file of [...ALL_SONGS, rich4]) {
      for (const [name, ops] of Object.entries(SCRIPTS)) {
        const { song } = await openSong(kelvor, file);
        const expected = playNative(file, ops);
        const actual = playPackage(song, ops);
        song.free();
        assertSameBytes(actual.bytes, expected.bytes, `${basename(file)}, ${name}`);
        assert.deepEqual(actual.breaks, expected.breaks, `${basename(file)}, ${name}: breakpoints`);
      }
    }
  });

  test('renderChannelsInto into buffers used again renders as natively, between other renders, '
    + 'a grown memory and an edit of the channels', async () => {
    const { kelvor, rich4 } = fixture;
    // After 2000 samples the song's buffer holds a render of 1000 samples
    // where the calls of 128 that follow keep their channels' addresses.
    // 'grow' (the package's side only): a failed load of 32 MB grows the
    // module's memory, which detaches every view of the old one.
    const steps = [['channels', 2000], ['channels', 128], ['render', 1000], ['channels', 128], ['grow'],
      ['channels', 0], ['channels', 128], ['edit', 'new_records'], ['channels', 128], ['channels', 128]];
    const ops = steps.filter(([op]) => op !== 'grow').flat();
    for (const file of [BUILT_IN, rich4]) {
      const { song } = await openSong(kelvor, file);
      const kept = new Map();  // "count channels" -> the buffers each such call renders into
      const chunks = [];
      const put = (samples) => chunks.push(new Uint8Array(samples.buffer.slice(0, samples.byteLength)));
      for (const [op, value] of steps) {
        if (op === 'render') {
          put(song.renderInto(new Float32Array(value)));
        } else if (op === 'edit') {
          EDITS[value](song);
        } else if (op === 'grow') {
          const heap = song.kelvor.module.HEAPF32;
          assert.throws(() => song.kelvor.loadSong(new Uint8Array(32 << 20)), { name: 'KelvorError' });
          assert.notEqual(song.kelvor.module.HEAPF32, heap, 'the memory grew');
        } else {
          const key = `${value} ${song.channelCount}`;
          if (!kept.has(key)) {
            kept.set(key, [new Float32Array(value), Array.from({ length: song.channelCount }, () => new Float32Array(value))]);
          }
          const [mix, channels] = kept.get(key);
          song.renderChannelsInto(mix, channels);
          [mix, ...channels].forEach(put);
        }
      }
      const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      chunks.reduce((offset, c) => (bytes.set(c, offset), offset + c.length), 0);
      assertSameBytes(bytes, playNative(file, ops).bytes, basename(file));
    }
  });

  test('a channel buffer whose getter renders the song: each call fills its own buffers', async () => {
    const { kelvor } = fixture;
    const { song } = await openSong(kelvor, TWO_CHANNELS);
    const inner = [new Float32Array(300), [new Float32Array(300), new Float32Array(300)]];
    const outer = [new Float32Array(300), [new Float32Array(300)]];
    Object.defineProperty(outer[1], 1, {
      get() { song.renderChannelsInto(...inner); return new Float32Array(300); },
    });
    song.renderChannelsInto(...outer);
    const put = ([mix, channels]) => [mix, channels[0]].map((samples) => [...new Uint8Array(samples.buffer)]);
    const expected = playNative(TWO_CHANNELS, ['channels', 300, 'channels', 300]).bytes;
    // The second channel of each: the outer one's is a new array each read.
    const native = (k, run) => [...expected.subarray((3 * k + run) * 1200, (3 * k + run + 1) * 1200)];
    assert.deepEqual(put(inner), [native(0, 0), native(0, 1)], 'the inner call');
    assert.deepEqual(put(outer), [native(1, 0), native(1, 1)], 'the outer call');
  });

  test('the worklet entry, started synchronously, renders as the Node entry does', async () => {
    const { kelvor, worklet, installed, rich4 } = fixture;
    const code = readFileSync(join(installed.project, 'node_modules/kelvor/kelvor.wasm'));
    const song = worklet.loadKelvorSync(code).loadSong(readFileSync(rich4));
    assertSameBytes(playPackage(song, SCRIPTS.chunks).bytes, playNative(rich4, SCRIPTS.chunks).bytes, 'worklet');
  });

  test('breakpoint reports reach onBreak at the calls where Break receives them', async () => {
    const { kelvor, rich4 } = fixture;
    for (const file of [BUILT_IN, rich4, TWO_CHANNELS]) {
      const { song } = await openSong(kelvor, file);
      const expected = playNative(file, BREAK_SCRIPT);
      const actual = playPackage(song, BREAK_SCRIPT);
      assert.ok(expected.breaks.length > 0, 'the script passes breakpoints');
      assert.deepEqual(actual.breaks, expected.breaks, basename(file));
      assertSameBytes(actual.bytes, expected.bytes, basename(file));
    }
  });

  test('edits through the records render and save as the same edits through the C++ interface', async () => {
    const { kelvor, folder, rich4 } = fixture;
    for (const file of [BUILT_IN, rich4]) {
      for (const edit of Object.keys(EDITS)) {
        const ops = [...(edit === 'remove_records' ? ['edit', 'new_records'] : []),
          'render', 3000, 'edit', edit, 'seek', 0, 'render', 60000];
        const text = join(folder, 'edited.klt');
        const binary = join(folder, 'edited.klv');
        const saves = [...ops, 'save-text', text, 'save-binary', binary];
        const { song } = await openSong(kelvor, file);
        const files = {};
        const actual = playPackage(song, saves, files);
        const expected = playNative(file, saves);
        const what = `${basename(file)}, ${edit}`;
        assertSameBytes(actual.bytes, expected.bytes, what);
        assert.deepEqual(actual.breaks, expected.breaks, `${what}: breakpoints`);
        assertSameBytes(files[text], readFileSync(text), `${what}: text file`);
        assertSameBytes(files[binary], readFileSync(binary), `${what}: binary file`);
      }
    }
  });

  test('a song saved through the package loads back as the same song', async () => {
    const { kelvor, rich4 } = fixture;
    for (const file of [DEMO, rich4, BUILT_IN]) {
      const { song } = await openSong(kelvor, file);
      EDITS.new_records(song);
      for (const binary of [false, true]) {
        const saved = song.save({ binary });
        const again = (await kelvor.loadKelvor()).loadSong(saved);
        assertSameBytes(again.save({ binary }), saved, `${basename(file)}, binary ${binary}`);
      }
    }
  });
});
