// The block renderer. What changes only at a tick (the waveform, the
// increments, the pulse threshold, gain × cutOff, 1 − cutOff, the feedback)
// is read once per block; what changes every sample (the phases, the held
// value, the filter history) lives in locals and goes back into the voices
// when the block ends.
//
// The arithmetic is that of Wave::Next and InsPly::Next, operation by
// operation: double expressions, rounded to float where those store a field.
// Values that the voices keep as floats are carried here as doubles that
// hold a float exactly.
#include "block.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
#include <immintrin.h>
#endif

#include "insply.h"
#include "kelvor.h"
#include "player.h"
#include "wave.h"

namespace {

constexpr double kNoiseScale = 0x1p-30;  // maps noise_rand() onto (-1, 1) after the -1

// Four floats, one per channel, or four samples of one channel.
typedef float V4f __attribute__((vector_size(16)));

// y < -1 ? -1 : y > 1 ? 1 : y, lane by lane, NaN kept, without branches: the
// compiler's own code for the scalar form branches, and the branch follows
// the waveform. maxps(a, b) is a > b ? a : b; minps(a, b) is a < b ? a : b.
inline V4f ClampUnit(V4f y) {
  const V4f lo = V4f{} - 1.0f;
  const V4f hi = V4f{} + 1.0f;
#if defined(__SSE__) && !defined(KELVOR_GENERIC_VECTORS)
  return _mm_min_ps(hi, _mm_max_ps(lo, y));
#else
  const V4f o = y < lo ? lo : y;
  return o > hi ? hi : o;
#endif
}

// The same for lanes that hold no NaN (the filter history is kept finite):
// the operands may then come in either order, which spares copies.
inline V4f ClampFinite(V4f y, V4f lo, V4f hi) {
#if defined(__SSE__) && !defined(KELVOR_GENERIC_VECTORS)
  return _mm_min_ps(_mm_max_ps(y, lo), hi);
#else
  const V4f o = y < lo ? lo : y;
  return o > hi ? hi : o;
#endif
}

inline float ClampUnit(float y) {
  return ClampUnit(V4f{y, 0.0f, 0.0f, 0.0f})[0];
}

// Conversions that write a whole register: the scalar SSE conversions keep
// the rest of their destination, a false dependency that can chain the
// iterations of a loop together.
typedef double V2d __attribute__((vector_size(16)));
inline V2d WidenLow(V4f x) {  // lanes 0 and 1
#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
  return _mm_cvtps_pd(x);
#else
  return __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), V2d);
#endif
}
inline V2d WidenHigh(V4f x) {  // lanes 2 and 3
  return WidenLow(__builtin_shufflevector(x, x, 2, 3, 2, 3));
}
// Lanes 0 and 1 are x rounded to float, lanes 2 and 3 are 0.
inline V4f NarrowBoth(double x) {
#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
  return _mm_cvtpd_ps(V2d{x, x});
#else
  const float f = static_cast<float>(x);
  return V4f{f, f, 0.0f, 0.0f};
#endif
}
inline double RoundToFloat(double x) {
  return static_cast<float>(x);
}

inline V4f NarrowPair(V2d low, V2d high) {
#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
  return __builtin_shufflevector(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high), 0, 1, 4, 5);
#else
  typedef float V2f __attribute__((vector_size(8)));
  return __builtin_shufflevector(__builtin_convertvector(low, V2f),
                                 __builtin_convertvector(high, V2f), 0, 1, 2, 3);
#endif
}
inline float Narrow(double x) {
#if defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
  return _mm_cvtpd_ps(V2d{x, x})[0];
#else
  return static_cast<float>(x);
#endif
}

// The waveform's second accumulator: phaseHi for forms 5 and 6, phaseLo for
// forms 7 and 8, none for the others.
constexpr bool UsesHigh(int form) {
  return form == 5 || form == 6;
}
constexpr bool UsesLow(int form) {
  return form == 7 || form == 8;
}
constexpr bool Moves(int form) {
  return form >= 1 && form <= 8;  // any other form is silent and stands still
}

// InsPly::Next keeps its filter history finite: NaN restarts it from 0, and
// beyond the float range it saturates at the largest float.
inline double FiniteHistory(double r) {
  if (r != r) return 0.0;
  if (r > FLT_MAX) return FLT_MAX;
  if (r < -FLT_MAX) return -FLT_MAX;
  return r;
}

// Reads the voice's per-block values.
struct FilterSetup {
  double gainCut;   // gain × cutOff, formed in double as InsPly::Next forms it
  double keep;      // 1 − cutOff, the weight of the history
  double feedback;  // resonance
};

FilterSetup ReadFilter(const InsPly& voice) {
  return {static_cast<double>(voice.gain) * voice.cutOff, 1.0 - voice.cutOff,
          static_cast<double>(voice.feedback)};
}

// Draws of noise_rand made ahead of their use, so that the sample loops call
// nothing (a call would clobber every vector register). The values are
// taken in the reference order; Finish puts the generator back to the state
// that the draws actually taken leave it in. The draws not taken stay for
// the next block, which takes them while the generator is still there.
class NoiseDraws {
 public:
  static constexpr int kCapacity = 256;

  NoiseDraws() = default;
  NoiseDraws(const NoiseDraws&) = delete;
  NoiseDraws& operator=(const NoiseDraws&) = delete;

  // Drops the draws held when the generator is no longer where the last
  // draw taken left it: something else drew from it, or set it, since.
  void Resume() {
    if (filled_ && noise_seed != TakenState()) filled_ = next_ = 0;
  }

  // The value of the next draw, as Wave::Next stores it.
  double Next() {
    if (__builtin_expect(next_ == filled_, 0)) Reserve(16);
    return values_[next_++];
  }
  int Left() const { return filled_ - next_; }
  // The draws made ready, for a caller that takes them from the front and
  // says with Taken how many it took. A few values past them, kSlack, may be
  // read and never used.
  static constexpr int kSlack = kelvor::kChannelSlots;
  const double* Front() const { return values_ + next_; }
  void Taken(int count) { next_ += count; }
  // Where the next draw is taken from, and a return there: the draws in
  // between are handed out again.
  int Position() const { return next_; }
  void Rewind(int position) { next_ = position; }

  // Makes at least `count` draws (at most kCapacity) ready, keeping those
  // made and not taken yet. It makes twice as many as asked: what is left
  // over usually serves the next block.
  __attribute__((noinline)) void Reserve(int count) {
    if (filled_ - next_ >= count) return;
    if (filled_ == 0) {
      before_ = noise_seed;
    } else {
      before_ = TakenState();
      noise_seed = static_cast<int32_t>(seeds_[filled_ - 1]);  // on from the last draw made
    }
    const int kept = filled_ - next_;
    for (int j = 0; j < kept; ++j) {
      seeds_[j] = seeds_[next_ + j];
      values_[j] = values_[next_ + j];
    }
    filled_ = count < kCapacity / 2 ? 2 * count : kCapacity;
    MakeDraws(seeds_ + kept, filled_ - kept);
    for (int j = kept; j < filled_; ++j) values_[j] = RoundToFloat(seeds_[j] * kNoiseScale - 1.0);
    for (int j = filled_; j < filled_ + kSlack; ++j) values_[j] = 0.0;
    next_ = 0;
  }

  void Finish() {
    if (filled_) noise_seed = TakenState();
  }

 private:
  // noise_seed as the draws taken leave it.
  int32_t TakenState() const { return next_ ? static_cast<int32_t>(seeds_[next_ - 1]) : before_; }

  // The next `count` results of noise_rand, leaving noise_seed as that many
  // calls would. noise_rand computes x' = 16807 x mod (2^31 - 1) exactly, so
  // from its next result x1 on, result j + 1 is 16807^j x1 mod (2^31 - 1):
  // four independent chains, each four draws long a step, instead of one
  // chain that waits on every multiplication.
  static void MakeDraws(uint32_t* out, int count) {
    if (count <= 0) return;
    out[0] = noise_rand();
    uint64_t power = 1;
    for (int j = 1; j < count && j < 4; ++j) {
      power = power * 16807u % kModulus;
      out[j] = MultiplyMod(out[0], power);
    }
    constexpr uint64_t kJump = 16807ull * 16807u % kModulus * 16807u % kModulus * 16807u % kModulus;
    for (int j = 4; j < count; ++j) out[j] = MultiplyMod(out[j - 4], kJump);
    noise_seed = static_cast<int32_t>(out[count - 1]);
  }

  static constexpr uint64_t kModulus = 2147483647u;

  // x × k mod (2^31 - 1), for x and k below 2^31 - 1.
  static uint32_t MultiplyMod(uint64_t x, uint64_t k) {
    uint64_t p = x * k;              // below 2^62
    p = (p & kModulus) + (p >> 31);  // 2^31 is 1 modulo 2^31 - 1
    p = (p & kModulus) + (p >> 31);
    return static_cast<uint32_t>(p >= kModulus ? p - kModulus : p);
  }

  int filled_ = 0;
  int next_ = 0;
  int32_t before_ = 0;  // noise_seed before the first draw held
  uint32_t seeds_[kCapacity];
  double values_[kCapacity + kSlack];
};

// About how many draws `count` samples of an oscillator take: a noise phase
// wraps once per 2 of advance, and at most once a sample. Too few draws cost
// a pause in the loop. Never below 0: the lanes' loop asks for one draw per
// noise lane more than this, which must keep it going.
double ExpectedDraws(const Wave& wave, unsigned long count) {
  // A phase that does not move up (inc 0, below 0 or NaN) never wraps.
  if (wave.form != 4 || !(wave.inc > 0.0f)) return 0.0;
  const double perSample = wave.inc < 2.0f ? wave.inc / 2.0 : 1.0;
  return perSample * static_cast<double>(count);
}

int DrawsFor(double expected) {
  return expected < NoiseDraws::kCapacity ? static_cast<int>(expected) + 1 : NoiseDraws::kCapacity;
}

// ---------------------------------------------------------------------------
// One channel: one loop per waveform, chosen once per block.

struct Osc {
  double phase;
  double partner;  // phaseHi or phaseLo, as the form uses
  double inc;
  double partnerInc;
  double pwm;
  double value;
};

Osc LoadOsc(const Wave& wave) {
  const bool low = UsesLow(wave.form);
  return {wave.phase, low ? wave.phaseLo : wave.phaseHi,
          wave.inc,   low ? wave.incLo : wave.incHi,
          wave.pwm,   wave.value};
}

void StoreOsc(const Osc& osc, Wave& wave) {
  if (!Moves(wave.form)) return;
  wave.phase = static_cast<float>(osc.phase);
  if (UsesHigh(wave.form)) wave.phaseHi = static_cast<float>(osc.partner);
  if (UsesLow(wave.form)) wave.phaseLo = static_cast<float>(osc.partner);
  wave.value = static_cast<float>(osc.value);
}

inline double Advance(double phase, double inc) {
  double s = phase + inc;
  if (s > 1.0) s -= 2.0;
  return RoundToFloat(s);
}

// Wave::Next for one form: the output from the phases before the step.
template <int kForm>
inline double Step(Osc& o, NoiseDraws* draws) {
  if constexpr (kForm == 1) {
    o.value = o.phase;
    o.phase = Advance(o.phase, o.inc);
  } else if constexpr (kForm == 2) {
    o.value = o.phase > o.pwm ? -1.0 : 1.0;
    o.phase = Advance(o.phase, o.inc);
  } else if constexpr (kForm == 3) {
    o.value = RoundToFloat(o.phase > 0.0 ? 1.0 - 2.0 * o.phase : 1.0 + 2.0 * o.phase);
    o.phase = Advance(o.phase, o.inc);
  } else if constexpr (kForm == 4) {
    const double s = o.phase + o.inc;
    if (s > 1.0) {
      o.phase = RoundToFloat(s - 2.0);
      o.value = draws->Next();
    } else {
      o.phase = RoundToFloat(s);
    }
  } else if constexpr (kForm == 5 || kForm == 7) {
    o.value = RoundToFloat((o.phase + o.partner) * 0.5);
    o.phase = Advance(o.phase, o.inc);
    o.partner = Advance(o.partner, o.partnerInc);
  } else if constexpr (kForm == 6 || kForm == 8) {
    o.value = RoundToFloat((o.phase > o.pwm ? 0.6 : -0.6) + (o.partner < o.pwm ? 0.4 : -0.4));
    o.phase = Advance(o.phase, o.inc);
    o.partner = Advance(o.partner, o.partnerInc);
  } else {
    return 0.0;  // silent
  }
  return o.value;
}

// Kept out of line: inlined into RenderBlock, its loop shares registers with
// the caller's code and comes out longer.
template <int kForm, bool kStem>
__attribute__((noinline)) void RenderOne(InsPly& voice, float* buffer, unsigned long count,
                                         float* stem, NoiseDraws& draws) {
  Osc osc = LoadOsc(*voice.osc);
  if (kForm == 4) draws.Reserve(DrawsFor(ExpectedDraws(*voice.osc, count) + 1.0));
  const FilterSetup f = ReadFilter(voice);
  double y1 = voice.y1;
  double y2 = voice.y2;
  float out = voice.out;
  const V4f lo = V4f{} - 1.0f;
  const V4f hi = V4f{} + 1.0f;
  auto sample = [&](unsigned long i) {
    const double w = Step<kForm>(osc, &draws);
    const double s = f.gainCut * w + f.keep * y1;
    double r = s + (s - y2) * f.feedback;
    if (__builtin_expect(!(std::fabs(r) <= FLT_MAX), 0)) r = FiniteHistory(r);  // one test
    y2 = y1;
    const V4f y = NarrowBoth(r);
    y1 = WidenLow(y)[0];
    out = ClampFinite(y, lo, hi)[0];  // the same as clamping r, then rounding
    if (kStem) stem[i] = out;
    // The mix of one channel: a sum with 0.0, so -0 gives +0.
    buffer[i] = out + 0.0f;
  };
  unsigned long i = 0;
  for (; i + 2 <= count; i += 2) {  // two at a time: y1 and y2 swap registers, not values
    sample(i);
    sample(i + 1);
  }
  if (i < count) sample(i);
  draws.Finish();
  StoreOsc(osc, *voice.osc);
  voice.y1 = static_cast<float>(y1);
  voice.y2 = static_cast<float>(y2);
  voice.out = out;
}

template <bool kStem>
void RenderOneChannel(InsPly& voice, float* buffer, unsigned long count, float* stem,
                      NoiseDraws& draws) {
  switch (voice.osc->form) {
    case 1:
      return RenderOne<1, kStem>(voice, buffer, count, stem, draws);
    case 2:
      return RenderOne<2, kStem>(voice, buffer, count, stem, draws);
    case 3:
      return RenderOne<3, kStem>(voice, buffer, count, stem, draws);
    case 4:
      return RenderOne<4, kStem>(voice, buffer, count, stem, draws);
    case 5:
      return RenderOne<5, kStem>(voice, buffer, count, stem, draws);
    case 6:
      return RenderOne<6, kStem>(voice, buffer, count, stem, draws);
    case 7:
      return RenderOne<7, kStem>(voice, buffer, count, stem, draws);
    case 8:
      return RenderOne<8, kStem>(voice, buffer, count, stem, draws);
    default:
      return RenderOne<0, kStem>(voice, buffer, count, stem, draws);
  }
}

// ---------------------------------------------------------------------------
// Two to four channels: one channel per vector lane, all channels in the same
// loop iteration, so that their filter recurrences (the dependent chain of a
// sample) overlap. Every lane evaluates one formula whose constants select
// its waveform:
//   value = float((X + Y) × scale)
//   saw 1:       X = phase,                       Y = phase,   scale 0.5
//   triangle 3:  X = phase > 0 ? -phase : phase,  Y = 0.5,     scale 2
//                (0.5 ∓ phase, doubled, rounds as 1 ∓ 2 × phase does)
//   saws 5, 7:   X = phase,                       Y = partner, scale 0.5
//   pulses:      X = base + (phase > pwm ? up : 0), Y = partner < pwm ? upHi : 0,
//                scale 1, where pulse 2 has base 1, up -2, upHi 0 (so -1 or
//                1), and pulses 6 and 8 have base float(-0.6 - 0.4), up and
//                upHi such that the four sums are exactly the four float
//                values of ±0.6 ± 0.4.
// Noise and silent lanes hold their value; the draws of the noise lanes are
// handed out after each sample's wraps are known, in channel order. The
// phases of a silent lane and the partner of a lane without one move in the
// loop but are neither used nor written back.

#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
constexpr int kLanes = 4;
#else
constexpr int kLanes = 2;  // what the baseline x86-64 instruction set holds
#endif

typedef double Vd __attribute__((vector_size(8 * kLanes)));
typedef int64_t Vm __attribute__((vector_size(8 * kLanes)));  // lane masks: all ones or 0

inline Vm AsBits(Vd x) {
  return reinterpret_cast<Vm>(x);
}
inline Vd AsDouble(Vm x) {
  return reinterpret_cast<Vd>(x);
}
inline Vd Splat(double x) {  // every lane x, -0 included (0 + -0 would be +0)
  Vd v;
  for (int k = 0; k < kLanes; ++k) v[k] = x;
  return v;
}
inline Vd Select(Vm mask, Vd yes, Vd no) {
  return AsDouble((mask & AsBits(yes)) | (~mask & AsBits(no)));
}

// The x86 forms spare instructions that the compiler's generic code adds (a
// zeroing move per conversion, lane-by-lane mask tests); the generic forms
// beside them give the same bits.
#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
typedef V4f Vn;  // the lanes as floats
inline Vn Narrow(Vd x) {
  return _mm256_cvtpd_ps(x);
}
inline Vd Widen(Vn x) {
  return _mm256_cvtps_pd(x);
}
inline int LaneBits(Vm mask) {  // bit k for lane k
  return _mm256_movemask_pd(AsDouble(mask));
}
#elif defined(__SSE2__) && !defined(KELVOR_GENERIC_VECTORS)
typedef V4f Vn;            // the lanes as floats, in the low half
inline Vn Narrow(Vd x) {
  return _mm_cvtpd_ps(x);
}
inline Vd Widen(Vn x) {
  return _mm_cvtps_pd(x);
}
inline int LaneBits(Vm mask) {
  return _mm_movemask_pd(AsDouble(mask));
}
#else
typedef float Vn __attribute__((vector_size(4 * kLanes)));
inline Vn Narrow(Vd x) {
  return __builtin_convertvector(x, Vn);
}
inline Vd Widen(Vn x) {
  return __builtin_convertvector(x, Vd);
}
inline int LaneBits(Vm mask) {
  int bits = 0;
  for (int k = 0; k < kLanes; ++k) bits |= mask[k] ? 1 << k : 0;
  return bits;
}
#endif

inline Vd RoundToFloat(Vd x) {
  return Widen(Narrow(x));
}
inline void StoreFloats(float* to, Vn x) {
  std::memcpy(to, &x, kLanes * sizeof(float));
}

// A vector from kLanes doubles, built in registers: inserting into a vector
// in memory would stall the load that follows.
#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
inline Vd FromScalars(const double* f) {
  return Vd{f[0], f[1], f[2], f[3]};
}
#else
inline Vd FromScalars(const double* f) {
  return Vd{f[0], f[1]};
}
#endif

constexpr int64_t DoubleBits(double x) {
  return __builtin_bit_cast(int64_t, x);
}

// The channels of one vector.
struct Lanes {
  Vd phase;
  Vd partner;
  Vd value;  // the waveform's last output, as Wave::value
  Vd y1;
  Vd y2;
};

// What stays fixed for the block. The sample loop reads it where it lies,
// as operands, and keeps its registers for the recurrences.
struct LaneSetup {
  Vd inc;
  Vd partnerInc;  // 0 in lanes without a partner
  Vd pwm;
  Vm audible;   // forms 1 to 8: the output is the value; silent lanes give 0
  Vm noise;     // form 4
  Vm held;      // noise and silent lanes: the formula does not give the value
  Vm linear;    // X is the (possibly negated) phase
  Vm triSign;   // sign bit in triangle lanes: negate a positive phase
  Vm up;        // pulse lanes: added to X above pwm
  Vm upHi;      // double pulse lanes: Y when the partner is below pwm
  Vm yPhase;    // Y is the phase (saw)
  Vm yPartner;  // Y is the partner (forms 5, 7)
  Vm yConst;    // Y's constant, 0.5 in triangle lanes
  Vd base;      // X's constant in pulse lanes
  Vd scale;
  Vd gainCut, keep, feedback;
};

// What a lane holds because of its waveform alone.
struct FormLane {
  int64_t audible, noise, held, linear, triSign, up, upHi;
  int64_t yPhase, yPartner, yConst;
  double base, scale;
};

constexpr FormLane MakeFormLane(int form) {
  const int64_t all = -1;
  FormLane l = {};
  l.audible = Moves(form) ? all : 0;
  l.noise = form == 4 ? all : 0;
  l.held = form == 4 || !Moves(form) ? all : 0;
  l.scale = 1.0;
  switch (form) {
    case 1:
      l.linear = l.yPhase = all;
      l.scale = 0.5;
      break;
    case 2:
      l.base = 1.0;
      l.up = DoubleBits(-2.0);
      break;
    case 3:
      l.linear = all;
      l.triSign = DoubleBits(-0.0);
      l.yConst = DoubleBits(0.5);
      l.scale = 2.0;
      break;
    case 5:
    case 7:
      l.linear = l.yPartner = all;
      l.scale = 0.5;
      break;
    case 6:
    case 8: {
      // The four outputs of Wave::Next, each exact in double, and sums of
      // them that reproduce each one exactly.
      const double lowLow = static_cast<float>(-0.6 + -0.4);
      const double highLow = static_cast<float>(0.6 + -0.4);
      const double lowHigh = static_cast<float>(-0.6 + 0.4);
      l.base = lowLow;
      l.up = DoubleBits(highLow - lowLow);
      l.upHi = DoubleBits(lowHigh - lowLow);
      break;
    }
    default:
      break;
  }
  return l;
}

// Forms 0 to 8; every other form is silent, as 0 is. Built by the compiler,
// so a host that plays during its own static initialisation finds it ready.
constexpr FormLane kFormLanes[9] = {MakeFormLane(0), MakeFormLane(1), MakeFormLane(2),
                                    MakeFormLane(3), MakeFormLane(4), MakeFormLane(5),
                                    MakeFormLane(6), MakeFormLane(7), MakeFormLane(8)};

// One channel's own values for Lanes, gathered as scalars first: writing
// lanes one by one into vectors in memory would stall the loads of those
// vectors.
struct Lane {
  double phase, partner, value, y1, y2;
  double inc, partnerInc, pwm;
  double gainCut, keep, feedback;
  const FormLane* form;
};

// A lane that no channel plays: silent, every weight 0, its filter at 0.
constexpr Lane kSilentLane = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, kFormLanes};

void LoadLane(Lane& l, const InsPly& voice) {
  const Wave& wave = *voice.osc;
  const uint8_t form = wave.form;
  const bool high = UsesHigh(form);
  const bool low = UsesLow(form);
  l.phase = wave.phase;
  l.partner = low ? wave.phaseLo : wave.phaseHi;
  l.value = wave.value;
  l.y1 = voice.y1;
  l.y2 = voice.y2;
  l.inc = wave.inc;
  l.partnerInc = high ? wave.incHi : low ? wave.incLo : 0.0f;
  l.pwm = wave.pwm;
  const FilterSetup f = ReadFilter(voice);
  l.gainCut = f.gainCut;
  l.keep = f.keep;
  l.feedback = f.feedback;
  l.form = kFormLanes + (form < 9 ? form : 0);
}

template <class V, class T>
inline V Gather(const Lane* lane, T Lane::*field) {
  V v;
  for (int k = 0; k < kLanes; ++k) v[k] = lane[k].*field;
  return v;
}

template <class V, class T>
inline V GatherForm(const Lane* lane, T FormLane::*field) {
  V v;
  for (int k = 0; k < kLanes; ++k) v[k] = lane[k].form->*field;
  return v;
}

void MakeLanes(const Lane* lane, Lanes& l, LaneSetup& f) {
  l.phase = Gather<Vd>(lane, &Lane::phase);
  l.partner = Gather<Vd>(lane, &Lane::partner);
  l.value = Gather<Vd>(lane, &Lane::value);
  l.y1 = Gather<Vd>(lane, &Lane::y1);
  l.y2 = Gather<Vd>(lane, &Lane::y2);
  f.inc = Gather<Vd>(lane, &Lane::inc);
  f.partnerInc = Gather<Vd>(lane, &Lane::partnerInc);
  f.pwm = Gather<Vd>(lane, &Lane::pwm);
  f.gainCut = Gather<Vd>(lane, &Lane::gainCut);
  f.keep = Gather<Vd>(lane, &Lane::keep);
  f.feedback = Gather<Vd>(lane, &Lane::feedback);
  f.audible = GatherForm<Vm>(lane, &FormLane::audible);
  f.noise = GatherForm<Vm>(lane, &FormLane::noise);
  f.held = GatherForm<Vm>(lane, &FormLane::held);
  f.linear = GatherForm<Vm>(lane, &FormLane::linear);
  f.triSign = GatherForm<Vm>(lane, &FormLane::triSign);
  f.up = GatherForm<Vm>(lane, &FormLane::up);
  f.upHi = GatherForm<Vm>(lane, &FormLane::upHi);
  f.yPhase = GatherForm<Vm>(lane, &FormLane::yPhase);
  f.yPartner = GatherForm<Vm>(lane, &FormLane::yPartner);
  f.yConst = GatherForm<Vm>(lane, &FormLane::yConst);
  f.base = GatherForm<Vd>(lane, &FormLane::base);
  f.scale = GatherForm<Vd>(lane, &FormLane::scale);
}

void StoreLane(const Lanes& l, int k, InsPly& voice, bool rendered) {
  Wave& wave = *voice.osc;
  if (Moves(wave.form)) {
    wave.phase = static_cast<float>(l.phase[k]);
    if (UsesHigh(wave.form)) wave.phaseHi = static_cast<float>(l.partner[k]);
    if (UsesLow(wave.form)) wave.phaseLo = static_cast<float>(l.partner[k]);
    wave.value = static_cast<float>(l.value[k]);
  }
  voice.y2 = static_cast<float>(l.y2[k]);
  voice.y1 = static_cast<float>(l.y1[k]);
  if (rendered) voice.out = ClampUnit(voice.y1);
}

// The waveform step of every lane: sets value (draws aside) and returns the
// lanes whose noise wraps on this sample.
inline Vm StepLanes(Lanes& l, const LaneSetup& f) {
  const Vd one = Splat(1.0);
  const Vm two = AsBits(Splat(2.0));
  const Vm phaseBits = AsBits(l.phase);
  const Vm above = l.phase > f.pwm;
  const Vm partnerBelow = l.partner < f.pwm;
  const Vm signedPhase = phaseBits ^ ((l.phase > Splat(0.0)) & f.triSign);
  const Vd x = AsDouble((signedPhase & f.linear) | (above & f.up)) + f.base;
  const Vd y = AsDouble((partnerBelow & f.upHi) | (phaseBits & f.yPhase) |
                        (AsBits(l.partner) & f.yPartner) | f.yConst);
  l.value = Select(f.held, l.value, RoundToFloat((x + y) * f.scale));

  Vd s = l.phase + f.inc;
  const Vm wrap = s > one;
  s -= AsDouble(wrap & two);
  l.phase = RoundToFloat(s);
  Vd t = l.partner + f.partnerInc;
  t -= AsDouble((t > one) & two);
  l.partner = RoundToFloat(t);
  return wrap & f.noise;
}

// FiniteHistory on every lane.
__attribute__((noinline)) Vd FiniteLanes(Vd r) {
  const Vd hi = Splat(FLT_MAX);
  const Vd lo = Splat(-FLT_MAX);
  r = AsDouble(AsBits(r) & (r == r));  // NaN gives +0
  r = r > hi ? hi : r;
  return r < lo ? lo : r;
}

// Lanes whose |x| is not at most FLT_MAX: infinite or NaN ones.
inline int Unbounded(Vd x) {
  const Vm magnitude = AsBits(x) & ~AsBits(Splat(-0.0));  // the sign bit cleared
  return LaneBits(~(AsDouble(magnitude) <= Splat(FLT_MAX)));
}

// InsPly::Next's filter on every lane; stores the new y1 of each lane, as a
// float, at `y`. Unchecked, it leaves out FiniteHistory: a history that
// leaves the float range becomes infinite or NaN and stays so, so a check of
// y1 after a run of samples tells whether the run has to be done again,
// checked.
template <bool kChecked>
inline void FilterLanes(Lanes& l, const LaneSetup& f, float* y) {
  const Vd w = AsDouble(AsBits(l.value) & f.audible);
  const Vd s = f.gainCut * w + f.keep * l.y1;
  Vd r = s + (s - l.y2) * f.feedback;
  if (kChecked && __builtin_expect(Unbounded(r) != 0, 0)) r = FiniteLanes(r);
  l.y2 = l.y1;
  const Vn rounded = Narrow(r);
  l.y1 = Widen(rounded);
  StoreFloats(y, rounded);
}

// The mix of a stretch of filter outputs (four floats a sample, by channel):
// clamped as InsPly::Next clamps, summed from 0.0 in channel order and
// divided by the channel count, as Play mixes. Four samples at a time, with
// the samples in the vector lanes, so each lane's additions keep their order.
template <int kChannels, bool kStems>
void MixStretch(const float* filtered, unsigned long n, float* buffer, float* const* stems,
                unsigned long at) {
  unsigned long i = 0;
  for (; i + 4 <= n; i += 4) {
    V4f rows[4];
    for (int j = 0; j < 4; ++j) {
      std::memcpy(&rows[j], filtered + (i + j) * kelvor::kChannelSlots, sizeof rows[j]);
      rows[j] = ClampUnit(rows[j]);  // InsPly::out of every channel
    }
    const V4f a = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const V4f b = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const V4f c = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const V4f d = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    const V4f columns[4] = {
        __builtin_shufflevector(a, b, 0, 1, 4, 5), __builtin_shufflevector(a, b, 2, 3, 6, 7),
        __builtin_shufflevector(c, d, 0, 1, 4, 5), __builtin_shufflevector(c, d, 2, 3, 6, 7)};
    for (int ch = 0; ch < kChannels; ++ch) {
      if (kStems && stems[ch]) std::memcpy(stems[ch] + at + i, &columns[ch], sizeof columns[ch]);
    }
#if defined(__AVX__) && !defined(KELVOR_GENERIC_VECTORS)
    Vd sum = Splat(0.0);
    for (int ch = 0; ch < kChannels; ++ch) sum += Widen(columns[ch]);
    const V4f mixed = Narrow(sum / static_cast<double>(kChannels));
#else
    V2d low = {0.0, 0.0};
    V2d high = {0.0, 0.0};
    for (int ch = 0; ch < kChannels; ++ch) {
      low += WidenLow(columns[ch]);
      high += WidenHigh(columns[ch]);
    }
    const V4f mixed =
        NarrowPair(low / static_cast<double>(kChannels), high / static_cast<double>(kChannels));
#endif
    std::memcpy(buffer + i, &mixed, sizeof mixed);
  }
  for (; i < n; ++i) {
    V4f y;
    std::memcpy(&y, filtered + i * kelvor::kChannelSlots, sizeof y);
    const V4f out = ClampUnit(y);
    const V2d low = WidenLow(out);
    const V2d high = WidenHigh(out);
    const double wide[4] = {low[0], low[1], high[0], high[1]};
    double sum = 0.0;
    for (int ch = 0; ch < kChannels; ++ch) {
      sum += wide[ch];
      if (kStems && stems[ch]) stems[ch][at + i] = out[ch];
    }
    buffer[i] = Narrow(sum / kChannels);
  }
}

constexpr int kStride = kelvor::kChannelSlots;  // floats a sample in a stretch's filter outputs

// Gives each lane that draws on this sample (its bit set in `wraps`) the next
// draw at `drawn`, channel 0 first, as Play steps them, and moves `drawn`
// past the draws taken.
#if defined(__AVX512F__) && defined(__AVX512VL__) && !defined(KELVOR_GENERIC_VECTORS)
// One instruction does it: an expanding load puts consecutive draws into the
// drawing lanes, lowest lane first. No branch, so none to mispredict.
template <int kGroups>
inline void HandOutDraws(Lanes* lanes, const Vm* wraps, const double*& drawn) {
  for (int g = 0; g < kGroups; ++g) {
    const __m256i bits = reinterpret_cast<__m256i>(wraps[g]);
    const __mmask8 takes = _mm256_test_epi64_mask(bits, bits);
    lanes[g].value = _mm256_mask_expandloadu_pd(lanes[g].value, takes, drawn);
    drawn += __builtin_popcount(takes);
  }
}
#else
template <int kGroups>
inline void HandOutDraws(Lanes* lanes, const Vm* wraps, const double*& drawn) {
  int bits = 0;  // bit c: channel c draws
  for (int g = 0; g < kGroups; ++g) bits |= LaneBits(wraps[g]) << (g * kLanes);
  if (__builtin_expect(bits == 0, 1)) return;  // most samples draw nothing
  for (int g = 0; g < kGroups; ++g) {
    // Every lane looks at the next draw and a drawing lane takes it, without
    // a branch: which lanes draw follows no pattern.
    double fresh[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      fresh[k] = *drawn;
      drawn += bits >> (g * kLanes + k) & 1;
    }
    lanes[g].value = Select(wraps[g], FromScalars(fresh), lanes[g].value);
  }
}
#endif

// The sample loop over a stretch of at most n samples, the filter outputs
// going to `filtered`, kStride floats a sample. Stops early, and returns how
// many samples it rendered, when the draws made ready run short.
template <int kGroups, bool kNoise, bool kChecked>
unsigned long RunLanes(Lanes* state, const LaneSetup* setup, unsigned long n, float* filtered,
                       NoiseDraws& draws, int noiseLanes) {
  Lanes lanes[kGroups];
  for (int g = 0; g < kGroups; ++g) lanes[g] = state[g];
  const double* const first = draws.Front();
  const double* drawn = first;
  const double* const end = first + draws.Left();
  for (unsigned long i = 0; i < n; ++i) {
    if (kNoise && __builtin_expect(end - drawn < noiseLanes, 0)) {
      n = i;
      break;
    }
    Vm wraps[kGroups];
    for (int g = 0; g < kGroups; ++g) wraps[g] = StepLanes(lanes[g], setup[g]);
    if (kNoise) HandOutDraws<kGroups>(lanes, wraps, drawn);
    for (int g = 0; g < kGroups; ++g) {
      FilterLanes<kChecked>(lanes[g], setup[g], filtered + i * kStride + g * kLanes);
    }
  }
  draws.Taken(static_cast<int>(drawn - first));
  for (int g = 0; g < kGroups; ++g) state[g] = lanes[g];
  return n;
}

// The fields of a voice that its lane is built from, as runs of floats. The
// moving ones are those a block stores back.
struct FieldRun {
  size_t from, bytes;
};
constexpr FieldRun Run(size_t first, size_t last) {
  return {first, last + sizeof(float) - first};
}
constexpr FieldRun kWaveSettings = Run(offsetof(Wave, pwm), offsetof(Wave, incLo));
constexpr FieldRun kWaveMoving = Run(offsetof(Wave, phase), offsetof(Wave, value));
constexpr FieldRun kFilterSettings = Run(offsetof(InsPly, feedback), offsetof(InsPly, cutOff));
constexpr FieldRun kHistory = Run(offsetof(InsPly, y2), offsetof(InsPly, y1));
static_assert(kWaveSettings.bytes == 4 * sizeof(float) && kWaveMoving.bytes == 4 * sizeof(float) &&
                  kFilterSettings.bytes == 3 * sizeof(float) && kHistory.bytes == 2 * sizeof(float),
              "the fields a lane is built from lie together");

template <class Record>
const unsigned char* Bytes(const Record& record, FieldRun run) {
  return reinterpret_cast<const unsigned char*>(&record) + run.from;
}

// Nonzero when the kBytes bytes at a and b differ (a whole number of 32-bit
// words), found in words of Word without a call or a branch. Fields that a
// block has just stored float by float are read 32 bits at a time: a wider
// load cannot take its bytes from several narrower stores still in flight,
// and waits for them to reach the cache.
template <class Word, size_t kBytes>
uint64_t Differs(const unsigned char* a, const unsigned char* b) {
  static_assert(kBytes % sizeof(uint32_t) == 0, "whole words");
  uint64_t difference = 0;
  size_t j = 0;
  for (; j + sizeof(Word) <= kBytes; j += sizeof(Word)) {
    Word x, y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    difference |= x ^ y;
  }
  for (; j < kBytes; j += sizeof(uint32_t)) {
    uint32_t x, y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    difference |= x ^ y;
  }
  return difference;
}

template <size_t kBytes>
void CopyWords(unsigned char* to, const unsigned char* from) {  // 32 bits at a time, as above
  for (size_t j = 0; j < kBytes; j += sizeof(uint32_t))
    std::memcpy(to + j, from + j, sizeof(uint32_t));
}

// A voice as a block left it. While the voice holds these bits, the lanes
// that the block left are the lanes LoadLane and MakeLanes would build: each
// value a lane carries is a float, and goes back into the voice unchanged.
// (A silent lane's phases and the partner of a lane without one are the
// exceptions, and neither is used.)
struct VoiceKey {
  unsigned char waveSettings[kWaveSettings.bytes];
  unsigned char waveMoving[kWaveMoving.bytes];
  unsigned char filterSettings[kFilterSettings.bytes];
  unsigned char history[kHistory.bytes];
  uint32_t form;

  void Take(const InsPly& voice) {
    const Wave& wave = *voice.osc;
    std::memcpy(waveSettings, Bytes(wave, kWaveSettings), sizeof waveSettings);
    std::memcpy(filterSettings, Bytes(voice, kFilterSettings), sizeof filterSettings);
    form = wave.form;
    TakeMoving(voice);
  }
  // After a block: only the moving fields can have changed.
  void TakeMoving(const InsPly& voice) {
    CopyWords<sizeof waveMoving>(waveMoving, Bytes(*voice.osc, kWaveMoving));
    CopyWords<sizeof history>(history, Bytes(voice, kHistory));
  }
  // Nonzero when the voice holds anything else.
  uint64_t Differs(const InsPly& voice) const {
    const Wave& wave = *voice.osc;
    return ::Differs<uint64_t, sizeof waveSettings>(waveSettings, Bytes(wave, kWaveSettings)) |
           ::Differs<uint64_t, sizeof filterSettings>(filterSettings,
                                                      Bytes(voice, kFilterSettings)) |
           ::Differs<uint32_t, sizeof waveMoving>(waveMoving, Bytes(wave, kWaveMoving)) |
           ::Differs<uint32_t, sizeof history>(history, Bytes(voice, kHistory)) |
           (form ^ wave.form);
  }
};

constexpr int kGroupSlots = kelvor::kChannelSlots / kLanes;

}  // namespace

// What one block leaves for the next.
struct kelvor::BlockCache {
  int channels = 0;  // the channel count that the lanes were left by; 0: none
  VoiceKey keys[kChannelSlots];
  Lanes lanes[kGroupSlots];
  LaneSetup fixed[kGroupSlots];
  int noiseLanes = 0;         // lanes of form 4
  double drawsPerSample = 0;  // how many draws the noise lanes take a sample, about
  NoiseDraws draws;
};

kelvor::BlockCache* NewBlockCache() {
  return new kelvor::BlockCache;
}

void DeleteBlockCache(kelvor::BlockCache* cache) {
  delete cache;
}

namespace {

using kelvor::BlockCache;

template <int kChannels>
bool LanesKept(const BlockCache& cache, Player* const* players) {
  if (cache.channels != kChannels) return false;
  uint64_t difference = 0;
  for (int c = 0; c < kChannels; ++c) difference |= cache.keys[c].Differs(*players[c]->voice);
  return difference == 0;
}

template <int kChannels>
void BuildLanes(BlockCache& cache, Player* const* players) {
  constexpr int kGroups = (kChannels + kLanes - 1) / kLanes;
  Lane setup[kGroups * kLanes];
  cache.noiseLanes = 0;
  cache.drawsPerSample = 0.0;
  for (int c = 0; c < kGroups * kLanes; ++c) {
    if (c < kChannels) {
      const InsPly& voice = *players[c]->voice;
      LoadLane(setup[c], voice);
      cache.noiseLanes += voice.osc->form == 4;
      cache.drawsPerSample += ExpectedDraws(*voice.osc, 1);
      cache.keys[c].Take(voice);
    } else {
      setup[c] = kSilentLane;
    }
  }
  for (int g = 0; g < kGroups; ++g) MakeLanes(setup + g * kLanes, cache.lanes[g], cache.fixed[g]);
  cache.channels = kChannels;
}

template <int kChannels, bool kNoise, bool kStems>
void RenderLanes(Player* const* players, float* buffer, unsigned long count, float* const* stems,
                 BlockCache& cache) {
  constexpr int kGroups = (kChannels + kLanes - 1) / kLanes;
  Lanes* const lanes = cache.lanes;
  const LaneSetup* const fixed = cache.fixed;
  const int noiseLanes = cache.noiseLanes;
  NoiseDraws& draws = cache.draws;

  // The filter outputs of a stretch, mixed in a second loop: the mix's chain
  // of additions then stays out of the loop that carries the filter
  // recurrences, whose registers it would otherwise hold.
  constexpr unsigned long kStretch = 256;
  alignas(16) float filtered[kStretch * kStride];
  if (kGroups * kLanes < kStride) std::memset(filtered, 0, sizeof filtered);  // lanes never written
  for (unsigned long start = 0; start < count;) {
    unsigned long n = count - start < kStretch ? count - start : kStretch;
    // The draws the stretch will take, as a rule, and one more for each
    // noise channel; the loop stops early when they run short, so that it
    // never has to call out for more.
    if (kNoise) draws.Reserve(DrawsFor(noiseLanes + cache.drawsPerSample * static_cast<double>(n)));
    Lanes before[kGroups];
    for (int g = 0; g < kGroups; ++g) before[g] = lanes[g];
    const int drawn = draws.Position();
    n = RunLanes<kGroups, kNoise, false>(lanes, fixed, n, filtered, draws, noiseLanes);
    int unbounded = 0;
    for (int g = 0; g < kGroups; ++g) unbounded |= Unbounded(lanes[g].y1);
    if (__builtin_expect(unbounded != 0, 0)) {
      for (int g = 0; g < kGroups; ++g) lanes[g] = before[g];
      draws.Rewind(drawn);
      n = RunLanes<kGroups, kNoise, true>(lanes, fixed, n, filtered, draws, noiseLanes);
    }

    MixStretch<kChannels, kStems>(filtered, n, buffer + start, stems, start);
    start += n;
  }

  draws.Finish();
  for (int c = 0; c < kChannels; ++c) {
    InsPly& voice = *players[c]->voice;
    StoreLane(lanes[c / kLanes], c % kLanes, voice, count > 0);
    cache.keys[c].TakeMoving(voice);
  }
}

template <int kChannels>
void RenderChannels(Player* const* players, float* buffer, unsigned long count, float* const* stems,
                    bool anyStem, BlockCache& cache) {
  if (!LanesKept<kChannels>(cache, players)) BuildLanes<kChannels>(cache, players);
  if (cache.noiseLanes) {
    if (anyStem) return RenderLanes<kChannels, true, true>(players, buffer, count, stems, cache);
    return RenderLanes<kChannels, true, false>(players, buffer, count, stems, cache);
  }
  if (anyStem) return RenderLanes<kChannels, false, true>(players, buffer, count, stems, cache);
  return RenderLanes<kChannels, false, false>(players, buffer, count, stems, cache);
}

}  // namespace

void RenderBlock(Song& song, float* buffer, unsigned long count, float* const* channelBuffers,
                 unsigned long offset) {
  const int channels = PlayedChannels(song);
  float* stems[kelvor::kChannelSlots] = {};
  bool anyStem = false;
  for (int c = 0; channelBuffers && c < channels; ++c) {
    if (channelBuffers[c]) {
      stems[c] = channelBuffers[c] + offset;
      anyStem = true;
    }
  }
  BlockCache& cache = *song.blockCache;
  cache.draws.Resume();
  switch (channels) {
    case 1: {
      InsPly& voice = *song.players[0]->voice;
      if (anyStem) return RenderOneChannel<true>(voice, buffer, count, stems[0], cache.draws);
      return RenderOneChannel<false>(voice, buffer, count, nullptr, cache.draws);
    }
    case 2:
      return RenderChannels<2>(song.players, buffer, count, stems, anyStem, cache);
    case 3:
      return RenderChannels<3>(song.players, buffer, count, stems, anyStem, cache);
    case 4:
      return RenderChannels<4>(song.players, buffer, count, stems, anyStem, cache);
    default:
      for (unsigned long i = 0; i < count; ++i) buffer[i] = 0.0f;  // no channels: silence
  }
}
