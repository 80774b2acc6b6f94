// What every entry of the package (node.js, browser.js, worklet.js) exports
// besides its own loadKelvor: the entries differ only in how they obtain the
// compiled module, so the rest is listed once, here.
export { Kelvor, KelvorError } from './instance.js';
// The numbers of kelvor_constants.h that hosts use, as the module exports them.
export {
  FORM_NOISE, FORM_PULSE, FORM_PULSE_HIGH, FORM_PULSE_LOW, FORM_SAW, FORM_SAW_HIGH, FORM_SAW_LOW, FORM_SILENT,
  FORM_TRIANGLE, SAMPLE_RATE, STEP_FORM, STEP_RELATIVE,
} from './kelvor.mjs';
export { Song } from './song.js';
export { PlayState } from './state.js';
export { Breakpoints, Channel, Envelope, Instrument, Part } from './records.js';
