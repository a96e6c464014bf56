#include "dsp/WavetableModule.h"

#include "dsp/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float halfPi = 1.5707963f;

inline double fracOf (double v) noexcept { return v - std::floor (v); }
inline double clipPhase (double r) noexcept { return std::min (r, 0.999999); }
} // namespace

int WavetableModule::mipLevel (double increment, double bandFactor) noexcept
{
    const double step = bandFactor * increment;
    if (! (step >= 1.0e-6))
        return 0;
    const double h = 0.5 / step;
    double limit = 1024.0;
    for (int level = 0; level < 10; ++level, limit *= 0.5)
        if (h >= limit)
            return level;
    return 10;
}

void WavetableModule::prepare (double rate)
{
    sampleRate = rate;
}

void WavetableModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    dsp::startPhases (copies, ctx, params[pPhase], params[pStartPhase], retrigger, fresh, 29u);
}

float WavetableModule::tick (const float* inputs, const float* params, VoiceContext& ctx)
{
    const float tableValue = params[pTable];
    if (! (tableValue > -1.0f && tableValue < (float) dsp::wavetableCount))
        return 0.0f;
    const dsp::Wavetable* table = dsp::builtWavetable ((int32_t) tableValue);
    if (table == nullptr)
        return 0.0f;

    voicing.update (sampleRate, ctx, params[pUnison], params[pTrack], params[pOctave], params[pSemi], params[pFine],
                    params[pPitch], params[pDetune], params[pSpread]);

    const int warpIndex = (int) std::clamp (params[pWarp], -1.0f, 100.0f);
    const int warp = (warpIndex >= 1 && warpIndex <= 4) ? warpIndex : 0;
    const float a = params[pWarpAmount];
    const double g = (double) (inputs[inFm] * params[pFmDepth]) / twoPi;
    const double bandFactor = warp == 2 ? 4.0 * (double) a + 1.0 : (warp == 4 ? (double) a + 1.0 : 1.0);
    const float position = params[pPosition];

    float mirrorDirect = 1.0f, mirrorBack = 0.0f;
    if (warp == 4)
    {
        mirrorDirect = std::cos (a * halfPi);
        mirrorBack = std::sin (a * halfPi);
    }
    const float foldMix = std::min (5.0f * a, 1.0f);

    const int count = voicing.count;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const double dt = std::min (voicing.increment * voicing.detuneRatio[i], 0.45);
        double rho = fracOf (g + copies[i]);
        if (! (rho >= 0.0 && rho < 1.0))
            rho = 0.0;
        const int level = mipLevel (dt, bandFactor);
        float value;
        switch (warp)
        {
            case 1:
                value = dsp::wavetableFrame (*table, level, position, clipPhase (std::pow (rho, 2.0 * (double) a + 1.0)));
                break;
            case 2:
                value = dsp::wavetableFrame (*table, level, position, clipPhase (fracOf (rho * bandFactor)));
                break;
            case 3:
            {
                const float y = dsp::wavetableFrame (*table, level, position, clipPhase (rho));
                value = y + (std::sin ((1.0f + 5.0f * a) * y * halfPi) - y) * foldMix;
                break;
            }
            case 4:
            {
                double r1, r2;
                if (rho < 0.5)
                {
                    r1 = rho;
                    r2 = clipPhase (2.0 * rho);
                }
                else
                {
                    r1 = clipPhase (rho);
                    r2 = clipPhase (2.0 - 2.0 * rho);
                }
                value = dsp::wavetableFrame (*table, level, position, r1) * mirrorDirect
                        + dsp::wavetableFrame (*table, level, position, r2) * mirrorBack;
                break;
            }
            default: value = dsp::wavetableFrame (*table, level, position, clipPhase (rho)); break;
        }
        sum += value * voicing.panGain[i];
        copies[i] = fracOf (copies[i] + dt);
    }
    return sum * params[pLevel] / std::sqrt ((float) count);
}
} // namespace kt
