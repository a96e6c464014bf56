#include "dsp/voice/CombModule.h"
#include "core/Avx2Dispatch.h"
#include "dsp/voice/CombHeld.h"
#include "dsp/voice/WaveguideVoice.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void CombModule::prepare (double sampleRate)
{
    waveguide.prepare (sampleRate);
}

void CombModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    if (fresh)
        waveguide.clearForNote();
}

double CombModule::frequencyFor (double semis) noexcept
{
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        frequency = noteFrequencyHz (semis);
    }
    return frequency;
}

float CombModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    const double note = p[CombParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double hz = frequencyFor ((double) p[CombParam::tune] + note - 69.0);
    return waveguide.process (dsp::Waveguide::comb, inputs[0], hz, std::max ((double) p[CombParam::decay], 10.0), p[CombParam::damping], p[CombParam::mix],
                              0.5, p[CombParam::stiffness], p[CombParam::position]);
}

void CombModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // Parameters that hold still over the stretch run the engine's own loop once it plays steadily
    // (which gives what tick gives, sample by sample); anything else runs tick by tick.
    constexpr int numParams = CombParam::count;
    if (count <= 0
        || (paramStride != 0
            && (paramStride < numParams || ! dsp::rowsHoldStill (params, paramStride, count, numParams, -1))))
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    float p[numParams];
    for (int k = 0; k < numParams; ++k)
        p[k] = params[k];
    // The input as a tick sees it: a negative zero comes in as +0, no port as silence.
    const auto input = [&] (int j) noexcept { return numInputs > 0 ? 0.0f + inputs[0][j] : 0.0f; };

    // A fresh note: one tick each through the engine's fade-in.
    int j = 0;
    for (; j < count && ! waveguide.steady (dsp::Waveguide::comb); ++j)
    {
        ctx.pitch = pitchAt[j];
        ctx.beatPosition = beatAt[j];
        const float in = input (j);
        out[j] = tick (&in, p, ctx);
    }

#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        processHeldAvx2 (out, inputs, numInputs, p, j, count, pitchAt, ctx);
    else
#endif
        runHeld<false> (out, inputs, numInputs, p, j, count, pitchAt, ctx);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
