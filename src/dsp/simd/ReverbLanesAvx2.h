#pragma once

#include <cstdint>

// The eight-wide forms of the reverb networks' kernels (ReverbLanes.h); call them only when simd::avx2().
namespace kt::dsp
{
int allPassChainEight (float* const* lines, const uint32_t* readStart, const float* g, int stages, uint32_t w, float* x,
                       int count) noexcept;
int widthMatrixEight (const float* l, const float* r, float a, float b, float* left, float* right, int count) noexcept;
void dampSectionsEight (float* const* y, const float* pole, const float* gain, float* state, int count) noexcept;
int tapSumEight (const float* const* lines, const uint32_t* start, float scale, int count, float* out) noexcept;
} // namespace kt::dsp
