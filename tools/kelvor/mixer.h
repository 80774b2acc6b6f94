// What the listener hears of a block: the mix with muted channels left out,
// and how loud each channel is.
#ifndef KELVOR_TOOL_MIXER_H
#define KELVOR_TOOL_MIXER_H

namespace tool {

// Bit c set: channel c is muted.
using MuteMask = unsigned;

// Writes into `mix` the mean of `count` samples of the `channels` channel
// buffers, as Play mixes (summed in double from 0.0 in channel order, divided
// by the channel count, rounded to float once), leaving the muted channels
// out of the sum but not out of the count. With nothing muted the result is
// Play's mix to the bit.
void MixUnmuted(float* const* channels, int channelCount, MuteMask muted, unsigned long count,
                float* mix);

// The largest magnitude among `count` samples: 0 to 1 for a channel's own
// samples.
float Peak(const float* samples, unsigned long count);

}  // namespace tool

#endif  // KELVOR_TOOL_MIXER_H
