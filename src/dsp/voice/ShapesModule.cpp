#include "dsp/voice/ShapesModule.h"
#include "patch/VoiceParams.h"

#include "dsp/voice/SeqModule.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
int shapeAt (const float* p, int step) noexcept
{
    const float v = p[ShapesParam::shape1 + step];
    if (! std::isfinite (v))
        return ShapesModule::off;
    return (int) std::clamp (v, -1.0f, (float) ShapesModule::tie);
}

float shapeValue (int shape, float height, float progress) noexcept
{
    switch (shape)
    {
        case ShapesModule::rampDown: return height * (1.0f - progress);
        case ShapesModule::decay: return height * (std::exp (-5.0f * progress) - 0.006737947f) / 0.99326205f;
        case ShapesModule::rampUp: return height * progress;
        case ShapesModule::swell: return height * progress * progress * progress;
        case ShapesModule::triangle: return height * (1.0f - std::abs (2.0f * progress - 1.0f));
        case ShapesModule::gate: return progress < 0.7f ? height : 0.0f;
        case ShapesModule::sCurve: return height * progress * progress * (3.0f - 2.0f * progress);
        case ShapesModule::flat: return height;
        default: return 0.0f; // off, and a tie with nothing before it
    }
}
} // namespace

void ShapesModule::noteOn (VoiceContext&, const float* p, bool retrigger, bool fresh)
{
    if (p[ShapesParam::retrig] >= 0.5f)
    {
        if (retrigger || fresh)
            beats = 0.0;
        return;
    }
    if (fresh)
        lastOutput = 0.0f;
}

float ShapesModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    const StepClock c = locateStep (beats, p[ShapesParam::retrig] >= 0.5f, p[ShapesParam::division], p[ShapesParam::steps], ctx, loop);
    stepIndex = c.index;
    const int n = c.count;

    // 1. The span of steps that one shape covers.
    int origin = c.index, back = 0;
    if (n >= 2 && shapeAt (p, c.index) == tie)
    {
        back = 1;
        for (;;)
        {
            origin = (c.index - back + n) % n;
            if (shapeAt (p, origin) != tie || back >= n - 1)
                break;
            ++back;
        }
    }
    int span = back + 1;
    for (int j = 1; span < n; ++j)
    {
        if (shapeAt (p, (c.index + j) % n) != tie)
            break;
        ++span;
    }

    // 2-3. The shape at its height.
    const float progress = std::clamp ((float) ((c.inside + back) / span), 0.0f, 1.0f);
    const float target = shapeValue (shapeAt (p, origin), p[ShapesParam::level1 + origin], progress);

    // 4. Smoothing of the edges: a quarter step at smooth 1.
    const double T = (double) p[ShapesParam::smooth] * 0.25 * c.stepBeats / std::max (ctx.beatsPerSample, 1.0e-9);
    float out = target;
    if (T >= 1.0)
    {
        if (T != smoothingSamples)
        {
            smoothingSamples = T;
            smoothingCoef = (float) (1.0 - std::exp (-1.0 / T));
        }
        out = lastOutput + (target - lastOutput) * smoothingCoef;
    }
    lastOutput = out;
    return out;
}
} // namespace kt
