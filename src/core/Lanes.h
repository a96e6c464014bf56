#pragma once

// Lanes of floats for the kernels that run several voices, modes or samples side by side: Lanes4
// (SSE, the baseline of every x86-64 processor) and Lanes8 (AVX2, only where kt::simd::avx2()
// says so). Both carry the float operators, so a kernel written once as a template over its lane
// type (float, Lanes4 or Lanes8) gives in every lane exactly what the plain float code gives: no
// fused multiply-add, every operation the one the scalar line makes.
//
// Every function here is forced inline and carries its own instruction set: the Lanes8 ones are
// declared for AVX2, the Lanes4 ones for the baseline, so no out-of-line copy made in an AVX2 unit
// can ever be the one the rest of the program runs. Include this header before a unit's AVX2 region
// opens. A kernel template used with Lanes8 must itself be compiled for AVX2: define it in a header
// that the AVX2 unit includes inside its region (in an unnamed namespace, so that each unit keeps
// its own copy), as the headers of dsp/simd do.

#include <cstdint>

namespace kt::simd
{
// The same widths as the compiler's own vector types, for kernels written with its built-in
// operators (a + b lane by lane, a < b giving an integer mask, __builtin_shufflevector, v[i]).
// Declaring one is free anywhere; code that works on the eight-wide ones belongs in an AVX2 path.
typedef float Vec4f __attribute__ ((vector_size (16)));
typedef int Vec4i __attribute__ ((vector_size (16)));
typedef uint32_t Vec4u __attribute__ ((vector_size (16)));
typedef float Vec8f __attribute__ ((vector_size (32)));
typedef int Vec8i __attribute__ ((vector_size (32)));
typedef uint32_t Vec8u __attribute__ ((vector_size (32)));
} // namespace kt::simd

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>

 #define KT_LANES4 __attribute__ ((always_inline)) inline
 #define KT_LANES8 __attribute__ ((target ("avx2"), always_inline)) inline

namespace kt::simd
{
// ---- four lanes ----------------------------------------------------------------------------------

// A lane mask (every bit of a lane set or clear), the result of a comparison.
struct Mask4
{
    __m128 m;
};

struct Ints4;

struct Lanes4
{
    static constexpr int width = 4;
    __m128 v;
    Lanes4() noexcept = default;
    KT_LANES4 Lanes4 (__m128 x) noexcept : v (x) {}
    KT_LANES4 Lanes4 (float x) noexcept : v (_mm_set1_ps (x)) {}

    static KT_LANES4 Lanes4 load (const float* from) noexcept { return _mm_load_ps (from); }
    static KT_LANES4 Lanes4 loadu (const float* from) noexcept { return _mm_loadu_ps (from); }
    static KT_LANES4 Lanes4 zero() noexcept { return _mm_setzero_ps(); }
    KT_LANES4 void store (float* to) const noexcept { _mm_store_ps (to, v); }
    KT_LANES4 void storeu (float* to) const noexcept { _mm_storeu_ps (to, v); }
    // From and to an address aligned to 16 bytes (the alignment of the kernels' shared arrays).
    static KT_LANES4 Lanes4 load16 (const float* from) noexcept { return load (from); }
    KT_LANES4 void store16 (float* to) const noexcept { store (to); }
};

KT_LANES4 Lanes4 operator+ (Lanes4 a, Lanes4 b) noexcept { return _mm_add_ps (a.v, b.v); }
KT_LANES4 Lanes4 operator- (Lanes4 a, Lanes4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
KT_LANES4 Lanes4 operator* (Lanes4 a, Lanes4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
KT_LANES4 Lanes4 operator/ (Lanes4 a, Lanes4 b) noexcept { return _mm_div_ps (a.v, b.v); }
KT_LANES4 Lanes4 operator* (float a, Lanes4 b) noexcept { return Lanes4 (a) * b; }
KT_LANES4 Lanes4 operator/ (Lanes4 a, float b) noexcept { return a / Lanes4 (b); }

// Ordered comparisons: a lane with a NaN compares false.
KT_LANES4 Mask4 operator< (Lanes4 a, Lanes4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
KT_LANES4 Mask4 operator> (Lanes4 a, Lanes4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
KT_LANES4 Mask4 operator<= (Lanes4 a, Lanes4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
KT_LANES4 Mask4 operator== (Lanes4 a, Lanes4 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
KT_LANES4 Mask4 operator& (Mask4 a, Mask4 b) noexcept { return { _mm_and_ps (a.m, b.m) }; }
KT_LANES4 Mask4 allLanes4() noexcept { return { _mm_castsi128_ps (_mm_set1_epi32 (-1)) }; }
// One bit per lane, lane 0 lowest.
KT_LANES4 int maskBits (Mask4 a) noexcept { return _mm_movemask_ps (a.m); }
KT_LANES4 bool all (Mask4 a) noexcept { return maskBits (a) == 15; }

// a where mask is set, else b.
KT_LANES4 Lanes4 select (Mask4 mask, Lanes4 a, Lanes4 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask.m, a.v), _mm_andnot_ps (mask.m, b.v));
}
// 0 where mask is set, else a.
KT_LANES4 Lanes4 zeroWhere (Mask4 mask, Lanes4 a) noexcept { return _mm_andnot_ps (mask.m, a.v); }
// a where mask is set, else 0.
KT_LANES4 Lanes4 keepWhere (Mask4 mask, Lanes4 a) noexcept { return _mm_and_ps (a.v, mask.m); }
KT_LANES4 Lanes4 abs (Lanes4 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
// a > b ? a : b lane by lane (b where either is NaN).
KT_LANES4 Lanes4 max (Lanes4 a, Lanes4 b) noexcept { return _mm_max_ps (a.v, b.v); }
// a < b ? a : b lane by lane (b where either is NaN).
KT_LANES4 Lanes4 min (Lanes4 a, Lanes4 b) noexcept { return _mm_min_ps (a.v, b.v); }
// The four lanes summed as (lane 0 + lane 2) + (lane 1 + lane 3).
KT_LANES4 float sumAcross (Lanes4 a) noexcept
{
    const __m128 pairs = _mm_add_ps (a.v, _mm_movehl_ps (a.v, a.v));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
}

// Four 32-bit integers, for the bit work on floats (exponent and mantissa).
struct Ints4
{
    __m128i v;
    KT_LANES4 Ints4 (__m128i x) noexcept : v (x) {}
    KT_LANES4 Ints4 (int x) noexcept : v (_mm_set1_epi32 (x)) {}
};
KT_LANES4 Ints4 bitsOf (Lanes4 a) noexcept { return _mm_castps_si128 (a.v); }
KT_LANES4 Lanes4 floatsOfBits (Ints4 a) noexcept { return _mm_castsi128_ps (a.v); }
KT_LANES4 Lanes4 toFloat (Ints4 a) noexcept { return _mm_cvtepi32_ps (a.v); }
KT_LANES4 Ints4 operator& (Ints4 a, Ints4 b) noexcept { return _mm_and_si128 (a.v, b.v); }
KT_LANES4 Ints4 operator| (Ints4 a, Ints4 b) noexcept { return _mm_or_si128 (a.v, b.v); }
KT_LANES4 Ints4 operator- (Ints4 a, Ints4 b) noexcept { return _mm_sub_epi32 (a.v, b.v); }
// Logical shift right (zeros come in).
template <int N>
KT_LANES4 Ints4 shiftRight (Ints4 a) noexcept
{
    return _mm_srli_epi32 (a.v, N);
}
// Every bit of a lane set where a > b (as signed whole numbers), else clear.
KT_LANES4 Ints4 greaterMask (Ints4 a, Ints4 b) noexcept { return _mm_cmpgt_epi32 (a.v, b.v); }
// a with the lanes where mask is set cleared.
KT_LANES4 Ints4 clearWhere (Ints4 mask, Ints4 a) noexcept { return _mm_andnot_si128 (mask.v, a.v); }
// The larger of a and b lane by lane (signed).
KT_LANES4 Ints4 max (Ints4 a, Ints4 b) noexcept
{
    const __m128i above = _mm_cmpgt_epi32 (a.v, b.v);
    return _mm_or_si128 (_mm_and_si128 (above, a.v), _mm_andnot_si128 (above, b.v));
}
KT_LANES4 void storeu (Ints4 a, int32_t* to) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), a.v); }

// ---- eight lanes (AVX2) --------------------------------------------------------------------------

struct Mask8
{
    __m256 m;
};

struct Lanes8
{
    static constexpr int width = 8;
    __m256 v;
    Lanes8() noexcept = default;
    KT_LANES8 Lanes8 (__m256 x) noexcept : v (x) {}
    KT_LANES8 Lanes8 (float x) noexcept : v (_mm256_set1_ps (x)) {}

    static KT_LANES8 Lanes8 load (const float* from) noexcept { return _mm256_load_ps (from); }
    static KT_LANES8 Lanes8 loadu (const float* from) noexcept { return _mm256_loadu_ps (from); }
    static KT_LANES8 Lanes8 zero() noexcept { return _mm256_setzero_ps(); }
    KT_LANES8 void store (float* to) const noexcept { _mm256_store_ps (to, v); }
    KT_LANES8 void storeu (float* to) const noexcept { _mm256_storeu_ps (to, v); }
    static KT_LANES8 Lanes8 load16 (const float* from) noexcept { return loadu (from); }
    KT_LANES8 void store16 (float* to) const noexcept { storeu (to); }
};

KT_LANES8 Lanes8 operator+ (Lanes8 a, Lanes8 b) noexcept { return _mm256_add_ps (a.v, b.v); }
KT_LANES8 Lanes8 operator- (Lanes8 a, Lanes8 b) noexcept { return _mm256_sub_ps (a.v, b.v); }
KT_LANES8 Lanes8 operator* (Lanes8 a, Lanes8 b) noexcept { return _mm256_mul_ps (a.v, b.v); }
KT_LANES8 Lanes8 operator/ (Lanes8 a, Lanes8 b) noexcept { return _mm256_div_ps (a.v, b.v); }
KT_LANES8 Lanes8 operator* (float a, Lanes8 b) noexcept { return Lanes8 (a) * b; }
KT_LANES8 Lanes8 operator/ (Lanes8 a, float b) noexcept { return a / Lanes8 (b); }

KT_LANES8 Mask8 operator< (Lanes8 a, Lanes8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS) }; }
KT_LANES8 Mask8 operator> (Lanes8 a, Lanes8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OS) }; }
KT_LANES8 Mask8 operator<= (Lanes8 a, Lanes8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LE_OS) }; }
KT_LANES8 Mask8 operator== (Lanes8 a, Lanes8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ) }; }
KT_LANES8 Mask8 operator& (Mask8 a, Mask8 b) noexcept { return { _mm256_and_ps (a.m, b.m) }; }
KT_LANES8 Mask8 allLanes8() noexcept { return { _mm256_castsi256_ps (_mm256_set1_epi32 (-1)) }; }
KT_LANES8 int maskBits (Mask8 a) noexcept { return _mm256_movemask_ps (a.m); }
KT_LANES8 bool all (Mask8 a) noexcept { return maskBits (a) == 255; }

KT_LANES8 Lanes8 select (Mask8 mask, Lanes8 a, Lanes8 b) noexcept { return _mm256_blendv_ps (b.v, a.v, mask.m); }
KT_LANES8 Lanes8 zeroWhere (Mask8 mask, Lanes8 a) noexcept { return _mm256_andnot_ps (mask.m, a.v); }
KT_LANES8 Lanes8 keepWhere (Mask8 mask, Lanes8 a) noexcept { return _mm256_and_ps (a.v, mask.m); }
KT_LANES8 Lanes8 abs (Lanes8 a) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v); }
KT_LANES8 Lanes8 max (Lanes8 a, Lanes8 b) noexcept { return _mm256_max_ps (a.v, b.v); }
KT_LANES8 Lanes8 min (Lanes8 a, Lanes8 b) noexcept { return _mm256_min_ps (a.v, b.v); }
// Lanes 0 .. 3 and 4 .. 7.
KT_LANES8 Lanes4 lowHalf (Lanes8 a) noexcept { return _mm256_castps256_ps128 (a.v); }
KT_LANES8 Lanes4 highHalf (Lanes8 a) noexcept { return _mm256_extractf128_ps (a.v, 1); }

struct Ints8
{
    __m256i v;
    KT_LANES8 Ints8 (__m256i x) noexcept : v (x) {}
    KT_LANES8 Ints8 (int x) noexcept : v (_mm256_set1_epi32 (x)) {}
};
KT_LANES8 Ints8 bitsOf (Lanes8 a) noexcept { return _mm256_castps_si256 (a.v); }
KT_LANES8 Lanes8 floatsOfBits (Ints8 a) noexcept { return _mm256_castsi256_ps (a.v); }
KT_LANES8 Lanes8 toFloat (Ints8 a) noexcept { return _mm256_cvtepi32_ps (a.v); }
KT_LANES8 Ints8 operator& (Ints8 a, Ints8 b) noexcept { return _mm256_and_si256 (a.v, b.v); }
KT_LANES8 Ints8 operator| (Ints8 a, Ints8 b) noexcept { return _mm256_or_si256 (a.v, b.v); }
KT_LANES8 Ints8 operator- (Ints8 a, Ints8 b) noexcept { return _mm256_sub_epi32 (a.v, b.v); }
template <int N>
KT_LANES8 Ints8 shiftRight (Ints8 a) noexcept
{
    return _mm256_srli_epi32 (a.v, N);
}
KT_LANES8 Ints8 greaterMask (Ints8 a, Ints8 b) noexcept { return _mm256_cmpgt_epi32 (a.v, b.v); }
KT_LANES8 Ints8 clearWhere (Ints8 mask, Ints8 a) noexcept { return _mm256_andnot_si256 (mask.v, a.v); }
KT_LANES8 Ints8 max (Ints8 a, Ints8 b) noexcept { return _mm256_max_epi32 (a.v, b.v); }
KT_LANES8 void storeu (Ints8 a, int32_t* to) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (to), a.v); }

// The integer lanes that go with a float lane type.
template <typename L>
struct IntsOf;
template <>
struct IntsOf<Lanes4>
{
    using type = Ints4;
};
template <>
struct IntsOf<Lanes8>
{
    using type = Ints8;
};
} // namespace kt::simd

 #undef KT_LANES4
 #undef KT_LANES8
#endif
