// On-screen keys for a mouse or a touch screen: the twelve notes of the
// octave set and note off, the octave and the instrument down and up, the
// sixteen hex digits, the row keys and undo and redo, each doing what its
// key on the keyboard does in the pattern (through the same PatternEditor
// calls), so that a song can be written without a keyboard.
import { noteText } from '../views.js';
import { keyNote } from './pattern.js';
import { el } from './panel.js';

const SEMITONES = 12;
const HEARD_MS = 250;  // a note pressed sounds this long

export class Keypad {
  // actions: {release(), setOctave(octave), stepInstrument(by), undo(), redo(),
  // status(text)}, as the pattern's.
  constructor(element, pattern, actions) {
    this.pattern = pattern;
    this.actions = actions;
    this.releaseTimer = null;
    this.notes = Array.from({ length: SEMITONES }, (_, semitone) =>
      this.key('', () => this.note(semitone), { semitone: String(semitone) }));
    const choices = [
      this.key('Off', () => this.pattern.noteOff(), { edit: 'note-off' }, 'note off: effect C0, the amplitude 0 (1)'),
      this.key('Oct −', () => this.octaveBy(-1), { octave: 'down' }, 'octave down ([)'),
      this.key('Oct +', () => this.octaveBy(1), { octave: 'up' }, 'octave up (])'),
      this.key('Ins −', () => this.actions.stepInstrument(-1), { instrument: 'down' },
        'previous instrument (Shift+[)'),
      this.key('Ins +', () => this.actions.stepInstrument(1), { instrument: 'up' }, 'next instrument (Shift+])'),
    ];
    const digits = Array.from({ length: 16 }, (_, digit) =>
      this.key(digit.toString(16).toUpperCase(), () => this.pattern.enterDigit(digit), { digit: String(digit) }));
    const extend = () => this.pattern.extending;
    const rows = [
      this.key('↑', () => this.pattern.moveRows(-1, extend()), { move: 'up' }, 'cursor up a row'),
      this.key('↓', () => this.pattern.moveRows(1, extend()), { move: 'down' }, 'cursor down a row'),
      this.key('←', () => this.pattern.moveColumns(-1, extend()), { move: 'left' }, 'cursor to the previous column'),
      this.key('→', () => this.pattern.moveColumns(1, extend()), { move: 'right' }, 'cursor to the next column'),
      this.key('Clear', () => this.pattern.clear(), { edit: 'clear' }, 'clear the field (Delete)'),
      this.key('Insert row', () => this.pattern.shiftRows(true), { edit: 'insert' }, 'rows below move down (Insert)'),
      this.key('Delete row', () => this.pattern.shiftRows(false), { edit: 'delete' },
        'rows below move up (Backspace)'),
      // Beside the keys they take back: the toolbar's are off a phone's screen.
      this.key('Undo', () => this.actions.undo(), { history: 'undo' }, 'undo the last step (Ctrl+Z)'),
      this.key('Redo', () => this.actions.redo(), { history: 'redo' }, 'redo the step undone (Ctrl+Y)'),
    ];
    // A block without Shift: Select, then a tap on its other corner (or the
    // arrows); then what the toolbar does to it, beside the grid.
    this.selecting = this.key('Select', () => this.toggleSelecting(), { block: 'select' },
      'select a block: tap its other corner (Shift + click)');
    this.selecting.setAttribute('aria-pressed', 'false');
    const block = [
      this.selecting,
      this.key('Copy', () => this.pattern.copy(), { block: 'copy' }, 'copy the selection (Ctrl+C)'),
      this.key('Paste', () => this.pattern.paste(), { block: 'paste' }, 'paste at the cursor (Ctrl+V)'),
      this.key('−1', () => this.pattern.transpose(-1), { block: 'down' }, 'the selection down a semitone (Ctrl+↓)'),
      this.key('+1', () => this.pattern.transpose(1), { block: 'up' }, 'the selection up a semitone (Ctrl+↑)'),
    ];
    element.append(
      el('div', { className: 'keypad-keys notes', role: 'group', 'aria-label': 'notes' }, ...this.notes),
      el('div', { className: 'keypad-keys', role: 'group', 'aria-label': 'note off, octave and instrument' },
        ...choices),
      el('div', { className: 'keypad-keys digits', role: 'group', 'aria-label': 'hex digits' }, ...digits),
      el('div', { className: 'keypad-keys', role: 'group', 'aria-label': 'rows' }, ...rows),
      el('div', { className: 'keypad-keys', role: 'group', 'aria-label': 'selection' }, ...block));
    this.showOctave();
  }

  // A button that leaves the focus where it was (the pattern, mostly), so
  // that typing goes on there.
  key(text, run, dataset, title = undefined) {
    return el('button', {
      type: 'button', dataset, title, 'aria-label': title,
      onmousedown: (event) => event.preventDefault(),
      onclick: run,
    }, text);
  }

  // The note keys name the notes of the octave set.
  showOctave() {
    const { octave } = this.pattern.settings;
    this.notes.forEach((button, semitone) => {
      button.textContent = noteText(keyNote(semitone, octave));
    });
  }

  // Select on: the block grows from the cursor as it moves; off: the block
  // stays for copying, transposing or clearing.
  toggleSelecting() {
    const on = !this.pattern.extending;
    this.pattern.extending = on;
    if (on) this.pattern.selection = null;  // a new block, from the cursor
    this.pattern.redraw();
    this.selecting.setAttribute('aria-pressed', String(on));
    this.actions.status(on ? 'selecting: tap the other corner of the block, or move to it'
      : 'the block stays selected: copy, transpose or clear it');
  }

  octaveBy(by) { this.actions.setOctave(this.pattern.settings.octave + by); }

  note(semitone) {
    this.pattern.enterNote(keyNote(semitone, this.pattern.settings.octave));
    clearTimeout(this.releaseTimer);
    this.releaseTimer = setTimeout(() => this.actions.release(), HEARD_MS);
  }
}
