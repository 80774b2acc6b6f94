// The package in browsers and workers: the module's code is fetched from
// beside this file and compiled once; every loadKelvor() instantiates it anew.
import createKelvor from './kelvor.mjs';
import { compiledOnce } from './instance.js';

export * from './exports.js';

const WASM_URL = new URL('./kelvor.wasm', import.meta.url);

async function compile() {
  const response = await fetch(WASM_URL);
  if (!response.ok) throw new Error(`${WASM_URL}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

const load = compiledOnce(createKelvor, compile);

export function loadKelvor() {
  return load();
}
