// Exact seeks, play states and a song's own noise through the installed
// package, against the native library's straight render from tick 0 in a
// fresh process.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import {
  ALL_SONGS, BUILT_IN, EDITS, TWO_CHANNELS, assertSameBytes, firstDifference, openSong, root, withPackage,
  playNative,
} from './support.mjs';

const bytesOf = (samples) => new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);

// `count` samples in calls of 1, 127 and the rest, as bytes.
function renderInCalls(song, count) {
  const samples = new Float32Array(count);
  for (const [from, to] of [[0, 1], [1, 128], [128, count]]) song.renderInto(samples.subarray(from, to));
  return bytesOf(samples);
}


describe('exact seeks, play states and own noise', () => {
  const fixture = withPackage();

  test('seekExact lands where a straight render from tick 0 stands, forwards and back, for every song', async () => {
    const { kelvor, rich4 } = fixture;
    const count = 3001;
    for (const file of [...ALL_SONGS, rich4]) {
      const { song } = await openSong(kelvor, file);
      const tickSamples = song.tickSamples;
      if (tickSamples === 0) continue;  // ticks of no samples: no sample stands at a tick
      // Far enough to pass checkpoints (about one a second), then back.
      const ticks = [130, 7, 0, 61];
      const last = Math.max(...ticks) * tickSamples + count;
      const straight = playNative(file, ['render', last]).bytes;
      song.render(4410);
      for (const tick of ticks) {
        song.seekExact(tick);
        const from = tick * tickSamples * 4;
        assertSameBytes(renderInCalls(song, count), straight.subarray(from, from + count * 4),
          `${basename(file)} from tick ${tick}`);
      }
      song.free();
    }
  });

  test('after each edit through the records between seeks, seekExact lands where the edited song saved and rendered from tick 0 stands', async () => {
    const { kelvor, folder } = fixture;
    const quarry = join(root, 'examples/songs/quarry-run.klt');
    const cases = [[BUILT_IN, 'transpose'],
      ...['rows', 'settings', 'steps', 'envelopes', 'new_records', 'remove_records'].map((edit) => [quarry, edit])];
    const [count, ticks] = [3001, [90, 0, 400]];
    const length = Math.max(...ticks) * 882 + count;
    for (const [file, edit] of cases) {
      const edited = join(folder, `${edit}.klv`);
      playNative(file, ['edit', edit, 'save-binary', edited]);
      const straight = playNative(edited, ['render', length]).bytes;
      assert.notEqual(firstDifference(straight, playNative(file, ['render', length]).bytes), -1,
        `${edit} changes what plays`);
      const { song } = await openSong(kelvor, file);
      for (let done = 0; done < 300 * 882; done += 4410) song.render(4410);  // checkpoints of the records before
      song.seekExact(200);
      song.render(1000);
      EDITS[edit](song);
      for (const tick of ticks) {
        song.seekExact(tick);
        const from = tick * 882 * 4;
        assertSameBytes(renderInCalls(song, count), straight.subarray(from, from + count * 4),
          `${edit}: from tick ${tick}`);
      }
      song.free();
    }
  });

  test('a saved state put back renders on as it did, also after an edit; one that no longer fits is refused', async () => {
    const { kelvor, rich4 } = fixture;
    const { song } = await openSong(kelvor, rich4);
    song.render(20000);
    const state = song.saveState();
    const first = song.render(30011);
    song.render(5000);
    song.restoreState(state);
    assertSameBytes(bytesOf(song.render(30011)), bytesOf(first), 'restored');

    assert.throws(() => song.restoreState({}), TypeError, 'not a state');
    const foreign = (await openSong(kelvor, rich4)).song.saveState();
    assert.throws(() => song.restoreState(foreign), TypeError, 'a state of another module instance');

    const position = song.position;
    song.removeChannels();  // one channel left: the state's four no longer fit
    assert.throws(() => song.restoreState(state), kelvor.KelvorError);
    assert.equal(song.position, position, 'nothing changed');
    state.free();
    assert.equal(state.freed, true);
    state.free();  // again: nothing
    assert.throws(() => song.restoreState(state), TypeError, 'a freed state');
  });

  test('songs of one instance, interleaved, render as if each were alone: each has noise of its own', async () => {
    const { kelvor, rich4 } = fixture;
    const instance = await kelvor.loadKelvor();
    const files = [rich4, TWO_CHANNELS];
    const songs = files.map((file) => instance.loadSong(readFileSync(file)));
    for (const song of songs) assert.equal(song.ownNoise, true);
    const rendered = files.map(() => []);
    for (let call = 0; call < 6; ++call) {
      songs.forEach((song, s) => rendered[s].push(...bytesOf(song.render(4097))));
    }
    files.forEach((file, s) => {
      assertSameBytes(new Uint8Array(rendered[s]), playNative(file, ['render', 6 * 4097]).bytes, basename(file));
    });
    assert.throws(() => { songs[0].ownNoise = 1; }, TypeError);
    assert.throws(() => songs[0].seekExact(-1), RangeError);

    // With the instance's shared generator the second song's noise follows
    // the first's draws.
    const shared = [rich4, rich4].map((file) => instance.loadSong(readFileSync(file)));
    for (const song of shared) song.ownNoise = false;
    const [first, second] = shared.map((song) => bytesOf(song.render(4097 * 6)));
    const alone = playNative(rich4, ['render', 4097 * 6]).bytes;
    assert.equal(firstDifference(first, alone), -1);
    assert.notEqual(firstDifference(second, alone), -1);
  });
});
