// The one place an edit of the song happens. Editor.do(command) checks the
// command against the page's song, applies it, hands it to the worklet (whose
// copy of the song applies the same command before its next quantum), pushes
// it on the undo stack and marks the song changed. Keys, the mouse, MIDI, the
// panels and window.kelvorEditor all come through here.
//
// Events (an EventTarget): 'change' {detail: {command, how: 'do'|'undo'|'redo'}}
// after each edit; 'refused' {detail: {reason}} when one is turned down;
// 'history' when the undo or redo stack or the changed flag moves.
import { inverseOf, tryCommand } from './commands.js';

const HISTORY_LIMIT = 2000;  // user actions kept for undo; older ones go

export class Editor extends EventTarget {
  // song: the page's Song; post(command) hands an applied command to
  // the player.
  constructor({ song = null, post = () => {} } = {}) {
    super();
    this.song = song;
    this.post = post;
    this.undoStack = [];
    this.redoStack = [];
    this.changed = false;  // edits not yet downloaded
  }

  // Starts over on another song (its history given when it is restored).
  reset(song, { undo = [], redo = [], changed = false } = {}) {
    this.song = song;
    this.undoStack = undo.slice();
    this.redoStack = redo.slice();
    this.changed = changed;
    this.emit('history', {});
  }

  // '' when done; else the reason it was refused, and nothing changed.
  do(command) {
    const reason = this.apply(command, 'do');
    if (reason) return reason;
    this.undoStack.push(command);
    if (this.undoStack.length > HISTORY_LIMIT) this.undoStack.shift();
    this.redoStack.length = 0;
    this.emit('history', {});
    return '';
  }

  undo() { return this.move(this.undoStack, this.redoStack, 'undo'); }
  redo() { return this.move(this.redoStack, this.undoStack, 'redo'); }

  get canUndo() { return this.undoStack.length > 0; }
  get canRedo() { return this.redoStack.length > 0; }

  // The changes are in a file the user has: nothing to ask before leaving.
  markSaved() {
    this.changed = false;
    this.emit('history', {});
  }

  move(from, to, how) {
    if (from.length === 0) return `nothing to ${how}`;
    const command = from[from.length - 1];
    const reason = this.apply(how === 'undo' ? inverseOf(command) : command, how);
    if (reason) return reason;
    to.push(from.pop());
    this.emit('history', {});
    return '';
  }

  apply(command, how) {
    if (!this.song) return 'no song is open';
    let reason;
    try {
      reason = tryCommand(this.song, command);
    } catch (error) {
      reason = error.message;
    }
    if (reason) {
      this.emit('refused', { reason });
      return reason;
    }
    this.changed = true;
    this.post(command);
    this.emit('change', { command, how });
    return '';
  }

  emit(type, detail) { this.dispatchEvent(new CustomEvent(type, { detail })); }
}
