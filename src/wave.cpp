// The oscillator and the process-wide noise generator; the waveforms
// themselves are in voicemath.h, each form's traits and step in forms.h.
#include "wave.h"

#include "forms.h"
#include "kelvor.h"
#include "voicemath.h"
#include "voicevalues.h"

using namespace kelvor;

namespace {

constexpr double kSampleRate = KELVOR_SAMPLE_RATE;
constexpr double kHiRatio = 1.999;  // second accumulator of forms 5 and 6
constexpr double kLoRatio = 0.999;  // third accumulator of forms 7 and 8

// Next for one form, on the oscillator's values in double.
template <int kForm>
float StepWave(Wave& wave) {
  constexpr const FormTraits& form = TraitsOf(kForm);
  OscValues o = ReadOsc(wave, form);
  const double value = StepOsc<kForm>(o, [] { return NoiseValue(noise_rand()); });
  WriteOsc(o.phase, o.partner, o.value, form, wave);
  return static_cast<float>(value);
}

}  // namespace

int32_t noise_seed = kFreshNoise;

namespace {
// Per thread, so that a song with its own generator touches nothing that
// other threads' renders use.
thread_local int32_t* generator = &noise_seed;
}  // namespace

int32_t& NoiseGenerator() {
  return *generator;
}

NoiseScope::NoiseScope(int32_t* use) : before_(generator) {
  generator = use;
}

NoiseScope::~NoiseScope() {
  generator = before_;
}

// Park-Miller minimal standard, with Schrage's decomposition so that every
// intermediate fits in a signed 32-bit int.
uint32_t noise_rand() {
  int32_t& seed = *generator;
  int32_t hi = seed / 127773;
  int32_t lo = seed - 127773 * hi;
  seed = 16807 * lo - 2836 * hi;
  if (seed < 0) seed += 2147483647;
  return static_cast<uint32_t>(seed);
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

void Wave::Save(WaveState& s) const {
  s.pwm = pwm;
  s.inc = inc;
  s.incHi = incHi;
  s.incLo = incLo;
  s.phase = phase;
  s.phaseHi = phaseHi;
  s.phaseLo = phaseLo;
  s.value = value;
  s.form = form;
}

void Wave::Restore(const WaveState& s) {
  pwm = s.pwm;
  inc = s.inc;
  incHi = s.incHi;
  incLo = s.incLo;
  phase = s.phase;
  phaseHi = s.phaseHi;
  phaseLo = s.phaseLo;
  value = s.value;
  form = s.form;
}

float Wave::Next() {
  return WithForm(form, [this](auto tag) { return StepWave<decltype(tag)::value>(*this); });
}
