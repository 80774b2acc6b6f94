// The installed package's interface: what the records read, what every bad
// call throws, a freed song, break handlers that free, render or throw,
// stereo, and the declarations against the runtime and under tsc --strict.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inspect } from 'node:util';
import {
  DEMO, TWO_CHANNELS, assertSameBytes, firstDifference, installPackage, openSong, playNative, referenceHost, root,
} from './support.mjs';

const typescript = join(root, 'tests/web/node_modules/typescript/bin/tsc');

describe('the package\'s interface', () => {
  let installed;
  let kelvor;
  let worklet;

  before(async () => {
    installed = installPackage();
    ({ main: kelvor, worklet } = await installed.entries());
  });

  after(() => installed?.remove());

  const demo = async () => (await openSong(kelvor, DEMO)).song;

  test('the records read the song file', async () => {
    // tests/data/demo.klt, field for field.
    const song = await demo();
    assert.equal(song.name, 'Demo');
    assert.equal(song.tickSamples, 882);
    assert.equal(song.channelCount, 1);
    const [lead] = song.channels;
    assert.equal(lead.name, 'Lead');
    assert.deepEqual([...lead.order], [{ part: 0, transpose: 0 }]);
    assert.deepEqual(lead.position, { entry: 0, row: 0 });
    assert.equal(song.parts.length, 1);
    const intro = song.parts[0];
    assert.deepEqual({ name: intro.name, sps: intro.sps, len: intro.len }, { name: 'Intro', sps: 6, len: 2 });
    assert.deepEqual([...intro.rows], [{ note: 37, ins: 1, eff: 0 }, { note: 0, ins: 0, eff: 0 }]);
    assert.equal(song.passTicks, 12);
    assert.equal(song.instruments.length, 2);
    const square = song.instruments[1];
    assert.deepEqual(
      { name: square.name, sps: square.sps, len: square.len, loops: square.loops, res: square.res },
      { name: 'Square', sps: 1, len: 0x81, loops: true, res: 0 });
    assert.deepEqual([...square.steps], [{ note: 0, mask: 2 }]);
    assert.deepEqual([...square.envelope.points], [{ time: 1, level: 255 }, { time: 20, level: 0 }]);
    assert.deepEqual([...square.filterEnvelope.points], [{ time: 10, level: 200 }]);
    assert.deepEqual([...song.breakpoints], [[100, 1]]);
    assert.equal(song.breakpoints.get(100), 1);
    assert.equal(song.breakpoints.get(101), undefined);
    assert.equal(song.breakpoints.delete(101), false);
    assert.equal(song.breakpoints.delete(100), true);
    assert.equal(song.breakpoints.size, 0);
    assert.equal(song.instruments[0].name, 'dummy');
  });

  test('the sample rate and the notes\' names are the library\'s', async () => {
    assert.equal(kelvor.SAMPLE_RATE, 44100);
    assert.equal(worklet.SAMPLE_RATE, 44100);
    const instance = await kelvor.loadKelvor();
    const names = [[0, '---'], [1, 'C#-5'], [59, 'B--1'], [105, 'A-3'], [180, 'C-10'], [255, 'D#16']];
    for (const [note, name] of names) assert.equal(instance.noteName(note), name, `note ${note}`);
    assert.throws(() => instance.noteName(256), RangeError);
    assert.throws(() => instance.noteName(-1), RangeError);
    assert.throws(() => instance.noteName('A-3'), TypeError);
  });

  test('every bad call throws the right error', async () => {
    const song = await demo();
    const other = await demo();
    const row = { note: 1, ins: 1, eff: 0 };
    const cases = [
      ['loadSong of a string', () => song.kelvor.loadSong('KLVT'), TypeError],
      ['a song made with new', () => new kelvor.Song(), TypeError],
      ['render(-1)', () => song.render(-1), RangeError],
      ['render(1.5)', () => song.render(1.5), RangeError],
      ['render("5")', () => song.render('5'), TypeError],
      ['render(2 ** 40)', () => song.render(2 ** 40), RangeError],
      ['renderInto an array', () => song.renderInto([0, 0]), TypeError],
      ['renderInto a Float64Array', () => song.renderInto(new Float64Array(4)), TypeError],
      ['renderChannelsInto without the channel buffers', () => song.renderChannelsInto(new Float32Array(4), []), RangeError],
      ['renderChannelsInto with a short channel buffer',
        () => song.renderChannelsInto(new Float32Array(4), [new Float32Array(3)]), RangeError],
      ['renderStereo with a pan of 2', () => song.renderStereo(4, [2]), RangeError],
      ['renderStereo with a pan of NaN', () => song.renderStereo(4, [NaN]), RangeError],
      ['renderStereo with a pan "0"', () => song.renderStereo(4, ['0']), TypeError],
      ['renderStereo with five pans', () => song.renderStereo(4, [0, 0, 0, 0, 0]), RangeError],
      ['renderStereoInto an odd buffer', () => song.renderStereoInto(new Float32Array(3)), RangeError],
      ['seek(-1)', () => song.seek(-1), RangeError],
      ['seek(2 ** 32)', () => song.seek(2 ** 32), RangeError],
      ['seek(null)', () => song.seek(null), TypeError],
      ['tickSamples = 65536', () => { song.tickSamples = 65536; }, RangeError],
      ['name = 5', () => { song.name = 5; }, TypeError],
      ['a name with a line break', () => { song.name = 'a\nb'; }, RangeError],
      ['a name with a zero character', () => { song.name = 'a\0b'; }, RangeError],
      ['a name of 98 bytes', () => { song.name = 'x'.repeat(98); }, RangeError],
      ['a channel name of 49 two-byte characters', () => { song.channels[0].name = 'é'.repeat(49); }, RangeError],
      ['onBreak = 5', () => { song.onBreak = 5; }, TypeError],
      ['save({ binary: "yes" })', () => song.save({ binary: 'yes' }), TypeError],
      ['save(true)', () => song.save(true), TypeError],
      ['channels[1] of one channel', () => song.channels[1], RangeError],
      ['channels[-1]', () => song.channels[-1], RangeError],
      ['channels[0.5]', () => song.channels[0.5], RangeError],
      ['channels[0] = a channel', () => { song.channels[0] = song.channels[0]; }, TypeError],
      ['channel len = 0', () => { song.channels[0].len = 0; }, RangeError],
      ['order[256]', () => song.channels[0].order[256], RangeError],
      ['a transposition of 128', () => { song.channels[0].order[0] = { part: 0, transpose: 128 }; }, RangeError],
      ['an order entry without its part', () => { song.channels[0].order[0] = { transpose: 0 }; }, TypeError],
      ['an empty order list', () => { song.channels[0].order = []; }, RangeError],
      ['row 256', () => song.parts[0].setRow(256, row), RangeError],
      ['a note of 300', () => song.parts[0].setRow(0, { ...row, note: 300 }), RangeError],
      ['a row without eff', () => song.parts[0].setRow(0, { note: 1, ins: 1 }), TypeError],
      ['a row naming instrument 2 of 2', () => song.parts[0].setRow(0, { ...row, ins: 2 }), RangeError],
      ['rows[0] = 5', () => { song.parts[0].rows[0] = 5; }, TypeError],
      ['part sps = 256', () => { song.parts[0].sps = 256; }, RangeError],
      ['parts[1] of one part', () => song.parts[1], RangeError],
      ['a setting of instrument 0', () => { song.instruments[0].sps = 5; }, kelvor.KelvorError],
      ['point 32', () => song.instruments[1].envelope.points[32], RangeError],
      ['an envelope len of 33', () => { song.instruments[1].envelope.len = 33; }, RangeError],
      ['128 steps', () => { song.instruments[1].steps = Array(128).fill({ note: 0, mask: 0 }); }, RangeError],
      ['loops = 1', () => { song.instruments[1].loops = 1; }, TypeError],
      ['a breakpoint at tick -1', () => song.breakpoints.set(-1, 0), RangeError],
      ['a command of 2 ** 32', () => song.breakpoints.set(1, 2 ** 32), RangeError],
      ['a part of another song as the template', () => song.newPart(other.parts[0]), TypeError],
      ['an instrument as a part template', () => song.newPart(song.instruments[1]), TypeError],
      ['setLog(5)', () => song.kelvor.setLog(5), TypeError],
    ];
    for (const [what, call, kind] of cases) assert.throws(call, kind, what);
    // Nothing above changed the song.
    assert.deepEqual(song.save(), other.save());
    // Names at the limits load back as themselves.
    song.name = 'cr\r';
    song.parts[0].name = 'é'.repeat(48) + 'x';  // 97 bytes
    const again = song.kelvor.loadSong(song.save());
    assert.deepEqual([again.name, again.parts[0].name], ['cr\r', 'é'.repeat(48) + 'x']);
  });

  // Each says what to do: read the file, give the count, pass an options object.
  test('a newcomer\'s likeliest mistakes say what to do', async () => {
    const song = await demo();
    assert.throws(() => song.kelvor.loadSong('songs/tune.klt'), {
      name: 'TypeError',
      message: 'song data must be a Uint8Array or an ArrayBuffer, not string songs/tune.klt: read the file first, as with await readFile(path)',
    });
    assert.throws(() => song.kelvor.loadSong(new Response(song.save())), {
      name: 'TypeError',
      message: 'song data must be a Uint8Array or an ArrayBuffer, not a Response: pass its bytes, as await response.arrayBuffer() gives them',
    });
    assert.throws(() => song.render(), { name: 'TypeError', message: 'count must be a number, not undefined' });
    assert.throws(() => song.save(true), {
      name: 'TypeError',
      message: 'options must be an object such as { binary: true }, not boolean true',
    });
  });

  test('the library\'s failures throw KelvorError with its message', async () => {
    const broken = new TextEncoder().encode('KLVT\n882\n1\n');
    const path = join(installed.project, 'broken.klt');
    writeFileSync(path, broken);
    const reason = spawnSync(referenceHost, [path, 'render', '1']).stdout.toString();
    assert.ok(reason.startsWith(`failed: ${path}: `), reason);
    const instance = await kelvor.loadKelvor();
    instance.setLog(() => {});
    // The same reason, about the bytes given rather than a path.
    const message = `song data: ${reason.slice(`failed: ${path}: `.length)}`;
    assert.throws(() => instance.loadSong(broken), { name: 'KelvorError', message });

    const song = instance.loadSong(readFileSync(TWO_CHANNELS));
    song.newChannel();
    song.newChannel();
    assert.throws(() => song.newChannel(), kelvor.KelvorError, 'a fifth channel');
    for (let tick = song.breakpoints.size; song.breakpoints.size < 255; ++tick) song.breakpoints.set(1000 + tick, 1);
    assert.throws(() => song.breakpoints.set(5, 1), kelvor.KelvorError, 'a full breakpoint table');
    for (let i = song.instruments.length; i > 1; --i) song.removeLastInstrument();
    assert.equal(song.instruments.length, 1);
    assert.throws(() => song.removeLastInstrument(), { name: 'KelvorError', message: 'the song has no instrument to remove' });
    song.movePart(2, 0);
    assert.deepEqual([...song.parts].map((part) => part.name), ['Beat', 'Verse', 'Bridge']);
    assert.throws(() => song.movePart(0, 3), RangeError);
    song.removeLastPart();
    song.removeLastPart();
    assert.throws(() => song.removeLastPart(), { name: 'KelvorError', message: 'the song has no part to remove but part 0' });
  });

  test('a render larger than the module\'s memory can hold throws KelvorError, and the song renders on', async () => {
    // The mix and a channel of 214748365 samples each (stood for here by a
    // length, not 1.7 GB of arrays) take the module 5 × 4 bytes a sample,
    // 2^32 + 36 bytes in all: past 32 bits, which the module's memory
    // sizes wrap in, to a buffer of 36 bytes.
    const long = (samples) => Object.defineProperty(samples, 'length', { value: 214748365 });
    const { song } = await openSong(kelvor, DEMO);
    assert.throws(() => song.renderChannelsInto(long(new Float32Array(8)), [long(new Float32Array(8))]),
      { name: 'KelvorError', message: 'not enough memory to render 214748365 samples' });
    const fresh = (await openSong(kelvor, DEMO)).song;
    assert.deepEqual(song.renderChannels(300), fresh.renderChannels(300));
  });

  test('the library\'s lines: by default only a breakpoint passed without onBreak is shown; setLog takes all', async () => {
    const printed = [];
    const kept = {};
    for (const name of ['log', 'info', 'warn', 'error', 'debug']) {
      kept[name] = console[name];
      console[name] = (...words) => printed.push([name, words.join(' ')]);
    }
    const instance = await kelvor.loadKelvor();
    const broken = new TextEncoder().encode('KLVT\n882\n1\n');
    let song;
    try {
      assert.throws(() => instance.loadSong(broken), kelvor.KelvorError);
      song = instance.loadSong(readFileSync(DEMO));
      song.breakpoints.set(5, 0x2a);
      song.render(882 * 8);  // past tick 5
    } finally {
      Object.assign(console, kept);
    }
    assert.deepEqual(printed, [['info', 'Song::Break(2a)']], 'a failed load and the traces print nothing');

    const lines = [];
    instance.setLog((line, level) => lines.push(`${level}: ${line}`));
    song.breakpoints.set(200, 1);  // an append: "case 1"
    assert.throws(() => instance.loadSong(broken), kelvor.KelvorError);
    song.seekExact(0);  // the breakpoint cursor back before tick 5
    song.render(882 * 8);
    assert.deepEqual(lines, ['trace: NewBP', 'trace: case 1', 'failure: song data: file ends early',
      'report: Song::Break(2a)']);
  });

  test('the console shows a song and its records by name, and says when the song is freed', async () => {
    const song = await demo();
    song.breakpoints.set(96, 16);
    song.newPart();
    assert.equal(inspect(song), 'Song "Demo" channels=1');
    assert.equal(inspect(song.channels), '[ Channel 0 "Lead" ]');
    assert.equal(inspect(song.parts), '[ Part 0 "Intro", Part 1 "Unnamed Part" ]');
    assert.equal(inspect(song.instruments[1]), 'Instrument 1 "Square"');
    assert.equal(inspect(song.parts[0].rows), '[ { note: 37, ins: 1, eff: 0 }, { note: 0, ins: 0, eff: 0 } ]');
    assert.equal(inspect(song.breakpoints), 'Breakpoints(2) { 96 => 16, 100 => 1 }');
    const { parts, breakpoints } = song;
    const [intro, removed] = parts;
    song.removeLastPart();
    assert.equal(inspect(removed), 'Part 1', 'a record whose slot is gone');
    song.breakpoints.delete(96);
    song.breakpoints.delete(100);
    assert.equal(inspect(breakpoints), 'Breakpoints(0) {}');
    song.free();
    assert.deepEqual([inspect(song), inspect(intro), inspect(parts), inspect(breakpoints)],
      ['Song (freed)', 'Part 0', 'part list of a freed song', 'Breakpoints of a freed song']);
  });

  test('a freed song and its records throw on every use', async () => {
    const song = await demo();
    const part = song.parts[0];
    const ins = song.instruments[1];
    const envelope = ins.envelope;
    const channel = song.channels[0];
    const table = song.breakpoints;
    song[Symbol.dispose]();
    assert.equal(song.freed, true);
    song.free();  // again: nothing
    const uses = {
      render: () => song.render(1), renderInto: () => song.renderInto(new Float32Array(1)),
      renderChannels: () => song.renderChannels(1),
      renderChannelsInto: () => song.renderChannelsInto(new Float32Array(1), [new Float32Array(1)]),
      renderStereo: () => song.renderStereo(1), renderStereoInto: () => song.renderStereoInto(new Float32Array(2)),
      seek: () => song.seek(0), seekExact: () => song.seekExact(0), saveState: () => song.saveState(),
      restoreState: () => song.restoreState(null), ownNoise: () => song.ownNoise,
      setOwnNoise: () => { song.ownNoise = true; }, position: () => song.position, passTicks: () => song.passTicks,
      tickSamples: () => song.tickSamples, setTickSamples: () => { song.tickSamples = 441; },
      channelCount: () => song.channelCount, name: () => song.name, setName: () => { song.name = 'x'; },
      onBreak: () => song.onBreak, setOnBreak: () => { song.onBreak = null; }, save: () => song.save(),
      channels: () => song.channels, parts: () => song.parts, instruments: () => song.instruments,
      breakpoints: () => song.breakpoints, newChannel: () => song.newChannel(),
      removeChannels: () => song.removeChannels(), newPart: () => song.newPart(),
      removeParts: () => song.removeParts(), newInstrument: () => song.newInstrument(),
      removeLastInstrument: () => song.removeLastInstrument(), removeLastPart: () => song.removeLastPart(),
      movePart: () => song.movePart(0, 0),
      partRow: () => part.row(0), partSetRow: () => part.setRow(0, { note: 0, ins: 0, eff: 0 }),
      partRows: () => [...part.rows], insSps: () => ins.sps, envelopePoint: () => envelope.point(0),
      channelOrder: () => [...channel.order], channelName: () => channel.name, breakpointGet: () => table.get(100),
      breakpointSize: () => table.size,
    };
    // Every public member of Song is among the uses.
    const members = Object.getOwnPropertyNames(kelvor.Song.prototype)
      .filter((name) => !['constructor', 'free', 'freed', 'handle', 'kelvor'].includes(name));
    assert.deepEqual(members.filter((name) => !(name in uses)), []);
    for (const [what, use] of Object.entries(uses)) {
      assert.throws(use, { name: 'KelvorError', message: 'the song has been freed' }, what);
    }
  });

  test('an argument whose getter frees the song: the call throws as for a freed song', async () => {
    // Each call reads its arguments' elements or options after it has
    // checked the song: the handle it took before would name released memory.
    const freeing = (song, value) => ({ get() { song.free(); return value; } });
    const calls = {
      renderStereo: (song) => {
        const pans = [0];
        Object.defineProperty(pans, 0, freeing(song, 0));
        return song.renderStereo(4, pans);
      },
      renderChannelsInto: (song) => {
        const channels = [new Float32Array(4)];
        Object.defineProperty(channels, 0, freeing(song, new Float32Array(4)));
        return song.renderChannelsInto(new Float32Array(4), channels);
      },
      save: (song) => song.save(Object.defineProperty({}, 'binary', freeing(song, true))),
    };
    for (const [what, call] of Object.entries(calls)) {
      const song = await demo();
      assert.throws(() => call(song), { name: 'KelvorError', message: 'the song has been freed' }, what);
      assert.equal(song.freed, true, what);
    }
  });

  test('a buffer whose length getter frees the song: the call throws as for a freed song, or it rendered a live one', async () => {
    // A Float32Array's length is a getter an object may shadow; the song must
    // not be rendered through a handle it took before a read of it freed the song.
    const freeingAt = (song, length, read) => {
      let reads = 0;
      return Object.defineProperty(new Float32Array(length), 'length',
        { get() { if (++reads >= read) song.free(); return length; } });
    };
    const calls = {
      renderInto: (song, read) => song.renderInto(freeingAt(song, 4, read)),
      renderChannelsInto: (song, read) => song.renderChannelsInto(freeingAt(song, 4, read), [new Float32Array(4)]),
      renderStereoInto: (song, read) => song.renderStereoInto(freeingAt(song, 8, read)),
    };
    for (const read of [1, 2, 3]) {
      for (const [what, call] of Object.entries(calls)) {
        const song = await demo();
        let thrown = null;
        try {
          call(song, read);
        } catch (error) {
          thrown = error;
        }
        const where = `${what}, freed from read ${read} of the length on`;
        if (song.freed) assert.equal(thrown?.message, 'the song has been freed', where);
        else assert.equal(thrown, null, where);
      }
    }
  });

  test('a break handler may seek or free its song, not render it; what it throws comes out of the render', async () => {
    // Two channels, a breakpoint (command 1) at tick 24.
    const expected = playNative(TWO_CHANNELS, ['render', 882 * 25, 'render', 2000]).bytes;
    const rendered = (song, counts) => new Uint8Array(counts.flatMap((n) => [...new Uint8Array(song.render(n).buffer)]));

    const thrower = (await openSong(kelvor, TWO_CHANNELS)).song;
    const failure = new Error('from the handler');
    thrower.onBreak = () => { throw failure; };
    assert.throws(() => thrower.render(882 * 25), (error) => error === failure);
    thrower.onBreak = null;
    // The samples went out before the handler ran: the song plays on as natively.
    const after = new Uint8Array(thrower.render(2000).buffer);
    assert.equal(firstDifference(after, expected.subarray(882 * 25 * 4)), -1);

    const nested = (await openSong(kelvor, TWO_CHANNELS)).song;
    const commands = [];
    nested.onBreak = (command) => {
      commands.push(command);
      nested.render(10);
    };
    assert.throws(() => nested.render(882 * 25), { name: 'KelvorError', message: /own break handler/ });
    nested.onBreak = (command) => commands.push(command);
    nested.render(882 * 50);
    const native = playNative(TWO_CHANNELS, ['render', 882 * 25, 'render', 882 * 50]).breaks;
    assert.deepEqual(commands.map((command, call) => `${call} ${command}`), native, 'each breakpoint once');

    const freer = (await openSong(kelvor, TWO_CHANNELS)).song;
    freer.onBreak = () => freer.free();
    const samples = freer.render(882 * 25);
    assert.equal(firstDifference(new Uint8Array(samples.buffer), expected.subarray(0, 882 * 25 * 4)), -1);
    assert.equal(freer.freed, true);
    assert.throws(() => freer.render(1), kelvor.KelvorError);

    const seeker = (await openSong(kelvor, TWO_CHANNELS)).song;
    seeker.onBreak = () => seeker.seek(0);
    seeker.render(882 * 25);
    assert.equal(seeker.position, 0);
    assert.equal(rendered(seeker, [10]).length, 40);
  });

  test('a render refused in its song\'s break handler leaves the render under way whole', async () => {
    // The breakpoint at tick 24 is reported after the outer call's samples
    // are rendered, before the package has copied them out; each attempt
    // asks for buffers of its own, some larger than the song's.
    const count = 882 * 25;
    const open = async () => (await openSong(kelvor, TWO_CHANNELS)).song;
    const reference = (await open()).renderChannels(count);
    const bytes = (samples) => new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    const buffers = (n) => [new Float32Array(n), [new Float32Array(n), new Float32Array(n)]];
    const calls = {
      renderInto: [(song) => [song.renderInto(new Float32Array(count))], [reference.mix]],
      renderChannelsInto: [(song) => {
        const [mix, channels] = buffers(count);
        song.renderChannelsInto(mix, channels);
        return [mix, ...channels];
      }, [reference.mix, ...reference.channels]],
      renderStereoInto: [(song) => [song.renderStereoInto(new Float32Array(2 * count)).filter((_, i) => i % 2 === 0)],
        [reference.mix]],
    };
    const attempts = {
      render: (song) => song.render(4 * count),
      renderChannelsInto: (song) => song.renderChannelsInto(...buffers(count)),
      renderChannelsIntoLarger: (song) => song.renderChannelsInto(...buffers(4 * count)),
      renderStereoInto: (song) => song.renderStereoInto(new Float32Array(8 * count)),
    };
    for (const [call, [run, expected]] of Object.entries(calls)) {
      for (const [attempt, nested] of Object.entries(attempts)) {
        const song = await open();
        const refusals = [];
        song.onBreak = () => {
          try {
            nested(song);
          } catch (error) {
            refusals.push(error.message);
          }
        };
        const rendered = run(song);
        const what = `${call}, ${attempt} in the handler`;
        assert.deepEqual(refusals, ['a song cannot be rendered from its own break handler'], what);
        rendered.forEach((samples, k) => assertSameBytes(bytes(samples), bytes(expected[k]), `${what}: buffer ${k}`));
        song.free();
      }
    }
  });

  test('stereo: all pans 0 give the mono mix on both sides; a pan of -1 or 1 puts a channel on one side', async () => {
    const frames = 30011;
    const mono = new Float32Array(playNative(TWO_CHANNELS, ['render', frames]).bytes.buffer);
    const own = [0, 1].map((c) => new Float32Array(playNative(TWO_CHANNELS, ['channel', c, frames]).bytes.buffer));
    const open = async () => (await openSong(kelvor, TWO_CHANNELS)).song;
    const side = (samples, s) => samples.filter((value, i) => i % 2 === s);

    for (const pans of [[], [0, 0], [0, 0, 0.5, -1]]) {  // pans past the channel count are unused
      const stereo = (await open()).renderStereo(frames, pans);
      assert.deepEqual(side(stereo, 0), mono, `left, pans ${pans}`);
      assert.deepEqual(side(stereo, 1), mono, `right, pans ${pans}`);
    }
    const apart = (await open()).renderStereoInto(new Float32Array(2 * frames), [-1, 1]);
    assert.deepEqual(side(apart, 0), own[0].map((x) => x / 2));
    assert.deepEqual(side(apart, 1), own[1].map((x) => x / 2));
  });

  test('the step and form names are the C interface\'s', () => {
    const header = readFileSync(join(root, 'include/kelvor_constants.h'), 'utf8');
    const defined = Object.fromEntries([...header.matchAll(/^#define KELVOR_((?:FORM|STEP)_\w+) (0x[0-9A-F]+|\d+)/gm)]
      .map(([, name, value]) => [name, Number(value)]));
    assert.ok(Object.keys(defined).length >= 11, 'the pattern still finds the header\'s names');
    for (const entry of [kelvor, worklet]) {
      assert.deepEqual(Object.fromEntries(Object.entries(entry).filter(([name]) => /^(FORM|STEP)_/.test(name))), defined);
    }
  });

  test('the declarations name every runtime export and no other, each number as the module has it', () => {
    const read = (file) => readFileSync(join(installed.project, 'node_modules/kelvor', file), 'utf8');
    const declared = (file) => [...read(file).matchAll(/^export declare (?:const|function|class) (\w+)/gm)]
      .map((m) => m[1]);
    const main = declared('kelvor.d.ts');
    assert.deepEqual(Object.keys(kelvor).sort(), [...main].sort());
    // The worklet's declarations are the main ones with a loadKelvor of their own.
    assert.match(read('worklet.d.ts'), /^export \* from '\.\/kelvor\.js';$/m);
    assert.deepEqual(Object.keys(worklet).sort(), [...new Set([...main, ...declared('worklet.d.ts')])].sort());
    const literal = /^export declare const (\w+): (0x[0-9a-f]+|\d+);$/gm;
    const numbers = Object.fromEntries([...read('kelvor.d.ts').matchAll(literal)]
      .map(([, name, value]) => [name, Number(value)]));
    const runtime = Object.entries(kelvor).filter(([, value]) => typeof value === 'number');
    assert.deepEqual(numbers, Object.fromEntries(runtime), 'each number\'s declared literal type');
  });

  test('the declarations name every member of each exported class that a program may call', () => {
    const text = readFileSync(join(installed.project, 'node_modules/kelvor/kelvor.d.ts'), 'utf8');
    // Members the package's own modules share with each other, not for programs.
    const internal = {
      Kelvor: ['module', 'cell', 'breakPointer', 'lastError', 'fail', 'forget'],
      Song: ['handle'],
      PlayState: ['pointerFor'],
      record: ['module', 'handle', 'checked', 'readName', 'writeName', 'readPair', 'replaceEntries'],
    };
    const classes = Object.entries(kelvor)
      .filter(([, value]) => typeof value === 'function' && /^class\b/.test(Function.prototype.toString.call(value)));
    assert.ok(classes.some(([name]) => name === 'Song'), 'the package exports its classes');
    for (const [name, type] of classes) {
      if (name === 'KelvorError') continue;  // Error's members
      const body = text.match(new RegExp(`^export declare class ${name}\\b[^{]*\\{\n([\\s\\S]*?)^\\}`, 'm'));
      assert.ok(body, `${name} is declared as a class`);
      const declared = new Set([...body[1].matchAll(/^ {2}(?:readonly |get |set )?(\w+)\??[(:]/gm)].map((m) => m[1]));
      const runtime = new Set();
      for (let p = type.prototype; p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
        for (const member of Object.getOwnPropertyNames(p)) runtime.add(member);
      }
      runtime.delete('constructor');
      const skipped = internal[name] ?? (['Channel', 'Part', 'Instrument'].includes(name) ? internal.record : []);
      for (const member of skipped) runtime.delete(member);
      assert.deepEqual([...runtime].filter((member) => !declared.has(member)).sort(), [], `${name}: undeclared`);
      assert.deepEqual([...declared].filter((member) => !runtime.has(member)).sort(), [], `${name}: not at run time`);
    }
  });

  test('the declarations document every instrument setting the module has, as a number', async () => {
    const folder = join(installed.project, 'node_modules/kelvor');
    const { INS_SETTINGS } = await import(pathToFileURL(join(folder, 'kelvor.mjs')));
    const text = readFileSync(join(folder, 'kelvor.d.ts'), 'utf8');
    const instrument = text.match(/^export declare class Instrument\b[^{]*\{\n([\s\S]*?)^\}/m)[1];
    const documented = [...instrument.matchAll(/\*\/\n {2}(\w+): number;$/gm)].map((m) => m[1]);
    assert.ok(Object.keys(INS_SETTINGS).length > 0, 'the module reports its settings');
    assert.deepEqual(Object.keys(INS_SETTINGS).filter((setting) => !documented.includes(setting)), [],
      'settings without a documented declaration');
  });

  test('examples/render.mjs writes the native samples as 16-bit WAV and prints the breakpoints', () => {
    const project = installed.project;
    copyFileSync(join(root, 'examples/render.mjs'), join(project, 'render.mjs'));
    const done = spawnSync(process.execPath, ['render.mjs', TWO_CHANNELS, '-o', 'two.wav', '--passes', '2'],
      { cwd: project, encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
    const wav = readFileSync(join(project, 'two.wav'));
    const header = new DataView(wav.buffer, wav.byteOffset, 44);
    assert.deepEqual([header.getUint16(20, true), header.getUint16(22, true), header.getUint32(24, true),
      header.getUint16(34, true)], [1, 1, 44100, 16], 'PCM, mono, 44100 Hz, 16 bits');
    const samples = header.getUint32(40, true) / 2;
    const blocks = [];
    for (let done = 0; done < samples; done += 4096) blocks.push('render', Math.min(4096, samples - done));
    const native = playNative(TWO_CHANNELS, blocks);
    const expected = new Float32Array(native.bytes.buffer);
    const pcm = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
    assert.equal(pcm.length, expected.length);
    const worst = pcm.reduce((most, value, i) => Math.max(most, Math.abs(value - expected[i] * 32767)), 0);
    assert.ok(worst <= 0.5, `a sample off by ${worst}`);
    assert.ok(pcm.some((value) => Math.abs(value) > 8000), 'the song is heard');
    const breaks = done.stdout.split('\n').filter((line) => line.startsWith('break '));
    assert.deepEqual(breaks.map((line) => Number(line.split(' ')[1])), native.breaks.map((b) => Number(b.split(' ')[1])));
  });

  test('examples/render.mjs says a mistake in one line with a status, and writes nothing', () => {
    const project = installed.project;
    copyFileSync(join(root, 'examples/render.mjs'), join(project, 'render.mjs'));
    writeFileSync(join(project, 'bad.klt'), 'KLVT\n882\n');
    const kept = readFileSync(TWO_CHANNELS);
    writeFileSync(join(project, 'keep.klt'), kept);
    const usage = ' (usage: node render.mjs [SONG] [-o OUT] [--passes N])\n';
    const cases = [
      [['keep.klt', '-o', './keep.klt'], 2, `render.mjs: ./keep.klt is the song being read; choose another output${usage}`],
      [['missing.klt'], 1, "render.mjs: ENOENT: no such file or directory, open 'missing.klt'\n"],
      [['bad.klt', '-o', 'bad.wav'], 1, 'render.mjs: bad.klt: file ends early\n'],
      [['--passes', '0', '-o', 'none.wav'], 2, `render.mjs: --passes takes a whole number from 1${usage}`],
      [['bad.klt', 'bad.klt'], 2, `render.mjs: unexpected argument "bad.klt": one song at a time${usage}`],
    ];
    for (const [args, status, message] of cases) {
      const done = spawnSync(process.execPath, ['render.mjs', ...args], { cwd: project, encoding: 'utf8' });
      assert.equal(done.status, status, args.join(' '));
      assert.equal(done.stderr, message);
      assert.equal(done.stdout, '');
    }
    assert.deepEqual(readFileSync(join(project, 'keep.klt')), kept);
    for (const name of ['bad.wav', 'none.wav', 'autosong.wav']) {
      assert.throws(() => readFileSync(join(project, name)), { code: 'ENOENT' }, name);
    }
  });

  test('an example program type-checks with tsc --strict against the installed declarations', () => {
    const project = installed.project;
    copyFileSync(join(root, 'tests/js/example.ts'), join(project, 'example.ts'));
    writeFileSync(join(project, 'tsconfig.json'), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: 'ES2022', module: 'NodeNext', moduleResolution: 'NodeNext',
        lib: ['ES2022', 'DOM'], types: [],
      },
      files: ['example.ts'],
    }));
    const done = spawnSync(process.execPath, [typescript, '-p', project], { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stdout + done.stderr);
  });
});
