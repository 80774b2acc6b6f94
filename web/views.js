// What the page shows: the song's facts, the position bar, the scopes, note
// and order entry names in tracker notation and the breakpoints passed.

const SCOPE_HISTORY = 512;   // points kept per scope: about 23 ms of audio
const SCOPE_BACKGROUND = '#10141a';
const SCOPE_LINES = ['#5ad1ff', '#ffb347', '#8cff7a', '#ff7ab8', '#f0f0f0'];

// Rows, order entries and byte values as people read them: two hex digits;
// an empty byte as dots.
export const hex2 = (value) => value.toString(16).toUpperCase().padStart(2, '0');
export const byteOrDots = (value) => (value ? hex2(value) : '..');

// A note byte in the library's tracker notation ("---" for none, "A-3" for
// note 105), once learnNoteNames has read the names from the page's module.
const noteNames = [];
export function learnNoteNames(kelvor) {
  for (let note = 0; note < 256; ++note) noteNames[note] = kelvor.noteName(note);
}
export const noteText = (note) => noteNames[note];

// An order entry of a channel: "EE  PP TTT".
export function entryText(index, { part, transpose }) {
  return `${hex2(index)}  ${hex2(part)} ${transpose < 0 ? '' : '+'}${transpose}`;
}

export function formatSeconds(seconds) {
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${(seconds - minutes * 60).toFixed(1).padStart(4, '0')}`;
}

// "1 channel", "2 channels".
export const counted = (count, noun) => `${count} ${noun}${count === 1 ? '' : 's'}`;

// The song's name, counts, length and tempo.
export function showSongFacts(element, facts) {
  element.querySelector('[data-fact=name]').textContent = facts.name || '(no name)';
  element.querySelector('[data-fact=counts]').textContent = [
    counted(facts.channels, 'channel'), counted(facts.parts, 'part'), counted(facts.instruments, 'instrument'),
    counted(facts.breakPoints, 'breakpoint')].join(' · ');
  element.querySelector('[data-fact=length]').textContent = facts.passTicks > 0
    ? `one pass: ${formatSeconds(facts.passSeconds)} (${counted(facts.passTicks, 'tick')})`
    : 'one pass: 0 ticks, for the parts its channels play last 0 ticks';
  const perSecond = facts.tickSamples > 0 ? `${+(facts.sampleRate / facts.tickSamples).toFixed(2)} ticks a second`
    : 'no ticks';
  element.querySelector('[data-fact=tempo]').textContent =
    `tempo: ${perSecond} (${counted(facts.tickSamples, 'sample')} a tick)`;
}

export function showError(element, message) {
  element.textContent = message;
  element.hidden = !message;
}

// The position bar over one pass; `onSeek(seconds)` when the user drags it.
export class PositionBar {
  constructor(range, label, onSeek) {
    this.range = range;
    this.label = label;
    this.dragging = false;
    range.addEventListener('input', () => { this.dragging = true; this.showLabel(Number(range.value)); });
    range.addEventListener('change', () => { this.dragging = false; onSeek(Number(range.value)); });
  }

  setLength(seconds) {
    this.length = seconds;
    this.range.max = String(seconds);
    this.range.step = 'any';
    this.show(0);
  }

  // Where the bar stands, in seconds since the start of the pass.
  seconds() { return Number(this.range.value); }

  // Seconds since the start, shown within one pass.
  show(seconds) {
    if (this.dragging) return;
    const within = this.length > 0 ? seconds % this.length : 0;
    this.range.value = String(within);
    this.showLabel(within);
  }

  showLabel(seconds) {
    this.label.textContent = `${formatSeconds(seconds)} / ${formatSeconds(this.length)}`;
  }
}

// One canvas per channel and one for the mix, redrawn every display frame
// from the most recent points the worklet posted. Each canvas draws at its
// box's size in device pixels, whatever the window's width.
export class Scopes {
  constructor(canvases) {
    this.canvases = canvases;
    this.history = canvases.map(() => new Float32Array(SCOPE_HISTORY));
    this.dirty = true;
    const sizes = new ResizeObserver(() => {
      for (const canvas of canvases) fitToBox(canvas);
      this.dirty = true;
    });
    for (const canvas of canvases) sizes.observe(canvas);
    const draw = () => {
      if (this.dirty) this.draw();
      this.dirty = false;
      requestAnimationFrame(draw);
    };
    requestAnimationFrame(draw);
  }

  // scope: `channels` + 1 runs of equal length (the mix last).
  push(scope, channels) {
    const points = scope.length / (channels + 1);
    for (let c = 0; c <= channels; ++c) {
      const slot = c === channels ? this.history.length - 1 : c;
      const history = this.history[slot];
      history.copyWithin(0, points);
      history.set(scope.subarray(c * points, (c + 1) * points), SCOPE_HISTORY - points);
    }
    this.dirty = true;
  }

  clear() {
    for (const history of this.history) history.fill(0);
    this.dirty = true;
  }

  draw() {
    this.canvases.forEach((canvas, slot) => {
      const context = canvas.getContext('2d');
      const { width, height } = canvas;
      context.fillStyle = SCOPE_BACKGROUND;
      context.fillRect(0, 0, width, height);
      context.strokeStyle = SCOPE_LINES[slot];
      context.lineWidth = 2;
      context.beginPath();
      const history = this.history[slot];
      for (let i = 0; i < SCOPE_HISTORY; ++i) {
        const x = (i / (SCOPE_HISTORY - 1)) * width;
        const y = (0.5 - 0.45 * history[i]) * height;
        if (i === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.stroke();
    });
  }
}

// A canvas's drawing buffer as large as its box on screen, in device pixels.
export function fitToBox(canvas) {
  const scale = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * scale);
  const height = Math.round(canvas.clientHeight * scale);
  if (width > 0 && height > 0 && (canvas.width !== width || canvas.height !== height)) {
    canvas.width = width;
    canvas.height = height;
  }
}

// Marks a row that scrolls sideways while controls lie past its right edge
// (a phone's toolbar), so that its edge fades and nobody takes the visible
// part for all of it.
export function markOverflow(element) {
  const mark = () => {
    const more = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
    element.classList.toggle('more', more);
  };
  element.addEventListener('scroll', mark, { passive: true });
  new ResizeObserver(mark).observe(element);
  mark();
}

// The breakpoints passed, newest first.
export class BreakList {
  constructor(element) { this.element = element; }
  clear() { this.element.replaceChildren(); }
  add({ command, tick }) {
    const item = document.createElement('li');
    item.textContent = `command ${command.toString(16).toUpperCase()} (song at tick ${tick})`;
    this.element.prepend(item);
  }
}
