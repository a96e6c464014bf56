// The resonator's stretch loop with its 16 modes in two AVX vectors of eight (ModeLanes.h, the same
// kernel as the four-wide loop of ResonatorModule.cpp, without fused multiply-adds), so the results
// are the same bit for bit. ResonatorModule calls it only when simd::avx2(); everything else stays
// on the baseline instruction set.
#include "dsp/voice/ResonatorModule.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the loop uses from outside is read here first, so that none of it is compiled for AVX2
// (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"
#include "dsp/blocks/ModalBank.h"
#include "dsp/blocks/Waveguide.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/voice/ResonatorHeld.h"
#include "dsp/simd/ModeLanes.h"

namespace kt
{
void ResonatorModule::processHeldAvx2 (float* out, const float* in, const float* p, int count, const double* pitchAt,
                                       const VoiceContext& ctx) noexcept
{
    runHeld<ModeLanes<simd::Lanes8>> (out, in, p, count, pitchAt, ctx);
}
} // namespace kt

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
