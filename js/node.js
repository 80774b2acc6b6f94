// The package under Node 20 and later: the module's code is read from the
// package's folder and compiled once; every loadKelvor() instantiates it anew.
import { readFile } from 'node:fs/promises';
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

let compiled = null;

export function loadKelvor() {
  compiled ??= readFile(new URL('./kelvor.wasm', import.meta.url)).then((code) => WebAssembly.compile(code));
  compiled.catch(() => { compiled = null; });
  return compiled.then((module) => startKelvor(createKelvor, (imports) => WebAssembly.instantiate(module, imports)));
}
