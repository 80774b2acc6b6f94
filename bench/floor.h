// The floor under the render: the filter's chain of dependent operations
// alone, for one channel and for four channels side by side in vector lanes.
// A sample of a chain is two multiplications and three additions in double
// and the round trip through float that the history takes,
//   s = gainCut × w + keep × y1;  r = s + (s − y2) × feedback;
//   y2 = y1;  y1 = float(r)
// the voice filter's own step (FilterStep, voicemath.h) and rounding, on its
// types, in the renderer's vector lanes. The waveform values come from a
// table, so that nothing but the chain is waited on; no render of a channel
// can take less time a sample than its chain.
#ifndef KELVOR_BENCH_FLOOR_H
#define KELVOR_BENCH_FLOOR_H

namespace bench {

struct FloorWeights {
  double gainCut, keep, feedback;
};

// `count` samples of one chain over the waveform values wave[0 .. count):
// each sample's history, as a float, goes to out. `history` holds y1 and y2
// and carries on from call to call.
void FloorOneChain(const double* wave, float* out, unsigned long count, FloorWeights weights,
                   double history[2]);

// Four chains with the same weights, in the vector lanes the renderer of two
// to four channels uses: four waveform values a sample (channel by channel)
// in, four histories a sample out. `history` holds the four y1, then the
// four y2.
void FloorFourChains(const double* wave, float* out, unsigned long count, FloorWeights weights,
                     double history[8]);

}  // namespace bench

#endif  // KELVOR_BENCH_FLOOR_H
