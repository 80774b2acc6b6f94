// The lanes built from the voices and put back into them.
#include "lanes.h"

#include "insply.h"
#include "voicemath.h"
#include "wave.h"

namespace kelvor {
namespace {

// Which of the lane masks a form sets.
struct FormMasks {
  bool saw, pulse, triangle, pairedSaw, pairedPulse, noise, held, audible;
};

constexpr FormMasks MasksOf(int form) {
  FormMasks m = {};
  m.saw = form == kFormSaw;
  m.pulse = form == kFormPulse;
  m.triangle = form == kFormTriangle;
  m.pairedSaw = form == kFormSawHigh || form == kFormSawLow;
  m.pairedPulse = form == kFormPulseHigh || form == kFormPulseLow;
  m.noise = form == kFormNoise;
  m.held = form == kFormNoise || !Moves(form);
  m.audible = Moves(form);
  return m;
}

template <class T>
inline Vd Gather(const ChannelScalars* channels, T ChannelScalars::*field) {
  Vd v;
  for (int k = 0; k < kLanes; ++k) v[k] = channels[k].*field;
  return v;
}

inline Vm GatherMask(const ChannelScalars* channels, bool FormMasks::*field) {
  Vm v;
  for (int k = 0; k < kLanes; ++k) v[k] = MasksOf(channels[k].form).*field ? -1 : 0;
  return v;
}

}  // namespace

ChannelScalars ReadChannel(const InsPly& voice) {
  const OscValues osc = ReadOsc(*voice.osc);
  const FilterWeights<double> filter = ReadFilter(voice);
  return {osc.phase,      osc.partner, osc.value,       voice.y1,
          voice.y2,       osc.inc,     osc.partnerInc,  osc.pwm,
          filter.gainCut, filter.keep, filter.feedback, voice.osc->form};
}

void MakeLanes(const ChannelScalars* channels, LaneState& state, LaneConstants& constants) {
  state.phase = Gather(channels, &ChannelScalars::phase);
  state.partner = Gather(channels, &ChannelScalars::partner);
  state.value = Gather(channels, &ChannelScalars::value);
  state.y1 = Gather(channels, &ChannelScalars::y1);
  state.y2 = Gather(channels, &ChannelScalars::y2);
  constants.inc = Gather(channels, &ChannelScalars::inc);
  constants.partnerInc = Gather(channels, &ChannelScalars::partnerInc);
  constants.pwm = Gather(channels, &ChannelScalars::pwm);
  constants.gainCut = Gather(channels, &ChannelScalars::gainCut);
  constants.keep = Gather(channels, &ChannelScalars::keep);
  constants.feedback = Gather(channels, &ChannelScalars::feedback);
  constants.saw = GatherMask(channels, &FormMasks::saw);
  constants.pulse = GatherMask(channels, &FormMasks::pulse);
  constants.triangle = GatherMask(channels, &FormMasks::triangle);
  constants.pairedSaw = GatherMask(channels, &FormMasks::pairedSaw);
  constants.pairedPulse = GatherMask(channels, &FormMasks::pairedPulse);
  constants.noise = GatherMask(channels, &FormMasks::noise);
  constants.held = GatherMask(channels, &FormMasks::held);
  constants.audible = GatherMask(channels, &FormMasks::audible);
  constants.kinds = 0;
  for (int k = 0; k < kLanes; ++k) {
    const FormMasks m = MasksOf(channels[k].form);
    constants.kinds |= (m.saw ? kSawLanes : 0) | (m.pulse ? kPulseLanes : 0) |
                       (m.triangle ? kTriangleLanes : 0) | (m.pairedSaw ? kPairedSawLanes : 0) |
                       (m.pairedPulse ? kPairedPulseLanes : 0);
  }
}

void StoreLane(const LaneState& state, int k, InsPly& voice, bool rendered) {
  WriteOsc(state.phase[k], state.partner[k], state.value[k], *voice.osc);
  voice.y2 = static_cast<float>(state.y2[k]);
  voice.y1 = static_cast<float>(state.y1[k]);
  if (rendered) voice.out = ClampUnit(voice.y1);
}

}  // namespace kelvor
