// The page: opens songs, plays them through the worklet and keeps the views
// in step with what the worklet reports.
import { loadKelvor, SAMPLE_RATE } from './kelvor/browser.js';
import { Player } from './player.js';
import { BreakList, PatternView, PositionBar, Scopes, showError, showSongFacts } from './views.js';
import { baseName, download, exampleSongs, fetchExampleSong, passSamples, wavBytes, watchFileInputs } from './files.js';

const CHANNEL_SLOTS = 4;
const byId = (id) => document.getElementById(id);

class App {
  constructor(kelvor) {
    this.kelvor = kelvor;  // the page's own module instance: records and files, no audio
    this.song = null;  // {name, bytes, song: Song}
    this.lastFrame = null;  // what the worklet reported last
    this.player = new Player({
      onFrame: (frame) => this.showFrame(frame),
      onBreak: (report) => this.breaks.add(report),
      onError: (message) => showError(byId('error'), message),
    });
    this.scopes = new Scopes([...document.querySelectorAll('.scopes canvas')]);
    this.pattern = new PatternView(byId('pattern'));
    this.breaks = new BreakList(byId('breaks'));
    this.position = new PositionBar(byId('position'), byId('position-label'), (seconds) => this.seek(seconds));
  }

  async start() {
    await this.player.start();
    this.wireControls();
    await this.listExamples();
    this.open('', null);
    byId('play').disabled = false;
  }

  wireControls() {
    watchFileInputs(byId('song-file'), byId('drop-target'), (name, bytes) => this.open(name, bytes));
    byId('song-choice').addEventListener('change', (event) => this.openChoice(event.target.value));
    byId('play').addEventListener('click', () => this.togglePlay());
    for (const box of document.querySelectorAll('[data-mute]')) {
      box.addEventListener('change', () => this.player.setMuted(Number(box.dataset.mute), box.checked));
    }
    byId('export-wav').addEventListener('click', () => this.exportWav());
    byId('export-klt').addEventListener('click', () => this.exportSong(false));
    byId('export-klv').addEventListener('click', () => this.exportSong(true));
  }

  async listExamples() {
    const select = byId('song-choice');
    for (const name of await exampleSongs()) select.add(new Option(name, name));
  }

  async openChoice(name) {
    try {
      this.open(name, name ? await fetchExampleSong(name) : null);
    } catch (error) {
      showError(byId('error'), error.message);
    }
  }

  // Shows the song's facts and plays it from the start; a file that does not
  // load leaves the current song playing and shows the library's message.
  open(name, bytes) {
    let song;
    try {
      song = bytes ? this.kelvor.loadSong(bytes) : this.kelvor.defaultSong();
    } catch (error) {
      showError(byId('error'), `${name}: ${error.message}`);
      return;
    }
    if (this.song) this.song.song.free();
    this.song = { name, bytes, song };
    showError(byId('error'), '');
    const passSeconds = (song.passTicks * song.tickSamples) / SAMPLE_RATE;
    showSongFacts(byId('facts'), {
      name: song.name, channels: song.channelCount, parts: song.parts.length,
      instruments: song.instruments.length, breakPoints: song.breakpoints.size,
      passTicks: song.passTicks, passSeconds,
    });
    document.querySelectorAll('.scopes figure[data-scope]').forEach((figure, slot) => {
      figure.hidden = slot < CHANNEL_SLOTS && slot >= song.channelCount;
    });
    this.position.setLength(passSeconds);
    this.pattern.setSong(song);
    this.scopes.clear();
    this.breaks.clear();
    this.lastFrame = null;
    byId('export-status').textContent = '';
    this.player.open(bytes);
  }

  async togglePlay() {
    const button = byId('play');
    if (this.player.playing) {
      this.player.pause();
      button.textContent = 'Play';
    } else {
      await this.player.play();
      button.textContent = 'Pause';
    }
  }

  seek(seconds) {
    const tickSamples = this.song.song.tickSamples;
    this.player.seek(tickSamples ? Math.floor((seconds * SAMPLE_RATE) / tickSamples) : 0);
  }

  showFrame(frame) {
    const { tick, rows, scope } = frame;
    const song = this.song.song;
    this.lastFrame = frame;
    this.position.show((tick * song.tickSamples) / SAMPLE_RATE);
    if (scope) this.scopes.push(scope, song.channelCount);
    this.pattern.show(rows);
  }

  async exportWav() {
    const status = byId('export-status');
    status.textContent = 'rendering one pass…';
    const { name, bytes, song } = this.song;
    try {
      const samples = await this.player.renderOffline(bytes, passSamples(song));
      download(`${baseName(name)}.wav`, wavBytes(samples), 'audio/wav');
      status.textContent = `${samples.length} samples written`;
    } catch (error) {
      status.textContent = '';
      showError(byId('error'), `The WAV could not be rendered: ${error.message}`);
    }
  }

  exportSong(binary) {
    const { name, song } = this.song;
    try {
      download(`${baseName(name)}${binary ? '.klv' : '.klt'}`, song.save({ binary }), 'application/octet-stream');
    } catch (error) {
      showError(byId('error'), `The song file could not be written: ${error.message}`);
    }
  }
}

try {
  const app = new App(await loadKelvor());
  await app.start();
  window.kelvorApp = app;  // for the browser tests and the console
} catch (error) {
  showError(byId('error'), `The player could not start: ${error.message}`);
}
