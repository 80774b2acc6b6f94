// The package under Node 20 and later: the module's code is read from the
// package's folder and compiled once; every loadKelvor() instantiates it anew.
import { readFile } from 'node:fs/promises';
import createKelvor from './kelvor.mjs';
import { compiledOnce } from './instance.js';

export * from './exports.js';

const load = compiledOnce(createKelvor,
  () => readFile(new URL('./kelvor.wasm', import.meta.url)).then((code) => WebAssembly.compile(code)));

export function loadKelvor() {
  return load();
}
