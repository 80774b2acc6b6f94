#include "floor.h"

#include <cstring>

#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
#include <immintrin.h>
#endif

namespace bench {
namespace {

// The lanes of the renderer of two to four channels: four with AVX, else
// two, twice; x86 conversions unless generic vectors are asked for.
#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
constexpr int kLanes = 4;
#else
constexpr int kLanes = 2;
#endif
typedef double Vd __attribute__((vector_size(8 * kLanes)));
#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
typedef float Vn __attribute__((vector_size(16)));
inline Vn Narrow(Vd x) {
  return _mm256_cvtpd_ps(x);
}
inline Vd Widen(Vn x) {
  return _mm256_cvtps_pd(x);
}
#elif defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
typedef float Vn __attribute__((vector_size(16)));  // the lanes in the low half
inline Vn Narrow(Vd x) {
  return _mm_cvtpd_ps(x);
}
inline Vd Widen(Vn x) {
  return _mm_cvtps_pd(x);
}
#else
typedef float Vn __attribute__((vector_size(4 * kLanes)));
inline Vn Narrow(Vd x) {
  return __builtin_convertvector(x, Vn);
}
inline Vd Widen(Vn x) {
  return __builtin_convertvector(x, Vd);
}
#endif
constexpr int kGroups = 4 / kLanes;

inline Vd Splat(double x) {
  Vd v;
  for (int k = 0; k < kLanes; ++k) v[k] = x;
  return v;
}

}  // namespace

// Kept out of line, as the renderer's loops are.
__attribute__((noinline)) void FloorOneChain(const double* wave, float* out, unsigned long count,
                                             FloorWeights f, double history[2]) {
  double y1 = history[0];
  double y2 = history[1];
  auto sample = [&](unsigned long i) {
    const double s = f.gainCut * wave[i] + f.keep * y1;
    const double r = s + (s - y2) * f.feedback;
    y2 = y1;
    const float y = static_cast<float>(r);
    y1 = y;
    out[i] = y;
  };
  unsigned long i = 0;
  for (; i + 2 <= count; i += 2) {  // two at a time: y1 and y2 swap registers, not values
    sample(i);
    sample(i + 1);
  }
  if (i < count) sample(i);
  history[0] = y1;
  history[1] = y2;
}

__attribute__((noinline)) void FloorFourChains(const double* wave, float* out, unsigned long count,
                                               FloorWeights f, double history[8]) {
  const Vd gainCut = Splat(f.gainCut);
  const Vd keep = Splat(f.keep);
  const Vd feedback = Splat(f.feedback);
  Vd y1[kGroups], y2[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    std::memcpy(&y1[g], history + g * kLanes, sizeof y1[g]);
    std::memcpy(&y2[g], history + 4 + g * kLanes, sizeof y2[g]);
  }
  for (unsigned long i = 0; i < count; ++i) {
    for (int g = 0; g < kGroups; ++g) {
      Vd w;
      std::memcpy(&w, wave + 4 * i + g * kLanes, sizeof w);
      const Vd s = gainCut * w + keep * y1[g];
      const Vd r = s + (s - y2[g]) * feedback;
      y2[g] = y1[g];
      const Vn y = Narrow(r);
      y1[g] = Widen(y);
      std::memcpy(out + 4 * i + g * kLanes, &y, kLanes * sizeof(float));
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    std::memcpy(history + g * kLanes, &y1[g], sizeof y1[g]);
    std::memcpy(history + 4 + g * kLanes, &y2[g], sizeof y2[g]);
  }
}

}  // namespace bench
