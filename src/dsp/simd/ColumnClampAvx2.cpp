// The column clamp eight lanes wide (ColumnClampAvx2.h). Only called when simd::avx2().
#include "dsp/simd/ColumnClampAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

namespace kt::dsp
{
namespace
{
inline void storeLane (float* to, __m128 v, int lane) noexcept
{
    const int bits = lane == 1 ? _mm_extract_ps (v, 1) : lane == 2 ? _mm_extract_ps (v, 2) : _mm_extract_ps (v, 3);
    std::memcpy (to, &bits, sizeof bits);
}
} // namespace

int clampToColumnEight (const float* values, int count, float min, float max, float* out, size_t stride) noexcept
{
    const __m256 lo = _mm256_set1_ps (min), hi = _mm256_set1_ps (max);
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const __m256 v = _mm256_loadu_ps (values + j);
        // max (lo, v) is lo > v ? lo : v, so v where they are equal; a NaN v is taken to lo. With lo
        // not NaN, low is never NaN, and min (hi, low) is hi < low ? hi : low.
        const __m256 low = _mm256_blendv_ps (_mm256_max_ps (lo, v), lo, _mm256_cmp_ps (v, v, _CMP_UNORD_Q));
        const __m256 c = _mm256_min_ps (hi, low);
        if (stride == 1)
        {
            // A row of one parameter: the column is contiguous.
            _mm256_storeu_ps (out + j, c);
            continue;
        }
        const __m128 a = _mm256_castps256_ps128 (c), b = _mm256_extractf128_ps (c, 1);
        float* o = out + (size_t) j * stride;
        _mm_store_ss (o, a);
        storeLane (o + stride, a, 1);
        storeLane (o + 2 * stride, a, 2);
        storeLane (o + 3 * stride, a, 3);
        _mm_store_ss (o + 4 * stride, b);
        storeLane (o + 5 * stride, b, 1);
        storeLane (o + 6 * stride, b, 2);
        storeLane (o + 7 * stride, b, 3);
    }
    return j;
}
} // namespace kt::dsp

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
