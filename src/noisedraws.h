// Draws of noise_rand made ahead of their use, so that the block renderer's
// sample loops call nothing (a call would clobber every vector register).
#ifndef KELVOR_NOISEDRAWS_H
#define KELVOR_NOISEDRAWS_H

#include <cstdint>

#include "kelvor.h"
#include "vectors.h"
#include "wave.h"

namespace kelvor {

// The values are taken in the reference order (sample by sample, channel 0
// first); Finish puts the generator back to the state that the draws
// actually taken leave it in. The draws not taken stay for the next block,
// which takes them while the generator is still there.
class NoiseDraws {
 public:
  static constexpr int kCapacity = 256;
  // Values before and past the draws made ready that a caller may read and
  // never use: one before the front, kSlack past the end.
  static constexpr int kSlack = kChannelSlots;

  NoiseDraws() = default;
  NoiseDraws(const NoiseDraws&) = delete;
  NoiseDraws& operator=(const NoiseDraws&) = delete;

  // Drops the draws held when `generator` (the calling thread's,
  // NoiseGenerator(), looked up once for a block) is no longer where the
  // last draw taken left it: something else drew from it, or set it, since.
  void Resume(int32_t generator) {
    if (filled_ && generator != TakenState()) Drop();
  }
  // Forgets every draw held.
  void Drop() { filled_ = next_ = 0; }

  // The value of the next draw, as Wave::Next stores it.
  double Next() {
    if (__builtin_expect(next_ == filled_, 0)) Reserve(16);
    return values_[kLead + next_++];
  }
  int Left() const { return filled_ - next_; }
  // The draws made ready, for a caller that takes them from the front and
  // says with Taken how many it took.
  const Draw* Front() const { return values_ + kLead + next_; }
  void Taken(int count) { next_ += count; }

  // Makes at least `count` draws (at most kCapacity) ready, keeping those
  // made and not taken yet. A refill makes twice as many as asked: what is
  // left over usually serves the next block, which then only compares.
  void Reserve(int count) {
    if (Left() < count) Refill(count);
  }

  // Puts `generator` (as Resume takes it) where the draws taken leave it.
  void Finish(int32_t& generator) {
    if (filled_) generator = TakenState();
  }

 private:
  // Independent chains that the draws are made in: draw j is draw j - kChains
  // times 16807^kChains, modulo 2^31 - 1, so the vector units make several at
  // once and none waits on the one before. Draws are made kChains at a time.
  static constexpr int kChains = 16;
  static constexpr int kMost = kCapacity + kChains - 1;  // draws held at most

  // The generator as the draws taken leave it.
  int32_t TakenState() const {
    return next_ ? static_cast<int32_t>(seeds_[kChains + next_ - 1]) : before_;
  }
  __attribute__((noinline)) void Refill(int count);
  // Makes `count` (a multiple of kChains) draws after the filled_ held; the
  // first from noise_rand when `fresh`, else on from the last made.
  void MakeDraws(int count, bool fresh);

  int filled_ = 0;
  int next_ = 0;
  int32_t before_ = 0;  // the generator before the first draw held
  // The generator's results: the kChains made before the first held (once
  // any were made), then the draws held.
  uint32_t seeds_[kChains + kMost] = {};
  static constexpr int kLead = 1;             // the value before the front
  Draw values_[kLead + kMost + kSlack] = {};  // as the lanes carry them: floats held exactly
};

// About how many draws `count` samples of an oscillator take: a noise phase
// wraps once per 2 of advance, and at most once a sample. Too few draws cost
// a pause in the loop. Never below 0: the lanes' loop asks for one draw per
// noise lane more than this, which must keep it going.
double ExpectedDraws(const Wave& wave, unsigned long count);

// The draws to reserve for `expected` of them: one more, at most kCapacity.
inline int DrawsFor(double expected) {
  return expected < NoiseDraws::kCapacity ? static_cast<int>(expected) + 1 : NoiseDraws::kCapacity;
}

}  // namespace kelvor

#endif  // KELVOR_NOISEDRAWS_H
