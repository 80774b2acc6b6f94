// The number types of the voice arithmetic and their few primitive
// operations: doubles and floats one value at a time, and vectors of them
// with one channel (or one sample) per lane.
//
// This is the only file that knows the processor. KELVOR_X86_VECTORS is set
// on x86 targets with SSE2 unless KELVOR_GENERIC_VECTORS asks for the
// compiler's generic vector code, which every other target (the web
// included) builds. Both give the same bits; the x86 forms spare
// instructions that the generic code adds (a zeroing move per conversion,
// lane-by-lane mask tests).
#ifndef KELVOR_VECTORS_H
#define KELVOR_VECTORS_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && \
    !defined(KELVOR_GENERIC_VECTORS)
#define KELVOR_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace kelvor {

// ---------------------------------------------------------------------------
// One value at a time.

inline double Select(bool condition, double yes, double no) {
  return condition ? yes : no;
}
inline float Select(bool condition, float yes, float no) {
  return condition ? yes : no;
}
inline double RoundToFloat(double x) {  // the float nearest x, as a double
  return static_cast<float>(x);
}
inline double Magnitude(double x) {
  return std::fabs(x);
}

#if defined(__wasm_simd128__)
// The WebAssembly engines build a constant from its bits wherever a loop
// uses it, in every iteration: three or four instructions for a vector, two
// for a double, where a load from memory is one. Splat of one of the voice
// arithmetic's constants (kPooled) therefore reads it from kPool, the
// constant in every lane, with a volatile load: the compilers neither fold
// it back into an immediate nor read it once for several uses, which keeps
// it live across the loop, and on the stack, in these engines.
constexpr double kPooled[] = {1.0, -1.0, 2.0, 0.5, 0.6, -0.6, 0.4, -0.4, FLT_MAX, -FLT_MAX, -0.0};
constexpr int kPooledCount = sizeof kPooled / sizeof kPooled[0];

template <class T>
struct Pool {
  alignas(16) T values[kPooledCount][16 / sizeof(T)];
};
template <class T>
constexpr Pool<T> MakePool() {
  Pool<T> pool = {};
  for (int i = 0; i < kPooledCount; ++i) {
    for (T& lane : pool.values[i]) lane = static_cast<T>(kPooled[i]);
  }
  return pool;
}
template <class T>
inline constexpr Pool<T> kPool = MakePool<T>();

// The slot of x in kPooled by its bits (-0 is not 0), or -1.
constexpr int PooledSlot(double x) {
  for (int i = 0; i < kPooledCount; ++i) {
    if (__builtin_bit_cast(uint64_t, kPooled[i]) == __builtin_bit_cast(uint64_t, x)) return i;
  }
  return -1;
}

// The number type of one lane of D.
template <class D>
struct LaneOf {
  typedef std::remove_reference_t<decltype(std::declval<D&>()[0])> type;
};
template <>
struct LaneOf<double> {
  typedef double type;
};
template <>
struct LaneOf<float> {
  typedef float type;
};

// Sets v to x in every lane from kPool when x is a constant there.
template <class D>
inline bool FromPool(double x, D& v) {
  if (!__builtin_constant_p(x) || PooledSlot(x) < 0) return false;
  v = *reinterpret_cast<const volatile D*>(kPool<typename LaneOf<D>::type>.values[PooledSlot(x)]);
  return true;
}
#else
template <class D>
inline bool FromPool(double, D&) {
  return false;
}
#endif

// x in every lane of a D; for double, x itself. -0 stays -0 (0 + -0 would
// be +0). The loop is unrolled by request: clang for WebAssembly kept it
// as a loop, storing each lane through memory, in every sample.
template <class D>
inline D Splat(double x) {
  D v;
  if (FromPool(x, v)) return v;
#pragma GCC unroll 8
  for (unsigned k = 0; k < sizeof v / sizeof v[0]; ++k) v[k] = x;
  return v;
}
template <>
inline double Splat<double>(double x) {
  double v;
  return FromPool(x, v) ? v : x;
}
template <>
inline float Splat<float>(double x) {
  float v;
  return FromPool(x, v) ? v : static_cast<float>(x);
}

// ---------------------------------------------------------------------------
// Four floats: four channels, or four samples of one channel.

typedef float V4f __attribute__((vector_size(16)));
typedef double V2d __attribute__((vector_size(16)));

// a > b ? a : b and a < b ? a : b lane by lane: with a NaN, b. In
// WebAssembly the pseudo-minimum and -maximum are exactly these with the
// operands swapped, one instruction each; the comparison and select that
// clang makes of the generic form are four.
inline V4f Max(V4f a, V4f b) {
#if KELVOR_X86_VECTORS
  return _mm_max_ps(a, b);
#elif defined(__wasm_simd128__)
  return __builtin_wasm_pmax_f32x4(b, a);  // b < a ? a : b
#else
  return a > b ? a : b;
#endif
}
inline V4f Min(V4f a, V4f b) {
#if KELVOR_X86_VECTORS
  return _mm_min_ps(a, b);
#elif defined(__wasm_simd128__)
  return __builtin_wasm_pmin_f32x4(b, a);  // a < b ? a : b
#else
  return a < b ? a : b;
#endif
}
inline float Max(float a, float b) {
  return a > b ? a : b;
}
inline float Min(float a, float b) {
  return a < b ? a : b;
}

// clang for WebAssembly folds a narrowing that is widened again, or whose
// halves are shuffled together, into conversions lane by lane (extract,
// demote, and promote or insert, for each); an empty asm statement between
// the two keeps each one instruction. Shuffles too: clang merges one into
// the shuffle or conversion that follows it, and the engines build such a
// merged shuffle of two vectors from two byte shuffles and an OR, each
// mask made in four instructions, where each shuffle alone is one.
inline V4f KeptWhole(V4f x) {
#if defined(__wasm_simd128__)
  __asm__("" : "+r"(x));
#endif
  return x;
}

// Conversions that write a whole register: the scalar SSE conversions keep
// the rest of their destination, a false dependency that can chain the
// iterations of a loop together.
inline V2d WidenLow(V4f x) {  // lanes 0 and 1
#if KELVOR_X86_VECTORS
  return _mm_cvtps_pd(x);
#else
  return __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), V2d);
#endif
}
inline V2d WidenHigh(V4f x) {  // lanes 2 and 3
  return WidenLow(KeptWhole(__builtin_shufflevector(x, x, 2, 3, 2, 3)));
}
// Lanes 0 and 1 are those of x rounded to float, lanes 2 and 3 are 0. The
// generic form converts four doubles, two of them zeros, to four floats: the
// pattern of WebAssembly's f32x4.demote_f64x2_zero. Converting two doubles
// to two floats is split lane by lane there.
inline V4f NarrowLow(V2d x) {
#if KELVOR_X86_VECTORS
  return _mm_cvtpd_ps(x);
#else
  return __builtin_convertvector(__builtin_shufflevector(x, V2d{}, 0, 1, 2, 3), V4f);
#endif
}
inline V4f NarrowPair(V2d low, V2d high) {
  return __builtin_shufflevector(KeptWhole(NarrowLow(low)), KeptWhole(NarrowLow(high)), 0, 1, 4, 5);
}

inline float Narrow(double x) {
#if KELVOR_X86_VECTORS
  return _mm_cvtpd_ps(V2d{x, x})[0];
#else
  return static_cast<float>(x);
#endif
}

// ---------------------------------------------------------------------------
// The one-channel renderer's filter history (OneHistory) and its value
// rounded to float (OneRounded). On x86 and with WebAssembly SIMD the
// history fills both lanes of a pair, so that its round trip through float is
// two conversions of whole registers: the scalar conversions keep the rest of
// their destination, a dependency from one sample to the next. Elsewhere the
// history is one double.

#if KELVOR_X86_VECTORS || defined(__wasm_simd128__)
typedef V2d OneHistory;
typedef V4f OneRounded;  // lanes 0 and 1 hold the value
inline OneRounded NarrowHistory(OneHistory x) {
  return KeptWhole(NarrowLow(x));
}
inline OneHistory WidenHistory(OneRounded x) {
  return WidenLow(x);
}
#else
typedef double OneHistory;
typedef float OneRounded;
inline OneRounded NarrowHistory(OneHistory x) {
  return static_cast<float>(x);
}
inline OneHistory WidenHistory(OneRounded x) {
  return x;
}
#endif

// Lane 0, or the value itself.
inline double First(double x) {
  return x;
}
inline double First(V2d x) {
  return x[0];
}
inline float First(float x) {
  return x;
}
inline float First(V4f x) {
  return x[0];
}

// ---------------------------------------------------------------------------
// One channel per lane: kLanes doubles (Vd), their masks (Vm: all ones or 0
// in each lane) and the lanes as floats (Vn).

#if KELVOR_X86_VECTORS && defined(__AVX__)
constexpr int kLanes = 4;
#else
constexpr int kLanes = 2;  // what the baseline x86-64 instruction set holds
#endif

// With four lanes a group the lanes' sample loop waits on the filter's chain,
// and mixes the channels as it goes in the time that leaves; with two it is
// bound by the work of the vector units, and the mix runs in a loop of its
// own.
constexpr bool kMixesInSampleLoop = kLanes == 4;

typedef double Vd __attribute__((vector_size(8 * kLanes)));
typedef int64_t Vm __attribute__((vector_size(8 * kLanes)));

// With two lanes, in the low half: as four floats, a narrowing and a
// widening are one instruction each on x86 and in WebAssembly.
typedef V4f Vn;

// A paired form's two accumulators step as the two lanes of one Vd. clang
// for WebAssembly pairs the two scalar steps by itself, then rounds the pair
// to float and back lane by lane (eight instructions where Vd's rounding
// takes two); on x86 the scalar steps cost less.
#if defined(__wasm_simd128__)
constexpr bool kStepsPairsAsVectors = true;
#else
constexpr bool kStepsPairsAsVectors = false;
#endif

inline Vm AsBits(Vd x) {
  return reinterpret_cast<Vm>(x);
}
inline Vd AsDouble(Vm x) {
  return reinterpret_cast<Vd>(x);
}
// With AVX a blend of doubles: its constants are then double vectors, which
// the compiler reads as operands from memory; as integer vectors it built
// them in the sample loop, three instructions each.
inline Vd Select(Vm mask, Vd yes, Vd no) {
#if KELVOR_X86_VECTORS && defined(__AVX__)
  return _mm256_blendv_pd(no, yes, AsDouble(mask));
#else
  return AsDouble((mask & AsBits(yes)) | (~mask & AsBits(no)));
#endif
}
// The lanes of x where mask is set, 0 (all bits clear) elsewhere.
inline Vm Keep(Vm mask, Vd x) {
  return mask & AsBits(x);
}
// x where the condition holds, +0 elsewhere. clang for WebAssembly turns
// an AND with a comparison's mask into a select against 0, a bit select of
// three operations there; the empty asm statement hides where the mask
// comes from.
inline double OrZero(bool condition, double x) {
  return condition ? x : 0.0;
}
inline Vd OrZero(Vm mask, Vd x) {
#if defined(__wasm_simd128__)
  __asm__("" : "+r"(mask));
#endif
  return AsDouble(Keep(mask, x));
}

inline Vn Narrow(Vd x) {
#if KELVOR_X86_VECTORS && defined(__AVX__)
  return _mm256_cvtpd_ps(x);
#else
  return NarrowLow(x);
#endif
}
inline Vd Widen(Vn x) {
#if KELVOR_X86_VECTORS && defined(__AVX__)
  return _mm256_cvtps_pd(x);
#else
  return WidenLow(x);
#endif
}
inline Vd RoundToFloat(Vd x) {
  return Widen(KeptWhole(Narrow(x)));
}

// The lanes' oscillator values (phases and the waveform's value: floats held
// exactly) as the sample loop carries them, Vw, with their masks, Mw. With
// four-double lanes they are floats: the waveforms are evaluated on floats,
// and a value needs no round trip through float, only a widening for the
// filter, where the conversions of four doubles weigh most; otherwise
// doubles. The noise draws made ahead are of the same type (Draw).
constexpr bool kValuesAsFloats = kLanes == 4;
typedef int32_t V4i __attribute__((vector_size(16)));
typedef std::conditional_t<kValuesAsFloats, Vn, Vd> Vw;
typedef std::conditional_t<kValuesAsFloats, V4i, Vm> Mw;
typedef std::conditional_t<kValuesAsFloats, float, double> Draw;

inline V4f Select(V4i mask, V4f yes, V4f no) {
#if KELVOR_X86_VECTORS && defined(__SSE4_1__)
  return _mm_blendv_ps(no, yes, reinterpret_cast<V4f>(mask));
#else
  return reinterpret_cast<V4f>((mask & reinterpret_cast<V4i>(yes)) |
                               (~mask & reinterpret_cast<V4i>(no)));
#endif
}
// The lanes of x where mask is set, 0 elsewhere: as bits (Keep), and as a
// value.
inline V4i Keep(V4i mask, V4f x) {
  return mask & reinterpret_cast<V4i>(x);
}
inline Vd KeptValue(Vm mask, Vd x) {
  return AsDouble(Keep(mask, x));
}
inline V4f KeptValue(V4i mask, V4f x) {
  return reinterpret_cast<V4f>(Keep(mask, x));
}
// Bits as a lane value.
inline V4f AsValue(V4i bits) {
  return reinterpret_cast<V4f>(bits);
}
inline Vd AsValue(Vm bits) {
  return AsDouble(bits);
}

// A lane value as doubles and as floats: either holds it exactly.
inline Vd AsDoubles(Vd x) {
  return x;
}
inline Vd AsDoubles(Vn x) {
  return Widen(x);
}
inline Vn AsFloats(Vn x) {
  return x;
}
inline Vn AsFloats(Vd x) {
  return Narrow(x);
}
// Floats need no rounding to float.
inline Vn RoundToFloat(Vn x) {
  return x;
}
// x rounded to float, as a lane value.
template <class W = Vw>
inline W ToValue(Vd x) {
  if constexpr (std::is_same_v<W, Vd>) {
    return RoundToFloat(x);
  } else {
    return Narrow(x);
  }
}

// Bit k for lane k.
inline int LaneBits(Vm mask) {
#if KELVOR_X86_VECTORS && defined(__AVX__)
  return _mm256_movemask_pd(AsDouble(mask));
#elif KELVOR_X86_VECTORS
  return _mm_movemask_pd(AsDouble(mask));
#elif defined(__wasm_simd128__)
  return __builtin_wasm_bitmask_i64x2(mask);
#else
  int bits = 0;
  for (int k = 0; k < kLanes; ++k) bits |= mask[k] ? 1 << k : 0;
  return bits;
#endif
}

inline void StoreFloats(float* to, Vn x) {
  std::memcpy(to, &x, kLanes * sizeof(float));
}
inline Vn LoadFloats(const float* from) {
  Vn x = {};
  std::memcpy(&x, from, kLanes * sizeof(float));
  return x;
}

// A vector from kLanes doubles, built in registers: inserting into a vector
// in memory would stall the load that follows.
inline Vd FromScalars(const double* f) {
  Vd v = {f[0], f[1]};
  for (int k = 2; k < kLanes; ++k) v[k] = f[k];
  return v;
}

// |x| of every lane: the sign bit cleared.
inline Vd Magnitude(Vd x) {
  return AsDouble(AsBits(x) & ~AsBits(Splat<Vd>(-0.0)));
}

// Consecutive values from `from` into the lanes set in `takes`, lowest lane
// first; the other lanes keep `into`. Returns how many it took. from[-1] to
// from[kLanes - 1] may be read. With AVX-512 one instruction does it, with
// AVX2 a load and a permutation from a table, and with two lanes one load,
// without a branch each way; with four lanes and AVX alone the caller does
// better to skip it when no lane takes (kExpandsWithoutBranch false).
#if KELVOR_X86_VECTORS && defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX__)
constexpr bool kExpandsWithoutBranch = true;
inline int ExpandLoad(Vw& into, Vm takes, const Draw* from) {
  const __m256i bits = reinterpret_cast<__m256i>(takes);
  const __mmask8 lanes = _mm256_test_epi64_mask(bits, bits);
  into = _mm_mask_expandloadu_ps(into, lanes, from);
  return __builtin_popcount(lanes);
}
#elif KELVOR_X86_VECTORS && defined(__AVX2__)
constexpr bool kExpandsWithoutBranch = true;
// For each set of taking lanes (LaneBits), the value that each lane takes
// (lane k the one after those the lanes below it take), its sign bit set in
// the lanes that take, and how many values they take. Branch-free, since
// which lanes take follows no pattern: one load gives the permutation, which
// looks at the low bits, and the blend's mask, which looks at the sign.
struct ExpandTable {
  int32_t lanes[16][kLanes];
  int8_t taken[16];
};
constexpr ExpandTable MakeExpandTable() {
  ExpandTable table = {};
  for (int bits = 0; bits < 16; ++bits) {
    int taken = 0;
    for (int k = 0; k < kLanes; ++k) {
      const bool takes = bits >> k & 1;
      table.lanes[bits][k] = static_cast<int32_t>(taken | (takes ? 0x80000000u : 0u));
      taken += takes;
    }
    table.taken[bits] = static_cast<int8_t>(taken);
  }
  return table;
}
alignas(16) inline constexpr ExpandTable kExpandTable = MakeExpandTable();
inline int ExpandLoad(Vw& into, Vm takes, const Draw* from) {
  const int bits = LaneBits(takes);
  __m128i lanes;
  std::memcpy(&lanes, kExpandTable.lanes[bits], sizeof lanes);
  const __m128 next = _mm_permutevar_ps(_mm_loadu_ps(from), lanes);
  into = _mm_blendv_ps(into, next, _mm_castsi128_ps(lanes));
  return kExpandTable.taken[bits];
}
#elif KELVOR_X86_VECTORS && defined(__AVX__)
constexpr bool kExpandsWithoutBranch = false;
inline int ExpandLoad(Vw& into, Vm takes, const Draw* from) {
  // Every lane looks at the next value and a taking lane takes it, without
  // a branch: which lanes take follows no pattern.
  const int bits = LaneBits(takes);
  Vw fresh;
  int taken = 0;
  for (int k = 0; k < kLanes; ++k) {
    fresh[k] = from[taken];
    taken += bits >> k & 1;
  }
  into = Select(__builtin_convertvector(takes, V4i), fresh, into);
  return taken;
}
#else
static_assert(kLanes == 2 && !kValuesAsFloats, "two lanes of doubles");
constexpr bool kExpandsWithoutBranch = true;
inline int ExpandLoad(Vd& into, Vm takes, const double* from) {
  // Lane 1 takes from[1] when lane 0 takes too, else from[0]: the pair at
  // from - 1 + (lane 0 takes) has it in place (lane 0 ignores its value
  // when it does not take).
  const int bits = LaneBits(takes);
  const int first = bits & 1;
  Vd fresh;
  std::memcpy(&fresh, from + first - 1, sizeof fresh);
  into = Select(takes, fresh, into);
  return first + (bits >> 1);
}
#endif

// ---------------------------------------------------------------------------
// The noise generator's step, x' = 16807 x mod (2^31 - 1), as the draws made
// ahead take it (noisedraws.cpp): one value, or eight at once.

// x × k mod (2^31 - 1), for x and k below 2^31 - 1.
inline uint32_t MultiplyMod(uint64_t x, uint64_t k) {
  constexpr uint64_t kModulus = 0x7fffffff;
  uint64_t p = x * k;              // below 2^62
  p = (p & kModulus) + (p >> 31);  // 2^31 is 1 modulo 2^31 - 1
  p = (p & kModulus) + (p >> 31);
  return static_cast<uint32_t>(p >= kModulus ? p - kModulus : p);
}

// to[j] = MultiplyMod(from[j], k) for j from 0 to 7. With AVX2 the even and
// the odd lanes of one vector multiply as four 64-bit products each, folded
// back into 32-bit lanes; elsewhere a loop of scalar steps costs less than
// this one by one (kMultipliesModInVectors false).
#if KELVOR_X86_VECTORS && defined(__AVX2__)
constexpr bool kMultipliesModInVectors = true;
inline void MultiplyModEight(const uint32_t* from, uint32_t k, uint32_t* to) {
  const __m256i low31 = _mm256_set1_epi64x(0x7fffffff);
  const __m256i factor = _mm256_set1_epi64x(k);
  const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  __m256i even = _mm256_mul_epu32(lanes, factor);
  __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(lanes, 32), factor);
  // Folded once, as the scalar step folds: below 2^32, so 32 bits a lane.
  even = _mm256_add_epi64(_mm256_and_si256(even, low31), _mm256_srli_epi64(even, 31));
  odd = _mm256_add_epi64(_mm256_and_si256(odd, low31), _mm256_srli_epi64(odd, 31));
  __m256i p = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  // Folded again: at most 2^31. Then p - (2^31 - 1) where that is at least
  // 0; below, the subtraction wraps to more than p.
  const __m256i modulus = _mm256_set1_epi32(0x7fffffff);
  p = _mm256_add_epi32(_mm256_and_si256(p, modulus), _mm256_srli_epi32(p, 31));
  p = _mm256_min_epu32(p, _mm256_sub_epi32(p, modulus));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), p);
}
#else
constexpr bool kMultipliesModInVectors = false;
inline void MultiplyModEight(const uint32_t* from, uint32_t k, uint32_t* to) {
  for (int j = 0; j < 8; ++j) to[j] = MultiplyMod(from[j], k);
}
#endif

// The mean of four columns of four floats (the first `count` of them),
// summed in double from 0.0 in column order, each lane on its own.
inline V4f MeanOfColumns(const V4f* columns, int count) {
#if KELVOR_X86_VECTORS && defined(__AVX__)
  Vd sum = Splat<Vd>(0.0);
  for (int c = 0; c < count; ++c) sum += Widen(columns[c]);
  return Narrow(sum / static_cast<double>(count));
#else
  V2d low = {0.0, 0.0};
  V2d high = {0.0, 0.0};
  for (int c = 0; c < count; ++c) {
    const V4f column = KeptWhole(columns[c]);
    low += WidenLow(column);
    high += WidenHigh(column);
  }
  return NarrowPair(low / static_cast<double>(count), high / static_cast<double>(count));
#endif
}

}  // namespace kelvor

#endif  // KELVOR_VECTORS_H
