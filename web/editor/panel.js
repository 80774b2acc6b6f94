// What the arranging and instrument panels share: small DOM builders, a
// line under the panel saying what the last edit did or why it was refused,
// and redraws that keep the focused control.

import { hex2 } from '../views.js';
import { changesNothing, commandWords } from './commands.js';

export { hex2 };

// el('button', {type: 'button', onclick}, 'text', child, ...)
export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on')) element.addEventListener(key.slice(2), value);
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else if (key in element && key !== 'list') element[key] = value;
    else element.setAttribute(key, value === true ? '' : String(value));
  }
  element.append(...children.filter((child) => child !== null && child !== undefined && child !== false));
  return element;
}

// A number field that makes onValue(value) on a change; its key finds it
// again after a redraw.
export function numberField(key, label, value, { min = 0, max = 255, onValue }) {
  const input = el('input', {
    type: 'number', min, max, step: 1, value: String(value), 'aria-label': label, title: label,
    dataset: { key },
    onchange: () => onValue(Number(input.value)),
  });
  return input;
}

export function textField(key, label, value, onValue) {
  const input = el('input', {
    type: 'text', value, 'aria-label': label, title: label, dataset: { key }, spellcheck: false,
    onchange: () => onValue(input.value),
  });
  return input;
}

// Rows typed, pasted or cleared in the pattern change nothing the panels
// show: such edits do not redraw them.
function onlyRows(command) {
  if (!command) return false;
  if (command.kind === 'group') return command.commands.every(onlyRows);
  return command.kind === 'row';
}

// A panel's frame: a heading, a body rebuilt by draw(), and a line that says
// what the last edit made here did, or why it was refused.
export class Panel {
  constructor(element, editor) {
    this.element = element;
    this.editor = editor;
    this.body = el('div', { className: 'panel-body' });
    this.said = el('p', { className: 'said', role: 'status' });
    element.append(this.body, this.said);
    // The line tells of the last action: an edit that succeeds, made here
    // or anywhere else, takes an older message away.
    editor.addEventListener('change', ({ detail }) => {
      this.say('');
      if (!onlyRows(detail?.command)) this.redraw();
    });
    this.holdRedrawsWhilePressed();
  }

  // A press on a button commits the field being typed in (its change comes
  // as the field loses focus): a redraw then would replace the button under
  // the pointer, and the line held at the foot of the screen could come up
  // over it, and its click would be lost. Both wait for the press to end.
  holdRedrawsWhilePressed() {
    this.pressed = false;
    this.redrawHeld = false;
    this.sayingHeld = null;  // [text, refused] said during the press
    this.element.addEventListener('pointerdown', () => { this.pressed = true; }, { capture: true });
    const released = () => {
      if (!this.pressed) return;
      setTimeout(() => {  // after the click that the release makes
        this.pressed = false;
        if (this.sayingHeld) this.say(...this.sayingHeld);
        if (this.redrawHeld) this.redraw();
      });
    };
    window.addEventListener('pointerup', released, { capture: true });
    window.addEventListener('pointercancel', released, { capture: true });
  }

  get song() { return this.editor.song; }

  // Hands a command to the editor and says what it did; shows the reason
  // when it is refused and redraws, so that the control shows the song's
  // value again.
  edit(command) {
    if (!command) return '';
    let reason;
    try {
      reason = this.editor.do(command);
    } catch (error) {
      reason = error.message;
    }
    if (reason) this.refuse(reason);
    else this.say(changesNothing(command) ? '' : commandWords(command));
    return reason;
  }

  // A refusal of the panel's own, before any command is made.
  refuse(reason) {
    this.say(reason, true);
    this.redraw();
    return reason;
  }

  say(text, refused = false) {
    this.sayingHeld = this.pressed ? [text, refused] : null;
    if (this.pressed) return;
    this.said.textContent = text;
    this.said.classList.toggle('refusal', refused);
  }

  redraw() {
    this.redrawHeld = this.pressed;
    if (this.pressed || !this.song || this.element.hidden) return;
    // The focused control again; where the edit took it away (an entry or
    // a point deleted), the next one that is still there, so that the
    // keyboard stays in the panel.
    const keys = [...this.body.querySelectorAll('[data-key]')].map((control) => control.dataset.key);
    const focused = this.body.contains(document.activeElement) ? keys.indexOf(document.activeElement.dataset.key) : -1;
    this.body.replaceChildren(...this.draw());
    if (focused < 0) return;
    for (const key of keys.slice(focused)) {
      const control = this.body.querySelector(`[data-key="${CSS.escape(key)}"]`);
      if (control) {
        control.focus();
        return;
      }
    }
  }

  draw() { return []; }
}
