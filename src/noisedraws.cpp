// Noise draws made ahead: the generator's sequence computed in independent
// chains.
#include "noisedraws.h"

#include "forms.h"
#include "voicemath.h"
#include "wave.h"

namespace kelvor {
namespace {

constexpr uint64_t kModulus = 2147483647u;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807u;

// 16807^n mod (2^31 - 1).
constexpr uint64_t PowerOfMultiplier(int n) {
  uint64_t power = 1;
  for (int j = 0; j < n; ++j) power = power * kMultiplier % kModulus;
  return power;
}

}  // namespace

// noise_rand computes x' = 16807 x mod (2^31 - 1) exactly, so each result is
// the one kChains before it times 16807^kChains. The first draws after a
// fresh start come from noise_rand's next result x1: result j + 1 is
// 16807^j x1.
void NoiseDraws::MakeDraws(int count, bool fresh) {
  uint32_t* const out = seeds_ + kChains + filled_;
  int j = 0;
  if (fresh) {
    out[0] = noise_rand();
    uint64_t power = 1;
    for (j = 1; j < kChains; ++j) {
      power = power * kMultiplier % kModulus;
      out[j] = MultiplyMod(out[0], power);
    }
  }
  constexpr uint64_t kJump = PowerOfMultiplier(kChains);
  if constexpr (kMultipliesModInVectors) {
    static_assert(kChains % 8 == 0, "whole sets of eight chains");
    for (; j < count; j += 8) MultiplyModEight(out + j - kChains, kJump, out + j);
  } else {
    for (; j < count; ++j) out[j] = MultiplyMod(out[j - kChains], kJump);
  }
  for (j = 0; j < count; ++j) values_[kLead + filled_ + j] = static_cast<Draw>(NoiseValue(out[j]));
  filled_ += count;
  NoiseGenerator() = static_cast<int32_t>(out[count - 1]);
}

void NoiseDraws::Refill(int count) {
  const bool fresh = filled_ == 0;
  if (fresh) {
    before_ = NoiseGenerator();
  } else {
    before_ = TakenState();
    // The draws not taken yet to the front, with the kChains made before them.
    const int kept = filled_ - next_;
    for (int j = 0; j < kChains + kept; ++j) seeds_[j] = seeds_[next_ + j];
    for (int j = 0; j < kept; ++j) values_[kLead + j] = values_[kLead + next_ + j];
    filled_ = kept;
  }
  next_ = 0;
  // Twice as many as asked, and at least half the capacity when going on
  // from draws made before: a render in small blocks then refills seldom
  // (each refill's loops end in a mispredicted branch or two), while one
  // that starts afresh, after something else drew, makes few that may go
  // unused.
  const int twice = count < kCapacity / 2 ? 2 * count : kCapacity;
  const int wanted = fresh || twice > kCapacity / 2 ? twice : kCapacity / 2;
  MakeDraws((wanted - filled_ + kChains - 1) / kChains * kChains, fresh);
  for (int j = filled_; j < filled_ + kSlack; ++j) values_[kLead + j] = 0;
}

double ExpectedDraws(const Wave& wave, unsigned long count) {
  // A phase that does not move up (inc 0, below 0 or NaN) never wraps.
  if (!DrawsNoise(wave.form) || !(wave.inc > 0.0f)) return 0.0;
  const double perSample = wave.inc < 2.0f ? wave.inc / 2.0 : 1.0;
  return perSample * static_cast<double>(count);
}

}  // namespace kelvor
