// The stretch loops of the comb, the string and the pipe (CombHeld.h, StringHeld.h, PipeHeld.h)
// compiled for AVX2, with the waveguide's run inlined into them. The same steps as the baseline
// loops, without fused multiply-adds, so the results are the same bit for bit; the three-operand
// forms only spare the copies between registers. The modules call these only when simd::avx2().
#include "dsp/voice/CombModule.h"
#include "dsp/voice/PipeModule.h"
#include "dsp/voice/StringModule.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the loops use from outside is read here first, so that none of it is compiled for AVX2
// (an inline copy made here could otherwise be the one the whole program links to).
#include "dsp/blocks/SignalFunctions.h"
#include "dsp/blocks/Waveguide.h"
#include "dsp/voice/WaveguideVoice.h"
#include "patch/SourceParams.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/voice/CombHeld.h"
#include "dsp/voice/PipeHeld.h"
#include "dsp/voice/StringHeld.h"

namespace kt
{
void CombModule::processHeldAvx2 (float* out, const float* const* inputs, int numInputs, const float* p, int j,
                                  int count, const double* pitchAt, const VoiceContext& ctx) noexcept
{
    runHeld<true> (out, inputs, numInputs, p, j, count, pitchAt, ctx);
}

void StringModule::processHeldAvx2 (float* out, const float* p, const float* rows, int rowStride, int tuneStride,
                                    int count, const double* pitchAt, const VoiceContext& ctx) noexcept
{
    runHeld<true> (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
}

void PipeModule::processHeldAvx2 (float* out, const float* p, const float* rows, int rowStride, int tuneStride,
                                  int count, const double* pitchAt, const VoiceContext& ctx) noexcept
{
    runHeld<true> (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
}
} // namespace kt

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
