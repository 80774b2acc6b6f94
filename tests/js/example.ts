// Type-checked with tsc --strict --noEmit against the installed package's
// declarations: the calls a program makes, with the types they give.
import { KelvorError, loadKelvor, SAMPLE_RATE, type Row, type Song } from 'kelvor';
import { loadKelvorSync } from 'kelvor/worklet';

async function render(bytes: Uint8Array): Promise<Float32Array> {
  const kelvor = await loadKelvor();
  using song: Song = bytes.length ? kelvor.loadSong(bytes) : kelvor.defaultSong();
  song.onBreak = (command: number) => console.log(command.toString(16));
  const seconds: Float32Array = song.render(SAMPLE_RATE);
  song.renderInto(seconds);
  const { mix, channels } = song.renderChannels(128);
  song.renderChannelsInto(mix, channels);
  const stereo: Float32Array = song.renderStereo(128, [-0.5, 0.5]);
  song.renderStereoInto(stereo, new Float32Array([1]));
  song.seek(song.passTicks - 1);
  song.seekExact(10);
  const state = song.saveState();
  song.restoreState(state);
  state.free();
  song.ownNoise = true;
  song.tickSamples = 441;
  const row: Row = song.parts[0].row(0);
  song.parts[0].setRow(1, { ...row, eff: 0 });
  song.parts[0].rows[2] = row;
  song.channels[0].order[1] = { part: 2, transpose: -12 };
  const position: { entry: number; row: number } = song.channels[0].position;
  song.instruments[1].envelope.points[0] = { time: 1, level: 255 };
  song.instruments[1].filterEnvelope.points = [{ time: 2, level: 40 }];
  song.instruments[1].steps = [...song.instruments[1].steps];
  song.breakpoints.set(100, 0x11).delete(100);
  for (const [tick, command] of song.breakpoints) console.log(tick, command, position.row);
  const file: Uint8Array = song.save({ binary: true });
  console.log(file.length, song.name, song.channelCount, song.position);
  return seconds;
}

// Calls the declarations refuse: each line must be an error.
function refused(song: Song): void {
  // @ts-expect-error a count is a number
  song.render('882');
  // @ts-expect-error a row has note, ins and eff
  song.parts[0].setRow(0, { note: 1 });
  // @ts-expect-error a breakpoint handler takes the command
  song.onBreak = (command: string) => command;
  // @ts-expect-error the position is read only
  song.position = 0;
  // @ts-expect-error no such member
  song.play();
}

function inWorklet(code: ArrayBuffer): number {
  return loadKelvorSync(code).defaultSong().channelCount;
}

render(new Uint8Array()).catch((error: unknown) => {
  if (error instanceof KelvorError) console.error(error.message);
  console.log(inWorklet(new ArrayBuffer(0)), refused);
});
