#pragma once

// The comb's stretch loop for held parameters (the part of CombModule::process after the fade-in),
// written once and compiled twice: for the baseline instruction set (Wide false, CombModule.cpp) and
// for AVX2 (Wide true, WaveguideVoiceAvx2.cpp). Both make the same steps in the same order, so the
// samples are the same bit for bit. Included only by those two files.

#include "dsp/voice/CombModule.h"
#include "patch/VoiceParams.h"

#include <algorithm>

namespace kt
{
template <bool Wide>
void CombModule::runHeld (float* out, const float* const* inputs, int numInputs, const float* p, int j, int count,
                          const double* pitchAt, const VoiceContext& ctx) noexcept
{
    // The input as a tick sees it: a negative zero comes in as +0, no port as silence.
    const auto input = [&] (int i) noexcept { return numInputs > 0 ? 0.0f + inputs[0][i] : 0.0f; };
    const bool track = p[CombParam::track] >= 0.5f;
    const double tune = (double) p[CombParam::tune], bend = ctx.bendSemitones;
    const double decay = std::max ((double) p[CombParam::decay], 10.0);
    constexpr int chunk = maxVoiceStretch;
    float x[chunk];
    double hz[chunk];
    while (j < count)
    {
        const int n = std::min (chunk, count - j);
        for (int k = 0; k < n; ++k)
        {
            x[k] = input (j + k);
            hz[k] = frequencyFor (tune + (track ? pitchAt[j + k] + bend : 60.0) - 69.0);
        }
        waveguide.run<dsp::Waveguide::comb> (out + j, x, hz, n, decay, p[CombParam::damping], p[CombParam::mix], 0.5,
                                             p[CombParam::stiffness], p[CombParam::position]);
        j += n;
    }
}
} // namespace kt
