// What a call costs in the package under Node: the module's raw render at
// 8, 128 and 882 samples, and the package's renderInto and
// renderChannelsInto (the worklet's call) at 128, each against the raw call
// of the same size, timed in rounds that take every way in turn, so that a
// ratio within a round compares renders a few milliseconds apart. Given a
// second package (another build, say), its calls are timed beside the
// first's, each against the same call of the first.
//   node calls.mjs PACKAGE_DIR [OTHER_PACKAGE_DIR] [ROUNDS]
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
const rounds = /^\d+$/.test(args.at(-1) ?? '') ? Number(args.pop()) : 200;
const [packageDir, otherDir] = args;
const root = resolve(new URL('../..', import.meta.url).pathname);
const ROUND_SAMPLES = 44100;  // a second of song a round
const WARM_ROUNDS = 3;
const songs = {
  'built-in (1 channel)': null,
  'harbour-lights (4)': readFileSync(join(root, 'examples/songs/harbour-lights.klt')),
};

async function open(dir, bytes) {
  const { loadKelvor } = await import(pathToFileURL(join(resolve(dir), 'node.js')));
  const kelvor = await loadKelvor();
  return bytes ? kelvor.loadSong(new Uint8Array(bytes)) : kelvor.defaultSong();
}

// The raw C call into `count` samples of the module's own memory.
function raw(song, count) {
  const M = song.kelvor.module;
  const handle = song.handle;
  const address = M._malloc(count * 4);
  return () => M._kelvor_song_render(handle, address, count);
}

// The raw C call for the mix and each channel's samples, and with `copied`
// the copies of each into buffers of the caller's, what any wrapper must do.
function rawChannels(song, count, copied = false) {
  const M = song.kelvor.module;
  const handle = song.handle;
  const slots = 4;
  const address = M._malloc(count * 4 * (1 + slots) + slots * 4);
  const table = address + count * 4 * (1 + slots);
  for (let c = 0; c < slots; ++c) M.HEAPU32[(table >> 2) + c] = address + count * 4 * (1 + c);
  if (!copied) return () => M._kelvor_song_render_channels(handle, address, table, count);
  const runs = 1 + song.channelCount;
  const views = Array.from({ length: runs }, (_, k) => M.HEAPF32.subarray((address >> 2) + count * k, (address >> 2) + count * (k + 1)));
  const targets = views.map(() => new Float32Array(count));
  return () => {
    M._kelvor_song_render_channels(handle, address, table, count);
    for (let k = 0; k < runs; ++k) targets[k].set(views[k]);
  };
}

// name -> {count, render, against}: `against` names the way it is compared with.
async function ways(bytes) {
  const song = await open(packageDir, bytes);
  const list = {};
  for (const count of [8, 128, 882]) list[`raw ${count}`] = { count, render: raw(song, count) };
  const buffer = new Float32Array(128);
  list['renderInto 128'] = { count: 128, render: () => song.renderInto(buffer), against: 'raw 128' };
  const channels = Array.from({ length: song.channelCount }, () => new Float32Array(128));
  list['raw channels 128'] = { count: 128, render: rawChannels(song, 128) };
  list['raw channels copied 128'] = { count: 128, render: rawChannels(song, 128, true), against: 'raw channels 128' };
  list['renderChannelsInto 128'] = {
    count: 128, render: () => song.renderChannelsInto(buffer, channels), against: 'raw channels 128',
  };
  if (otherDir) {
    const other = await open(otherDir, bytes);
    for (const count of [8, 128, 882]) {
      list[`other raw ${count}`] = { count, render: raw(other, count), against: `raw ${count}` };
    }
    list['other renderInto 128'] = { count: 128, render: () => other.renderInto(buffer), against: 'renderInto 128' };
    list['other renderChannelsInto 128'] = {
      count: 128, render: () => other.renderChannelsInto(buffer, channels), against: 'renderChannelsInto 128',
    };
  }
  return list;
}

function time({ count, render }) {
  const start = performance.now();
  for (let done = 0; done < ROUND_SAMPLES; done += count) render();
  return (performance.now() - start) * 1e6;  // ns
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log(`Node ${process.version}: ns per sample, fastest of ${rounds} rounds; against the way named,`
  + ' the median of the ratio within each round and the median ns a call more');
for (const [name, bytes] of Object.entries(songs)) {
  const list = await ways(bytes);
  const ns = Object.fromEntries(Object.keys(list).map((way) => [way, []]));
  for (let r = 0; r < WARM_ROUNDS + rounds; ++r) {
    for (const [way, entry] of Object.entries(list)) {
      const t = time(entry);
      if (r >= WARM_ROUNDS) ns[way].push(t);
    }
  }
  console.log(name);
  for (const [way, { count, against }] of Object.entries(list)) {
    let line = `  ${way.padEnd(30)}${(Math.min(...ns[way]) / ROUND_SAMPLES).toFixed(2).padStart(7)}`;
    if (against) {
      const ratios = ns[way].map((t, r) => t / ns[against][r]);
      const calls = Math.ceil(ROUND_SAMPLES / count);
      const extra = ns[way].map((t, r) => (t - ns[against][r]) / calls);
      line += `   against ${against.padEnd(24)}${median(ratios).toFixed(3)}  ${median(extra).toFixed(1).padStart(7)} ns a call`;
    }
    console.log(line);
  }
}
