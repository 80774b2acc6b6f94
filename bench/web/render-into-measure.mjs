// The cost of the package's renderInto and renderChannelsInto (the
// worklet's call) against the module's raw C calls for one worklet quantum
// (128 samples), shared by the Node and the Chromium runs of
// render-into.mjs. Each repetition renders every song for 10 s each way, in
// a fresh module instance each, the order turned round every other time.
const QUANTUM = 128;
const SAMPLES = 10 * 44100;

function timeRenders(render) {
  const start = performance.now();
  for (let done = 0; done < SAMPLES; done += QUANTUM) render();
  return ((performance.now() - start) * 1e6) / SAMPLES;  // ns per sample
}

const WAYS = ['raw', 'package', 'raw channels', 'package channels'];
const SLOTS = 4;

// The way's call of one quantum; the raw ones write to the module's memory.
function renderer(song, way) {
  const M = song.kelvor.module;
  const handle = song.handle;
  const buffer = new Float32Array(QUANTUM);
  if (way === 'package') return () => song.renderInto(buffer);
  if (way === 'package channels') {
    const channels = Array.from({ length: song.channelCount }, () => new Float32Array(QUANTUM));
    return () => song.renderChannelsInto(buffer, channels);
  }
  const address = M._malloc(QUANTUM * 4 * (1 + SLOTS) + SLOTS * 4);
  if (way === 'raw') return () => M._kelvor_song_render(handle, address, QUANTUM);
  const table = address + QUANTUM * 4 * (1 + SLOTS);
  for (let c = 0; c < SLOTS; ++c) M.HEAPU32[(table >> 2) + c] = address + QUANTUM * 4 * (1 + c);
  return () => M._kelvor_song_render_channels(handle, address, table, QUANTUM);
}

// songs: {name: bytes or null for the built-in song}. Returns
// {name: {way: [ns per sample…]}} for each of WAYS.
export async function measure(loadKelvor, songs, repetitions) {
  const times = {};
  for (let r = 0; r < repetitions; ++r) {
    for (const [name, bytes] of Object.entries(songs)) {
      for (const way of r % 2 ? [...WAYS].reverse() : WAYS) {
        const kelvor = await loadKelvor();
        const song = bytes ? kelvor.loadSong(new Uint8Array(bytes)) : kelvor.defaultSong();
        ((times[name] ||= {})[way] ||= []).push(timeRenders(renderer(song, way)));
        song.free();
      }
    }
  }
  return times;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export function report(where, times) {
  const lines = [`${where}: ns per sample, fastest (median); renderInto / raw call, renderChannelsInto / raw call`];
  const cell = (values) => `${Math.min(...values).toFixed(1)} (${median(values).toFixed(1)})`.padEnd(16);
  const ratio = (a, b) => `${(Math.min(...a) / Math.min(...b)).toFixed(3)} (${(median(a) / median(b)).toFixed(3)})`;
  for (const [name, t] of Object.entries(times)) {
    lines.push(`  ${name.padEnd(22)}raw ${cell(t.raw)}renderInto ${cell(t.package)}${ratio(t.package, t.raw)}`);
    lines.push(`  ${''.padEnd(22)}raw ${cell(t['raw channels'])}renderChannelsInto ${cell(t['package channels'])}`
      + ratio(t['package channels'], t['raw channels']));
  }
  return lines.join('\n');
}
