// Noise draws made ahead against the generator's own calls, and the
// generator's step in vector lanes.
#include "noisedraws.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vectors.h"
#include "voicemath.h"
#include "wave.h"

namespace {

constexpr uint64_t kModulus = 2147483647u;  // 2^31 - 1

// k^-1 modulo 2^31 - 1 (a prime): x k^-1 times k leaves x.
uint64_t Inverse(uint64_t k) {  // k^(2^31 - 3)
  uint64_t result = 1, base = k % kModulus;
  for (uint64_t e = kModulus - 2; e; e >>= 1) {
    if (e & 1) result = result * base % kModulus;
    base = base * base % kModulus;
  }
  return result;
}

TEST(MultiplyMod, EachIsTheProductModuloTwoToThe31Minus1) {
  std::mt19937 rng(7);
  for (const uint64_t k : {uint64_t{16807}, uint64_t{1}, kModulus - 1, uint64_t{0x43cd3747}}) {
    const uint64_t inverse = Inverse(k);
    std::vector<uint32_t> xs = {0,
                                1,
                                2,
                                static_cast<uint32_t>(kModulus - 1),
                                static_cast<uint32_t>(kModulus - 2),
                                1u << 30,
                                static_cast<uint32_t>(inverse),
                                static_cast<uint32_t>(2 * inverse % kModulus)};
    while (xs.size() < 800) xs.push_back(static_cast<uint32_t>(rng() % kModulus));
    std::vector<uint32_t> products(xs.size());
    for (size_t at = 0; at + 8 <= xs.size(); at += 8) {
      kelvor::MultiplyModEight(&xs[at], static_cast<uint32_t>(k), &products[at]);
    }
    for (size_t j = 0; j < xs.size(); ++j) {
      const uint64_t expected = xs[j] * k % kModulus;
      EXPECT_EQ(products[j], expected) << xs[j] << " x " << k;
      EXPECT_EQ(kelvor::MultiplyMod(xs[j], k), expected) << xs[j] << " x " << k;
    }
  }
}

// Takes from the draws as the renderers do, in steps of (reserve, take), and
// checks each value and the generator left against noise_rand's own calls.
void ExpectDrawsFollowTheGenerator(int32_t seed, const std::vector<std::pair<int, int>>& steps) {
  int32_t own = seed;
  int32_t reference = seed;
  kelvor::NoiseDraws draws;
  int taken = 0;
  for (const auto& [reserve, take] : steps) {
    NoiseScope scope(&own);
    draws.Resume(NoiseGenerator());
    draws.Reserve(reserve);
    ASSERT_GE(draws.Left(), reserve);
    for (int j = 0; j < take; ++j, ++taken) {
      const double value = draws.Next();
      NoiseScope other(&reference);
      ASSERT_EQ(value, kelvor::NoiseValue(noise_rand())) << "draw " << taken;
    }
    draws.Finish(NoiseGenerator());
    ASSERT_EQ(own, reference) << "after draw " << taken;
  }
}

TEST(NoiseDraws, TakenDrawsAreTheGeneratorsResultsInOrder) {
  // Refills that keep none, some or most of the draws; one from a fresh
  // start with fewer draws than the chains hold, the capacity asked at once.
  ExpectDrawsFollowTheGenerator(
      1,
      {{1, 1}, {1, 31}, {40, 3}, {200, 200}, {256, 255}, {256, 256}, {17, 17}, {1, 0}, {100, 64}});
  ExpectDrawsFollowTheGenerator(123456789, {{256, 1}, {256, 256}, {5, 5}, {256, 100}});
}

TEST(NoiseDraws, SomethingElseDrawingInBetweenStartsAfresh) {
  int32_t own = 42;
  int32_t reference = 42;
  kelvor::NoiseDraws draws;
  NoiseScope scope(&own);
  draws.Resume(NoiseGenerator());
  draws.Reserve(10);
  for (int j = 0; j < 3; ++j) draws.Next();
  draws.Finish(NoiseGenerator());
  noise_rand();  // another voice draws from the same generator
  draws.Resume(NoiseGenerator());
  draws.Reserve(10);
  const double next = draws.Next();
  draws.Finish(NoiseGenerator());
  NoiseScope other(&reference);
  for (int j = 0; j < 4; ++j) noise_rand();
  EXPECT_EQ(next, kelvor::NoiseValue(noise_rand()));
  EXPECT_EQ(own, reference);
}

}  // namespace
