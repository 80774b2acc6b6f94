// The package in an audio worklet: the scope can fetch nothing and a
// processor must be ready when it is constructed, so the page hands over the
// module's code (the bytes of kelvor.wasm, or a compiled WebAssembly.Module)
// and it is compiled and started at once.
import createKelvor from './kelvor.mjs';
import { startKelvorSync } from './instance.js';

export * from './exports.js';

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
