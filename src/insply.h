// The instrument voice of one channel: step table, envelopes, vibrato,
// pulse-width modulation and a resonant low-pass over the main oscillator.
#ifndef KELVOR_INSPLY_H
#define KELVOR_INSPLY_H

#include <cstdint>

class Song;
struct Ins;
class Wave;
namespace kelvor {
struct VoiceState;
}

// The block renderer's cache reads y2 and y1, and chanCutOff to cutOff, as
// two runs of floats by their offsets: keep each run together and in order.
class InsPly {
 public:
  Wave* vibLfo;        // owned; vibrato oscillator, stepped once per tick
  Wave* pwmLfo;        // owned; pulse-width oscillator, stepped per tick while pwmd != 0
  float vibDepth;      // vibd / 1000
  float pwmDepth;      // pwmd / 255.1
  Song* song;          // read for its note tables
  Wave* osc;           // owned; main oscillator, stepped once per sample
  Ins* insTable;       // the song's instrument array, taken at construction
  uint8_t* step;       // current {note, mask} pair
  uint8_t stepPos;     // index of the next step to read
  int32_t stepTicks;   // ticks left in the current step
  Ins* curIns;         // current instrument
  uint8_t* stepTable;  // curIns->steps
  float ampLevel;      // amplitude envelope level, 0 to 255/257
  float ampSlope;      // change of ampLevel per tick
  int8_t adsrPos;      // next amplitude envelope point
  int32_t adsrTicks;   // ticks left in the amplitude segment
  float filtLevel;     // filter envelope level
  float filtSlope;     // change of filtLevel per tick
  int8_t fadsrPos;     // next filter envelope point
  int32_t fadsrTicks;  // ticks left in the filter segment
  float y2;            // filter output two samples back, unclamped
  float y1;            // filter output one sample back, unclamped
  float out;           // last output, clamped to +-1
  float stepFreq;      // frequency (absolute step) or ratio (relative step) of the last note step
  float chanFreq;      // channel frequency, from SetFreq
  float chanAmp;       // channel amplitude, from SetAmp
  float chanCutOff;    // channel cutoff, from SetCutOff
  float feedback;      // resonance: 1 - (1 - res/255)^3
  float gain;          // ampLevel * chanAmp, renewed every tick
  float cutOff;        // filtLevel * chanCutOff, renewed every tick; the filter coefficient

  // Plays instrument 0 until triggered; song->ins must already hold it, and
  // the array must stay in place for the voice's lifetime.
  explicit InsPly(Song* song);
  ~InsPly();
  InsPly(const InsPly&) = delete;
  InsPly& operator=(const InsPly&) = delete;

  // Back to the state of a new voice: instrument 0, oscillators and filter
  // at rest.
  void Reset();
  // Makes instrument `ins` current and restarts its steps and envelopes.
  void TrigADSR(unsigned char ins);
  void PAL();    // one tick
  float Next();  // one sample, -1 to 1
  // The voice's state into a state record and back; the instrument and the
  // step as numbers. Restore expects both within the song's tables.
  void Save(kelvor::VoiceState& state) const;
  void Restore(const kelvor::VoiceState& state);
  void SetAmp(float amp) { chanAmp = amp; }
  void SetFreq(float freq) { chanFreq = freq; }
  void SetCutOff(float channelCutOff) { chanCutOff = channelCutOff; }
};

#endif  // KELVOR_INSPLY_H
