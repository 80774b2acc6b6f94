// MIDI keyboards, where the browser offers Web MIDI: note-on messages enter
// or play notes as the computer keys do. MIDI note 60 (middle C) is the
// library's note 108, "C-4", which sounds at the same pitch.
const NOTE_ON = 0x90;
const NOTE_OFF = 0x80;
export const MIDI_NOTE_OFFSET = 48;

// Listens to every input, also those plugged in later; resolves to the
// number of inputs, or throws when the browser has no MIDI or refuses it.
export async function listenToMidi({ onNote, onRelease }) {
  if (!navigator.requestMIDIAccess) throw new Error('this browser offers no MIDI');
  const access = await navigator.requestMIDIAccess();
  const receive = (event) => {
    const [status, note, velocity] = event.data;
    const kind = status & 0xF0;
    if (kind === NOTE_ON && velocity > 0) onNote(note + MIDI_NOTE_OFFSET);
    else if (kind === NOTE_OFF || kind === NOTE_ON) onRelease(note + MIDI_NOTE_OFFSET);
  };
  const attach = () => access.inputs.forEach((input) => { input.onmidimessage = receive; });
  attach();
  access.onstatechange = attach;
  return access.inputs.size;
}
