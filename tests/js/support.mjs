// What the package's tests share: the package installed from its tarball
// into an empty project, as a user installs it; the native reference host;
// and a runner that plays a song through the package step for step as the
// host plays it through the C++ interface.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = new URL('.', import.meta.url).pathname;
export const root = resolve(here, '../..');
const webBuild = process.env.KELVOR_WEB_BUILD_DIR || join(root, 'build-web');
export const referenceHost = process.env.KELVOR_REFERENCE_HOST
  || join(root, 'build/tests/reference/kelvor_reference_host');

function tarball() {
  if (process.env.KELVOR_PACKAGE) return resolve(process.env.KELVOR_PACKAGE);
  const folder = join(webBuild, 'npm');
  const found = readdirSync(folder).filter((name) => /^kelvor-.*\.tgz$/.test(name));
  if (found.length !== 1) throw new Error(`${folder}: expected one kelvor-VERSION.tgz, found ${found.join(', ')}`);
  return join(folder, found[0]);
}

// An empty project with the package installed (offline: the tarball needs
// nothing else), and a module there that re-exports both of its entries as
// `import 'kelvor'` and `import 'kelvor/worklet'` resolve them.
export function installPackage() {
  const project = mkdtempSync(join(tmpdir(), 'kelvor-js-'));
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball()],
    { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
  writeFileSync(join(project, 'entries.mjs'),
    "export * as main from 'kelvor';\nexport * as worklet from 'kelvor/worklet';\n");
  return {
    project,
    entries: () => import(pathToFileURL(join(project, 'entries.mjs'))),
    remove: () => rmSync(project, { recursive: true, force: true }),
  };
}

// For a suite: the package installed before its tests and removed after
// them, its two entries (`kelvor`, `worklet`), a folder for files and the
// benchmarks' song with noise on all four channels, `rich4`.
export function withPackage() {
  const fixture = {};
  before(async () => {
    fixture.installed = installPackage();
    ({ main: fixture.kelvor, worklet: fixture.worklet } = await fixture.installed.entries());
    fixture.folder = mkdtempSync(join(tmpdir(), 'kelvor-js-songs-'));
    fixture.rich4 = nativeSongFile('rich4', fixture.folder);
  });
  after(() => {
    fixture.installed?.remove();
    if (fixture.folder) rmSync(fixture.folder, { recursive: true, force: true });
  });
  return fixture;
}

// ---- Songs

const songFiles = (folder) =>
  readdirSync(folder).filter((name) => /\.kl[tv]$/.test(name)).map((name) => join(folder, name));
export const BUILT_IN = '-';
export const DEMO = join(root, 'tests/data/demo.klt');
export const TWO_CHANNELS = join(root, 'tests/web/data/two_channels.klt');
// Every wave form, noise on two channels at once, slides, vibrato, pulse
// width and resonance: all four vector lanes busy.
export const FOUR_CHANNELS = join(root, 'tests/web/data/four_channels.klt');
// Every song file under tests/data (the fuzz findings too), the shipped
// example songs, the web tests' songs and the built-in song.
export const ALL_SONGS = [
  ...songFiles(join(root, 'tests/data')), ...songFiles(join(root, 'tests/data/fuzz')),
  ...songFiles(join(root, 'examples/songs')), TWO_CHANNELS, FOUR_CHANNELS, BUILT_IN,
];

// ---- The native side

// What the reference host rendered for `ops` (its step words) and the
// breakpoints it reported, as "CALL COMMAND" strings.
export function playNative(song, ops) {
  const done = spawnSync(referenceHost, [song, ...ops.map(String)], { maxBuffer: 1 << 28 });
  if (done.status !== 0) throw new Error(`reference host: ${done.stderr}`);
  const breaks = done.stderr.toString().split('\n').filter((line) => line.startsWith('break '))
    .map((line) => line.slice('break '.length));
  return { bytes: new Uint8Array(done.stdout), breaks };
}

// A song file the reference host writes: the benchmarks' songs by name.
export function nativeSongFile(name, folder) {
  const path = join(folder, `${name}.klt`);
  execFileSync(referenceHost, [name, 'save-text', path]);
  return path;
}

// ---- The package's side

// The reference host's edits made through the records, edit for edit.
export const EDITS = {
  transpose(song) {
    const channel = song.channels[0];
    channel.setEntry(0, { part: channel.entry(0).part, transpose: -5 });
  },
  rows(song) {
    const part = song.parts[0];
    part.sps = 4;
    part.setRow(1, { note: 60, ins: 1, eff: 0x13 });
    part.rows[3] = { note: 72, ins: 1, eff: 0xa4 };
  },
  settings(song) {
    Object.assign(song.instruments[1], { sps: 2, res: 200, vibs: 5, vibd: 30, pwms: 7, pwmd: 90 });
  },
  steps(song) {
    const ins = song.instruments[1];
    ins.steps = [{ note: 13, mask: 0x11 }, { note: 1, mask: 0x14 }, { note: 25, mask: 0x13 }];
    ins.loops = true;
  },
  envelopes(song) {
    const ins = song.instruments[1];
    ins.envelope.points = [{ time: 2, level: 255 }, { time: 10, level: 120 }, { time: 30, level: 0 }];
    ins.filterEnvelope.points = [{ time: 1, level: 40 }, { time: 20, level: 255 }];
  },
  new_records(song) {
    const ins = song.newInstrument(song.instruments[1]);
    ins.setStep(0, { note: ins.step(0).note, mask: 0x14 });  // the first step plays noise
    const part = song.newPart(song.parts[0]);
    part.setRow(0, { note: 120, ins: ins.index, eff: 0 });
    song.removeChannels();  // room for a channel: channel 0 stays, slot 1 is filled again
    song.newChannel().order = [{ part: part.index, transpose: 3 }, { part: 0, transpose: -12 }];
    song.name = 'Edited';
    song.seek(0);
  },
  remove_records(song) {
    song.removeChannels();
    song.removeParts();
    song.seek(0);
  },
  breakpoints(song) {
    const table = song.breakpoints;
    table.set(3, 0x11).set(40, 0x22).set(41, 0x33).set(20, 0x44);
    table.delete(40);
    table.set(3, 0x55);
  },
};

// Opens a song in a module instance of its own.
export async function openSong(kelvor, song) {
  const instance = await kelvor.loadKelvor();
  const log = [];
  instance.setLog((line, level) => log.push([level, line]));
  return { song: song === BUILT_IN ? instance.defaultSong() : instance.loadSong(readFileSync(song)), log };
}

// Plays `ops` (the reference host's step words) through the package; the
// same {bytes, breaks} as playNative. Renders go through render,
// renderInto and renderChannels in turn, so each is compared.
export function playPackage(song, ops, files = {}) {
  const chunks = [];
  const breaks = [];
  let calls = 0;
  song.onBreak = (command) => breaks.push(`${calls} ${command}`);
  const put = (samples) => chunks.push(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
  for (let i = 0; i < ops.length;) {
    const op = ops[i++];
    if (op === 'render') {
      const count = Number(ops[i++]);
      put(calls % 2 ? song.renderInto(new Float32Array(count)) : song.render(count));
      ++calls;
    } else if (op === 'channels') {
      const { mix, channels } = song.renderChannels(Number(ops[i++]));
      [mix, ...channels].forEach(put);
      ++calls;
    } else if (op === 'seek') {
      song.seek(Number(ops[i++]));
    } else if (op === 'edit') {
      EDITS[ops[i++]](song);
    } else if (op === 'breakpoint') {
      song.breakpoints.set(Number(ops[i++]), Number(ops[i++]));
    } else if (op === 'save-text' || op === 'save-binary') {
      files[ops[i++]] = song.save({ binary: op === 'save-binary' });
    } else {
      throw new Error(`unknown step ${op}`);
    }
  }
  const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  chunks.reduce((offset, c) => (bytes.set(c, offset), offset + c.length), 0);
  return { bytes, breaks };
}

export function assertSameBytes(actual, expected, what) {
  const at = firstDifference(actual, expected);
  assert.ok(at === -1, `${what}: ${actual.length} bytes against ${expected.length}, first difference at byte ${at}`);
}

// The index of the first differing byte, for a message; -1 when equal.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}
