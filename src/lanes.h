// Two to four channels as vector lanes, one channel per lane and kLanes
// lanes a group: how the lanes are built from the voices (the block cache
// puts them back).
#ifndef KELVOR_LANES_H
#define KELVOR_LANES_H

#include <cstdint>

#include "forms.h"
#include "vectors.h"

class InsPly;

namespace kelvor {

// What moves every sample in one group of lanes.
struct LaneState {
  Vw phase;
  Vw partner;  // the paired forms' second accumulator
  Vw value;    // the waveform's last output, as Wave::value
  Vd y1;
  Vd y2;
};

// What stays fixed for a block in one group of lanes. The sample loop reads
// it where it lies, as operands, and keeps its registers for the
// recurrences.
struct LaneConstants {
  Vd inc;
  Vd partnerInc;  // 0 in lanes without a partner
  Vw pwm;
  Vd gainCut, keep, feedback;  // FilterWeights
  // The lanes of each shape of wave (all ones there, 0 elsewhere), and the
  // shapes that any lane has, bit s for Shape s: the sample loop leaves out
  // the value functions that no lane plays.
  Mw shapes[kShapes];
  int kinds;
  Vm noise;    // the forms that draw
  Mw held;     // noise and silent lanes: no value function gives their value
  Mw audible;  // the forms that move: the output is the value; silent lanes give 0
};

// One channel's own values, gathered as scalars first: writing lanes one by
// one into vectors in memory would stall the loads of those vectors.
struct ChannelScalars {
  double phase, partner, value, y1, y2;
  double inc, partnerInc, pwm;
  double gainCut, keep, feedback;
  uint8_t form;
};

// A lane that no channel plays: silent, every weight 0, its filter at 0.
constexpr ChannelScalars kSilentChannel = {};

ChannelScalars ReadChannel(const InsPly& voice);

// The lanes of one group from kLanes channels.
void MakeLanes(const ChannelScalars* channels, LaneState& state, LaneConstants& constants);

}  // namespace kelvor

#endif  // KELVOR_LANES_H
