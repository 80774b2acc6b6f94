// The package in browsers and workers: the module's code is fetched from
// beside this file and compiled once; every loadKelvor() instantiates it anew.
import createKelvor from './kelvor.mjs';
import { startKelvor } from './instance.js';

export { Kelvor, KelvorError } from './instance.js';
// The numbers of kelvor_constants.h that hosts use, as the module exports them.
export {
  FORM_NOISE, FORM_PULSE, FORM_PULSE_HIGH, FORM_PULSE_LOW, FORM_SAW, FORM_SAW_HIGH, FORM_SAW_LOW, FORM_SILENT,
  FORM_TRIANGLE, SAMPLE_RATE, STEP_FORM, STEP_RELATIVE,
} from './kelvor.mjs';
export { Song } from './song.js';
export { PlayState } from './state.js';
export { Breakpoints, Channel, Envelope, Instrument, Part } from './records.js';

const WASM_URL = new URL('./kelvor.wasm', import.meta.url);

let compiled = null;

async function compile() {
  const response = await fetch(WASM_URL);
  if (!response.ok) throw new Error(`${WASM_URL}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

export function loadKelvor() {
  compiled ??= compile();
  compiled.catch(() => { compiled = null; });
  return compiled.then((module) => startKelvor(createKelvor, (imports) => WebAssembly.instantiate(module, imports)));
}
