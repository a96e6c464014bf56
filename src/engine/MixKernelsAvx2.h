#pragma once

#include <cstdint>

// The eight-wide forms of the mixing and port-summing kernels (MixKernels.h); call them only when
// simd::avx2().
namespace kt::mix
{
bool allWithinEight (const float* a, const float* b, int n, float limit) noexcept;
bool allEqualEight (const float* a, int n, float v) noexcept;
bool allSameBitsEight (const float* a, int n) noexcept;
int32_t topMagnitudeBitsEight (const float* left, const float* right, int n, bool skipNaN) noexcept;
bool mixSteadyEight (const float* outL, const float* outR, int n, float offL, float offR, float gainL, float gainR,
                     float limit, float* left, float* right, float& peak) noexcept;
bool mixFadingEight (const float* outL, const float* outR, const float* fade, int n, float offL, float offR, float gainL,
                     float gainR, float limit, float* left, float* right, float& peak) noexcept;
void sumIntoEight (float* sum, const float* a, const float* b, int n) noexcept;
// Clears the upper halves of the vector registers. A kernel that returns with them still holding
// eight-wide values (one that ends in a call of another kernel may, as compiled) makes every
// baseline vector instruction after it wait on those halves, which slows the route and mixing loops
// that follow several times over: the engine calls this after the modules of each step.
void settleUpperLanes() noexcept;
void addIntoEight (float* sum, const float* c, int n) noexcept;
void scaleIntoEight (float* sum, const float* a, float amount, int n) noexcept;
void scaleOntoEight (float* sum, float start, const float* a, float amount, int n) noexcept;
void addScaledEight (float* sum, const float* a, float amount, int n) noexcept;
} // namespace kt::mix
