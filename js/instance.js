// One instance of the kelvor WebAssembly module and the songs it holds. Every
// instance has its own memory and its own noise generator, so songs rendered
// in different instances never share a noise sequence. The entry points for
// Node, browsers and the audio worklet (node.js, browser.js, worklet.js) only
// differ in how they obtain the compiled module.
import { byte, bytes as checkBytes, fn as checkFunction } from './check.js';
import { KelvorError } from './error.js';
import { LOG_FAILURE, LOG_REPORT, LOG_TRACE } from './kelvor.mjs';
import { Song, songOf } from './song.js';

export { KelvorError };

const CELL_BYTES = 16;  // the small records that reading calls fill in, a note's name
// The library's level numbers, by name.
const LOG_LEVELS = { [LOG_TRACE]: 'trace', [LOG_REPORT]: 'report', [LOG_FAILURE]: 'failure' };

// Where the library's lines go unless setLog says otherwise: the default
// break report (a breakpoint passed with no onBreak) to the console; traces
// ("NewBP") nowhere, as a quiet library keeps them; failures nowhere, since
// the call that failed throws them.
function defaultLog(line, level) {
  if (level === 'report') console.info(line);
}

export class Kelvor {
  #module;
  #songs = new Map();  // handle -> Song, for the break handler to find its song
  #log = defaultLog;

  constructor(module) {
    this.#module = module;
    this.cell = module._malloc(CELL_BYTES);
    // One break trampoline for every song of this instance: the user pointer
    // the library hands back is the song's handle.
    this.breakPointer = module.addFunction((handle, command) => {
      this.#songs.get(handle)?.[songOf.deliverBreak](command >>> 0);
    }, 'vii');
    const logPointer = module.addFunction((user, level, line) => {
      this.#log(module.UTF8ToString(line), LOG_LEVELS[level] ?? 'failure');
    }, 'viii');
    module._kelvor_set_log_with_levels(logPointer, 0);
  }

  get module() { return this.#module; }

  // The library's version, "major.minor.patch".
  get version() { return this.#module.UTF8ToString(this.#module._kelvor_version()); }

  // Note 0 to 255 in the library's tracker notation: "A-3" for 105, "---" for 0.
  noteName(note) {
    const M = this.#module;
    M._kelvor_note_name(byte(note, 'note'), this.cell);
    return M.UTF8ToString(this.cell);
  }

  // The message of the module's last failure.
  lastError(fallback) {
    return this.#module.UTF8ToString(this.#module._kelvor_last_error()) || fallback;
  }

  fail(fallback) { throw new KelvorError(this.lastError(fallback)); }

  // A song file in either form.
  loadSong(data) {
    const file = checkBytes(data, 'song data');
    const M = this.#module;
    const address = M._malloc(Math.max(file.length, 1));
    if (!address) throw new KelvorError(`not enough memory for a song file of ${file.length} bytes`);
    let handle;
    try {
      M.HEAPU8.set(file, address);
      handle = M._kelvor_song_load_memory(address, file.length);
    } finally {
      M._free(address);
    }
    if (!handle) this.fail('the song could not be loaded');
    return this.#adopt(handle);
  }

  // The library's built-in song.
  defaultSong() {
    const handle = this.#module._kelvor_song_new_default();
    if (!handle) this.fail('no memory for the built-in song');
    return this.#adopt(handle);
  }

  // Every song draws noise from a generator of its own, so that songs of
  // one instance do not change each other's samples.
  #adopt(handle) {
    this.#module._kelvor_song_set_own_noise(handle, 1);
    const song = new Song(songOf.token, this, handle);
    this.#songs.set(handle, song);
    return song;
  }

  forget(handle) { this.#songs.delete(handle); }

  // fn(line, level) receives each line of the library's messages, level
  // 'trace' ("NewBP", "case 1"), 'report' (a breakpoint passed with no
  // onBreak) or 'failure' (why a call failed, as it throws); null: the
  // default, reports to console.info and nothing else. For this instance only.
  setLog(fn) {
    checkFunction(fn, 'log function');
    this.#log = fn ?? defaultLog;
  }
}

// The module finds no file of its own: the entry point gives it the code.
const locateFile = (path) => path;

// Starts a module instance from the emscripten factory; instantiate(imports)
// gives a promise of the WebAssembly.Instance.
export async function startKelvor(factory, instantiate) {
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const module = await Promise.race([factory({
    instantiateWasm(imports, receive) {
      instantiate(imports).then((instance) => receive(instance), failed);
      return {};
    },
    locateFile,
  }), failure]);
  return new Kelvor(module);
}

// loadKelvor for Node and browsers: compile() gives a promise of the
// WebAssembly.Module, made on the first call and kept (dropped on a failure,
// so that a later call tries again); every call instantiates it anew.
export function compiledOnce(factory, compile) {
  let compiled = null;
  return () => {
    if (!compiled) {
      compiled = compile();
      compiled.catch(() => { compiled = null; });
    }
    return compiled.then((module) => startKelvor(factory, (imports) => WebAssembly.instantiate(module, imports)));
  };
}

// The same at once, for an audio worklet, where a processor must be ready
// when it is constructed: with a synchronous instantiation the module is
// complete when the factory returns.
export function startKelvorSync(factory, wasmModule) {
  const module = {
    instantiateWasm(imports, receive) {
      receive(new WebAssembly.Instance(wasmModule, imports));
      return {};
    },
    locateFile,
  };
  factory(module);
  if (!module.calledRun) throw new KelvorError('the module did not start');
  return new Kelvor(module);
}
