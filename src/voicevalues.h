// A voice's values as the renderers carry them, in double: read from its
// oscillator and filter where a block (or a sample of Wave::Next) starts, and
// the oscillator's written back where it ends.
#ifndef KELVOR_VOICEVALUES_H
#define KELVOR_VOICEVALUES_H

#include "forms.h"
#include "insply.h"
#include "voicemath.h"
#include "wave.h"

namespace kelvor {

inline OscValues ReadOsc(const Wave& wave, const FormTraits& form) {
  const bool high = form.partner == Partner::kHigh;
  const bool low = form.partner == Partner::kLow;
  return {wave.phase, low ? wave.phaseLo : wave.phaseHi,           wave.value,
          wave.inc,   high ? wave.incHi : low ? wave.incLo : 0.0f, wave.pwm};
}
inline OscValues ReadOsc(const Wave& wave) {
  return ReadOsc(wave, TraitsOf(wave.form));
}

// Puts back what a step of `form` moves: nothing for a silent form.
inline void WriteOsc(double phase, double partner, double value, const FormTraits& form,
                     Wave& wave) {
  if (!Moves(form)) return;
  wave.phase = static_cast<float>(phase);
  if (form.partner == Partner::kHigh) wave.phaseHi = static_cast<float>(partner);
  if (form.partner == Partner::kLow) wave.phaseLo = static_cast<float>(partner);
  wave.value = static_cast<float>(value);
}

inline FilterWeights<double> ReadFilter(const InsPly& voice) {
  return {static_cast<double>(voice.gain) * voice.cutOff, 1.0 - voice.cutOff,
          static_cast<double>(voice.feedback)};
}

}  // namespace kelvor

#endif  // KELVOR_VOICEVALUES_H
