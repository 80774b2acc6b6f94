// Building instruments in code, for the tests and the benchmarks.
#ifndef KELVOR_TESTS_SONG_BUILDER_H
#define KELVOR_TESTS_SONG_BUILDER_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "kelvor.h"

namespace song_builder {

struct Point {
  uint8_t time, level;  // ticks, 0 to 255
};

// A 32-point envelope buffer that the song will own.
inline uint8_t* Envelope(const std::vector<Point>& points) {
  auto* bytes = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
  for (size_t i = 0; i < points.size(); ++i) {
    bytes[2 * i] = points[i].time;
    bytes[2 * i + 1] = points[i].level;
  }
  return bytes;
}

struct InsPlan {
  std::vector<uint8_t> steps;  // {note, mask} pairs: mask 0x10 relative, low nibble the waveform
  uint8_t sps, len;
  std::vector<Point> adsr, fadsr;
  uint8_t res, vibs, vibd, pwms, pwmd;
};

// Adds the instrument to a filled song and returns its number.
inline int AddIns(Song& song, const InsPlan& plan) {
  const int n = song.NewIns(nullptr);
  Ins& ins = song.ins[n];
  std::memcpy(ins.steps, plan.steps.data(), plan.steps.size());
  ins.sps = plan.sps;
  ins.len = plan.len;
  ins.adsr = Envelope(plan.adsr);
  ins.adsrLen = static_cast<uint8_t>(plan.adsr.size());
  ins.fadsr = Envelope(plan.fadsr);
  ins.fadsrLen = static_cast<uint8_t>(plan.fadsr.size());
  ins.res = plan.res;
  ins.vibs = plan.vibs;
  ins.vibd = plan.vibd;
  ins.pwms = plan.pwms;
  ins.pwmd = plan.pwmd;
  return n;
}

}  // namespace song_builder

#endif  // KELVOR_TESTS_SONG_BUILDER_H
