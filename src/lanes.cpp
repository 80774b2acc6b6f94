// The lanes built from the voices.
#include "lanes.h"

#include <type_traits>

#include "forms.h"
#include "insply.h"
#include "voicevalues.h"
#include "wave.h"

namespace kelvor {
namespace {

// The member pointer picks the field to gather, and exactly kLanes entries are read, so a group
// with fewer channels needs its spare entries filled in beforehand.
template <class T>
inline Vd Gather(const ChannelScalars* channels, T ChannelScalars::*field) {
  Vd v;
  for (int k = 0; k < kLanes; ++k) v[k] = channels[k].*field;
  return v;
}

// Floats held exactly (gathered as doubles) as the lanes carry them.
template <class W = Vw>
inline W LaneValues(Vd exact) {
  // Since W is a template parameter, the branch not taken is never instantiated: where Vw is
  // itself Vd the doubles pass through unconverted.
  if constexpr (std::is_same_v<W, Vd>) {
    return exact;
  } else {
    return Narrow(exact);
  }
}

// All ones in the lanes whose form has the trait.
template <class M = Mw, class Has>
inline M GatherMask(const ChannelScalars* channels, Has has) {
  M v = {};
  // -1 sets every bit of an integer lane, so the mask works with bitwise operations.
  for (int k = 0; k < kLanes; ++k) v[k] = has(TraitsOf(channels[k].form)) ? -1 : 0;
  return v;
}

}  // namespace

ChannelScalars ReadChannel(const InsPly& voice) {
  const OscValues osc = ReadOsc(*voice.osc);
  const FilterWeights<double> filter = ReadFilter(voice);
  // The braces fill ChannelScalars by position, so this order must follow the struct's
  // declaration; two doubles swapped here would still compile.
  return {osc.phase,      osc.partner, osc.value,       voice.y1,
          voice.y2,       osc.inc,     osc.partnerInc,  osc.pwm,
          filter.gainCut, filter.keep, filter.feedback, voice.osc->form};
}

void MakeLanes(const ChannelScalars* channels, LaneState& state, LaneConstants& constants) {
  state.phase = LaneValues(Gather(channels, &ChannelScalars::phase));
  state.partner = LaneValues(Gather(channels, &ChannelScalars::partner));
  state.value = LaneValues(Gather(channels, &ChannelScalars::value));
  // The filter memories stay in double, as do the increments and filter weights below; only phase,
  // partner, value and pwm go through LaneValues.
  state.y1 = Gather(channels, &ChannelScalars::y1);
  state.y2 = Gather(channels, &ChannelScalars::y2);
  constants.inc = Gather(channels, &ChannelScalars::inc);
  constants.partnerInc = Gather(channels, &ChannelScalars::partnerInc);
  constants.pwm = LaneValues(Gather(channels, &ChannelScalars::pwm));
  constants.gainCut = Gather(channels, &ChannelScalars::gainCut);
  constants.keep = Gather(channels, &ChannelScalars::keep);
  constants.feedback = Gather(channels, &ChannelScalars::feedback);
  constants.kinds = 0;
  for (int s = 0; s < kShapes; ++s) {
    const Shape shape = static_cast<Shape>(s);
    constants.shapes[s] =
        GatherMask(channels, [shape](const FormTraits& f) { return f.shape == shape; });
    for (int k = 0; k < kLanes; ++k) {
      // Lanes of shapes 0, 2 and 2 set bits 0 and 2, giving kinds 5; a repeated shape changes
      // nothing.
      if (constants.shapes[s][k]) constants.kinds |= 1 << s;
    }
  }
  constants.noise = GatherMask<Vm>(channels, [](const FormTraits& f) { return f.draws; });
  constants.held =
      GatherMask(channels, [](const FormTraits& f) { return f.shape == Shape::kHeld; });
  constants.audible = GatherMask(channels, [](const FormTraits& f) { return Moves(f); });
}

}  // namespace kelvor
