// The pattern editor: each channel's current part around a cursor over
// channel, row and column (the note; the instrument's and the effect's two
// hex digits each), typed into from the keyboard, MIDI and the mouse. Every
// change goes through the Editor as one command a user action; the grid
// draws from the song's records and never keeps rows of its own.
import { groupOf, rowCommand } from './commands.js';
import { byteOrDots, entryText, hex2, noteText } from '../views.js';
import { EFFECT_AMP_SET } from '../kelvor/kelvor.mjs';

// Rows shown above and below the centred one, once past the top. A touch
// screen's rows are a fingertip tall: fewer of them, so that the grid's
// rows and the on-screen keys under them (beside them, on a phone held
// sideways) are on the screen together.
const TOUCH = matchMedia('(pointer: coarse)');
const NARROW = matchMedia('(pointer: coarse) and (max-width: 600px)');
const FEW_LINES = matchMedia('(pointer: coarse) and (max-height: 500px)');
const rowsAround = () => (FEW_LINES.matches ? 2 : NARROW.matches ? 3 : TOUCH.matches ? 4 : 10);
const PAGE_ROWS = 16;     // Page Up and Page Down
const COLUMNS = 5;        // note, instrument high and low digit, effect high and low digit
const FIELD_OF_COLUMN = [0, 1, 1, 2, 2];  // column -> field of the row
const FIELDS = ['note', 'ins', 'eff'];
const FIRST_NOTE = 1;     // note 0 is "no note"
const LAST_NOTE = 255;
// A note's end: no note, no instrument, the amplitude set to 0 (n = 0).
const NOTE_OFF = { note: 0, ins: 0, eff: EFFECT_AMP_SET };
export const BEAT_ROWS = { start: 4, most: 64 };  // rows a highlighted beat; 0 highlights none
export const OCTAVES = { low: -4, high: 15, start: 4 };  // the note names' octaves; C-4 is note 108

// Computer keys in the trackers' layout: two octaves of semitones by the
// key's place on the keyboard (KeyboardEvent.code), whatever its letter.
const NOTE_KEYS = new Map([
  ...['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM']
    .map((code, semitone) => [code, semitone]),
  ...['KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6', 'KeyY', 'Digit7', 'KeyU']
    .map((code, semitone) => [code, 12 + semitone]),
]);

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);
const plain = (e) => !e.ctrlKey && !e.metaKey && !e.altKey;
const ctrl = (e) => (e.ctrlKey || e.metaKey) && !e.altKey;

// The note a key gives in `octave`: C of octave o is note 12 × (o + 5).
export const keyNote = (semitone, octave) => 12 * (octave + 5) + semitone;

// Rows to change, gathered by part and row, each set from what the song
// holds; two channels showing the same part write the same rows.
class RowEdits {
  constructor(song) {
    this.song = song;
    this.rows = new Map();
  }

  get(part, row) {
    const pending = this.rows.get(`${part}:${row}`);
    return pending ? { ...pending.to } : { ...this.song.parts[part].row(row) };
  }

  set(part, row, to) { this.rows.set(`${part}:${row}`, { part, row, to }); }

  command(label) {
    return groupOf(label, [...this.rows.values()].map(({ part, row, to }) => rowCommand(this.song, part, row, to)));
  }
}

export class PatternEditor {
  // actions: {hear(note), release(), status(text), refuse(reason) (why an
  // action was turned down), cursorMoved(), playing(), and the page's
  // playPause, playFromRow, toggleLoop, stop, toggleFollow, stopFollowing,
  // help}.
  constructor(element, editor, actions) {
    this.element = element;
    this.editor = editor;
    this.actions = actions;
    this.settings = {
      octave: OCTAVES.start, step: 1, instrument: 1, editing: true, follow: true, beat: BEAT_ROWS.start,
    };
    this.cursor = { channel: 0, entries: [0, 0, 0, 0], row: 0, column: 0 };
    this.selection = null;  // {anchor, head}: {channel, column, row} each
    this.extending = false;  // clicks and moves grow the selection, as with Shift (a touch screen's way)
    this.drawnChannel = null;  // the cursor's channel when the grid was last brought to it
    this.heard = null;      // each channel's {entry, row} being heard, while following
    this.playing = null;    // the same, when not following: marked, not centred
    this.clipboard = null;  // {width, height, cells[row][field]} of field values
    this.heldKeys = new Set();
    this.dirty = true;
    this.bindings = keyBindings(this);
    element.tabIndex = 0;
    element.addEventListener('keydown', (event) => this.onKeyDown(event));
    element.addEventListener('keyup', (event) => this.onKeyUp(event));
    // A key let go elsewhere sends its keyup elsewhere: the notes held end
    // with the focus, or they would sound on, and later ones too.
    element.addEventListener('blur', () => {
      if (this.heldKeys.size === 0) return;
      this.heldKeys.clear();
      this.actions.release();
    });
    element.addEventListener('mousedown', (event) => this.onMouseDown(event));
    element.addEventListener('mousemove', (event) => this.onMouseMove(event));
    editor.addEventListener('change', ({ detail }) => {
      this.keepCursorInSong();  // an edit may have shortened the part or the order list
      if (detail.how !== 'do') this.showEdited(detail.command);
      this.redraw();
    });
    FEW_LINES.addEventListener('change', () => this.redraw());  // a phone turned
    const draw = () => {
      if (this.dirty) this.draw();
      this.dirty = false;
      requestAnimationFrame(draw);
    };
    requestAnimationFrame(draw);
  }

  get song() { return this.editor.song; }
  get channelCount() { return this.song ? this.song.channels.length : 0; }

  // A song just opened: channel 1, order entry 00, row 00, the note column;
  // or the place `cursor` that a restored session had.
  setSong(cursor = null) {
    this.cursor = { channel: 0, entries: [0, 0, 0, 0], row: 0, column: 0 };
    if (cursor) this.cursor = { ...cursor, entries: cursor.entries.slice() };
    this.selection = null;
    this.heard = null;
    this.playing = null;
    this.playingKey = '';
    const ins = this.song.instruments.length;
    this.settings.instrument = clamp(this.settings.instrument, Math.min(1, ins - 1), ins - 1);
    this.keepCursorInSong();
    this.redraw();
  }

  redraw() { this.dirty = true; }

  // ---- What the grid shows --------------------------------------------

  shownEntry(c) {
    const entry = this.heard && this.heard[c] ? this.heard[c].entry : this.cursor.entries[c];
    return clamp(entry, 0, Math.max(this.song.channels[c].len, 1) - 1);
  }

  // The part channel c shows, or -1 when its entry names none.
  shownPart(c) {
    const part = this.song.channels[c].entry(this.shownEntry(c)).part;
    return part < this.song.parts.length ? part : -1;
  }

  partLength(c) {
    const part = this.shownPart(c);
    return part < 0 ? 0 : this.song.parts[part].len;
  }

  // The cursor's field: {part, row, field}, the part -1 when there is none.
  cursorField() {
    const { channel, row, column } = this.cursor;
    return { part: this.shownPart(channel), row, field: FIELD_OF_COLUMN[column] };
  }

  // playing: each channel's {entry, row} now heard; null once stopped.
  // `follow` false: the rows are marked, the grid stays on the cursor.
  showPlaying(playing, follow = this.settings.follow) {
    const key = JSON.stringify([playing, follow]);
    if (key === this.playingKey) return;
    this.playingKey = key;
    if (playing && follow) {
      this.heard = playing;
      this.playing = null;
      playing.forEach(({ entry }, c) => { this.cursor.entries[c] = entry; });
      if (playing[this.cursor.channel]) this.cursor.row = playing[this.cursor.channel].row;
    } else {
      this.playing = playing;
    }
    this.draw();  // at once: the rows shown are the ones the frame reports
    this.dirty = false;
  }

  draw() {
    if (!this.song) return;
    const count = this.channelCount;
    this.shownBlock = this.selectedBlock();  // read by each cell as it is drawn
    this.lines = this.linesShown();
    while (this.element.children.length > count) this.element.lastChild.remove();
    for (let c = 0; c < count; ++c) {
      if (!this.element.children[c]) this.element.append(channelColumn(c));
      this.drawChannel(c, this.element.children[c]);
    }
    if (this.cursor.channel !== this.drawnChannel) this.showCursorChannel();
  }

  // Where the channels scroll sideways in the grid's box (a touch screen's
  // wide cells), the cursor's channel is brought into view when it changes.
  showCursorChannel() {
    this.drawnChannel = this.cursor.channel;
    const column = this.element.children[this.cursor.channel];
    if (!column || this.element.scrollWidth <= this.element.clientWidth) return;
    const box = this.element.getBoundingClientRect();
    const shown = column.getBoundingClientRect();
    if (shown.left < box.left) this.element.scrollLeft -= box.left - shown.left;
    else if (shown.right > box.right) this.element.scrollLeft += Math.min(shown.right - box.right, shown.left - box.left);
  }

  // Each line is rebuilt only when what it shows changed, so that a frame
  // of playback touches the lines that move and a click finds its cell.
  drawChannel(c, column) {
    const [title, heading, lines] = column.children;
    const channel = this.song.channels[c];
    const entry = this.shownEntry(c);
    const part = this.shownPart(c);
    const record = part >= 0 ? this.song.parts[part] : null;
    const titleText = `${c + 1} ${channel.name}`;
    if (title.textContent !== titleText) title.textContent = titleText;
    const speedText = record ? ` · ${record.sps} ticks a row` : ' · no such part';
    const headingText = entryText(entry, channel.entry(entry));
    if (heading.dataset.shown !== headingText + speedText) {
      heading.dataset.shown = headingText + speedText;
      const speed = Object.assign(document.createElement('span'), { className: 'speed' });
      speed.textContent = speedText;
      heading.replaceChildren(headingText, speed);
    }
    const length = record ? record.len : 0;
    const centre = this.heard && this.heard[c] ? this.heard[c].row : this.cursor.row;
    const playingRow = this.playing && this.playing[c] && this.playing[c].entry === entry ? this.playing[c].row : null;
    // Near the start the rows begin at the top, not below empty lines; a
    // part shorter than the cursor's row shows its last rows rather than
    // none, so that they can be clicked or tapped into. Where every part
    // fits the lines, each shows whole from its row 00.
    const { shown, whole } = this.lines;
    const top = whole ? 0 : Math.max(Math.min(centre, length - 1) - rowsAround(), 0);
    while (lines.children.length < shown) lines.append(document.createElement('div'));
    while (lines.children.length > shown) lines.lastChild.remove();
    for (let i = 0; i < shown; ++i) {
      const r = top + i;
      // A part without the cursor's row marks none of its lines as current.
      const beat = this.settings.beat > 0 && r % this.settings.beat === 0 && r < length;
      const rowMarks = [beat && 'beat', r === centre && r < length && 'current', r === playingRow && 'playing'];
      const className = ['row', ...rowMarks.filter(Boolean)].join(' ');
      const row = r >= 0 && r < length ? record.row(r) : null;
      const marks = row ? [0, 1, 2, 3, 4].map((col) => this.cellClass(c, col, r)).join(',') : '';
      const key = row ? `${part}:${r}:${row.note},${row.ins},${row.eff}:${marks}` : '';
      const line = lines.children[i];
      if (line.className !== className) line.className = className;
      if (line.dataset.key === key && line.hasChildNodes()) continue;
      line.dataset.key = key;
      if (row) this.fillRow(line, c, r, row);
      else {
        delete line.dataset.row;
        line.textContent = ' ';
      }
    }
  }

  // Lines each channel shows: as many as the song's longest part has rows,
  // up to the window around the cursor. One count for every channel and
  // entry, so that the grid keeps its height as the cursor moves between
  // channels and as the song plays on into other parts.
  linesShown() {
    const around = 2 * rowsAround() + 1;  // the cursor's row and those around it
    let longest = 1;
    for (const part of this.song.parts) longest = Math.max(longest, part.len);
    return longest <= around ? { shown: longest, whole: true } : { shown: around, whole: false };
  }

  // The classes of a cell: 'cursor', 'selected', both or none.
  cellClass(c, column, r) {
    const cursor = c === this.cursor.channel && r === this.cursor.row && column === this.cursor.column;
    const selected = this.isSelected(c, column, r, this.shownBlock);
    return `${cursor ? 'cursor' : ''}${cursor && selected ? ' ' : ''}${selected ? 'selected' : ''}`;
  }

  // "RR  NNN II EE", each field (each digit of the two-digit ones) a cell.
  fillRow(line, c, r, { note, ins, eff }) {
    line.dataset.row = String(r);
    const text = [noteText(note), ...byteOrDots(ins), ...byteOrDots(eff)];
    const cells = text.map((value, column) => {
      const cell = document.createElement('span');
      cell.dataset.col = String(column);
      cell.textContent = value;
      const mark = this.cellClass(c, column, r);
      if (mark) cell.className = mark;
      return cell;
    });
    line.replaceChildren(`${hex2(r)}  `, cells[0], ' ', cells[1], cells[2], ' ', cells[3], cells[4]);
  }

  // ---- The cursor and the selection -----------------------------------

  // The cursor stays on a channel, an entry and a row that exist.
  keepCursorInSong() {
    const cursor = this.cursor;
    cursor.channel = clamp(cursor.channel, 0, Math.max(this.channelCount - 1, 0));
    for (let c = 0; c < this.channelCount; ++c) {
      cursor.entries[c] = clamp(cursor.entries[c] || 0, 0, Math.max(this.song.channels[c].len, 1) - 1);
    }
    cursor.row = clamp(cursor.row, 0, Math.max(this.channelCount ? this.partLength(cursor.channel) : 0, 1) - 1);
    cursor.column = clamp(cursor.column, 0, COLUMNS - 1);
  }

  // A row chosen by key or click while the grid follows playback would be
  // taken back as soon as the next row is heard: following stops first.
  leaveFollowing() {
    if (this.settings.follow && this.actions.playing()) this.actions.stopFollowing();
  }

  // Moves the cursor (`extend`: the selection grows with it).
  moveTo(place, extend = false) {
    const before = { channel: this.cursor.channel, column: this.cursor.column, row: this.cursor.row };
    this.adoptHeard();
    Object.assign(this.cursor, place);
    this.keepCursorInSong();
    const head = { channel: this.cursor.channel, column: this.cursor.column, row: this.cursor.row };
    if (extend) this.selection = { anchor: this.selection ? this.selection.anchor : before, head };
    else this.selection = null;
    this.redraw();
    this.actions.cursorMoved();
  }

  // A key or a click while following takes the rows shown as the cursor's.
  adoptHeard() {
    if (!this.heard) return;
    this.heard.forEach(({ entry }, c) => { this.cursor.entries[c] = entry; });
    this.heard = null;
  }

  // Down (or up, rows < 0) within the part, on into the next entry's part
  // (back into the previous one's) at its end.
  moveRows(rows, extend) {
    this.leaveFollowing();
    const { channel } = this.cursor;
    let row = this.cursor.row + rows;
    let entry = this.heard ? this.heard[channel].entry : this.cursor.entries[channel];
    const entries = Math.max(this.song.channels[channel].len, 1);
    const lengthOf = (e) => {
      const part = this.song.channels[channel].entry(e).part;
      return part < this.song.parts.length ? this.song.parts[part].len : 0;
    };
    if (!extend) {
      while (row >= lengthOf(entry) && entry + 1 < entries) row -= Math.max(lengthOf(entry++), 1);
      while (row < 0 && entry > 0) row += Math.max(lengthOf(--entry), 1);
    }
    const entriesNow = this.cursor.entries.slice();
    entriesNow[channel] = entry;
    this.moveTo({ row: clamp(row, 0, Math.max(lengthOf(entry), 1) - 1), entries: entriesNow }, extend);
  }

  moveColumns(columns, extend) {
    const place = this.cursor.channel * COLUMNS + this.cursor.column + columns;
    const total = this.channelCount * COLUMNS;
    const wrapped = ((place % total) + total) % total;
    this.moveTo({ channel: Math.floor(wrapped / COLUMNS), column: wrapped % COLUMNS }, extend);
  }

  hasChannel(c) { return c >= 0 && c < this.channelCount; }

  moveChannels(channels) {
    this.moveTo({ channel: this.cursor.channel + channels, column: 0 });
  }

  // The block selected, in fields across channels (three a channel) and rows.
  selectedBlock() {
    if (!this.selection) return null;
    const { anchor, head } = this.selection;
    const at = (place) => place.channel * 3 + FIELD_OF_COLUMN[place.column];
    return {
      firstField: Math.min(at(anchor), at(head)), lastField: Math.max(at(anchor), at(head)),
      firstRow: Math.min(anchor.row, head.row), lastRow: Math.max(anchor.row, head.row),
    };
  }

  isSelected(c, column, r, block = this.selectedBlock()) {
    if (!block) return false;
    const field = c * 3 + FIELD_OF_COLUMN[column];
    return field >= block.firstField && field <= block.lastField && r >= block.firstRow && r <= block.lastRow;
  }

  // Each field of the block (the cursor's field when nothing is selected)
  // that lies in a part: fn(part, row, field name, rowOffset, fieldOffset).
  forEachField(block, fn) {
    for (let f = block.firstField; f <= block.lastField; ++f) {
      const c = Math.floor(f / 3);
      if (c >= this.channelCount) continue;
      const part = this.shownPart(c);
      if (part < 0) continue;
      const length = this.song.parts[part].len;
      for (let r = block.firstRow; r <= Math.min(block.lastRow, length - 1); ++r) {
        fn(part, r, FIELDS[f % 3], r - block.firstRow, f - block.firstField);
      }
    }
  }

  cursorBlock() {
    const field = this.cursor.channel * 3 + FIELD_OF_COLUMN[this.cursor.column];
    return { firstField: field, lastField: field, firstRow: this.cursor.row, lastRow: this.cursor.row };
  }

  // After an undo or redo: the cursor on the first row it changed, when a
  // channel shows that row's part (the cursor's channel first).
  showEdited(command) {
    const first = firstRowCommand(command);
    if (!first || this.heard) return;
    const channels = [...Array(this.channelCount).keys()];
    channels.sort((a, b) => (b === this.cursor.channel) - (a === this.cursor.channel));
    const channel = channels.find((c) => this.shownPart(c) === first.part);
    if (channel === undefined || first.row >= this.partLength(channel)) return;
    this.cursor.channel = channel;
    this.cursor.row = first.row;
    this.selection = null;
  }

  // ---- Edits ----------------------------------------------------------

  // One command through the Editor; a refusal is said on the page.
  perform(command) {
    if (!command) return false;
    if (!this.settings.editing) {
      this.actions.refuse('editing is off (Space turns it on)');
      return false;
    }
    const reason = this.editor.do(command);
    if (reason) this.actions.refuse(reason);
    return !reason;
  }

  // A note from a key or MIDI: written (with the current instrument) at the
  // cursor when editing, and heard in either case.
  enterNote(note) {
    this.adoptHeard();
    if (note < FIRST_NOTE || note > LAST_NOTE) {
      this.actions.refuse(`note ${note} is past the notes 01 to FF`);
      return;
    }
    const { part, row } = this.cursorField();
    const ins = this.settings.instrument;
    const transpose = this.song.channels[this.cursor.channel].entry(this.shownEntry(this.cursor.channel)).transpose;
    this.actions.hear({ note, ins, transpose });
    if (!this.settings.editing) return;
    if (part < 0) {
      this.actions.refuse('this order entry names no part to write into');
      return;
    }
    const edits = new RowEdits(this.song);
    edits.set(part, row, { ...edits.get(part, row), note, ins });
    const command = edits.command('note');
    if (command && !this.perform(command)) return;
    this.stepDown();
  }

  // Note off at the cursor: the row's note and instrument cleared and its
  // effect C0, so that the channel falls silent there (then down a step).
  noteOff() {
    this.adoptHeard();
    const { part, row } = this.cursorField();
    if (part < 0) {
      this.actions.refuse('this order entry names no part to write into');
      return;
    }
    const edits = new RowEdits(this.song);
    edits.set(part, row, NOTE_OFF);
    const command = edits.command('note off');
    if (command && !this.perform(command)) return;
    this.actions.status(`note off on row ${hex2(row)}: effect ${hex2(NOTE_OFF.eff)}, the amplitude 0`);
    this.stepDown();
  }

  stepDown() {
    const last = this.partLength(this.cursor.channel) - 1;
    this.moveTo({ row: clamp(this.cursor.row + this.settings.step, 0, Math.max(last, 0)) });
  }

  // A hex digit into the instrument or effect column: the high digit first
  // (the low one cleared), then the low one, then down by the edit step.
  enterDigit(digit) {
    const { column } = this.cursor;
    if (column === 0) {
      this.actions.refuse('hex digits go into the instrument and effect columns, right of the note');
      return;
    }
    this.adoptHeard();
    const { part, row, field } = this.cursorField();
    if (part < 0) return;
    const edits = new RowEdits(this.song);
    const values = edits.get(part, row);
    const name = FIELDS[field];
    const high = column === 1 || column === 3;
    values[name] = high ? digit << 4 : (values[name] & 0xF0) | digit;
    edits.set(part, row, values);
    const command = edits.command(name);
    if (command && !this.perform(command)) return;
    if (high) this.moveTo({ column: column + 1 });
    else {
      this.cursor.column = column - 1;
      this.stepDown();
    }
  }

  // Delete: the selection's fields, or the one under the cursor (then down).
  clear() {
    const block = this.selectedBlock();
    this.perform(this.clearCommand(block || this.cursorBlock(), 'clear'));
    if (!block && this.settings.editing) this.stepDown();
  }

  clearCommand(block, label) {
    const edits = new RowEdits(this.song);
    this.forEachField(block, (part, row, name) => edits.set(part, row, { ...edits.get(part, row), [name]: 0 }));
    return edits.command(label);
  }

  // Insert (down) or Backspace (up): the part's rows from the cursor move one
  // row; its length stays, so the last row falls off (or an empty one comes in).
  shiftRows(down) {
    this.adoptHeard();
    const { part, row } = this.cursorField();
    if (part < 0) return;
    const length = this.song.parts[part].len;
    const edits = new RowEdits(this.song);
    const empty = { note: 0, ins: 0, eff: 0 };
    const rows = [];
    for (let r = row; r < length; ++r) rows.push(this.song.parts[part].row(r));
    for (let r = row; r < length; ++r) {
      const source = down ? (r === row ? empty : rows[r - row - 1]) : (rows[r - row + 1] || empty);
      edits.set(part, r, source);
    }
    this.perform(edits.command(down ? 'insert row' : 'delete row'));
  }

  copy() {
    const block = this.selectedBlock() || this.cursorBlock();
    const height = block.lastRow - block.firstRow + 1;
    const width = block.lastField - block.firstField + 1;
    const cells = Array.from({ length: height }, () => new Array(width).fill(null));
    this.forEachField(block, (part, row, name, dr, df) => { cells[dr][df] = this.song.parts[part].row(row)[name]; });
    this.clipboard = { width, height, cells };
    this.actions.status(`copied: ${blockWords(this.clipboard)}`);
    return block;
  }

  cut() {
    const block = this.copy();
    if (this.perform(this.clearCommand(block, 'cut'))) this.actions.status(`cut: ${blockWords(this.clipboard)}`);
  }

  // The copied block with its first field at the cursor's field and row,
  // into whatever parts the channels there show; what falls past a part's
  // rows or the last channel is left out.
  paste() {
    if (!this.clipboard) {
      this.actions.refuse('nothing copied yet');
      return;
    }
    this.adoptHeard();
    const { width, height, cells } = this.clipboard;
    const first = this.cursorBlock();
    const block = { firstField: first.firstField, lastField: first.firstField + width - 1,
      firstRow: first.firstRow, lastRow: first.firstRow + height - 1 };
    const edits = new RowEdits(this.song);
    this.forEachField(block, (part, row, name, dr, df) => {
      const value = cells[dr][df];
      if (value !== null) edits.set(part, row, { ...edits.get(part, row), [name]: value });
    });
    const command = edits.command('paste');
    if (!command) this.actions.status('pasted: the rows already held what was copied');
    else if (this.perform(command)) this.actions.status(`pasted: ${blockWords(this.clipboard)}`);
  }

  // Every note of the selection (or the cursor's) up or down; refused whole
  // when one would leave the notes.
  transpose(semitones) {
    const block = this.selectedBlock() || { ...this.cursorBlock(), firstField: this.cursor.channel * 3,
      lastField: this.cursor.channel * 3 };
    const edits = new RowEdits(this.song);
    let outside = 0;
    this.forEachField(block, (part, row, name) => {
      if (name !== 'note') return;
      const values = edits.get(part, row);
      if (values.note === 0) return;
      const note = values.note + semitones;
      if (note < FIRST_NOTE || note > LAST_NOTE) ++outside;
      edits.set(part, row, { ...values, note });
    });
    if (outside) {
      this.actions.refuse(`not transposed: ${outside} note${outside > 1 ? 's' : ''} would leave the notes 01 to FF`);
      return;
    }
    this.perform(edits.command(`transpose ${semitones > 0 ? '+' : ''}${semitones}`));
  }

  selectPart() {
    const length = this.partLength(this.cursor.channel);
    const channel = this.cursor.channel;
    this.selection = {
      anchor: { channel, column: 0, row: 0 },
      head: { channel, column: COLUMNS - 1, row: Math.max(length - 1, 0) },
    };
    this.redraw();
  }

  setOctave(octave) { this.settings.octave = clamp(octave, OCTAVES.low, OCTAVES.high); }

  // ---- Keys and the mouse ---------------------------------------------

  onKeyDown(event) {
    for (const binding of this.bindings) {
      if (binding.when(event)) {
        event.preventDefault();
        binding.run(event);
        return;
      }
    }
  }

  onKeyUp(event) {
    if (!this.heldKeys.delete(event.code)) return;
    if (this.heldKeys.size === 0) this.actions.release();
  }

  // The cell under the pointer: {channel, column, row}, or null.
  cellAt(target) {
    const cell = target.closest && target.closest('[data-col]');
    const line = cell && cell.closest('[data-row]');
    const column = line && line.closest('[data-channel]');
    if (!column) return null;
    return { channel: Number(column.dataset.channel), column: Number(cell.dataset.col), row: Number(line.dataset.row) };
  }

  onMouseDown(event) {
    this.element.focus();
    const cell = this.cellAt(event.target);
    if (!cell || event.button !== 0) return;
    event.preventDefault();  // no text selection while dragging
    this.leaveFollowing();
    this.moveTo(cell, event.shiftKey || this.extending);
    this.dragFrom = this.selection ? this.selection.anchor : { ...cell };
  }

  onMouseMove(event) {
    if (!(event.buttons & 1) || !this.dragFrom) return;
    const cell = this.cellAt(event.target);
    if (!cell) return;
    const anchor = this.dragFrom;
    if (cell.channel === anchor.channel && cell.row === anchor.row && cell.column === anchor.column) return;
    this.moveTo(cell);
    this.selection = { anchor, head: cell };
    this.redraw();
  }
}

// A copied block as people count it: "3 rows × 2 fields".
const blockWords = ({ width, height }) =>
  `${height} row${height === 1 ? '' : 's'} × ${width} field${width === 1 ? '' : 's'}`;

// The topmost row a command changes in the first part it changes rows of:
// {part, row}, or null.
function firstRowCommand(command) {
  const rows = [];
  const collect = (c) => {
    if (c.kind === 'row') rows.push(c);
    else if (c.kind === 'group') c.commands.forEach(collect);
  };
  collect(command);
  if (rows.length === 0) return null;
  const { part } = rows[0];
  return { part, row: Math.min(...rows.filter((c) => c.part === part).map((c) => c.row)) };
}

function channelColumn(c) {
  const column = document.createElement('div');
  column.className = 'channel-rows';
  column.dataset.channel = String(c);
  const title = document.createElement('div');
  title.className = 'channel-name';
  const heading = document.createElement('div');
  heading.className = 'entry';
  column.append(title, heading, document.createElement('pre'));
  return column;
}

// Every key the pattern takes, in the order they are tried; `keys` and
// `does` are what the key panel lists.
function keyBindings(pe) {
  const a = pe.actions;
  const key = (e, ...names) => names.includes(e.key);
  const any = (...names) => (e) => plain(e) && key(e, ...names);  // with Shift or without
  const bare = (...names) => (e) => plain(e) && !e.shiftKey && key(e, ...names);
  const shift = (...names) => (e) => plain(e) && e.shiftKey && key(e, ...names);
  const control = (...names) => (e) => ctrl(e) && !e.shiftKey && key(e, ...names);
  const controlShift = (...names) => (e) => ctrl(e) && e.shiftKey && key(e, ...names);
  const pad = (...codes) => (e) => plain(e) && codes.includes(e.code);
  const bareCode = (...codes) => (e) => plain(e) && !e.shiftKey && codes.includes(e.code);
  const shiftCode = (...codes) => (e) => plain(e) && e.shiftKey && codes.includes(e.code);
  const down = (e, name) => (e.key === name || e.code === name ? -1 : 1);  // -1 for the key named
  const vertical = (e) => key(e, 'ArrowUp', 'ArrowDown');
  const hexDigit = (e) => plain(e) && /^[0-9a-fA-F]$/.test(e.key) && pe.cursor.column > 0 && pe.settings.editing;
  // Notes in the note column, and anywhere while editing is off.
  const noteColumn = () => pe.cursor.column === 0 || !pe.settings.editing;
  const noteKeys = (above) => (e) => plain(e) && !e.shiftKey && NOTE_KEYS.has(e.code)
    && (NOTE_KEYS.get(e.code) >= 12) === above && noteColumn();
  return [
    { keys: '↑ ↓', does: 'cursor up and down a row (on into the next or previous order entry)',
      when: bare('ArrowUp', 'ArrowDown'), run: (e) => pe.moveRows(down(e, 'ArrowUp')) },
    { keys: '← →', does: 'cursor to the previous and next column',
      when: bare('ArrowLeft', 'ArrowRight'), run: (e) => pe.moveColumns(down(e, 'ArrowLeft')) },
    { keys: 'Shift + arrows', does: 'select a block of rows and columns',
      when: shift('ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'),
      run: (e) => (vertical(e) ? pe.moveRows(down(e, 'ArrowUp'), true) : pe.moveColumns(down(e, 'ArrowLeft'), true)) },
    // Past the last channel (before the first) Tab leaves the grid, as it
    // leaves any control: the keyboard is never held in the pattern.
    { keys: 'Tab, Shift + Tab',
      does: 'next and previous channel; past the last or the first, on to the page\'s other controls',
      when: (e) => any('Tab')(e) && pe.hasChannel(pe.cursor.channel + (e.shiftKey ? -1 : 1)),
      run: (e) => pe.moveChannels(e.shiftKey ? -1 : 1) },
    { keys: 'Page Up, Page Down', does: `${PAGE_ROWS} rows up and down`,
      when: any('PageUp', 'PageDown'), run: (e) => pe.moveRows(down(e, 'PageUp') * PAGE_ROWS, e.shiftKey) },
    { keys: 'Home, End', does: 'first and last row of the part', when: any('Home', 'End'),
      run: (e) => {
        pe.leaveFollowing();
        pe.moveTo({ row: e.key === 'Home' ? 0 : pe.partLength(pe.cursor.channel) - 1 }, e.shiftKey);
      } },
    { keys: 'Ctrl + Z', does: 'undo', when: control('z', 'Z'), run: () => a.undo() },
    { keys: 'Ctrl + Shift + Z, Ctrl + Y', does: 'redo',
      when: (e) => controlShift('z', 'Z')(e) || control('y', 'Y')(e), run: () => a.redo() },
    { keys: 'Ctrl + C, Ctrl + X, Ctrl + V', does: 'copy, cut, paste the selection (or the field under the cursor)',
      when: control('c', 'x', 'v', 'C', 'X', 'V'),
      run: (e) => ({ c: () => pe.copy(), x: () => pe.cut(), v: () => pe.paste() })[e.key.toLowerCase()]() },
    { keys: 'Ctrl + A', does: 'select the cursor\'s part', when: control('a', 'A'), run: () => pe.selectPart() },
    { keys: 'Ctrl + ↑ ↓', does: 'transpose the selection (or the note under the cursor) a semitone',
      when: control('ArrowUp', 'ArrowDown'), run: (e) => pe.transpose(-down(e, 'ArrowUp')) },
    { keys: 'Ctrl + Shift + ↑ ↓', does: 'transpose an octave',
      when: controlShift('ArrowUp', 'ArrowDown'), run: (e) => pe.transpose(-12 * down(e, 'ArrowUp')) },
    { keys: 'Delete', does: 'clear the field under the cursor (or the selection)', when: any('Delete'), run: () => pe.clear() },
    { keys: 'Insert', does: 'insert a row: the part\'s rows below move down', when: any('Insert'), run: () => pe.shiftRows(true) },
    { keys: 'Backspace', does: 'delete the row: the part\'s rows below move up',
      when: any('Backspace'), run: () => pe.shiftRows(false) },
    { keys: 'Enter', does: 'play, pause', when: bare('Enter'), run: () => a.playPause() },
    { keys: 'Shift + Enter', does: 'play from the cursor\'s row', when: shift('Enter'), run: () => a.playFromRow() },
    { keys: 'Ctrl + Enter', does: 'loop the cursor\'s part on or off', when: (e) => ctrl(e) && key(e, 'Enter'),
      run: () => a.toggleLoop() },
    { keys: 'Escape', does: 'stop', when: (e) => key(e, 'Escape'), run: () => a.stop() },
    { keys: 'Space', does: 'editing on or off (off: keys only play notes)', when: any(' '), run: () => a.toggleEditing() },
    { keys: 'F9', does: 'follow the rows being heard on or off', when: any('F9'), run: () => a.toggleFollow() },
    // By the keys' places, as the notes: [ and ] are beside P on every layout.
    { keys: '[ and ], keypad / and *', does: 'octave down and up',
      when: (e) => pad('NumpadDivide', 'NumpadMultiply')(e) || bareCode('BracketLeft', 'BracketRight')(e),
      run: (e) => a.setOctave(pe.settings.octave + (e.code === 'NumpadDivide' || e.code === 'BracketLeft' ? -1 : 1)) },
    { keys: 'Shift + [ and ]', does: 'the previous and next instrument to write notes with',
      when: shiftCode('BracketLeft', 'BracketRight'), run: (e) => a.stepInstrument(down(e, 'BracketLeft')) },
    { keys: '1', does: 'note off in the note column: no note, no instrument, effect C0 (the amplitude 0)',
      when: (e) => bareCode('Digit1')(e) && pe.cursor.column === 0 && pe.settings.editing, run: () => pe.noteOff() },
    { keys: 'keypad - and +', does: 'edit step down and up', when: pad('NumpadSubtract', 'NumpadAdd'),
      run: (e) => a.setStep(pe.settings.step + down(e, 'NumpadSubtract')) },
    { keys: '?', does: 'this list of keys', when: (e) => key(e, '?'), run: () => a.help() },
    { keys: '0 - 9, A - F', does: 'a hex digit into the instrument or effect column', when: hexDigit,
      run: (e) => pe.enterDigit(parseInt(e.key, 16)) },
    { keys: 'Z S X D C V G B H N J M', does: 'notes C to B of the octave (with editing off, only heard)',
      when: noteKeys(false), run: (e) => noteKey(pe, e) },
    { keys: 'Q 2 W 3 E R 5 T 6 Y 7 U', does: 'notes C to B of the octave above',
      when: noteKeys(true), run: (e) => noteKey(pe, e) },
  ];
}

function noteKey(pe, event) {
  if (event.repeat) return;  // a held key sounds and writes once
  pe.heldKeys.add(event.code);
  pe.enterNote(keyNote(NOTE_KEYS.get(event.code), pe.settings.octave));
}
