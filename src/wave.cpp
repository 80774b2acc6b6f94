// The oscillator and the process-wide noise generator.
//
// Every expression is evaluated in double and rounded to float once, where it
// is stored; wrap tests look at the unrounded double sum.
#include "wave.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kHiRatio = 1.999;       // second accumulator of forms 5 and 6
constexpr double kLoRatio = 0.999;       // third accumulator of forms 7 and 8
constexpr double kNoiseScale = 0x1p-30;  // maps noise_rand() onto (-1, 1) after the -1

// s = p + i; a sum past 1 loses one cycle (2). Returns the new accumulator.
inline float Advance(float p, float i) {
  double s = static_cast<double>(p) + i;
  if (s > 1.0) s -= 2.0;
  return static_cast<float>(s);
}

// One pulse term: +high above the threshold (or below it, for the partner
// terms of forms 6 and 8), -high otherwise.
inline double PulseTerm(bool positive, double high) {
  return positive ? high : -high;
}

}  // namespace

int32_t noise_seed = 1;

// Park-Miller minimal standard, with Schrage's decomposition so that every
// intermediate fits in a signed 32-bit int.
uint32_t noise_rand() {
  int32_t hi = noise_seed / 127773;
  int32_t lo = noise_seed - 127773 * hi;
  noise_seed = 16807 * lo - 2836 * hi;
  if (noise_seed < 0) noise_seed += 2147483647;
  return static_cast<uint32_t>(noise_seed);
}

Wave::Wave() : Wave(1760.0f, 1) {}

Wave::Wave(float freq, unsigned char form)
    : form(0),
      pwm(0.0f),
      inc(0.0f),
      incHi(0.0f),
      incLo(0.0f),
      phase(0.0f),
      phaseHi(0.0f),
      phaseLo(0.0f),
      value(0.0f) {
  SetForm(form);
  SetFreq(freq);
}

void Wave::SetForm(unsigned char newForm) {
  // Only a phase that an over-fast increment drove past 2 is restarted; any
  // other change of form continues from the current phase.
  if (phase > 2.0f) {
    phase = 0.0f;
    phaseHi = 0.0f;
    phaseLo = 0.0f;
  }
  form = newForm;
}

void Wave::SetFreq(float freq) {
  inc = static_cast<float>(static_cast<double>(freq) / kSampleRate);
  incHi = static_cast<float>(static_cast<double>(inc) * kHiRatio);
  incLo = static_cast<float>(static_cast<double>(inc) * kLoRatio);
}

void Wave::SetPWM(float newPwm) {
  pwm = newPwm;
}

float Wave::Next() {
  switch (form) {
    case 1:  // sawtooth
      value = phase;
      phase = Advance(phase, inc);
      break;
    case 2:  // pulse: low above the threshold
      value = phase > pwm ? -1.0f : 1.0f;
      phase = Advance(phase, inc);
      break;
    case 3:  // triangle: +1 at phase 0, -1 at phase -1 and 1
      value = static_cast<float>(phase > 0.0f ? 1.0 - 2.0 * phase : 1.0 + 2.0 * phase);
      phase = Advance(phase, inc);
      break;
    case 4: {  // noise: a new draw on the call where the phase wraps, held otherwise
      double s = static_cast<double>(phase) + inc;
      if (s > 1.0) {
        phase = static_cast<float>(s - 2.0);
        value = static_cast<float>(noise_rand() * kNoiseScale - 1.0);
      } else {
        phase = static_cast<float>(s);
      }
      break;
    }
    case 5:  // sawtooth with a high sawtooth
      value = static_cast<float>((static_cast<double>(phase) + phaseHi) * 0.5);
      phase = Advance(phase, inc);
      phaseHi = Advance(phaseHi, incHi);
      break;
    case 6:  // pulse with a high pulse: only +-1.0 and +-0.2
      value = static_cast<float>(PulseTerm(phase > pwm, 0.6) + PulseTerm(phaseHi < pwm, 0.4));
      phase = Advance(phase, inc);
      phaseHi = Advance(phaseHi, incHi);
      break;
    case 7:  // sawtooth with a low sawtooth
      value = static_cast<float>((static_cast<double>(phase) + phaseLo) * 0.5);
      phase = Advance(phase, inc);
      phaseLo = Advance(phaseLo, incLo);
      break;
    case 8:  // pulse with a low pulse: only +-1.0 and +-0.2
      value = static_cast<float>(PulseTerm(phase > pwm, 0.6) + PulseTerm(phaseLo < pwm, 0.4));
      phase = Advance(phase, inc);
      phaseLo = Advance(phaseLo, incLo);
      break;
    default:  // silent; nothing moves
      return 0.0f;
  }
  return value;
}
