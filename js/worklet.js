// The package in an audio worklet: the scope can fetch nothing and a
// processor must be ready when it is constructed, so the page hands over the
// module's code (the bytes of kelvor.wasm, or a compiled WebAssembly.Module)
// and it is compiled and started at once.
import createKelvor from './kelvor.mjs';
import { startKelvorSync } from './instance.js';

export { Kelvor, KelvorError } from './instance.js';
// The numbers of kelvor_constants.h that hosts use, as the module exports them.
export {
  FORM_NOISE, FORM_PULSE, FORM_PULSE_HIGH, FORM_PULSE_LOW, FORM_SAW, FORM_SAW_HIGH, FORM_SAW_LOW, FORM_SILENT,
  FORM_TRIANGLE, SAMPLE_RATE, STEP_FORM, STEP_RELATIVE,
} from './kelvor.mjs';
export { Song } from './song.js';
export { PlayState } from './state.js';
export { Breakpoints, Channel, Envelope, Instrument, Part } from './records.js';

export function loadKelvorSync(code) {
  if (code instanceof WebAssembly.Module) return startKelvorSync(createKelvor, code);
  if (!(code instanceof ArrayBuffer) && !ArrayBuffer.isView(code)) {
    throw new TypeError('the module\'s code must be an ArrayBuffer, a Uint8Array or a WebAssembly.Module');
  }
  return startKelvorSync(createKelvor, new WebAssembly.Module(code));
}

export async function loadKelvor(code) {
  return loadKelvorSync(code);
}
