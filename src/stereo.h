// The stereo mix: each channel panned between left and right, for every host
// that asks for two channels (the C interface, the tool, Python, the web).
#ifndef KELVOR_STEREO_H
#define KELVOR_STEREO_H

namespace kelvor {

// True when every one of the `count` pans lies in -1 (left) .. +1 (right);
// NaN does not.
bool PansInRange(const float* pans, int count);

// Writes `frames` left/right pairs into `interleaved` from the `count`
// (0 to 4) channel buffers: left = sum of x[c] * min(1, 1 - pan[c]) / count, right
// with 1 + pan[c], summed in double in channel order and rounded to float, so
// that pans of 0 give the mono mix of Song::Play on both sides to the bit.
// `pans` holds `count` values, or is null for all centred. No channels:
// silence.
void PanStereo(const float* const* channels, int count, const float* pans, float* interleaved,
               unsigned long frames);

}  // namespace kelvor

#endif  // KELVOR_STEREO_H
