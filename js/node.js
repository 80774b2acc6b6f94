// The package under Node 20 and later: the module's code is read from the
// package's folder and compiled once; every loadKelvor() instantiates it anew.
import { readFile } from 'node:fs/promises';
import createKelvor from './kelvor.mjs';
import { startKelvor } from './instance.js';

export { Kelvor, KelvorError } from './instance.js';
export { SAMPLE_RATE } from './kelvor.mjs';
export { Song } from './song.js';
export { PlayState } from './state.js';
export { Breakpoints, Channel, Envelope, Instrument, Part } from './records.js';

let compiled = null;

export function loadKelvor() {
  compiled ??= readFile(new URL('./kelvor.wasm', import.meta.url)).then((code) => WebAssembly.compile(code));
  compiled.catch(() => { compiled = null; });
  return compiled.then((module) => startKelvor(createKelvor, (imports) => WebAssembly.instantiate(module, imports)));
}
