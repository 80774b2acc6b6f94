// The oscillator: eight waveforms from up to three phase accumulators.
#ifndef KELVOR_WAVE_H
#define KELVOR_WAVE_H

#include <cstdint>

// Process-wide state of the Park-Miller noise generator; starts at 1 and is
// never reset, so noise carries on across songs and renderings (but for the
// songs that keep a value of their own).
extern int32_t noise_seed;

// noise_seed's value in a fresh process.
constexpr int32_t kFreshNoise = 1;

// Advances the calling thread's generator (multiplier 16807, modulus
// 2^31 - 1) and returns its new value: a value from 1 to 2147483646.
uint32_t noise_rand();

// The generator that noise_rand advances on the calling thread: noise_seed,
// unless a NoiseScope names another.
int32_t& NoiseGenerator();

// Makes `generator` the calling thread's generator for the scope's lifetime
// (a song's own value while it renders); the one before comes back after.
class NoiseScope {
 public:
  explicit NoiseScope(int32_t* generator);
  ~NoiseScope();
  NoiseScope(const NoiseScope&) = delete;
  NoiseScope& operator=(const NoiseScope&) = delete;

 private:
  int32_t* before_;
};

namespace kelvor {
struct WaveState;
}

// A phase runs upward from -1 to 1 and loses 2 when it passes 1, so frequency
// f gives one cycle every 88200 / f calls of Next.
class Wave {
 public:
  uint8_t form;  // a kelvor::WaveForm; any value past kFormPulseLow is silent
  // The block renderer's cache compares and copies pwm to incLo, and phase
  // to value, as two runs of floats: keep each run together and in order.
  float pwm;      // pulse threshold in phase units (forms 2, 6, 8)
  float inc;      // phase advance per call: frequency / 44100
  float incHi;    // inc * 1.999
  float incLo;    // inc * 0.999
  float phase;    // main accumulator, -1 to 1
  float phaseHi;  // accumulator advanced by incHi (forms 5, 6)
  float phaseLo;  // accumulator advanced by incLo (forms 7, 8)
  float value;    // last output; form 4 holds it between draws

  Wave();  // sawtooth at 1760
  Wave(float freq, unsigned char form);

  // Resets the accumulators when phase has run past 2, then stores form.
  void SetForm(unsigned char form);
  // inc = freq / 44100, incHi and incLo from the rounded inc; phases keep.
  void SetFreq(float freq);
  void SetPWM(float pwm);
  // Output from the phases before the step, then the step; form 4 returns the
  // new draw on the call that wraps. Silent forms return 0 and move nothing.
  float Next();

  // The fields as they are, into a state and back.
  void Save(kelvor::WaveState& state) const;
  void Restore(const kelvor::WaveState& state);
};

#endif  // KELVOR_WAVE_H
