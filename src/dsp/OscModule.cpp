/*
 * Generates a band-limited waveform for up to seven detuned unison copies and sums them with pan
 * gains. A note-on sets the phases of the copies; after that each sample brings the voicing up to
 * date, reads every active copy at its phase and advances it. Samples without phase modulation or
 * a sync edge take a short path, in pairs of copies where SSE2 is present, and the others take the
 * general loop in tick. Both paths share the phases, the sync carry and the last sync input, so
 * they can alternate from sample to sample.
 */
#include "dsp/OscModule.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace kt
{
namespace dsp
{
namespace
{
// v - floor(v), with the floor done by an integer conversion where the value allows it.
inline double fracOf (double v) noexcept
{
    // Converting a double beyond the long long range is undefined, so large values use floor. The
    // negated test sends NaN there too.
    if (! (std::abs (v) < 4.0e18))
        return v - std::floor (v);
    double t = (double) (long long) v;
    // The conversion truncates towards zero, so negative fractions need one step down: -0.25 gives
    // t = 0, then -1, and the result is 0.75.
    if (t > v)
        t -= 1.0;
    return v - t;
}

inline uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

// A fresh note in free mode gets pseudo-random phases, and the fixed mode restarts at the set
// phase on fresh and retriggered notes. In the remaining cases the phases stay untouched and the
// result is false, so a sounding voice runs on without a jump.
bool startPhases (double* phases, const VoiceContext& ctx, float phaseMode, float startPhase, bool retrigger,
                  bool fresh, uint32_t freeSalt) noexcept
{
    if (fresh && phaseMode < 0.5f)
    {
        uint32_t x = ctx.seed * 0x9E3779B1u + freeSalt;
        // Zero is a fixed point of the generator and would give all copies the same phase.
        if (x == 0)
            x = 0x9E3779B9u;
        for (int i = 0; i < UnisonVoicing::maxCopies; ++i)
        {
            x = xorshift32 (x);
            const float s = (float) (int32_t) x * 4.656612873077393e-10f; // 2^-31
            const double u = (double) s * 0.5 + 0.5;
            // The largest integers round to 2^31 as floats, which makes u exactly 1.0; fracOf
            // brings that back to 0.
            phases[i] = fracOf (u);
        }
        return true;
    }
    if (phaseMode >= 0.5f && (fresh || retrigger))
    {
        // Spreads the copies so that they do not start in step. startPhase is in degrees: 90 puts
        // copy 0 at 0.25 and copy 1 at 0.387. All seven are set whatever the current count, so
        // copies added later have a phase too.
        static constexpr double offsets[UnisonVoicing::maxCopies] { 0.0, 0.137, 0.274, 0.411, 0.548, 0.685, 0.822 };
        for (int i = 0; i < UnisonVoicing::maxCopies; ++i)
            phases[i] = fracOf ((double) startPhase / 360.0 + offsets[i]);
        return true;
    }
    return false;
}

} // namespace dsp

namespace
{
// v - floor(v), with the floor done by an integer conversion where the value allows it.
inline double fracOf (double v) noexcept
{
    if (! (std::abs (v) < 4.0e18))
        return v - std::floor (v);
    double t = (double) (long long) v;
    if (t > v)
        t -= 1.0;
    return v - t;
}

// frac() for values known to lie in -1..2, without a call to floor.
inline double wrapNear (double v) noexcept
{
#if defined(__SSE2__)
    // Without branches: a shifted phase crosses 0 or 1 at random from copy to copy, and a branch on
    // it would be mispredicted half of the time. Same values as the branching form below.
    const __m128d x = _mm_set_sd (v);
    const __m128d one = _mm_set_sd (1.0);
    const __m128d above = _mm_cmpge_sd (x, one);
    const __m128d below = _mm_cmplt_sd (x, _mm_setzero_pd());
    // Picks x + 1 where x is negative and x elsewhere; the next line takes x - 1 where x has
    // reached 1.
    const __m128d raised = _mm_or_pd (_mm_and_pd (below, _mm_add_sd (x, one)), _mm_andnot_pd (below, x));
    v = _mm_cvtsd_f64 (_mm_or_pd (_mm_and_pd (above, _mm_sub_sd (x, one)), _mm_andnot_pd (above, raised)));
#else
    if (v >= 1.0)
        v -= 1.0;
    else if (v < 0.0)
        v += 1.0;
#endif
    // Catches what one step cannot wrap. A tiny negative such as -1e-20 plus 1 rounds to exactly
    // 1.0, which must become 0.
    return (v >= 0.0 && v < 1.0) ? v : fracOf (v);
}

constexpr double twoPi = 6.283185307179586;
} // namespace

// The waveform is a template argument so that the per-sample loops carry no switch. The saw is
// shifted by half a cycle: it is 0 at phase 0, climbs to 1 and drops to -1 at phase 0.5. Square,
// triangle and saw need a phase in 0..1.
template <int W>
inline double naiveOf (double phase, double pw) noexcept
{
    if constexpr (W == 1)
        return pw > phase ? 1.0 : -1.0;
    else if constexpr (W == 2)
    {
        if (phase < 0.25)
            return 4.0 * phase;
        if (phase < 0.75)
            return 2.0 - 4.0 * phase;
        return 4.0 * phase - 4.0;
    }
    else if constexpr (W == 3)
        return std::sin (twoPi * phase);
    else
        return 2.0 * wrapNear (phase + 0.5) - 1.0;
}

// Adds a correction around each jump. The square rises at phase 0 and falls at pw, so one residual
// is added and one subtracted; the saw falls at 0.5, hence the shifted phase. For a square with pw
// 0.5 at phase 0, the naive 1 plus a residual of -1 gives 0, the middle of the step.
template <int W>
inline double shapeOf (double phase, double dt, double pw) noexcept
{
    if constexpr (W == 1)
        return naiveOf<1> (phase, pw) + dsp::polyBlep (phase, dt) - dsp::polyBlep (wrapNear (phase - pw), dt);
    else if constexpr (W == 2)
        // A slope change of 8 per cycle is 8 dt per sample; the two-sample ramp residual takes half of it.
        return naiveOf<2> (phase, pw)
               + 4.0 * dt * (dsp::polyBlamp (wrapNear (phase - 0.75), dt) - dsp::polyBlamp (wrapNear (phase - 0.25), dt));
    else if constexpr (W == 3)
        return std::sin (twoPi * phase);
    else
        return naiveOf<0> (phase, pw) - dsp::polyBlep (wrapNear (phase + 0.5), dt);
}

double OscModule::naive (int wave, double phase, double pw) noexcept
{
    switch (wave)
    {
        case 1: return naiveOf<1> (phase, pw);
        case 2: return naiveOf<2> (phase, pw);
        case 3: return naiveOf<3> (phase, pw);
        default: return naiveOf<0> (phase, pw);
    }
}

// Run-time choice of the waveform for the general loop in tick; a number other than 1, 2 or 3
// gives the saw, as in naive.
double OscModule::shape (int wave, double phase, double dt, double pw) noexcept
{
    switch (wave)
    {
        case 1: return shapeOf<1> (phase, dt, pw);
        case 2: return shapeOf<2> (phase, dt, pw);
        case 3: return shapeOf<3> (phase, dt, pw);
        default: return shapeOf<0> (phase, dt, pw);
    }
}

#if defined(__SSE2__)
// Two copies at once: the same operations as wrapNear, polyBlep and shapeOf on each lane, so each
// lane's value is the one the scalar form gives.
inline __m128d wrapNearPair (__m128d x) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d above = _mm_cmpge_pd (x, one);
    const __m128d below = _mm_cmplt_pd (x, _mm_setzero_pd());
    const __m128d raised = _mm_or_pd (_mm_and_pd (below, _mm_add_pd (x, one)), _mm_andnot_pd (below, x));
    __m128d v = _mm_or_pd (_mm_and_pd (above, _mm_sub_pd (x, one)), _mm_andnot_pd (above, raised));
    const __m128d inside = _mm_and_pd (_mm_cmpge_pd (v, _mm_setzero_pd()), _mm_cmplt_pd (v, one));
    // The mask is 3 when both lanes lie in 0..1. Otherwise both go through the scalar correction,
    // which leaves a good lane unchanged.
    if (_mm_movemask_pd (inside) != 3)
    {
        double lanes[2];
        _mm_storeu_pd (lanes, v);
        for (double& lane : lanes)
            lane = (lane >= 0.0 && lane < 1.0) ? lane : fracOf (lane);
        v = _mm_loadu_pd (lanes);
    }
    return v;
}

inline __m128d polyBlepPair (__m128d x, __m128d dt) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d two = _mm_set1_pd (2.0);
    const __m128d low = _mm_cmplt_pd (x, dt);
    // Lanes already taken by low are left out, which keeps the order of the two tests in polyBlep.
    const __m128d high = _mm_andnot_pd (low, _mm_cmpgt_pd (x, _mm_sub_pd (one, dt)));
    // Away from a step both corrections are zero, so the divisions are skipped.
    if (_mm_movemask_pd (_mm_or_pd (low, high)) == 0)
        return _mm_setzero_pd();
    const __m128d r1 = _mm_div_pd (x, dt);
    const __m128d p1 = _mm_sub_pd (_mm_sub_pd (_mm_mul_pd (two, r1), _mm_mul_pd (r1, r1)), one);
    const __m128d r2 = _mm_div_pd (_mm_sub_pd (x, one), dt);
    const __m128d p2 = _mm_add_pd (_mm_add_pd (_mm_mul_pd (r2, r2), _mm_mul_pd (two, r2)), one);
    // Both polynomials were computed for both lanes; the masks keep the one that applies, and a
    // lane near no step gets 0.
    return _mm_or_pd (_mm_and_pd (low, p1), _mm_and_pd (high, p2));
}

template <int W>
inline __m128d shapePair (__m128d phase, __m128d dt, __m128d pw) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    if constexpr (W == 1)
    {
        // pw > phase ? 1 : -1
        const __m128d upper = _mm_cmpgt_pd (pw, phase);
        const __m128d naive = _mm_or_pd (_mm_and_pd (upper, one), _mm_andnot_pd (upper, _mm_set1_pd (-1.0)));
        return _mm_sub_pd (_mm_add_pd (naive, polyBlepPair (phase, dt)), polyBlepPair (wrapNearPair (_mm_sub_pd (phase, pw)), dt));
    }
    else
    {
        // The ramp and its residual use the same shifted phase, so it is wrapped once for both.
        const __m128d w = wrapNearPair (_mm_add_pd (phase, _mm_set1_pd (0.5)));
        const __m128d naive = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.0), w), one);
        return _mm_sub_pd (naive, polyBlepPair (w, dt));
    }
}
#endif

// Renders one sample of all copies. Each copy is read before its phase advances, and a correction
// left by a sync edge on an earlier sample is added once and cleared. The sum is returned without
// level or unison scaling, which tick and processPlain apply.
template <int W>
float OscModule::tickPlain (double pw) noexcept
{
    const int count = voicing.count;
#if defined(__SSE2__)
    // Only saw and square have a pair form; triangle and sine use the scalar loop at the end.
    if constexpr (W == 0 || W == 1)
    {
        float values[dsp::UnisonVoicing::maxCopies];
        const __m128d pwPair = _mm_set1_pd (pw);
        int i = 0;
        for (; i + 1 < count; i += 2)
        {
            Copy& a = copies[i];
            Copy& b = copies[i + 1];
            // _mm_set_pd takes the high lane first, so copy i lands in lane 0, where its increment
            // is loaded and where shaped[0] and next[0] are read.
            const __m128d phase = _mm_set_pd (b.phase, a.phase);
            const __m128d dt = _mm_loadu_pd (voicing.copyIncrement + i);
            double shaped[2], next[2];
            _mm_storeu_pd (shaped, shapePair<W> (phase, dt, pwPair));
            _mm_storeu_pd (next, wrapNearPair (_mm_add_pd (phase, dt)));
            values[i] = (float) shaped[0] + a.syncCarry;
            values[i + 1] = (float) shaped[1] + b.syncCarry;
            a.syncCarry = 0.0f;
            b.syncCarry = 0.0f;
            a.phase = next[0];
            b.phase = next[1];
        }
        // An odd count leaves one copy over: with 7, three pairs are done and copy 6 remains.
        for (; i < count; ++i)
        {
            Copy& c = copies[i];
            const double dt = voicing.copyIncrement[i];
            values[i] = (float) shapeOf<W> (c.phase, dt, pw) + c.syncCarry;
            c.syncCarry = 0.0f;
            c.phase = wrapNear (c.phase + dt);
        }
        // Adding in copy order, not by lanes, keeps the float rounding the same as in the scalar
        // loop.
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += values[k] * voicing.panGain[k];
        return sum;
    }
#endif
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        Copy& c = copies[i];
        const double dt = voicing.copyIncrement[i];
        const float value = (float) shapeOf<W> (c.phase, dt, pw) + c.syncCarry;
        c.syncCarry = 0.0f;
        c.phase = wrapNear (c.phase + dt);
        sum += value * voicing.panGain[i];
    }
    return sum;
}

void OscModule::prepare (double rate)
{
    sampleRate = rate;
}

void OscModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    double phases[dsp::UnisonVoicing::maxCopies];
    for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        phases[i] = copies[i].phase;
    // On false nothing is written back, so the pending sync corrections and the last sync value
    // survive together with the phases.
    if (dsp::startPhases (phases, ctx, params[pPhase], params[pStartPhase], retrigger, fresh, 17u))
    {
        for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        {
            copies[i].phase = phases[i];
            copies[i].syncCarry = 0.0f;
        }
        // An edge needs a negative previous value, so after a restart the sync input must first go
        // below zero.
        lastSync = 0.0f;
    }
}

float OscModule::tick (const float* inputs, const float* params, VoiceContext& ctx)
{
    voicing.update (sampleRate, ctx, params[pUnison], params[pTrack], params[pOctave], params[pSemi], params[pFine],
                    params[pPitch], params[pDetune], params[pSpread]);

    const int w = (int) params[pWave];
    const int wave = (w == 1 || w == 2 || w == 3) ? w : 0;
    const double pw = params[pPw];

    // The modulation is in radians and the phase in cycles: a product of 3.14159 shifts the
    // reading by half a cycle.
    const double g = (double) (inputs[inFm] * params[pFmDepth]) / twoPi;

    const float sync = inputs[inSync];
    const bool edge = lastSync < 0.0f && sync >= 0.0f;
    // e is the part of the sample period that has passed since the zero crossing, by linear
    // interpolation. From -0.25 to 0.75 it is 0.75. The divisor is positive because an edge
    // requires lastSync below zero.
    const float e = edge ? sync / (sync - lastSync) : 0.0f;
    lastSync = sync;

    const int count = voicing.count;
    float sum = 0.0f;
    if (g == 0.0 && ! edge)
    {
        // No phase modulation and no sync on this sample: the common case, one shape per copy.
        switch (wave)
        {
            case 1: sum = tickPlain<1> (pw); break;
            case 2: sum = tickPlain<2> (pw); break;
            case 3: sum = tickPlain<3> (pw); break;
            default: sum = tickPlain<0> (pw); break;
        }
        // Copies with unrelated phases add in power, so dividing by the root of the count keeps
        // the loudness about even: four copies are halved. The count is at least 1 after the
        // voicing update.
        return sum * params[pLevel] / std::sqrt ((float) count);
    }
    for (int i = 0; i < count; ++i)
    {
        Copy& c = copies[i];
        const double dt = voicing.copyIncrement[i];
        float value;
        // A NaN modulation is ignored for this sample so that it reaches neither the output nor
        // the phase.
        if (std::isnan (g))
        {
            value = (float) shape (wave, c.phase, dt, pw);
            c.phase = wrapNear (c.phase + dt);
        }
        else if (g != 0.0)
        {
            // The modulation only moves the point that is read; the stored phase advances as usual
            // and gathers no error from it. The shift may span many cycles, so wrapNear alone
            // would not do.
            value = (float) shape (wave, fracOf (g + c.phase), dt, pw);
            c.phase = wrapNear (c.phase + dt);
        }
        else
        {
            value = (float) shape (wave, c.phase, dt, pw) + c.syncCarry;
            c.syncCarry = 0.0f;
            if (edge)
            {
                // The reset falls between this output sample and the next, 1 - l of the way along.
                // x is the phase reached there and a is half the height of the jump. A saw at
                // phase 0.30 with dt 0.01 and l = 0.75 has x = 0.3025 and a = -0.3025.
                const double l = std::clamp ((double) e, 0.0, 1.0);
                const double x = fracOf (c.phase + dt * (1.0 - l));
                const double a = (naive (wave, 0.0, pw) - naive (wave, x, pw)) * 0.5;
                // The two-sample step residual is split: this sample gets a * l * l, about -0.170
                // in that example, and the next one gets about 0.019 through syncCarry.
                value += (float) (a * l * l);
                c.syncCarry = (float) (-a * (1.0 - l) * (1.0 - l));
                // The time left after the reset has already moved the new cycle on, to 0.0075 in
                // the example.
                c.phase = fracOf (dt * l);
            }
            else
            {
                c.phase = wrapNear (c.phase + dt);
            }
        }
        sum += value * voicing.panGain[i];
    }
    return sum * params[pLevel] / std::sqrt ((float) count);
}

// The same values as tick, sample by sample, with constant parameters: the voicing is brought up to
// date only when the pitch moves (with nothing else moving it finds nothing to change), and samples
// without phase modulation or a sync edge take the plain path directly.
template <int W>
void OscModule::processPlain (float* out, const float* fm, const float* syncIn, const float* params, int count,
                              const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept
{
    const double pw = params[pPw];
    const float depth = params[pFmDepth];
    const float level = params[pLevel];
    float root = 1.0f;
    for (int j = 0; j < count; ++j)
    {
        ctx.pitch = pitchAt[j];
        ctx.beatPosition = beatAt[j];
        // The first sample always updates, since the parameters may differ from the last block.
        // The negated equality makes a NaN pitch update as well.
        if (j == 0 || ! (pitchAt[j] == pitchAt[j - 1]))
        {
            voicing.update (sampleRate, ctx, params[pUnison], params[pTrack], params[pOctave], params[pSemi],
                            params[pFine], params[pPitch], params[pDetune], params[pSpread]);
            root = std::sqrt ((float) voicing.count);
        }
        const float fmIn = 0.0f + fm[j];
        const float sync = 0.0f + syncIn[j];
        const double g = (double) (fmIn * depth) / twoPi;
        const bool edge = lastSync < 0.0f && sync >= 0.0f;
        if (g == 0.0 && ! edge)
        {
            // Stored only on this path. tick compares against the previous value itself, so
            // storing it before the branch would hide the edge from it.
            lastSync = sync;
            out[j] = tickPlain<W> (pw) * level / root;
        }
        else
        {
            const float in[2] { fmIn, sync };
            out[j] = OscModule::tick (in, params, ctx);
        }
    }
}

void OscModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // A non-zero stride means parameters that change within the block, and the fast path also
    // reads two inputs, so the other cases go sample by sample.
    if (paramStride != 0 || numInputs < 2)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    // The local copy holds the parameters still while out is written. It reads maxModuleParams
    // values, so params must provide that many.
    float p[maxModuleParams];
    for (int k = 0; k < maxModuleParams; ++k)
        p[k] = params[k];
    const int w = (int) p[pWave];
    switch ((w == 1 || w == 2 || w == 3) ? w : 0)
    {
        case 1: processPlain<1> (out, inputs[inFm], inputs[inSync], p, count, pitchAt, beatAt, ctx); break;
        case 2: processPlain<2> (out, inputs[inFm], inputs[inSync], p, count, pitchAt, beatAt, ctx); break;
        case 3: processPlain<3> (out, inputs[inFm], inputs[inSync], p, count, pitchAt, beatAt, ctx); break;
        default: processPlain<0> (out, inputs[inFm], inputs[inSync], p, count, pitchAt, beatAt, ctx); break;
    }
}
} // namespace kt
