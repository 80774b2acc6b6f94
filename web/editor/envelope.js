// An envelope drawn as a curve of its points, each a time in ticks (0 counts
// as 1) to reach a level 0-255. Points are dragged (time and level), added
// by a double click on the curve's ground and removed by a double click on
// them. A drag shows its points as it goes and makes one command when it
// ends, so that it is one step to undo.

const POINT_RADIUS = 5;    // CSS pixels
const HIT_RADIUS = 10;     // CSS pixels within which a press takes a point
const PAD = 8;             // CSS pixels around the curve
const MIN_VIEW_TICKS = 32; // the narrowest span shown
const COLORS = { ground: '#10141a', grid: '#263040', line: '#5ad1ff', point: '#ffb347' };

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const ticksOf = (time) => Math.max(time, 1);

// Where each point lies in CSS pixels of a box `width` × `height`, with
// `span` ticks across.
export function pointPositions(points, width, height, span) {
  const perTick = (width - 2 * PAD) / span;
  let ticks = 0;
  return points.map(({ time, level }) => {
    ticks += ticksOf(time);
    return { x: PAD + ticks * perTick, y: PAD + (1 - level / 255) * (height - 2 * PAD) };
  });
}

// The point that a place (x, y) in CSS pixels stands for, `before` the x of
// the point to its left (or of tick 0): its time in ticks from that point
// (1-255) and its level (0-255).
function pointFrom({ x, y }, before, width, height, span) {
  const perTick = (width - 2 * PAD) / span;
  return {
    time: clamp(Math.round((x - before) / perTick), 1, 255),
    level: clamp(Math.round((1 - (y - PAD) / (height - 2 * PAD)) * 255), 0, 255),
  };
}

// The span that shows every point with room to drag the last one further.
export function viewSpan(points) {
  const total = points.reduce((sum, { time }) => sum + ticksOf(time), 0);
  return Math.max(MIN_VIEW_TICKS, Math.ceil(total * 1.25));
}

export class EnvelopeView {
  // onCommit(from, to): the points before and after a gesture.
  constructor(canvas, onCommit) {
    this.canvas = canvas;
    this.onCommit = onCommit;
    this.points = [];
    this.drag = null;  // {index, from, points, span} while a point is dragged
    canvas.addEventListener('pointerdown', (event) => this.press(event));
    canvas.addEventListener('pointermove', (event) => this.move(event));
    canvas.addEventListener('pointerup', (event) => this.release(event));
    canvas.addEventListener('pointercancel', () => this.cancel());
    canvas.addEventListener('dblclick', (event) => this.doubleClick(event));
    // The canvas sizes to its box: a narrower page redraws it at its new width.
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.draw()).observe(canvas);
  }

  // The song's points; ignored while a drag is under way.
  show(points) {
    if (this.drag) return;
    this.points = points;
    this.span = viewSpan(points);
    this.draw();
  }

  // The box in CSS pixels, whole ones as the canvas's drawing size takes them.
  size() {
    const { clientWidth, clientHeight } = this.canvas;
    return { width: clientWidth || this.canvas.width, height: clientHeight || this.canvas.height };
  }

  // Client coordinates of point k, for scripts and tests.
  clientPoint(k) {
    const box = this.canvas.getBoundingClientRect();
    const { width, height } = this.size();
    const { x, y } = pointPositions(this.points, width, height, this.span)[k];
    return { x: box.left + x, y: box.top + y };
  }

  local(event) {
    const box = this.canvas.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  hit({ x, y }) {
    const { width, height } = this.size();
    const positions = pointPositions(this.points, width, height, this.span);
    let best = -1;
    let bestDistance = HIT_RADIUS;
    positions.forEach((p, k) => {
      const distance = Math.hypot(p.x - x, p.y - y);
      if (distance <= bestDistance) [best, bestDistance] = [k, distance];
    });
    return best;
  }

  press(event) {
    const index = this.hit(this.local(event));
    if (index < 0) return;
    this.canvas.setPointerCapture?.(event.pointerId);
    this.drag = { index, from: this.points, points: this.points.map((p) => ({ ...p })), span: this.span };
    event.preventDefault();
  }

  move(event) {
    if (!this.drag) return;
    const { width, height } = this.size();
    const { index, points, span } = this.drag;
    const before = pointPositions(points, width, height, span)[index - 1]?.x ?? PAD;
    points[index] = pointFrom(this.local(event), before, width, height, span);
    this.drawPoints(points, span);
  }

  release() {
    if (!this.drag) return;
    const { from, points } = this.drag;
    this.drag = null;
    if (JSON.stringify(from) !== JSON.stringify(points)) this.onCommit(from, points);
    else this.draw();
  }

  cancel() {
    this.drag = null;
    this.draw();
  }

  // On a point: removes it. Elsewhere: a point at that place, after the
  // points to its left.
  doubleClick(event) {
    const at = this.local(event);
    const index = this.hit(at);
    if (index >= 0) {
      this.onCommit(this.points, this.points.filter((_, k) => k !== index));
      return;
    }
    const { width, height } = this.size();
    const positions = pointPositions(this.points, width, height, this.span);
    const after = positions.filter((p) => p.x < at.x).length;
    const before = positions[after - 1]?.x ?? PAD;
    const point = pointFrom(at, before, width, height, this.span);
    const points = [...this.points.slice(0, after), point, ...this.points.slice(after)];
    this.onCommit(this.points, points);
  }

  draw() { this.drawPoints(this.points, this.span); }

  // Sizes the canvas to its box (device pixels) and draws the curve from
  // level 0 at tick 0 through each point.
  drawPoints(points, span) {
    const canvas = this.canvas;
    const { width, height } = this.size();
    const scale = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(width * scale)) canvas.width = Math.round(width * scale);
    if (canvas.height !== Math.round(height * scale)) canvas.height = Math.round(height * scale);
    const context = canvas.getContext('2d');
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.fillStyle = COLORS.ground;
    context.fillRect(0, 0, width, height);
    context.strokeStyle = COLORS.grid;
    context.lineWidth = 1;
    context.strokeRect(PAD, PAD, width - 2 * PAD, height - 2 * PAD);
    const positions = pointPositions(points, width, height, span);
    context.strokeStyle = COLORS.line;
    context.lineWidth = 2;
    context.beginPath();
    context.moveTo(PAD, height - PAD);
    for (const { x, y } of positions) context.lineTo(x, y);
    if (positions.length) context.lineTo(width - PAD, positions[positions.length - 1].y);
    context.stroke();
    context.fillStyle = COLORS.point;
    for (const { x, y } of positions) {
      context.beginPath();
      context.arc(x, y, POINT_RADIUS, 0, 2 * Math.PI);
      context.fill();
    }
  }
}
