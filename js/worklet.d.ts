// kelvor in an audio worklet: the scope fetches nothing and a processor must
// be ready when it is constructed, so the page hands over the module's code
// (the bytes of the package's kelvor.wasm, or a WebAssembly.Module compiled
// from them) and the instance starts at once. Everything else is the main
// entry's; the loadKelvor below takes the place of its own.
export * from './kelvor.js';
import type { Kelvor } from './kelvor.js';

/** A module instance of its own, compiled and started before it returns. */
export declare function loadKelvorSync(code: ArrayBuffer | ArrayBufferView | WebAssembly.Module): Kelvor;
/** The same, as a promise, for code shared with the other builds. */
export declare function loadKelvor(code: ArrayBuffer | ArrayBufferView | WebAssembly.Module): Promise<Kelvor>;
