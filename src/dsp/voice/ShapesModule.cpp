/*
 * Draws shapes over the steps of a beat-locked loop and can round their edges with a one-pole
 * smoother. locateStep gives the step, spanAround gathers the ties around it, and shapeValue draws
 * the origin step's shape over that whole span. tick does this for one sample and runStretch for a
 * batch with held settings; process chooses between them. beats and lastOutput carry over from
 * call to call, so samples must be made in order.
 */
#include "dsp/voice/ShapesModule.h"
#include "patch/VoiceParams.h"

#include "dsp/voice/SeqModule.h"
#include "dsp/simd/FloatExp.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
int shapeAt (const float* p, int step) noexcept
{
    const float v = p[ShapesParam::shape1 + step];
    // NaN has no defined conversion to int, so it counts as off. A -1 gets through the clamp below
    // and draws 0 by shapeValue's default case.
    if (! std::isfinite (v))
        return ShapesModule::off;
    return (int) std::clamp (v, -1.0f, (float) ShapesModule::tie);
}

// decayExp: e^(-5 progress), which only the decay reads.
float shapeValue (int shape, float height, float progress, float decayExp) noexcept
{
    switch (shape)
    {
        case ShapesModule::rampDown: return height * (1.0f - progress);
        // 0.006737947 is e^-5 and 0.99326205 is 1 - e^-5, so the curve runs from height at
        // progress 0 to 0 at progress 1.
        case ShapesModule::decay: return height * (decayExp - 0.006737947f) / 0.99326205f;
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
        // lastOutput is kept here, so smoothing moves from the old value into the restarted shape.
        if (retrigger || fresh)
            beats = 0.0;
        return;
    }
    if (fresh)
        lastOutput = 0.0f;
}

ShapesModule::Span ShapesModule::spanAround (const float* p, int index, int n) noexcept
{
    Span s;
    s.origin = index;
    // A one-step loop has nothing to tie to. With the steps rampDown, tie, tie, flat and index 2,
    // back reaches 2 at origin 0; the forward walk stops at flat, so span is 3 and progress is
    // (inside + 2) / 3.
    if (n >= 2 && shapeAt (p, index) == tie)
    {
        s.back = 1;
        for (;;)
        {
            s.origin = (index - s.back + n) % n;
            // In a loop made of ties alone the walk ends after n - 1 steps with a tie as the
            // origin, which draws 0.
            if (shapeAt (p, s.origin) != tie || s.back >= n - 1)
                break;
            ++s.back;
        }
    }
    s.span = s.back + 1;
    // The walk wraps, so ties on the first steps lengthen the shape at the loop's end.
    for (int j = 1; s.span < n; ++j)
    {
        if (shapeAt (p, (index + j) % n) != tie)
            break;
        ++s.span;
    }
    return s;
}

float ShapesModule::smoothingFor (double T) noexcept
{
    if (T != smoothingSamples)
    {
        smoothingSamples = T;
        // After T samples the output has covered 1 - 1/e, about 63 %, of a jump in the target.
        smoothingCoef = (float) (1.0 - std::exp (-1.0 / T));
    }
    return smoothingCoef;
}

float ShapesModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    const StepClock c = locateStep (beats, p[ShapesParam::retrig] >= 0.5f, p[ShapesParam::division], p[ShapesParam::steps], ctx, loop);
    stepIndex = c.index;

    // 1. The span of steps that one shape covers.
    const Span s = spanAround (p, c.index, c.count);

    // 2-3. The shape at its height.
    const float progress = std::clamp ((float) ((c.inside + s.back) / s.span), 0.0f, 1.0f);
    const int shape = shapeAt (p, s.origin);
    // Shape and level both come from the origin, so a tie's own level is ignored.
    const float target = shapeValue (shape, p[ShapesParam::level1 + s.origin], progress,
                                     shape == decay ? std::exp (-5.0f * progress) : 0.0f);

    // 4. Smoothing of the edges: a quarter step at smooth 1.
    const double T = (double) p[ShapesParam::smooth] * 0.25 * c.stepBeats / std::max (ctx.beatsPerSample, 1.0e-9);
    // With smooth 1, quarter-beat steps and 120 beats a minute at 48 kHz, T is 0.0625 * 24000 =
    // 1500 samples. Under one sample the target is taken as it is.
    float out = target;
    if (T >= 1.0)
        out = lastOutput + (target - lastOutput) * smoothingFor (T);
    lastOutput = out;
    return out;
}

void ShapesModule::runStretch (float* out, const float* p, int count, const double* beatAt, VoiceContext& ctx) noexcept
{
    // 1. Where each sample falls on the loop and what it draws there; the span is worked out again
    // only where the step changes (the parameters hold, so the step count does too).
    const bool retrig = p[ShapesParam::retrig] >= 0.5f;
    const float division = p[ShapesParam::division], steps = p[ShapesParam::steps];
    alignas (32) float progress[maxStretch], height[maxStretch], decayExp[maxStretch];
    int shape[maxStretch];
    int index = -1, decays = 0;
    Span s;
    double stepBeats = 0.0;
    for (int m = 0; m < count; ++m)
    {
        // locateStep reads the song position from ctx when retrig is off, so it has to be set
        // first.
        ctx.beatPosition = beatAt[m];
        const StepClock c = locateStep (beats, retrig, division, steps, ctx, loop);
        if (c.index != index)
        {
            index = c.index;
            s = spanAround (p, index, c.count);
        }
        stepBeats = c.stepBeats;
        progress[m] = std::clamp ((float) ((c.inside + s.back) / s.span), 0.0f, 1.0f);
        shape[m] = shapeAt (p, s.origin);
        height[m] = p[ShapesParam::level1 + s.origin];
        decays |= (int) (shape[m] == decay);
    }
    stepIndex = index;

    // 2. The decays' exponentials together.
    if (decays != 0)
    {
        alignas (32) float exponent[maxStretch];
        for (int m = 0; m < count; ++m)
            exponent[m] = -5.0f * progress[m];
        dsp::expFloats (exponent, decayExp, count);
    }

    // 3. The shapes at their heights, smoothed at the edges (a quarter step at smooth 1).
    const double T = (double) p[ShapesParam::smooth] * 0.25 * stepBeats / std::max (ctx.beatsPerSample, 1.0e-9);
    if (T >= 1.0)
    {
        const float coef = smoothingFor (T);
        float last = lastOutput;
        for (int m = 0; m < count; ++m)
        {
            // decayExp stays unfilled when no sample in the run decays, hence the test.
            const float target = shapeValue (shape[m], height[m], progress[m], decays != 0 ? decayExp[m] : 0.0f);
            last = last + (target - last) * coef;
            out[m] = last;
        }
        lastOutput = last;
        return;
    }
    for (int m = 0; m < count; ++m)
        out[m] = shapeValue (shape[m], height[m], progress[m], decays != 0 ? decayExp[m] : 0.0f);
    // Needs a count of at least 1, which process ensures.
    lastOutput = out[count - 1];
}

void ShapesModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    // Parameters that move from sample to sample (a modulated level or shape): sample by sample.
    if (paramStride != 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    float p[maxModuleParams];
    // Reads maxModuleParams floats, so the row must be that long however few this module uses.
    for (int k = 0; k < maxModuleParams; ++k)
        p[k] = params[k];
    for (int done = 0; done < count; done += maxStretch)
        runStretch (out + done, p, std::min (maxStretch, count - done), beatAt + done, ctx);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
