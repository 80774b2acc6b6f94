// Noise draws made ahead: the generator's sequence computed in four
// independent chains.
#include "noisedraws.h"

#include "forms.h"
#include "voicemath.h"
#include "wave.h"

namespace kelvor {
namespace {

constexpr uint64_t kModulus = 2147483647u;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807u;

// x × k mod (2^31 - 1), for x and k below 2^31 - 1.
uint32_t MultiplyMod(uint64_t x, uint64_t k) {
  uint64_t p = x * k;              // below 2^62
  p = (p & kModulus) + (p >> 31);  // 2^31 is 1 modulo 2^31 - 1
  p = (p & kModulus) + (p >> 31);
  return static_cast<uint32_t>(p >= kModulus ? p - kModulus : p);
}

// The next `count` results of noise_rand, leaving the generator as that many
// calls would. noise_rand computes x' = 16807 x mod (2^31 - 1) exactly, so
// from its next result x1 on, result j + 1 is 16807^j x1 mod (2^31 - 1):
// four independent chains, each four draws long a step, instead of one
// chain that waits on every multiplication.
void MakeDraws(uint32_t* out, int count) {
  if (count <= 0) return;
  out[0] = noise_rand();
  uint64_t power = 1;
  for (int j = 1; j < count && j < 4; ++j) {
    power = power * kMultiplier % kModulus;
    out[j] = MultiplyMod(out[0], power);
  }
  constexpr uint64_t kJump =
      kMultiplier * kMultiplier % kModulus * kMultiplier % kModulus * kMultiplier % kModulus;
  for (int j = 4; j < count; ++j) out[j] = MultiplyMod(out[j - 4], kJump);
  NoiseGenerator() = static_cast<int32_t>(out[count - 1]);
}

}  // namespace

void NoiseDraws::Reserve(int count) {
  if (filled_ - next_ >= count) return;
  int32_t& generator = NoiseGenerator();
  const bool fresh = filled_ == 0;
  if (fresh) {
    before_ = generator;
  } else {
    before_ = TakenState();
    generator = static_cast<int32_t>(seeds_[filled_ - 1]);  // on from the last draw made
  }
  const int kept = filled_ - next_;
  for (int j = 0; j < kept; ++j) {
    seeds_[j] = seeds_[next_ + j];
    values_[kLead + j] = values_[kLead + next_ + j];
  }
  // Twice as many as asked, and at least half the capacity when going on
  // from draws made before: a render in small blocks then refills seldom
  // (each refill's loops end in a mispredicted branch or two), while one
  // that starts afresh, after something else drew, makes few that may go
  // unused.
  const int twice = count < kCapacity / 2 ? 2 * count : kCapacity;
  filled_ = fresh || twice > kCapacity / 2 ? twice : kCapacity / 2;
  MakeDraws(seeds_ + kept, filled_ - kept);
  for (int j = kept; j < filled_; ++j) values_[kLead + j] = NoiseValue(seeds_[j]);
  for (int j = filled_; j < filled_ + kSlack; ++j) values_[kLead + j] = 0.0;
  next_ = 0;
}

double ExpectedDraws(const Wave& wave, unsigned long count) {
  // A phase that does not move up (inc 0, below 0 or NaN) never wraps.
  if (!DrawsNoise(wave.form) || !(wave.inc > 0.0f)) return 0.0;
  const double perSample = wave.inc < 2.0f ? wave.inc / 2.0 : 1.0;
  return perSample * static_cast<double>(count);
}

int DrawsFor(double expected) {
  return expected < NoiseDraws::kCapacity ? static_cast<int>(expected) + 1 : NoiseDraws::kCapacity;
}

}  // namespace kelvor
