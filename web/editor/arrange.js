// The arranging panel: the song's name, each channel's name and order list,
// the parts with their names, lengths and speeds, and the breakpoint table.
// Every control makes a command for Editor.do; nothing here keeps the song's
// values, which are read from the song at each redraw.
import { CHANNEL_SLOTS, MAX_COMMAND, MAX_TICK, MAX_TICK_SAMPLES } from './limits.js';
import { make } from './record-commands.js';
import { el, hex2, numberField, Panel, textField } from './panel.js';

// Checked before the breakpoint table is asked about a tick, which throws
// for one it cannot hold.
const isTick = (tick) => Number.isInteger(tick) && tick >= 0 && tick <= MAX_TICK;

const EMPTY_ENTRY = { part: 0, transpose: 0 };

export class ArrangePanel extends Panel {
  draw() {
    return [this.drawSong(), this.drawChannels(), this.drawParts(), this.drawBreakpoints()];
  }

  drawSong() {
    const song = this.song;
    const tempo = numberField('song-tempo', 'samples a tick (882: 50 ticks a second)', song.tickSamples, {
      min: 1, max: MAX_TICK_SAMPLES,
      onValue: (to) => this.atLeastOne('a tick', 'sample', to) || this.edit(make.tempo(this.song, to)),
    });
    return el('div', { className: 'song-name' },
      el('label', {}, 'Song name ', textField('song-name', 'song name', song.name,
        (name) => this.edit(make.rename(song, 'song', 0, name)))),
      el('label', {}, ' samples a tick ', tempo));
  }

  // A tick or a row of no time plays as one of the shortest, while the
  // pass, the position bar and a loop count it as none: refused here (a
  // song file may still hold one).
  atLeastOne(what, unit, value) {
    return Number.isInteger(value) && value === 0 ? this.refuse(`${what} lasts at least one ${unit}`) : '';
  }

  drawChannels() {
    const song = this.song;
    const columns = [];
    for (let c = 0; c < song.channels.length; ++c) columns.push(this.drawChannel(c));
    const add = el('button', {
      type: 'button', disabled: song.channels.length >= CHANNEL_SLOTS, dataset: { key: 'channel-add', action: 'add-channel' },
      title: song.channels.length >= CHANNEL_SLOTS ? `a song holds at most ${CHANNEL_SLOTS} channels` : 'add a channel',
      onclick: () => this.edit(make.newChannel(this.song)),
    }, 'Add channel');
    return el('div', {},
      el('h4', {}, 'Channels and order lists'),
      el('div', { className: 'order-lists' }, ...columns),
      add);
  }

  drawChannel(c) {
    const song = this.song;
    const channel = song.channels[c];
    const entries = [];
    for (let e = 0; e < channel.len; ++e) entries.push(this.drawEntry(c, e));
    return el('div', { className: 'order-list', dataset: { channel: String(c) } },
      el('div', { className: 'order-head' },
        el('span', { className: 'channel-number' }, `${c + 1}`),
        textField(`channel-name-${c}`, `channel ${c + 1} name`, channel.name,
          (name) => this.edit(make.rename(this.song, 'channel', c, name))),
        el('button', {
          type: 'button', title: `remove channel ${c + 1}`, 'aria-label': `remove channel ${c + 1}`,
          dataset: { key: `channel-remove-${c}`, action: 'remove-channel' },
          disabled: song.channels.length <= 1,
          onclick: () => this.edit(make.removeChannel(this.song, c)),
        }, '✕')),
      el('ol', { className: 'entries' }, ...entries),
      el('button', {
        type: 'button', 'aria-label': `add an entry to channel ${c + 1}`,
        dataset: { key: `entry-append-${c}`, action: 'append-entry' },
        onclick: () => this.edit({ kind: 'orderInsert', channel: c, entry: this.song.channels[c].len, value: EMPTY_ENTRY }),
      }, 'Add entry'));
  }

  drawEntry(c, e) {
    const song = this.song;
    const entry = song.channels[c].order[e];
    const key = `${c}-${e}`;
    const part = el('select', {
      'aria-label': `part of entry ${hex2(e)}, channel ${c + 1}`, title: 'part', dataset: { key: `entry-part-${key}` },
      onchange: () => this.edit(make.setEntry(this.song, c, e, { part: Number(part.value), transpose: entry.transpose })),
    });
    // Every part an option in every entry is up to 4 × 255 × 255 options,
    // which the browser takes many seconds to lay out: an entry shows its
    // own part, and lists them all once it is focused or pressed.
    const option = (p) => new Option(p < song.parts.length ? `${hex2(p)} ${song.parts[p].name}` : `${hex2(p)} (no such part)`,
      String(p), false, p === entry.part);
    part.add(option(entry.part));
    let listed = false;
    const list = () => {
      if (listed) return;
      listed = true;
      const all = [];
      for (let p = 0; p < song.parts.length; ++p) all.push(option(p));
      if (entry.part >= song.parts.length) all.push(option(entry.part));
      part.replaceChildren(...all);
      part.value = String(entry.part);
    };
    part.addEventListener('focus', list);
    part.addEventListener('pointerdown', list);
    const where = `entry ${hex2(e)} of channel ${c + 1}`;
    const transpose = numberField(`entry-transpose-${key}`, `transposition of ${where}`, entry.transpose, {
      min: -128, max: 127,
      onValue: (value) => this.edit(make.setEntry(this.song, c, e, { part: entry.part, transpose: value })),
    });
    return el('li', { className: 'entry', dataset: { entry: String(e) } },
      el('span', { className: 'index' }, hex2(e)), part, transpose,
      el('button', {
        type: 'button', title: 'insert an entry here', 'aria-label': `insert an entry before ${where}`,
        dataset: { key: `entry-insert-${key}`, action: 'insert-entry' },
        onclick: () => this.edit({ kind: 'orderInsert', channel: c, entry: e, value: EMPTY_ENTRY }),
      }, 'ins'),
      el('button', {
        type: 'button', title: 'duplicate this entry', 'aria-label': `duplicate ${where}`,
        dataset: { key: `entry-duplicate-${key}`, action: 'duplicate-entry' },
        onclick: () => this.edit(make.duplicateEntry(this.song, c, e)),
      }, 'dup'),
      el('button', {
        type: 'button', title: 'delete this entry', 'aria-label': `delete ${where}`,
        dataset: { key: `entry-delete-${key}`, action: 'delete-entry' },
        onclick: () => this.edit(make.deleteEntry(this.song, c, e)),
      }, 'del'));
  }

  drawParts() {
    const song = this.song;
    const rows = [];
    for (let p = 0; p < song.parts.length; ++p) {
      const part = song.parts[p];
      rows.push(el('tr', { dataset: { part: String(p) } },
        el('td', { className: 'index' }, hex2(p)),
        el('td', {}, textField(`part-name-${p}`, `part ${hex2(p)} name`, part.name,
          (name) => this.edit(make.rename(this.song, 'part', p, name)))),
        el('td', { dataset: { label: 'ticks a row' } }, numberField(`part-sps-${p}`, `ticks a row of part ${hex2(p)}`, part.sps, {
          min: 1, onValue: (to) => this.atLeastOne('a row', 'tick', to)
            || this.edit({ kind: 'partSpeed', part: p, from: this.song.parts[p].sps, to }),
        })),
        el('td', { dataset: { label: 'rows' } }, numberField(`part-len-${p}`, `rows of part ${hex2(p)}`, part.len, {
          min: 1, onValue: (to) => this.atLeastOne('a part', 'row', to) || this.edit(make.partLength(this.song, p, to)),
        })),
        el('td', {},
          el('button', {
            type: 'button', 'aria-label': `clone part ${hex2(p)}`,
            dataset: { key: `part-clone-${p}`, action: 'clone-part' },
            onclick: () => this.edit(make.clonePart(this.song, p)),
          }, 'clone'),
          el('button', {
            type: 'button', 'aria-label': `remove part ${hex2(p)}`,
            dataset: { key: `part-remove-${p}`, action: 'remove-part' },
            onclick: () => this.edit(make.removePart(this.song, p)),
          }, 'remove'))));
    }
    return el('div', {},
      el('h4', {}, 'Parts'),
      el('table', { className: 'parts' },
        el('thead', {}, el('tr', {}, ...['', 'name', 'ticks a row', 'rows', ''].map((text) => el('th', {}, text)))),
        el('tbody', {}, ...rows)),
      el('button', {
        type: 'button', dataset: { key: 'part-add', action: 'add-part' },
        onclick: () => this.edit(make.newPart(this.song)),
      }, 'New part'));
  }

  drawBreakpoints() {
    const song = this.song;
    const rows = [];
    for (const [tick, command] of song.breakpoints) {
      rows.push(el('tr', { dataset: { tick: String(tick) } },
        el('td', {}, numberField(`break-tick-${tick}`, 'tick', tick, {
          max: MAX_TICK, onValue: (to) => this.moveBreakpoint(tick, to),
        })),
        el('td', {}, numberField(`break-command-${tick}`, 'command', command, {
          max: MAX_COMMAND, onValue: (to) => this.edit(make.setBreakpoint(this.song, tick, to)),
        })),
        el('td', {}, el('button', {
          type: 'button', 'aria-label': `remove the breakpoint at tick ${tick}`,
          dataset: { key: `break-remove-${tick}`, action: 'remove-breakpoint' },
          onclick: () => this.edit(make.setBreakpoint(this.song, tick, null)),
        }, 'remove'))));
    }
    const field = (key, label, value, max) =>
      el('input', { type: 'number', min: 0, max, value, 'aria-label': label, dataset: { key } });
    const tick = field('break-new-tick', 'new breakpoint tick', '0', MAX_TICK);
    const command = field('break-new-command', 'new breakpoint command', '1', MAX_COMMAND);
    const add = el('button', {
      type: 'button', 'aria-label': 'add the breakpoint', dataset: { key: 'break-add', action: 'add-breakpoint' },
      onclick: () => this.addBreakpoint(Number(tick.value), Number(command.value)),
    }, 'Add');
    return el('div', {},
      el('h4', {}, 'Breakpoints'),
      el('table', { className: 'breakpoints' },
        el('thead', {}, el('tr', {}, ...['tick', 'command', ''].map((text) => el('th', {}, text)))),
        el('tbody', {}, ...rows, el('tr', {}, el('td', {}, tick), el('td', {}, command), el('td', {}, add)))));
  }

  // Another breakpoint at the tick would be replaced: refused, so that a
  // slip of the keyboard loses no command.
  addBreakpoint(tick, command) {
    if (!isTick(tick)) return this.refuse(`a tick runs from 0 to ${MAX_TICK}`);
    if (this.song.breakpoints.has(tick)) return this.refuse(`tick ${tick} has a breakpoint already: change its command`);
    return this.edit(make.setBreakpoint(this.song, tick, command));
  }

  moveBreakpoint(tick, to) {
    if (to === tick) return '';
    if (!isTick(to)) return this.refuse(`a tick runs from 0 to ${MAX_TICK}`);
    if (this.song.breakpoints.has(to)) return this.refuse(`tick ${to} has a breakpoint already`);
    return this.edit(make.moveBreakpoint(this.song, tick, to));
  }
}
