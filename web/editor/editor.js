// The one place an edit of the song happens. Editor.do(command) checks the
// command against the page's song, applies it, hands it to the worklet (whose
// copy of the song applies the same command before its next quantum), pushes
// it on the undo stack and marks the song changed. Keys, the mouse, MIDI, the
// panels and window.kelvorEditor all come through here.
//
// Events (an EventTarget): 'change' {detail: {command, how: 'do'|'undo'|'redo'}}
// after each edit; 'refused' {detail: {reason}} when one is turned down;
// 'history' when the undo or redo stack or the changed flag moves.
import { changesNothing, inverseOf, tryCommand } from './commands.js';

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
    // A value set to the one it holds (a field typed again as it was) is
    // checked, but makes no step to undo.
    if (command && changesNothing(command)) return this.applyToPage(command);
    const reason = this.apply(command);
    if (reason) return reason;
    this.undoStack.push(command);
    if (this.undoStack.length > HISTORY_LIMIT) this.undoStack.shift();
    this.redoStack.length = 0;
    this.announce(command, 'do');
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
    const applied = how === 'undo' ? inverseOf(command) : command;
    const reason = this.apply(applied);
    if (reason) return reason;
    to.push(from.pop());
    this.announce(applied, how);
    return '';
  }

  apply(command) {
    const reason = this.applyToPage(command);
    if (reason) return reason;
    this.changed = true;
    this.post(command);
    return '';
  }

  // Checks the command and applies it to the page's song: '' when done.
  applyToPage(command) {
    if (!this.song) return 'no song is open';
    let reason;
    try {
      reason = tryCommand(this.song, command);
    } catch (error) {
      reason = error.message;
    }
    if (reason) this.emit('refused', { reason });
    return reason;
  }

  // Told once the stacks hold the edit: an edit that a listener makes in
  // turn (a field that commits as a redraw takes it away) goes above it,
  // so that undo takes them back in the order they were made.
  announce(command, how) {
    this.emit('change', { command, how });
    this.emit('history', {});
  }

  emit(type, detail) { this.dispatchEvent(new CustomEvent(type, { detail })); }
}
