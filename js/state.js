// A saved play state: everything rendering carries from one sample to the
// next (position, tick clock, breakpoint cursor, every channel's player and
// voice, the noise generator's value), held in the module instance that
// saved it. Released by free(), or when it is collected.

const token = Symbol('kelvor play state');
export const stateOf = { token };

const released = new FinalizationRegistry(({ module, pointer }) => module._kelvor_state_free(pointer));

export class PlayState {
  #kelvor;
  #pointer;

  constructor(key, kelvor, pointer) {
    if (key !== token) throw new TypeError('play states come from song.saveState()');
    this.#kelvor = kelvor;
    this.#pointer = pointer;
    released.register(this, { module: kelvor.module, pointer }, this);
  }

  get freed() { return this.#pointer === 0; }

  // The state's address for a song of `kelvor`; a state lives in the
  // module instance that saved it.
  pointerFor(kelvor) {
    if (kelvor !== this.#kelvor) throw new TypeError('the play state was saved in another module instance');
    if (this.#pointer === 0) throw new TypeError('the play state has been freed');
    return this.#pointer;
  }

  free() {
    if (this.#pointer === 0) return;
    released.unregister(this);
    this.#kelvor.module._kelvor_state_free(this.#pointer);
    this.#pointer = 0;
  }
}

if (typeof Symbol.dispose === 'symbol') {
  PlayState.prototype[Symbol.dispose] = function dispose() { this.free(); };
}
