// The page: opens songs, plays them through the worklet, keeps the views in
// step with what the worklet reports, and edits the song through the Editor.
import { loadKelvor, SAMPLE_RATE } from './kelvor/browser.js';
import { Player } from './player.js';
import { watchPlayerKeys } from './keys.js';
import {
  BreakList, hex2, learnNoteNames, markOverflow, PositionBar, Scopes, showError, showSongFacts,
} from './views.js';
import { baseName, download, exampleSongs, fetchExampleSong, songRequests, wavBytes, watchFileInputs } from './files.js';
import { CHANNEL_SLOTS, passSamples, VOLUME_DB } from './mixer.js';
import { Editor } from './editor/editor.js';
import { commandWords } from './editor/commands.js';
import { BEAT_ROWS, OCTAVES, PatternEditor } from './editor/pattern.js';
import { SessionStore } from './editor/storage.js';
import { linkedSong, songLink } from './editor/share.js';
import { listenToMidi } from './editor/midi.js';
import { ArrangePanel } from './editor/arrange.js';
import { InstrumentPanel } from './editor/instruments.js';
import { Keypad } from './editor/keypad.js';

const MAX_PASSES = 16;  // of a WAV export
const CURSOR_SAVE_MS = 300;  // a moving cursor is written to storage once it rests this long
// Undo and redo steps kept in storage, each way: every change writes them
// all, so a long session stays a small write (the page itself keeps more).
const KEPT_HISTORY = 200;
const byId = (id) => document.getElementById(id);
const OPENED_CHOICE = '\u0000opened';  // the selector's value for a song opened from a file
const NO_FILE_NAME = 'a song without a file name';  // one from a link, or kept in storage so
const DISCARD_QUESTION = 'The song in the editor has changes that were not downloaded. Discard them?';
const LINK_QUESTION = 'The song in the editor has changes that were not downloaded. Discard them for the linked song?';

class App {
  constructor(kelvor) {
    this.kelvor = kelvor;  // the page's own module instance: records and files, no audio
    this.song = null;  // {name, song: Song}
    this.lastFrame = null;  // what the worklet reported last
    this.loop = null;       // {channel, entry} of the part being looped
    this.link = null;       // {version, text} or {version, error}: the share link of the song
    this.version = 0;       // counts the song's changes
    this.cursorTimer = null;  // while a moved cursor waits to be kept
    this.statusRefusal = false;  // the status line says why an action was turned down
    this.songRequest = songRequests();  // files and examples asked for: the latest one opens
    this.player = new Player({
      onFrame: (frame) => this.showFrame(frame),
      onBreak: (report) => this.breaks.add(report),
      onEnded: () => this.ended(),
      onError: (message) => showError(byId('error'), message),
    });
    this.scopes = new Scopes([...document.querySelectorAll('.scopes canvas')]);
    markOverflow(document.querySelector('.editing .toolbar'));
    markOverflow(byId('pattern'));
    this.breaks = new BreakList(byId('breaks'));
    this.position = new PositionBar(byId('position'), byId('position-label'), (seconds) => this.seek(seconds));
    this.editor = new Editor({ post: (command) => this.player.edit(command) });
    this.store = new SessionStore((message) => { byId('storage-status').textContent = message; });
    this.pattern = new PatternEditor(byId('pattern'), this.editor, {
      hear: (note) => this.hear(note),
      release: () => this.player.release(),
      status: (text) => this.status(text),
      refuse: (reason) => this.refuse(reason),
      cursorMoved: () => this.cursorMoved(),
      playPause: () => this.togglePlay(),
      playFromRow: () => this.playFromRow(),
      toggleLoop: () => this.toggleLoop(),
      stop: () => this.stop(),
      toggleEditing: () => this.setEditing(!this.pattern.settings.editing),
      toggleFollow: () => this.setFollow(!this.pattern.settings.follow),
      playing: () => this.player.playing,
      stopFollowing: () => {
        this.setFollow(false);
        this.status('follow is off, so that the cursor stays where it was moved (F9 follows again)');
      },
      setOctave: (octave) => this.setOctave(octave),
      setStep: (step) => this.setStep(step),
      stepInstrument: (by) => this.stepInstrument(by),
      undo: () => this.undo(),
      redo: () => this.redo(),
      help: () => byId('keys').showModal(),
    });
    this.keypad = new Keypad(byId('keypad'), this.pattern, {
      release: () => this.player.release(),
      setOctave: (octave) => this.setOctave(octave),
      stepInstrument: (by) => this.stepInstrument(by),
      undo: () => this.undo(),
      redo: () => this.redo(),
      status: (text) => this.status(text),
    });
    for (const keys of document.querySelectorAll('#keypad .keypad-keys')) markOverflow(keys);
    // A touch screen has no keys of its own to type into the pattern.
    byId('keypad').open = matchMedia('(pointer: coarse)').matches;
    this.arrange = new ArrangePanel(byId('arrange'), this.editor);
    this.instruments = new InstrumentPanel(byId('instruments'), this.editor);
    this.editor.addEventListener('change', ({ detail }) => {
      if (this.statusRefusal) this.status('');  // the refusal was of an action before this edit
      this.followInstruments(detail.command);
      this.showInstrumentName();
      this.changed();
    });
    this.editor.addEventListener('history', () => this.showHistory());
    this.editor.addEventListener('refused', (event) => this.refuse(event.detail.reason));
  }

  async start() {
    await this.player.start();
    this.wireControls();
    await this.store.open();
    await this.listExamples();
    await this.openFirstSong();
    byId('play').disabled = false;
    this.connectMidiIfAllowed();
  }

  // A song in the link, else the session kept in storage, else the built-in
  // song. A link asks before it replaces kept changes; one that does not
  // open says why over the song opened instead.
  async openFirstSong() {
    const kept = await this.store.load();
    const linked = await this.takeLink();
    if (linked && (!kept || !kept.changed || confirm(LINK_QUESTION))) {
      if (this.open('', linked, { ask: false })) return;
    }
    const refused = byId('error').textContent;
    if (!(kept && this.restore(kept))) this.open('', null, { ask: false });
    if (refused) showError(byId('error'), refused);
  }

  // The song the address's fragment carries (then taken off the address, so
  // that a reload restores the song as edited since), or null.
  async takeLink() {
    let linked = null;
    try {
      linked = await linkedSong(location.hash);
    } catch (error) {
      showError(byId('error'), error.message);
    }
    if (linked) history.replaceState(null, '', location.pathname + location.search);
    return linked;
  }

  // A link opened in this tab while the editor runs.
  async openLink() {
    const latest = this.songRequest();
    const linked = await this.takeLink();
    if (!latest()) return;  // another song asked for while the link was read
    if (linked && (!this.editor.changed || confirm(LINK_QUESTION))) this.open('', linked, { ask: false });
  }

  wireControls() {
    watchFileInputs(byId('song-file'), byId('drop-target'), (name, bytes) => this.open(name, bytes),
      (sentence) => showError(byId('error'), sentence), this.songRequest);
    byId('song-choice').addEventListener('change', (event) => this.openChoice(event.target.value));
    byId('new-song').addEventListener('click', () => this.newSong());
    byId('play').addEventListener('click', () => this.togglePlay());
    this.wireMixer();
    watchPlayerKeys({
      togglePlay: () => this.togglePlay(),
      stop: () => this.stop(),
      seekBy: (seconds) => this.seek(Math.min(Math.max(this.position.seconds() + seconds, 0), this.position.length)),
      toggleMute: (channel) => this.toggleMute(channel),
      toStart: () => this.seek(0),
    });
    byId('export-wav').addEventListener('click', () => this.exportWav());
    byId('export-klt').addEventListener('click', () => this.exportSong(false));
    byId('save-song').addEventListener('click', () => this.exportSong(false, (text) => this.status(text)));
    byId('export-klv').addEventListener('click', () => this.exportSong(true));
    const clicks = {
      'play-row': () => this.playFromRow(), loop: () => this.toggleLoop(), stop: () => this.stop(),
      undo: () => this.undo(), redo: () => this.redo(),
      copy: () => this.pattern.copy(), cut: () => this.pattern.cut(), paste: () => this.pattern.paste(),
      clear: () => this.pattern.clear(),
      'transpose-up': () => this.pattern.transpose(1), 'transpose-down': () => this.pattern.transpose(-1),
      'octave-up': () => this.pattern.transpose(12), 'octave-down': () => this.pattern.transpose(-12),
      share: () => this.share(), midi: () => this.connectMidi(), 'keys-open': () => byId('keys').showModal(),
    };
    for (const [id, run] of Object.entries(clicks)) byId(id).addEventListener('click', run);
    // The pattern's own buttons leave the focus in the pattern when clicked,
    // so that typing goes on there after an undo or a paste.
    for (const id of ['undo', 'redo', 'copy', 'cut', 'paste', 'clear', 'transpose-up', 'transpose-down',
      'octave-up', 'octave-down']) {
      byId(id).addEventListener('mousedown', (event) => event.preventDefault());
    }
    byId('editing').addEventListener('change', (event) => this.setEditing(event.target.checked));
    byId('follow').addEventListener('change', (event) => this.setFollow(event.target.checked));
    byId('octave').addEventListener('change', (event) => this.setOctave(Number(event.target.value)));
    byId('step').addEventListener('change', (event) => this.setStep(Number(event.target.value)));
    byId('instrument').addEventListener('change', (event) => this.setInstrument(parseInt(event.target.value, 16)));
    byId('beat').addEventListener('change', (event) => this.setBeat(Number(event.target.value)));
    byId('octave').min = String(OCTAVES.low);
    byId('octave').max = String(OCTAVES.high);
    byId('beat').max = String(BEAT_ROWS.most);
    this.listKeys();
    window.addEventListener('hashchange', () => this.openLink());
    window.addEventListener('beforeunload', (event) => {
      if (!this.editor.changed) return;
      event.preventDefault();
      event.returnValue = '';  // older browsers ask only with a value
    });
  }

  async listExamples() {
    const select = byId('song-choice');
    for (const name of await exampleSongs()) select.add(new Option(name, name));
  }

  async openChoice(name) {
    if (name === OPENED_CHOICE) return;  // the song playing
    const latest = this.songRequest();
    try {
      const bytes = name ? await fetchExampleSong(name) : null;
      if (!latest()) return;  // another song asked for since
      // Declined (or not loaded), the selector names the song still open.
      const opened = this.open(name, bytes);
      if (!opened) this.showChoice(this.song.name, this.song.fromFile);
    } catch (error) {
      showError(byId('error'), error.message);
    }
  }

  // The library's default song (what `kelvor new` writes: one channel, one
  // part, one instrument) with a history of its own, asking first when
  // the song open has changes not downloaded. The selector cannot do this
  // once the built-in song is chosen: choosing it again is no change.
  newSong() {
    if (!this.open('', null)) {
      this.status('no new song: the song open is kept as it was');
      return;
    }
    this.songRequest();  // a file or an example still on its way is let go
    this.status('new song: the built-in song, with nothing to undo');
  }

  // Opens a song (bytes of a file, null for the built-in one) and plays it
  // from the start when playing. Asks first when the current song has
  // changes not downloaded (unless `ask` is false); a file that does not
  // load leaves the current song as it was and shows the library's message.
  // true when it opened.
  open(name, bytes, { ask = true, history = {}, cursor = null } = {}) {
    if (ask && this.editor.changed && !confirm(DISCARD_QUESTION)) return false;
    let song;
    try {
      song = bytes ? this.kelvor.loadSong(bytes) : this.kelvor.defaultSong();
    } catch (error) {
      // The library names the bytes "song data"; here they have a name.
      showError(byId('error'), `${name || 'the song'}: ${error.message.replace(/^song data: /, '')}`);
      return false;
    }
    // The editor keeps its song in storage, links and downloads, all song
    // files: a song that loads but that no file can hold is refused.
    const unkept = unkeptReason(song);
    if (unkept) {
      song.free();
      showError(byId('error'), `${name || 'the song'}: no song file can hold this song as it loaded (${unkept}), `
        + 'so the editor cannot keep it.');
      return false;
    }
    // The pattern stands on a channel, and the editor never removes the
    // first: a file of no channels (which loads) is refused.
    if (song.channelCount === 0) {
      song.free();
      showError(byId('error'), `${name || 'the song'}: the song has no channels, and the editor needs one to show it.`);
      return false;
    }
    // A file that counts 255 instruments loads with none, not even the
    // placeholder 0 that an empty row names: no row could be written.
    if (song.instruments.length === 0) {
      song.free();
      showError(byId('error'), `${name || 'the song'}: the song has no instruments, not even the placeholder 0 `
        + 'that empty rows name, and the editor needs it to write a row.');
      return false;
    }
    if (this.song) this.song.song.free();
    this.song = { name, song, fromFile: Boolean(bytes) };
    showError(byId('error'), '');
    this.opening = true;  // storage takes the song once it is wholly open
    this.editor.reset(song, history);
    this.loop = null;
    this.showFacts();
    this.scopes.clear();
    this.breaks.clear();
    this.lastFrame = null;
    byId('export-status').textContent = '';
    this.showSongLabel();
    this.showChoice(name, bytes);
    const file = bytes || song.save({ binary: true });
    this.player.open(file);
    this.player.jamSong(file);
    this.pattern.setSong(cursor);
    this.arrange.redraw();
    this.instruments.redraw();
    this.showSettings();
    this.opening = false;
    this.changed({ opened: true });
    this.persist();
    return true;
  }

  // The header names the file a song came from; a song with none (new, from
  // a link, kept in storage) goes by its own name, renamed as it is edited,
  // and the name it was last downloaded under.
  showSongLabel() {
    const { name, song, fromFile } = this.song;
    const { downloaded } = this.song;
    const what = `${fromFile ? '' : 'new '}${song.name ? `song "${song.name}"` : 'untitled song'}`;
    const file = downloaded ? `downloaded as ${downloaded}` : fromFile ? 'without a file name' : 'no file yet';
    byId('song-name').textContent = name || `${what}, ${file}`;
  }

  // The song selector names the song playing: an example, the built-in
  // song, or an entry of its own for a file opened or dropped (or a song
  // from a link or storage).
  showChoice(name, bytes) {
    const select = byId('song-choice');
    select.querySelector('option[data-opened]')?.remove();
    const example = [...select.options].find((option) => option.value === name && !option.dataset.opened);
    if (!bytes || (example && name)) {
      select.value = bytes ? name : '';
      return;
    }
    const opened = new Option(name || NO_FILE_NAME, OPENED_CHOICE, true, true);
    opened.dataset.opened = '';
    select.add(opened);
  }

  // A session kept in storage: its song, history and cursor.
  restore({ name, bytes, undo, redo, changed, cursor }) {
    return this.open(name, bytes, { ask: false, history: { undo, redo, changed }, cursor });
  }

  showFacts() {
    const song = this.song.song;
    const passSeconds = (song.passTicks * song.tickSamples) / SAMPLE_RATE;
    showSongFacts(byId('facts'), {
      name: song.name, channels: song.channelCount, parts: song.parts.length,
      instruments: song.instruments.length, breakPoints: song.breakpoints.size,
      passTicks: song.passTicks, passSeconds, tickSamples: song.tickSamples, sampleRate: SAMPLE_RATE,
    });
    document.querySelectorAll('.scopes figure[data-scope]').forEach((figure, slot) => {
      figure.hidden = slot < CHANNEL_SLOTS && slot >= song.channelCount;
    });
    this.position.setLength(passSeconds);
  }

  // After every edit (and on opening): the facts, the jam voice's copy, the
  // loop's ticks and the share link follow the song (storage follows the
  // history, which moves after the change).
  changed({ opened = false } = {}) {
    const version = ++this.version;
    if (!opened) {
      this.showFacts();
      this.showSongLabel();
      this.jamStale = true;
      const unloopable = this.loop && this.loopProblem(this.loop);
      if (unloopable) {
        this.setLoopOf(null);
        this.status(`looping off: ${unloopable}, so the song plays on`);
      }
      if (this.loop) this.player.setLoop(this.loopTicks());
    }
    const bytes = this.songBytes();
    const made = (link) => {
      if (version !== this.version) return;
      this.link = link;
      this.showLinkMade();
    };
    songLink(location.origin + location.pathname, bytes).then((text) => made({ version, text }),
      (error) => made({ version, error }));
  }

  // A link shown to be copied is the song's as it is now, never an older one.
  showLinkMade() {
    const shown = byId('share-link');
    if (shown.hidden) return;
    if (this.link.error) shown.hidden = true;
    else shown.value = this.link.text;
  }

  songBytes() { return this.song.song.save({ binary: true }); }

  // Why order entry `entry` of channel `channel` cannot be looped, or ''.
  loopProblem({ channel, entry }) {
    const channels = this.song.song.channels;
    if (channel >= channels.length || entry >= channels[channel].len) return 'the looped order entry is gone';
    if (this.partTicks(channels[channel].entry(entry).part) === 0) return 'the looped part lasts no ticks';
    return '';
  }

  // Notes go on being written with the same instrument when one before it
  // is removed or inserted (its number moves), and never with one past the last.
  followInstruments(command) {
    if (command.kind !== 'insDrop' && command.kind !== 'insAdd') return;
    const { settings } = this.pattern;
    const count = this.song.song.instruments.length;
    if (command.kind === 'insDrop' && settings.instrument > command.ins) --settings.instrument;
    if (command.kind === 'insAdd' && command.ins < count - 1 && settings.instrument >= command.ins) {
      ++settings.instrument;
    }
    settings.instrument = Math.min(settings.instrument, count - 1);
    this.showSettings();
  }

  persist() {
    const { name } = this.song;
    this.store.save({
      name, bytes: this.songBytes(),
      undo: this.editor.undoStack.slice(-KEPT_HISTORY), redo: this.editor.redoStack.slice(-KEPT_HISTORY),
      changed: this.editor.changed, cursor: { ...this.pattern.cursor, entries: this.pattern.cursor.entries.slice() },
    });
  }

  cursorMoved() {
    clearTimeout(this.cursorTimer);
    this.cursorTimer = setTimeout(() => {
      this.cursorTimer = null;  // the tests wait for the cursor to be kept
      this.persist();
    }, CURSOR_SAVE_MS);
  }

  showHistory() {
    const label = (stack) => {
      const command = stack[stack.length - 1];
      return command ? ` (${commandWords(command)})` : '';
    };
    byId('undo').disabled = !this.editor.canUndo;
    byId('redo').disabled = !this.editor.canRedo;
    byId('undo').title = `Ctrl+Z${label(this.editor.undoStack)}`;
    byId('redo').title = `Ctrl+Shift+Z, Ctrl+Y${label(this.editor.redoStack)}`;
    byId('changed').textContent = this.editor.changed ? 'changes not downloaded' : '';
    if (this.song && !this.opening) this.persist();
  }

  status(text) {
    byId('status').textContent = text;
    this.statusRefusal = false;
  }

  // Why an action was turned down: shown until another message or an edit
  // that succeeds replaces it.
  refuse(reason) {
    this.status(reason);
    this.statusRefusal = true;
  }

  undo() { return this.stepHistory('undo', this.editor.undoStack); }
  redo() { return this.stepHistory('redo', this.editor.redoStack); }

  // Undo or redo, and what it took back or did again said on the page.
  stepHistory(how, stack) {
    const command = stack[stack.length - 1];
    const reason = this.editor[how]();
    if (reason) this.refuse(reason);
    else this.status(`${how === 'undo' ? 'undone' : 'redone'}: ${commandWords(command)}`);
    return reason;
  }

  // ---- Settings -------------------------------------------------------

  showSettings() {
    const { settings } = this.pattern;
    byId('editing').checked = settings.editing;
    byId('follow').checked = settings.follow;
    byId('octave').value = String(settings.octave);
    byId('step').value = String(settings.step);
    this.keypad.showOctave();
    byId('instrument').value = hex2(settings.instrument);
    this.showInstrumentName();
    byId('beat').value = String(settings.beat);
    byId('pattern').classList.toggle('editing', settings.editing);
  }

  // Which instrument notes are written with, by its name (renamed, too).
  showInstrumentName() {
    const { instrument } = this.pattern.settings;
    const ins = this.song && this.song.song.instruments[instrument];
    byId('instrument-name').textContent = instrument === 0 ? 'none' : ins ? ins.name : '';
  }

  setEditing(on) {
    this.pattern.settings.editing = Boolean(on);
    this.showSettings();
  }

  setFollow(on) {
    this.pattern.settings.follow = Boolean(on);
    if (!on) this.pattern.adoptHeard();
    this.pattern.redraw();
    this.showSettings();
  }

  setOctave(octave) {
    if (Number.isInteger(octave)) this.pattern.setOctave(octave);
    this.showSettings();
  }

  setStep(step) {
    if (Number.isInteger(step)) this.pattern.settings.step = Math.min(Math.max(step, 0), 16);
    this.showSettings();
  }

  // The instrument notes are written with: 00 (none) to the last one.
  setInstrument(ins) {
    const exists = Number.isInteger(ins) && ins >= 0 && ins < this.song.song.instruments.length;
    if (exists) this.pattern.settings.instrument = ins;
    else this.refuse(`instrument ${byId('instrument').value} does not exist`);
    this.showSettings();
  }

  // The previous or next instrument (by = -1 or 1), from 00 to the last.
  stepInstrument(by) {
    const { settings } = this.pattern;
    const ins = Math.min(Math.max(settings.instrument + by, 0), this.song.song.instruments.length - 1);
    this.setInstrument(ins);
    const none = ins === 0 ? ', none: a note then only changes the pitch' : '';
    this.status(`notes are written with instrument ${hex2(ins)}${none}`);
  }

  // A row highlighted every `rows` (0: none).
  setBeat(rows) {
    if (Number.isInteger(rows)) this.pattern.settings.beat = Math.min(Math.max(rows, 0), BEAT_ROWS.most);
    this.pattern.redraw();
    this.showSettings();
  }

  listKeys() {
    const list = byId('keys-list');
    const mouse = { keys: 'click, drag', does: 'the cursor to a field; a drag selects a block' };
    for (const { keys, does } of [mouse, ...this.pattern.bindings]) {
      list.append(Object.assign(document.createElement('dt'), { textContent: keys }),
        Object.assign(document.createElement('dd'), { textContent: does }));
    }
  }

  // Mute, solo and pan of each channel, the volume and repeat.
  wireMixer() {
    for (const box of document.querySelectorAll('[data-mute]')) {
      box.addEventListener('change', () => this.player.setMuted(Number(box.dataset.mute), box.checked));
    }
    for (const box of document.querySelectorAll('[data-solo]')) {
      box.addEventListener('change', () => this.player.setSoloed(Number(box.dataset.solo), box.checked));
    }
    for (const range of document.querySelectorAll('[data-pan]')) {
      const show = () => { range.nextElementSibling.textContent = panText(Number(range.value)); };
      range.addEventListener('input', () => {
        show();
        this.player.setPan(Number(range.dataset.pan), Number(range.value));
      });
      show();
    }
    const volume = byId('volume');
    volume.min = String(VOLUME_DB.min);
    volume.max = String(VOLUME_DB.max);
    const showVolume = () => { byId('volume-label').textContent = `${Number(volume.value) > 0 ? '+' : ''}${volume.value} dB`; };
    volume.addEventListener('input', () => {
      showVolume();
      this.player.setVolume(Number(volume.value));
    });
    showVolume();
    const repeat = byId('repeat');
    const showRepeat = () => {
      byId('passes').disabled = !repeat.checked;
      byId('export-wav').textContent = repeat.checked ? 'WAV' : 'WAV of one pass';
    };
    repeat.addEventListener('change', () => {
      showRepeat();
      this.player.setRepeat(repeat.checked);
    });
    byId('passes').max = String(MAX_PASSES);
    showRepeat();
  }

  // One pass played without repeat: back at the start, paused.
  ended() {
    this.pause();
    this.player.seek(0);
  }

  // ---- Playing --------------------------------------------------------

  async togglePlay() {
    if (this.player.playing) this.pause();
    else await this.play();
  }

  // The button shows the state at once: a pause while the context resumes
  // must not be overwritten afterwards.
  async play() {
    this.stopped = false;
    const resumed = this.player.play();
    byId('play').textContent = 'Pause';
    await resumed;
  }

  pause() {
    this.player.pause();
    byId('play').textContent = 'Play';
  }

  // Stops, back at the start; the grid shows the cursor's rows again.
  stop() {
    this.pause();
    this.stopped = true;  // until played again or sought, the grid stays on the cursor
    this.setLoopOf(null);
    this.player.seek(0, { exact: true });
    this.pattern.showPlaying(null);
    this.pattern.adoptHeard();
  }

  // Ticks from the start of channel c's order list to its entry `entry`.
  entryStart(c, entry) {
    const channel = this.song.song.channels[c];
    let ticks = 0;
    for (let e = 0; e < entry; ++e) ticks += this.partTicks(channel.entry(e).part);
    return ticks;
  }

  partTicks(part) {
    const parts = this.song.song.parts;
    return part < parts.length ? parts[part].sps * parts[part].len : 0;
  }

  // Plays from the cursor's row of the cursor's channel.
  async playFromRow() {
    this.pattern.adoptHeard();
    const { channel, entries, row } = this.pattern.cursor;
    const part = this.song.song.channels[channel].entry(entries[channel]).part;
    const sps = part < this.song.song.parts.length ? this.song.song.parts[part].sps : 0;
    this.player.seek(this.entryStart(channel, entries[channel]) + row * sps, { exact: true });
    this.status(`playing from row ${hex2(row)} of entry ${hex2(entries[channel])}, channel ${channel + 1}`);
    await this.play();
  }

  loopTicks() {
    const { channel, entry } = this.loop;
    const from = this.entryStart(channel, entry);
    const part = this.song.song.channels[channel].entry(entry).part;
    return { from, to: from + this.partTicks(part) };
  }

  setLoopOf(loop) {
    this.loop = loop;
    this.player.setLoop(loop && this.loopTicks());
    byId('loop').setAttribute('aria-pressed', String(Boolean(loop)));
  }

  // Loops the cursor's part (its order entry in the cursor's channel).
  async toggleLoop() {
    if (this.loop) {
      this.setLoopOf(null);
      this.status('looping off: the song plays on');
      return;
    }
    this.pattern.adoptHeard();
    const { channel, entries } = this.pattern.cursor;
    const loop = { channel, entry: entries[channel] };
    const problem = this.loopProblem(loop);
    if (problem) {
      this.refuse(`not looped: ${problem.replace('the looped', 'the')}`);
      return;
    }
    this.setLoopOf(loop);
    this.status(`looping entry ${hex2(entries[channel])} of channel ${channel + 1}`);
    this.player.seek(this.loopTicks().from, { exact: true });
    await this.play();
  }

  // To `seconds` into the pass, exactly: as playing from the start would be there.
  seek(seconds) {
    this.stopped = false;
    const tickSamples = this.song.song.tickSamples;
    this.player.seek(tickSamples ? Math.floor((seconds * SAMPLE_RATE) / tickSamples) : 0, { exact: true });
  }

  toggleMute(channel) {
    const box = document.querySelector(`[data-mute="${channel}"]`);
    if (!box || channel >= this.song.song.channelCount) return;
    box.checked = !box.checked;
    box.dispatchEvent(new Event('change'));
  }

  showFrame(frame) {
    const { tick, rows, scope } = frame;
    const song = this.song.song;
    this.lastFrame = frame;
    this.position.show((tick * song.tickSamples) / SAMPLE_RATE);
    if (scope) this.scopes.push(scope, song.channelCount);
    this.pattern.showPlaying(rows, this.stopped ? false : undefined);
  }

  // A note entered or played, with the song's instruments as they are now.
  hear(note) {
    if (this.jamStale) {
      this.player.jamSong(this.songBytes());
      this.jamStale = false;
    }
    this.player.jam(note);
  }

  // ---- Files, links, MIDI ---------------------------------------------

  // Passes of the song through the worklet in an offline context, mixed as
  // the mixer says: [left, right].
  renderPasses(passes) {
    return this.player.renderOffline(this.songBytes(), passes * passSamples(this.song.song, SAMPLE_RATE));
  }

  // One pass, the left side (the mono mix, unless a channel is panned).
  async renderPass() { return (await this.renderPasses(1))[0]; }

  // The WAV honours the mixer: one pass, or with repeat the passes asked
  // for; stereo when a channel is panned, else mono; 16-bit or float.
  async exportWav() {
    const status = byId('export-status');
    const { repeat, pans } = this.player.mixer;
    const passes = repeat ? Math.min(Math.max(Math.round(Number(byId('passes').value)) || 1, 1), MAX_PASSES) : 1;
    status.textContent = `rendering ${passes === 1 ? 'one pass' : `${passes} passes`}…`;
    try {
      const [left, right] = await this.renderPasses(passes);
      const stereo = pans.slice(0, this.song.song.channelCount).some((pan) => pan !== 0);
      const pcm16 = byId('wav-format').value === 'pcm16';
      download(`${baseName(this.song.name, this.song.song.name)}.wav`, wavBytes(stereo ? [left, right] : [left], { pcm16 }),
        'audio/wav');
      status.textContent = `${left.length} ${stereo ? 'stereo ' : ''}frames written`;
    } catch (error) {
      status.textContent = '';
      showError(byId('error'), `The WAV could not be rendered: ${error.message}`);
    }
  }

  // Downloads the song file and says so through `report`: by the Export
  // buttons at the foot, or on the first screen for the header's Save.
  exportSong(binary, report = (text) => { byId('export-status').textContent = text; }) {
    const { name, song } = this.song;
    try {
      const file = `${baseName(name, song.name)}${binary ? '.klv' : '.klt'}`;
      download(file, song.save({ binary }), 'application/octet-stream');
      this.editor.markSaved();
      this.song.downloaded = file;
      this.showSongLabel();
      report(`${file} downloaded`);
    } catch (error) {
      showError(byId('error'), `The song file could not be written: ${error.message}`);
    }
  }

  // The link of the song as it is after the last edit; throws while it is
  // still being made (a few milliseconds after an edit) or when the song is
  // too long for one.
  shareLink() {
    if (!this.link || this.link.version !== this.version) throw new Error('the link is still being made; ask again');
    if (this.link.error) throw this.link.error;
    return this.link.text;
  }

  async share() {
    const shown = byId('share-link');
    try {
      const text = await songLink(location.origin + location.pathname, this.songBytes());
      shown.value = text;
      shown.hidden = false;
      shown.select();
      this.status('link made: copy it from the box');
    } catch (error) {
      shown.hidden = true;
      this.status(error.message);
    }
  }

  // Where the user let this page use MIDI before, the keyboards connect
  // without a click; elsewhere asking waits for the button.
  async connectMidiIfAllowed() {
    try {
      const allowed = await navigator.permissions.query({ name: 'midi' });
      if (allowed.state === 'granted') await this.connectMidi();
    } catch {
      // no such permission to ask about: the button stays the way
    }
  }

  async connectMidi() {
    try {
      const inputs = await listenToMidi({
        onNote: (note) => this.pattern.enterNote(note),
        onRelease: () => this.player.release(),
      });
      this.status(`MIDI: ${inputs} input${inputs === 1 ? '' : 's'} connected`);
    } catch (error) {
      this.status(`MIDI: ${error.message}`);
    }
  }
}

// Why the song cannot be saved (a name a file cannot hold, say), or ''.
function unkeptReason(song) {
  try {
    song.save({ binary: true });
    return '';
  } catch (error) {
    return error.message.replace(/^the song cannot be saved: /, '');
  }
}

// A pan as people read it: "C", "L 0.50", "R 1.00".
function panText(pan) {
  if (pan === 0) return 'C';
  return `${pan < 0 ? 'L' : 'R'} ${Math.abs(pan).toFixed(2)}`;
}

try {
  const kelvor = await loadKelvor();
  learnNoteNames(kelvor);
  const app = new App(kelvor);
  await app.start();
  window.kelvorApp = app;  // for the browser tests and the console
  window.kelvorEditor = {
    song: () => app.songBytes(),
    load: async (bytes, name = '') => {
      if (!app.open(name, bytes ? new Uint8Array(bytes) : null, { ask: false })) {
        throw new Error(byId('error').textContent);
      }
    },
    setEditing: (on) => app.setEditing(on),
    undo: () => app.undo(),
    redo: () => app.redo(),
    do: (command) => app.editor.do(command),
    renderPass: () => app.renderPass(),
    shareLink: () => app.shareLink(),
  };
} catch (error) {
  showError(byId('error'), `The player could not start: ${error.message}`);
}
