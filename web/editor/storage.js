// The song being edited, kept in the browser's storage (IndexedDB) as each
// change is made, so that a reload, a closed tab or a back swipe brings it
// back: its bytes, its name, its undo and redo stacks, whether it has
// changes not yet downloaded, and the cursor. One record; the newest wins,
// so each tab of the editor tells the others when it has written it.
const DATABASE = 'kelvor-editor';
const STORE = 'session';
const KEY = 'current';
const CHANNEL = 'kelvor-editor';
export const OTHER_TAB = 'Another tab of the editor now keeps its song in this browser\'s storage: '
  + 'this tab\'s song is kept again with its next change. Download it to be sure to keep it.';

const request = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});

function openDatabase() {
  const opening = indexedDB.open(DATABASE, 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore(STORE);
  return request(opening);
}

export class SessionStore {
  // onProblem(message): storage refused or full ('' once it works again).
  constructor(onProblem) {
    this.onProblem = onProblem;
    this.tabs = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(CHANNEL);
    if (this.tabs) this.tabs.onmessage = () => this.onProblem(OTHER_TAB);
    this.database = null;
    this.latest = null;   // the record waiting to be written
    this.writing = null;  // the promise of the write under way
  }

  async open() {
    try {
      if (typeof indexedDB === 'undefined') throw new Error('this browser offers no IndexedDB');
      this.database = await openDatabase();
    } catch (error) {
      this.problem(error);
    }
  }

  // The record kept, or null.
  async load() {
    if (!this.database) return null;
    try {
      const store = this.database.transaction(STORE).objectStore(STORE);
      return (await request(store.get(KEY))) || null;
    } catch (error) {
      this.problem(error);
      return null;
    }
  }

  // Keeps `record`; while a write is under way only the newest waits.
  save(record) {
    this.latest = record;
    if (!this.writing) this.writing = this.flush();
    return this.writing;
  }

  // Resolves once everything given to save is written (or failed).
  settled() { return this.writing || Promise.resolve(); }

  async flush() {
    while (this.latest && this.database) {
      const record = this.latest;
      this.latest = null;
      try {
        const transaction = this.database.transaction(STORE, 'readwrite');
        transaction.objectStore(STORE).put(record, KEY);
        await new Promise((resolve, reject) => {
          transaction.oncomplete = resolve;
          transaction.onerror = () => reject(transaction.error);
          transaction.onabort = () => reject(transaction.error || new Error('the write was aborted'));
        });
        this.onProblem('');
        if (this.tabs) this.tabs.postMessage('written');
      } catch (error) {
        this.problem(error);
      }
    }
    this.writing = null;
  }

  problem(error) {
    const full = error && error.name === 'QuotaExceededError';
    this.onProblem(full
      ? 'The browser\'s storage is full: changes are no longer kept there. Download the song to keep it.'
      : `The browser refuses to keep the song (${error && error.message}): download it to keep your changes.`);
  }
}
