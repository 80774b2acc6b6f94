// The instrument panel: the list of instruments with add and clone, and the
// editor of one: name, ticks a step, the step table, both envelopes as
// curves, vibrato, pulse width and resonance. Every control makes a command
// for Editor.do; the worklet's song takes it at once, so the next note
// played sounds with it.
import { LOOP_BIT, MAX_STEPS, rangeProblem, STEP_FORM, STEP_RELATIVE, stepCount, WAVE_FORMS } from './limits.js';
import { make } from './record-commands.js';
import { ENVELOPES, INS_SETTINGS, readPoints, SETTING_LABELS as LABELS } from './record-copies.js';
import { EnvelopeView } from './envelope.js';
import { noteText } from '../views.js';
import { el, hex2, numberField, Panel, textField } from './panel.js';

// The settings in the order of their labels; a setting the library has that
// is not labelled follows them under its own name.
const SETTINGS = [
  ...Object.keys(LABELS).filter((setting) => INS_SETTINGS.includes(setting)),
  ...INS_SETTINGS.filter((setting) => !(setting in LABELS)),
].map((setting) => [setting, LABELS[setting] ?? setting]);
const ENVELOPE_TITLES = { amp: 'Amplitude envelope', filter: 'Filter envelope' };

const NOTE_HINT = ' (relative: 1 the note played, 13 an octave up; 0 keeps the pitch)';
const formName = (form) => WAVE_FORMS[form] ?? `silent (${form})`;

// What a step's note plays: a note name, or semitones from the note played
// (1 is the note itself); 0 keeps the pitch of the step before.
function stepPitch({ note, mask }) {
  if (note === 0) return 'keeps';
  if (!(mask & STEP_RELATIVE)) return noteText(note);
  const semitones = note - 1;
  return `${semitones < 0 ? '' : '+'}${semitones} st`;
}

export class InstrumentPanel extends Panel {
  constructor(element, editor) {
    super(element, editor);
    this.selected = 1;  // the instrument shown: a choice of the page, not of the song
    this.envelopes = {};
    for (const envelope of Object.keys(ENVELOPES)) {
      const canvas = el('canvas', { className: 'envelope', dataset: { envelope }, 'aria-label': ENVELOPE_TITLES[envelope] });
      this.envelopes[envelope] = new EnvelopeView(canvas, (from, to) =>
        this.edit({ kind: 'envelope', ins: this.selected, envelope, from, to }));
    }
    editor.addEventListener('change', ({ detail }) => {
      // The instrument just added (or brought back by an undo) is the one to edit.
      if (detail?.command?.kind === 'insAdd') this.select(detail.command.ins);
    });
  }

  // Instrument i is the one shown (1 and up; past the count, the last).
  select(i) {
    this.selected = i;
    this.redraw();
  }

  draw() {
    const song = this.song;
    const count = song.instruments.length;
    this.selected = Math.min(Math.max(this.selected, 1), count - 1);
    const list = el('select', {
      'aria-label': 'instrument', dataset: { key: 'ins-choice' },
      onchange: () => this.select(Number(list.value)),
    });
    for (let i = 1; i < count; ++i) list.add(new Option(`${hex2(i)} ${song.instruments[i].name}`, String(i)));
    list.value = String(this.selected);
    const head = el('div', { className: 'ins-head' }, list,
      el('button', {
        type: 'button', 'aria-label': 'add an instrument', dataset: { key: 'ins-add', action: 'add-instrument' },
        onclick: () => this.edit(make.newInstrument(this.song)),
      }, 'Add'),
      el('button', {
        type: 'button', disabled: count < 2, 'aria-label': 'clone the instrument',
        dataset: { key: 'ins-clone', action: 'clone-instrument' },
        onclick: () => this.edit(make.cloneInstrument(this.song, this.selected)),
      }, 'Clone'),
      el('button', {
        type: 'button', disabled: count < 2, 'aria-label': 'remove the instrument',
        dataset: { key: 'ins-remove', action: 'remove-instrument' },
        title: 'remove this instrument; later ones move down a number, and so do the rows naming them',
        onclick: () => this.edit(make.removeInstrument(this.song, this.selected)),
      }, 'Remove'));
    if (count < 2) return [head, el('p', { className: 'hint' }, 'The song has no instrument yet.')];
    return [head, this.drawSettings(), this.drawSteps(), this.drawEnvelopes()];
  }

  drawSettings() {
    const i = this.selected;
    const ins = this.song.instruments[i];
    const fields = SETTINGS.map(([setting, label]) => el('label', {}, label,
      numberField(`ins-${setting}`, label, ins[setting], {
        onValue: (to) => this.edit({ kind: 'insSetting', ins: i, setting, from: this.song.instruments[i][setting], to }),
      })));
    return el('div', { className: 'ins-settings' },
      el('label', {}, 'name', textField('ins-name', 'instrument name', ins.name,
        (name) => this.edit(make.rename(this.song, 'instrument', i, name)))),
      ...fields);
  }

  drawSteps() {
    const i = this.selected;
    const ins = this.song.instruments[i];
    const count = stepCount(ins.len);
    const loops = (ins.len & LOOP_BIT) !== 0;
    const rows = [];
    for (let s = 0; s < count; ++s) rows.push(this.drawStep(i, s, ins.steps[s]));
    const loop = el('input', {
      type: 'checkbox', checked: loops, dataset: { key: 'ins-loop' },
      onchange: () => this.edit(make.insLength(this.song, i, count | (loop.checked ? LOOP_BIT : 0))),
    });
    return el('div', { className: 'steps' },
      el('h4', {}, 'Step table'),
      el('div', { className: 'step-length' },
        el('label', {}, 'steps ', numberField('ins-steps', 'steps', count, {
          max: MAX_STEPS, onValue: (to) => {
            const problem = rangeProblem('the step count', to, 0, MAX_STEPS);
            return problem ? this.refuse(problem) : this.edit(make.insLength(this.song, i, to | (loops ? LOOP_BIT : 0)));
          },
        })),
        el('label', {}, loop, ' loops')),
      el('table', {},
        el('thead', {}, el('tr', {}, ...['', 'note', '', 'relative', 'wave form'].map((text) => el('th', {}, text)))),
        el('tbody', {}, ...rows)));
  }

  drawStep(i, s, step) {
    const setStep = (to) => this.edit({ kind: 'insStep', ins: i, step: s, from: { ...this.song.instruments[i].steps[s] }, to });
    const relative = el('input', {
      type: 'checkbox', checked: (step.mask & STEP_RELATIVE) !== 0, 'aria-label': `step ${hex2(s)} relative`,
      dataset: { key: `step-relative-${s}` },
      onchange: () => setStep({ note: step.note, mask: (step.mask & ~STEP_RELATIVE) | (relative.checked ? STEP_RELATIVE : 0) }),
    });
    const form = el('select', {
      'aria-label': `step ${hex2(s)} wave form`, dataset: { key: `step-form-${s}` },
      onchange: () => setStep({ note: step.note, mask: (step.mask & ~STEP_FORM) | Number(form.value) }),
    });
    for (let f = 0; f <= STEP_FORM; ++f) form.add(new Option(formName(f), String(f)));
    form.value = String(step.mask & STEP_FORM);
    return el('tr', { dataset: { step: String(s) } },
      el('td', { className: 'index' }, hex2(s)),
      el('td', {}, numberField(`step-note-${s}`, `step ${hex2(s)} note${NOTE_HINT}`, step.note, {
        onValue: (note) => setStep({ note, mask: step.mask }),
      })),
      el('td', { className: 'step-pitch' }, stepPitch(step)),
      el('td', {}, relative),
      el('td', {}, form));
  }

  drawEnvelopes() {
    const ins = this.song.instruments[this.selected];
    const boxes = Object.entries(ENVELOPES).map(([envelope, field]) => {
      const view = this.envelopes[envelope];
      const points = readPoints(ins[field]);
      queueMicrotask(() => view.show(points));  // once the canvas has its box
      return el('figure', { className: 'envelope-box' }, view.canvas,
        el('figcaption', {}, `${ENVELOPE_TITLES[envelope]}: ${points.length} point${points.length === 1 ? '' : 's'}`,
          ' · drag a point; double-click to add or remove one'),
        this.drawPoints(envelope, points));
    });
    return el('div', { className: 'envelopes' }, ...boxes);
  }

  // The same points as numbers, for the keyboard and for exact values.
  drawPoints(envelope, points) {
    const i = this.selected;
    const edit = (to) => this.edit({ kind: 'envelope', ins: i, envelope, from: points, to });
    const fields = points.map((point, k) => el('li', { dataset: { point: String(k) } },
      numberField(`${envelope}-time-${k}`, `point ${k + 1} time in ticks`, point.time, {
        onValue: (time) => edit(points.map((p, j) => (j === k ? { time, level: p.level } : p))),
      }),
      numberField(`${envelope}-level-${k}`, `point ${k + 1} level`, point.level, {
        onValue: (level) => edit(points.map((p, j) => (j === k ? { time: p.time, level } : p))),
      }),
      el('button', {
        type: 'button', title: `remove point ${k + 1}`,
        'aria-label': `remove point ${k + 1} of the ${ENVELOPE_TITLES[envelope].toLowerCase()}`,
        dataset: { key: `${envelope}-remove-${k}`, action: 'remove-point' },
        onclick: () => edit(points.filter((_, j) => j !== k)),
      }, '✕')));
    const last = points[points.length - 1];
    return el('div', { className: 'points' },
      el('ol', {}, ...fields),
      el('button', {
        type: 'button', 'aria-label': `add a point to the ${ENVELOPE_TITLES[envelope].toLowerCase()}`,
        dataset: { key: `${envelope}-add`, action: 'add-point' },
        onclick: () => edit([...points, { time: 10, level: last ? last.level : 255 }]),
      }, 'Add point'));
  }

  // Client coordinates of point k of an envelope ('amp' or 'filter').
  pointAt(envelope, k) { return this.envelopes[envelope].clientPoint(k); }
}
