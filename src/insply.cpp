// The instrument voice: per-tick steps, envelopes and modulation in PAL, the
// per-sample filter in Next.
//
// Every expression is evaluated in double and rounded to float once, where it
// is stored; the filter's own arithmetic is in voicemath.h.
#include "insply.h"

#include "kelvor.h"
#include "voicemath.h"
#include "voicevalues.h"
#include "wave.h"

using namespace kelvor;

namespace {

// Envelope bytes map onto 0 to 255/257, so full scale stays below 1.
constexpr double kLevelScale = 257.0;

// A segment time of 0 ticks counts as 1.
inline int32_t SegmentTicks(uint8_t time) {
  return time ? time : 1;
}

// One envelope's walk at a tick: when its segment has run out, the next of
// its `count` points {time, level} starts a segment of equal steps from
// `level` towards the point's level / 257 (cubed, from the float, for the
// filter); after the last point the level holds.
void WalkEnvelope(const uint8_t* points, uint8_t count, bool cubed, int8_t& pos, int32_t& ticks,
                  float level, float& slope) {
  if (ticks > 0) return;
  if (pos >= count) {
    slope = 0.0f;
    return;
  }
  const uint8_t* point = points + 2 * pos;
  ticks = SegmentTicks(point[0]);
  double target = point[1] / kLevelScale;
  if (cubed) {
    const double c = static_cast<float>(target);
    target = c * c * c;
  }
  slope = static_cast<float>((target - level) / ticks);
  ++pos;
}

}  // namespace

InsPly::InsPly(Song* owner)
    : vibLfo(new Wave(0.0f, 3)), pwmLfo(new Wave(0.0f, 3)), song(owner), osc(new Wave()) {
  Reset();
}

void InsPly::Reset() {
  *vibLfo = Wave(0.0f, 3);
  *pwmLfo = Wave(0.0f, 3);
  vibDepth = 0.0f;
  pwmDepth = 0.0f;
  *osc = Wave();
  insTable = song->ins;
  step = nullptr;
  stepPos = 0;
  stepTicks = 0;
  // Our choice for the level before the first segment: silence, so the
  // first attack ramps up from 0.
  ampLevel = 0.0f;
  ampSlope = 0.0f;
  adsrPos = 0;
  adsrTicks = 0;
  filtLevel = 1.0f;
  filtSlope = 0.0f;
  fadsrPos = 0;
  fadsrTicks = 0;
  y2 = 0.0f;
  y1 = 0.0f;
  out = 0.0f;
  stepFreq = 440.0f;
  chanFreq = 440.0f;
  chanAmp = 1.0f;
  chanCutOff = 1.0f;
  feedback = 0.0f;
  gain = 1.0f;
  cutOff = 1.0f;
  TrigADSR(0);
}

InsPly::~InsPly() {
  delete vibLfo;
  delete pwmLfo;
  delete osc;
}

void InsPly::TrigADSR(unsigned char n) {
  curIns = &insTable[n];
  stepTable = curIns->steps;
  // One LFO cycle is 88200 / f ticks: 882 / vibs and 8820 / pwms.
  vibLfo->SetFreq(static_cast<float>(curIns->vibs * 100));
  vibDepth = static_cast<float>(curIns->vibd / 1000.0);
  pwmLfo->SetFreq(static_cast<float>(curIns->pwms * 10));
  // 255.1 keeps the pulse threshold strictly inside (-1, 1).
  pwmDepth = static_cast<float>(curIns->pwmd / 255.1);
  const double x = static_cast<float>(1.0 - curIns->res / 255.0);
  feedback = static_cast<float>(1.0 - x * x * x);
  adsrTicks = 0;
  fadsrTicks = 0;
  stepTicks = 0;
  adsrPos = 0;
  fadsrPos = 0;
  stepPos = 0;
  // Phases, osc's form and threshold, both levels, the filter history and
  // stepFreq carry on, so a retrigger does not click back to silence.
}

void InsPly::PAL() {
  // Step table.
  if (stepTicks <= 0) {
    step = stepTable + 2 * stepPos;
    stepTicks = curIns->sps;
    const uint8_t note = step[0];
    const uint8_t mask = step[1];
    if (note != 0) stepFreq = (mask & kStepRelative) ? song->noteRatio[note] : song->noteFreq[note];
    if (mask & kStepForm) osc->SetForm(mask & kStepForm);
    const uint8_t next = static_cast<uint8_t>(stepPos + 1);
    if (next < (curIns->len & KELVOR_STEPS_MASK)) {
      stepPos = next;
    } else if (curIns->len & KELVOR_STEPS_LOOP) {
      stepPos = 0;
    }  // else the last step is read again every sps ticks
  }

  // Envelopes: towards level / 257 for the amplitude, (level / 257)^3 for
  // the filter.
  WalkEnvelope(curIns->adsr, curIns->adsrLen, false, adsrPos, adsrTicks, ampLevel, ampSlope);
  WalkEnvelope(curIns->fadsr, curIns->fadsrLen, true, fadsrPos, fadsrTicks, filtLevel, filtSlope);

  // An envelope past its last point stops counting: its counter would
  // otherwise run down one a tick without bound.
  if (adsrTicks > 0) --adsrTicks;
  if (fadsrTicks > 0) --fadsrTicks;
  --stepTicks;

  // Pitch, with vibrato; the mode is the current step's own, even when its
  // note is 0 and stepFreq came from an earlier step.
  const double v = vibLfo->Next();
  const double f0 = (step[1] & kStepRelative) ? static_cast<double>(chanFreq) * stepFreq
                                              : static_cast<double>(stepFreq);
  osc->SetFreq(static_cast<float>(f0 + v * vibDepth * f0));

  // Pulse width: with pwmd 0 neither the LFO nor the threshold moves.
  if (curIns->pwmd != 0)
    osc->SetPWM(static_cast<float>(pwmLfo->Next() * static_cast<double>(pwmDepth)));

  ampLevel = static_cast<float>(static_cast<double>(ampLevel) + ampSlope);
  gain = static_cast<float>(static_cast<double>(ampLevel) * chanAmp);
  filtLevel = static_cast<float>(static_cast<double>(filtLevel) + filtSlope);
  cutOff = static_cast<float>(static_cast<double>(filtLevel) * chanCutOff);
}

void InsPly::Save(VoiceState& s) const {
  osc->Save(s.osc);
  vibLfo->Save(s.vibLfo);
  pwmLfo->Save(s.pwmLfo);
  s.vibDepth = vibDepth;
  s.pwmDepth = pwmDepth;
  s.ins = static_cast<uint8_t>(curIns - insTable);
  s.stepPos = stepPos;
  s.step = static_cast<int16_t>(step ? (step - stepTable) / 2 : -1);
  s.stepTicks = stepTicks;
  s.ampLevel = ampLevel;
  s.ampSlope = ampSlope;
  s.filtLevel = filtLevel;
  s.filtSlope = filtSlope;
  s.adsrTicks = adsrTicks;
  s.fadsrTicks = fadsrTicks;
  s.adsrPos = adsrPos;
  s.fadsrPos = fadsrPos;
  s.y2 = y2;
  s.y1 = y1;
  s.out = out;
  s.stepFreq = stepFreq;
  s.chanFreq = chanFreq;
  s.chanAmp = chanAmp;
  s.chanCutOff = chanCutOff;
  s.feedback = feedback;
  s.gain = gain;
  s.cutOff = cutOff;
}

void InsPly::Restore(const VoiceState& s) {
  osc->Restore(s.osc);
  vibLfo->Restore(s.vibLfo);
  pwmLfo->Restore(s.pwmLfo);
  vibDepth = s.vibDepth;
  pwmDepth = s.pwmDepth;
  curIns = &insTable[s.ins];
  stepTable = curIns->steps;
  stepPos = s.stepPos;
  step = s.step < 0 ? nullptr : stepTable + 2 * s.step;
  stepTicks = s.stepTicks;
  ampLevel = s.ampLevel;
  ampSlope = s.ampSlope;
  filtLevel = s.filtLevel;
  filtSlope = s.filtSlope;
  adsrTicks = s.adsrTicks;
  fadsrTicks = s.fadsrTicks;
  adsrPos = s.adsrPos;
  fadsrPos = s.fadsrPos;
  y2 = s.y2;
  y1 = s.y1;
  out = s.out;
  stepFreq = s.stepFreq;
  chanFreq = s.chanFreq;
  chanAmp = s.chanAmp;
  chanCutOff = s.chanCutOff;
  feedback = s.feedback;
  gain = s.gain;
  cutOff = s.cutOff;
}

float InsPly::Next() {
  const double w = osc->Next();
  const double r = FiniteHistory(FilterStep<double>(w, y1, y2, ReadFilter(*this)));
  y2 = y1;
  y1 = static_cast<float>(r);  // the history keeps the unclamped value
  out = ClampUnit(y1);
  return out;
}
