/*
 * Renders one sample of a wavetable voice by summing detuned copies that each keep their own
 * phase. A tick checks the table choice, refreshes the unison voicing, works out the warp settings
 * once, then for each copy picks a band-limited level, reads two neighbouring frames and blends
 * them. Phases live between ticks in copies, and FM shifts the reading point without touching
 * them, so modulation never accumulates into the pitch.
 */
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

// v - floor(v), with the floor done by an integer conversion where the value allows it.
inline double fracOf (double v) noexcept
{
    // The negated test also sends NaN to floor, since converting NaN or a value beyond the integer
    // range would be undefined.
    if (! (std::abs (v) < 4.0e18))
        return v - std::floor (v);
    double t = (double) (long long) v;
    // The conversion truncates towards zero, so negative fractions land one too high: -0.25 gives
    // 0, corrected to -1, and the result is 0.75.
    if (t > v)
        t -= 1.0;
    return v - t;
}

// frac() for values known to lie in 0..2, without a call to floor.
inline double wrapUp (double v) noexcept
{
    if (v >= 1.0)
        v -= 1.0;
    return (v >= 0.0 && v < 1.0) ? v : fracOf (v);
}
inline double clipPhase (double r) noexcept { return std::min (r, 0.999999); }

// The two frames a position falls between, resolved once per sample; reads give the same
// values as dsp::wavetableFrame for phases in 0..1.
struct FramePair
{
    const dsp::Wavetable* table;
    int g = 0;
    float fraction = 0.0f;

    FramePair (const dsp::Wavetable& t, float position) noexcept : table (&t)
    {
        if (position > 1.0f)
        {
            g = dsp::wavetableFrames - 2;
            fraction = 1.0f;
        }
        else if (position >= 0.0f)
        {
            // Position 0.5 gives 31.5, so frame 31 with fraction 0.5. The cap on g keeps g + 1 a
            // valid frame, and a position of exactly 1 then gets its remainder through the
            // fraction.
            g = std::min ((int) (63.0f * position), dsp::wavetableFrames - 2);
            fraction = 63.0f * position - (float) g;
        }
    }

    float read (int level, double phase) const noexcept
    {
        const int size = dsp::wavetableLevelSize (level);
        const double s = phase * size;
        const int i = (int) s;
        const auto w = (float) (s - (double) i);
        // The mask needs a power-of-two size and joins the end of the cycle to its start: with
        // size 8, phase 0.95 reads samples 7 and 0 at weight 0.6.
        const int j0 = i & (size - 1);
        const int j1 = (j0 + 1) & (size - 1);
        const float* f0 = table->frame (level, g);
        const float* f1 = table->frame (level, g + 1);
        const float a = f0[j0] + (f0[j1] - f0[j0]) * w;
        const float b = f1[j0] + (f1[j1] - f1[j0]) * w;
        return a + (b - a) * fraction;
    }
};
} // namespace

int WavetableModule::mipLevel (double increment, double bandFactor) noexcept
{
    const double step = bandFactor * increment;
    if (! (step >= 1.0e-6))
        return 0;
    // The number of harmonics that fit below half the sample rate. A step of 0.01 leaves 50, which
    // misses the limits 1024 to 64 and meets 32, so level 5 is read.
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
    // Warps that read the cycle faster raise its harmonics by the same factor, so the mip choice
    // must allow for it: warp 2 at amount 0.5 makes 3 passes a period.
    const double bandFactor = warp == 2 ? 4.0 * (double) a + 1.0 : (warp == 4 ? (double) a + 1.0 : 1.0);
    const FramePair frames (*table, params[pPosition]);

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
        const double dt = voicing.copyIncrement[i];
        double rho = g == 0.0 ? copies[i] : fracOf (g + copies[i]);
        // Catches NaN from the FM input, and the 1.0 that fracOf can round to for a tiny negative
        // phase.
        if (! (rho >= 0.0 && rho < 1.0))
            rho = 0.0;
        // The level is worked out again only when the increment or band factor changes. The zeroed
        // initial cache already agrees with mipLevel (0, 0).
        if (! (dt == mipIncrement[i] && bandFactor == mipBand[i]))
        {
            mipIncrement[i] = dt;
            mipBand[i] = bandFactor;
            mipCached[i] = mipLevel (dt, bandFactor);
        }
        const int level = mipCached[i];
        float value;
        switch (warp)
        {
            case 1:
                value = frames.read (level, clipPhase (std::pow (rho, 2.0 * (double) a + 1.0)));
                break;
            case 2:
                value = frames.read (level, clipPhase (fracOf (rho * bandFactor)));
                break;
            case 3:
            {
                const float y = frames.read (level, clipPhase (rho));
                // The sine alters the wave even at amount 0, so foldMix fades it in and is fully
                // wet from amount 0.2.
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
                    // The second read runs forwards then backwards at double speed: phases 0.25
                    // and 0.75 both read 0.5.
                    r2 = clipPhase (2.0 - 2.0 * rho);
                }
                value = frames.read (level, r1) * mirrorDirect
                        + frames.read (level, r2) * mirrorBack;
                break;
            }
            default: value = frames.read (level, clipPhase (rho)); break;
        }
        sum += value * voicing.panGain[i];
        copies[i] = wrapUp (copies[i] + dt);
    }
    return sum * params[pLevel] / std::sqrt ((float) count);
}

void WavetableModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                               int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
