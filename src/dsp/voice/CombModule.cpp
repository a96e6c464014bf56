#include "dsp/voice/CombModule.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>

namespace kt
{
double noteFrequencyHz (double semitonesFromA4) noexcept
{
    return 440.0 * std::exp2 (semitonesFromA4 / 12.0);
}

void CombModule::prepare (double sampleRate)
{
    waveguide.prepare (sampleRate);
}

void CombModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    if (fresh)
        waveguide.clearForNote();
}

float CombModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    const double note = p[CombParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[CombParam::tune] + note - 69.0;
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        frequency = noteFrequencyHz (semis);
    }
    return waveguide.process (dsp::Waveguide::comb, inputs[0], frequency, std::max ((double) p[CombParam::decay], 10.0), p[CombParam::damping], p[CombParam::mix],
                              0.5, p[CombParam::stiffness], p[CombParam::position]);
}
} // namespace kt
