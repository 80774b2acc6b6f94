// The cost of the package's renderInto against the module's raw C call for
// one worklet quantum (128 samples), shared by the Node and the Chromium
// runs of render-into.mjs. Each repetition renders every song for 10 s both
// ways, in a fresh module instance each, the order alternating.
const QUANTUM = 128;
const SAMPLES = 10 * 44100;

function timeRenders(render) {
  const start = performance.now();
  for (let done = 0; done < SAMPLES; done += QUANTUM) render();
  return ((performance.now() - start) * 1e6) / SAMPLES;  // ns per sample
}

// songs: {name: bytes or null for the built-in song}. Returns
// {name: {raw: [ns per sample…], package: […]}}.
export async function measure(loadKelvor, songs, repetitions) {
  const times = {};
  for (let r = 0; r < repetitions; ++r) {
    for (const [name, bytes] of Object.entries(songs)) {
      for (const way of r % 2 ? ['package', 'raw'] : ['raw', 'package']) {
        const kelvor = await loadKelvor();
        const song = bytes ? kelvor.loadSong(new Uint8Array(bytes)) : kelvor.defaultSong();
        let render;
        if (way === 'package') {
          const buffer = new Float32Array(QUANTUM);
          render = () => song.renderInto(buffer);
        } else {
          const M = kelvor.module;
          const handle = song.handle;
          const address = M._malloc(QUANTUM * 4);
          render = () => M._kelvor_song_render(handle, address, QUANTUM);
        }
        ((times[name] ||= {})[way] ||= []).push(timeRenders(render));
        song.free();
      }
    }
  }
  return times;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export function report(where, times) {
  const lines = [`${where}: ns per sample, fastest (median); renderInto / raw call`];
  for (const [name, { raw, package: wrapped }] of Object.entries(times)) {
    const cell = (values) => `${Math.min(...values).toFixed(1)} (${median(values).toFixed(1)})`.padEnd(16);
    lines.push(`  ${name.padEnd(22)}raw ${cell(raw)}renderInto ${cell(wrapped)}`
      + `${(Math.min(...wrapped) / Math.min(...raw)).toFixed(3)} (${(median(wrapped) / median(raw)).toFixed(3)})`);
  }
  return lines.join('\n');
}
