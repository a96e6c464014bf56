/*
 * Plays a low-frequency wave for one voice, one sample at a time or over a whole stretch, and
 * restarts or places its phase at note on. A sample is the shape read at the current phase; after
 * that the phase moves on, and a wrap past 1 draws the next random level. The sample path (tick)
 * and the stretch path (process, runStill, runShape) work on the same phase, cycle count, fade and
 * generator, so a change to the arithmetic of one belongs in the other too. processTogether runs
 * one of several voices in identical states and copies its samples and state to the rest, but
 * advances their generators separately.
 */
#include "dsp/voice/LfoModule.h"
#include "dsp/blocks/DisplayCurves.h"
#include "dsp/blocks/RepeatedCalls.h"
#include "dsp/blocks/RepeatedSum.h"
#include "dsp/blocks/PreciseTrig.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace kt
{
namespace
{
constexpr double pi = 3.141592653589793;

// Zero maps to zero and nothing else does, so a state that starts nonzero stays nonzero however
// often it is stepped.
inline uint32_t xorshift32 (uint32_t v) noexcept
{
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

// The generator step used for seeding: a zero state would stay at zero, so it maps to a fixed value.
inline uint32_t seedStep (uint32_t v) noexcept { return v == 0 ? 1359758873u : xorshift32 (v); }

inline float levelOf (uint32_t v) noexcept { return (float) (int32_t) v * 4.656612873077393e-10f; }

// Floor rather than truncation, so negative values also land in the cycle: -0.25 gives 0.75. An
// infinite v gives NaN, which noteOn checks for.
inline double fracOf (double v) noexcept { return v - std::floor (v); }

// The wave of each shape at phase p.
template <int shapeIndex>
inline float shapeAt (double p, float randomLevel, float previousRandomLevel) noexcept
{
    // The triangle starts at 0 like the sine, reaches 1 at p = 0.25, crosses 0 at 0.5 and reaches
    // -1 at 0.75; neighbouring pieces agree where they meet, so it has no jumps.
    if constexpr (shapeIndex == 1)
        return (float) (p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0));
    else if constexpr (shapeIndex == 2)
        return (float) (2.0 * p - 1.0);
    else if constexpr (shapeIndex == 3)
        return (float) (1.0 - 2.0 * p);
    else if constexpr (shapeIndex == 4)
        return p < 0.5 ? 1.0f : -1.0f;
    else if constexpr (shapeIndex == 5)
        return randomLevel;
    else if constexpr (shapeIndex == 6)
        return previousRandomLevel + (randomLevel - previousRandomLevel) * (float) (0.5 - 0.5 * std::cos (pi * p));
    else
        return (float) dsp::preciseSin (2.0 * pi * p);
}

// The smooth random shape's blends 0.5 - 0.5 cos (pi p) of n phases, as shapeAt<6> rounds them to
// float. The cosines come several at a time as the sine a quarter turn on: that sine stays within
// about 1e-15 of the library's cosine, so its float is the library's wherever no float rounding
// boundary lies within 2^-40 of it; the few that lie nearer (blends near 0 among them) take the
// library's cosine.
void smoothBlends (const double* p, float* blend, int n) noexcept
{
    // The buffer holds one chunk, so n must not exceed maxVoiceStretch; runShape cuts its
    // stretches to that size.
    constexpr int chunk = maxVoiceStretch;
    double c[chunk];
    for (int j = 0; j < n; ++j)
        c[j] = pi * p[j] + 0.5 * pi;
    dsp::preciseSin (c, c, n);
    for (int j = 0; j < n; ++j)
    {
        // At p = 0.5, y is about 0.5 and both shifted values round to the float 0.5, so y is used.
        // At p = 0, y is about 0, the shifted values are two different floats near -2^-40 and
        // 2^-40, and the library's cosine decides.
        const double y = 0.5 - 0.5 * c[j];
        const auto low = (float) (y - 0x1p-40), high = (float) (y + 0x1p-40);
        blend[j] = low == high ? (float) y : (float) (0.5 - 0.5 * std::cos (pi * p[j]));
    }
}
} // namespace

namespace dsp
{
// The picture of an LFO reads the very wave the module plays.
float lfoShapeValue (const LfoPhaseState& state, int shape) noexcept
{
    const double p = state.phase;
    switch (shape)
    {
        case 0: return shapeAt<0> (p, state.held, state.previous);
        case 1: return shapeAt<1> (p, state.held, state.previous);
        case 2: return shapeAt<2> (p, state.held, state.previous);
        case 3: return shapeAt<3> (p, state.held, state.previous);
        case 4: return shapeAt<4> (p, state.held, state.previous);
        case 5: return shapeAt<5> (p, state.held, state.previous);
        case 6: return shapeAt<6> (p, state.held, state.previous);
        // A shape outside 0 to 6 draws a flat line here, whereas tick and runStill clamp it to the
        // nearest shape.
        default: return 0.0f;
    }
}
} // namespace dsp

void LfoModule::prepare (double rate)
{
    sampleRate = rate;
}

// Depends on nothing but the voice's seed and the module's index, so equal pairs repeat the same
// random levels, while the index term gives the LFOs of one voice different starting states. The
// unsigned products may wrap, which is well defined.
void LfoModule::seed (const VoiceContext& ctx) noexcept
{
    const uint32_t s = ctx.seed * 2246822519u + (uint32_t) (ctx.moduleIndex + 1) * 977u;
    rngState = seedStep (s);
    randomLevel = levelOf (rngState);
    // The smooth shape needs a level to glide from in its first cycle; this draw supplies it
    // without advancing rngState.
    previousRandomLevel = levelOf (seedStep (s ^ 1540483477u));
}

// With retrig on, a fresh or retriggered note restarts everything from the phase parameter. With
// it off, a fresh note joins the cycle where a free-running LFO would be at this beat, and a
// retrigger restarts just the fade and the cycle count, leaving phase and random levels running.
void LfoModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    if (params[LfoParam::retrig] >= 0.5f)
    {
        // A note that is neither retriggered nor fresh keeps the running wave and fade.
        if (! (retrigger || fresh))
            return;
        seed (ctx);
        phase = fracOf ((double) params[LfoParam::phase]);
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
        return;
    }
    if (fresh)
    {
        seed (ctx);
        double cycles;
        // Synced, the cycles are beats over beats per cycle: beat 6 with a 4-beat division is 1.5
        // cycles. Free, beats over beats per sample give samples, then seconds, then cycles: beat
        // 3 at 120 bpm is 1.5 s, so 0.75 cycles at 0.5 Hz. The floor of 1e-9 keeps a zero tempo
        // from dividing by zero.
        if (params[LfoParam::sync] >= 0.5f)
            cycles = ctx.beatPosition / dsp::tempoDivisionBeats (params[LfoParam::division]);
        else
            cycles = ctx.beatPosition / std::max (ctx.beatsPerSample, 1.0e-9) / sampleRate * (double) params[LfoParam::rate];
        phase = fracOf ((double) params[LfoParam::phase] + cycles);
        // A NaN phase would fail the wrap test in tick and stay NaN through every later step, so
        // it is replaced before the note starts.
        if (! std::isfinite (phase))
            phase = 0.0;
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
    }
    else if (retrigger)
    {
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
    }
}

// The wave is read before the phase moves, so the first sample after a restart is the wave at the
// start phase.
float LfoModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    const float shapeValue = params[LfoParam::shape];
    // NaN and out-of-range values are settled before the cast, since converting them to int may be
    // undefined; 2.7 truncates to shape 2.
    int shapeIndex = std::isnan (shapeValue) ? 0 : (shapeValue < 0.0f ? 0 : (shapeValue > 6.0f ? 6 : (int) shapeValue));
    float value;
    switch (shapeIndex)
    {
        case 1: value = shapeAt<1> (phase, randomLevel, previousRandomLevel); break;
        case 2: value = shapeAt<2> (phase, randomLevel, previousRandomLevel); break;
        case 3: value = shapeAt<3> (phase, randomLevel, previousRandomLevel); break;
        case 4: value = shapeAt<4> (phase, randomLevel, previousRandomLevel); break;
        case 5: value = shapeAt<5> (phase, randomLevel, previousRandomLevel); break;
        case 6: value = shapeAt<6> (phase, randomLevel, previousRandomLevel); break;
        default: value = shapeAt<0> (phase, randomLevel, previousRandomLevel); break;
    }

    // Kept for displayValues. The running phase takes this parameter at note on alone, so moving
    // it during a note does not shift the wave.
    phaseOffset = params[LfoParam::phase];

    // Cycles per sample: 2 Hz at 48 kHz is 1/24000.
    const double increment = params[LfoParam::sync] >= 0.5f
                                 ? ctx.beatsPerSample / dsp::tempoDivisionBeats (params[LfoParam::division])
                                 : (double) params[LfoParam::rate] / sampleRate;
    phase += increment;
    if (phase >= 1.0)
    {
        // Floor also handles steps longer than a cycle: 2.3 becomes 0.3, with one random draw for
        // the whole step. The old level must move to previousRandomLevel before the draw, or the
        // smooth shape would jump at the wrap.
        phase -= std::floor (phase);
        previousRandomLevel = randomLevel;
        rngState = xorshift32 (rngState);
        randomLevel = levelOf (rngState);
    }
    cyclesSinceStart += increment;

    // Comes before the fade, so a unipolar wave fades up from 0 and not from its middle, 0.5.
    if (params[LfoParam::unipolar] >= 0.5f)
        value = 0.5f * value + 0.5f;

    const float fadeMs = params[LfoParam::fade_in];
    // The step is one over the fade's length in samples: 10 ms at 48 kHz adds 1/480 per sample.
    // Without a fade time the value goes out in full and fadeIn stays where it was.
    if (fadeMs > 0.0f && fadeIn < 1.0f)
    {
        fadeIn += (float) (1000.0 / ((double) fadeMs * sampleRate));
        if (fadeIn < 1.0f)
            value *= fadeIn;
        else
            fadeIn = 1.0f;
    }
    return value;
}

void LfoModule::displayValues (float& a, float& b) const
{
    // Shifts the cycle count forward so that its fraction equals the phase measured from the phase
    // parameter. With phase 0.75, offset 0.25 and 2.1 cycles, f is 0.5 - 0.1 = 0.4 and a is 2.5.
    double f = fracOf (fracOf (phase - phaseOffset) - fracOf (cyclesSinceStart));
    // When the two fractions agree, rounding can leave a tiny negative difference that wraps to
    // almost 1; taken as it is, it would show the position a whole cycle ahead.
    if (f > 0.9999)
        f = 0.0;
    a = (float) (cyclesSinceStart + f);
    b = fadeIn;
}

// tick over a stretch whose parameters hold still: the shape, increment and fade step are decoded
// once. The phase and the random draws run first for a chunk, then the wave over the stored phases.
template <int shapeIndex>
void LfoModule::runShape (float* out, int count, double increment, bool unipolar, bool fading, float fadeStep) noexcept
{
    constexpr int chunk = maxVoiceStretch;
    // Shapes that read no random level skip storing them, and their arrays shrink to one element.
    constexpr bool readsLevels = shapeIndex == 5 || shapeIndex == 6;
    int wraps = 0;
    for (int start = 0; start < count; start += chunk)
    {
        const int n = count - start < chunk ? count - start : chunk;
        double phases[chunk];
        float levels[readsLevels ? chunk : 1], previousLevels[readsLevels ? chunk : 1];
        double ph = phase;
        dsp::BinadeSteps<double> moves;
        if (ph > 0.0 && ph < 1.0 && dsp::stepsInBinade (ph, increment, n, moves))
        {
            // All n steps stay inside the phase's binade, below 1: no wrap, and each step moves the
            // phase by the same whole number of units (see stepsInBinade), so the phases follow at once.
            const double next = ph + moves.first * moves.unit;
            // The first step has its own size, the others share one: phases[1] is next, phases[2]
            // is next + later, and the phase after n steps is next + (n - 1) * later.
            const double later = moves.later * moves.unit;
            phases[0] = ph;
            for (int j = 1; j < n; ++j)
                phases[j] = next + (double) (j - 1) * later;
            if constexpr (readsLevels)
                for (int j = 0; j < n; ++j)
                {
                    levels[j] = randomLevel;
                    previousLevels[j] = previousRandomLevel;
                }
            ph = next + (double) (n - 1) * later;
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                // Phase and levels are stored before the step, because a wrap changes the levels
                // from the following sample on.
                phases[j] = ph;
                if constexpr (readsLevels)
                {
                    levels[j] = randomLevel;
                    previousLevels[j] = previousRandomLevel;
                }
                ph += increment;
                if (ph >= 1.0)
                {
                    ph -= std::floor (ph);
                    previousRandomLevel = randomLevel;
                    rngState = xorshift32 (rngState);
                    randomLevel = levelOf (rngState);
                    ++wraps;
                }
            }
        }
        // Saved before the wave is computed, since the sine below overwrites phases with its
        // arguments and then its results.
        phase = ph;
        // The count of cycles takes every step, wraps or not: the same additions, made at once.
        cyclesSinceStart = dsp::addRepeatedly (cyclesSinceStart, increment, n);

        float* y = out + start;
        if constexpr (shapeIndex == 0)
        {
            // The sine of the whole chunk at once.
            for (int j = 0; j < n; ++j)
                phases[j] = 2.0 * pi * phases[j];
            dsp::preciseSin (phases, phases, n);
            for (int j = 0; j < n; ++j)
                y[j] = (float) phases[j];
        }
        else if constexpr (shapeIndex == 6)
        {
            float blend[chunk];
            smoothBlends (phases, blend, n);
            for (int j = 0; j < n; ++j)
                y[j] = previousLevels[j] + (levels[j] - previousLevels[j]) * blend[j];
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                if constexpr (readsLevels)
                    y[j] = shapeAt<shapeIndex> (phases[j], levels[j], previousLevels[j]);
                else
                    y[j] = shapeAt<shapeIndex> (phases[j], 0.0f, 0.0f);
            }
        }
        if (unipolar)
            for (int j = 0; j < n; ++j)
                y[j] = 0.5f * y[j] + 0.5f;
        if (fading && fadeIn < 1.0f)
        {
            float fade = fadeIn;
            // Ends at the sample where the fade reaches 1; that sample and the ones after it keep
            // their full value, as in tick.
            for (int j = 0; j < n && fade < 1.0f; ++j)
            {
                fade += fadeStep;
                if (fade < 1.0f)
                    y[j] *= fade;
                else
                    fade = 1.0f;
            }
            fadeIn = fade;
        }
    }
    // The total over all chunks, which processTogether uses to replay the draws in voices that
    // copied this run.
    wrapsInLastRun = wraps;
}

// Decodes the parameters by the same rules as tick, once for the stretch; the two must stay in
// step or the sound would depend on which path a voice takes.
void LfoModule::runStill (float* out, const float* params, int count, double beatsPerSample) noexcept
{
    const float shapeValue = params[LfoParam::shape];
    const int shapeIndex = std::isnan (shapeValue) ? 0 : (shapeValue < 0.0f ? 0 : (shapeValue > 6.0f ? 6 : (int) shapeValue));
    phaseOffset = params[LfoParam::phase];
    const double increment = params[LfoParam::sync] >= 0.5f ? beatsPerSample / dsp::tempoDivisionBeats (params[LfoParam::division])
                                                   : (double) params[LfoParam::rate] / sampleRate;
    const bool unipolar = params[LfoParam::unipolar] >= 0.5f;
    const float fadeMs = params[LfoParam::fade_in];
    const bool fading = fadeMs > 0.0f;
    const float fadeStep = fading ? (float) (1000.0 / ((double) fadeMs * sampleRate)) : 0.0f;
    switch (shapeIndex)
    {
        case 1: runShape<1> (out, count, increment, unipolar, fading, fadeStep); break;
        case 2: runShape<2> (out, count, increment, unipolar, fading, fadeStep); break;
        case 3: runShape<3> (out, count, increment, unipolar, fading, fadeStep); break;
        case 4: runShape<4> (out, count, increment, unipolar, fading, fadeStep); break;
        case 5: runShape<5> (out, count, increment, unipolar, fading, fadeStep); break;
        case 6: runShape<6> (out, count, increment, unipolar, fading, fadeStep); break;
        default: runShape<0> (out, count, increment, unipolar, fading, fadeStep); break;
    }
}

void LfoModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // A nonzero stride means parameters that can change from sample to sample, which runStill
    // cannot follow. The count test also protects the reads at count - 1 below.
    if (paramStride != 0 || count <= 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    // Leaves the context at the pitch and beat of the stretch's last sample.
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    runStill (out, params, count, ctx.beatsPerSample);
}

namespace
{
// Compares bits rather than values: identical NaNs count as equal, while +0 and -0 do not, so a
// match means the same input to the arithmetic.
inline bool sameBits (double a, double b) noexcept { return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b); }
inline bool sameBits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
} // namespace

bool LfoModule::runsAlike (const LfoModule& o, const float* params, const float* otherParams, double beatsPerSample,
                           double otherBeatsPerSample) const noexcept
{
    // What tells voices apart most often comes first.
    if (! (sameBits (phase, o.phase) && sameBits (cyclesSinceStart, o.cyclesSinceStart) && sameBits (fadeIn, o.fadeIn)
           && sameBits (sampleRate, o.sampleRate)))
        return false;
    // Walks every index from shape to fade_in, so a parameter that runStill reads must lie in that
    // range to be compared.
    for (int k = LfoParam::shape; k <= LfoParam::fade_in; ++k)
        if (! sameBits (params[k], otherParams[k]))
            return false;
    // The tempo enters the increment of synced LFOs only; free ones may match at different tempos.
    if (params[LfoParam::sync] >= 0.5f && ! sameBits (beatsPerSample, otherBeatsPerSample))
        return false;
    // The random shapes read the generator's levels (NaN counts as the sine, as in runStill).
    const float shapeValue = params[LfoParam::shape];
    const bool readsLevels = shapeValue >= 5.0f;
    return ! readsLevels
           || (rngState == o.rngState && sameBits (randomLevel, o.randomLevel)
               && sameBits (previousRandomLevel, o.previousRandomLevel));
}

// Returns how many of the leading calls it has fully handled; 0 means none was touched.
int LfoModule::processTogether (const ProcessCall* calls, int count) noexcept
{
    constexpr int maxTaken = 64, maxLeaders = 8;
    const int n = dsp::heldCallsOfKind<LfoModule> (calls, count, maxTaken);
    if (n < 2)
        return 0;
    const int stretch = calls[0].count;

    // Which earlier call each one repeats (itself when none). The calls that repeat none run on their
    // own, as they would have anyway.
    int leaderOf[maxTaken];
    // All comparisons finish before the loop below runs anything, because running a leader moves
    // its phase and it would no longer match its followers.
    dsp::findRepeatedCalls<maxLeaders> (n, leaderOf, [calls] (int i, int l) noexcept
    {
        const auto& lfo = *static_cast<const LfoModule*> (calls[i].instance);
        return lfo.runsAlike (*static_cast<const LfoModule*> (calls[l].instance), calls[i].params, calls[l].params,
                              calls[i].context->beatsPerSample, calls[l].context->beatsPerSample);
    });
    for (int i = 0; i < n; ++i)
    {
        const auto& c = calls[i];
        auto& lfo = *static_cast<LfoModule*> (c.instance);
        if (leaderOf[i] == i)
        {
            // The qualified name calls this class's process directly, without virtual dispatch.
            lfo.LfoModule::process (c.out, c.inputs, c.numInputs, c.params, 0, stretch, c.pitchAt, c.beatAt, *c.context);
            continue;
        }
        const auto& l = calls[leaderOf[i]];
        const auto& from = *static_cast<const LfoModule*> (l.instance);
        // A leader comes earlier in the list than its followers, so its samples and final state
        // are ready to copy here. The random state is left out because it may differ between
        // voices whose shape does not read it.
        std::memcpy (c.out, l.out, sizeof (float) * (size_t) stretch);
        lfo.phase = from.phase;
        lfo.cyclesSinceStart = from.cyclesSinceStart;
        lfo.phaseOffset = from.phaseOffset;
        lfo.fadeIn = from.fadeIn;
        lfo.wrapsInLastRun = from.wrapsInLastRun;
        // Each completed cycle draws the next random level, from this LFO's own generator.
        for (int w = 0; w < from.wrapsInLastRun; ++w)
        {
            lfo.previousRandomLevel = lfo.randomLevel;
            lfo.rngState = xorshift32 (lfo.rngState);
            lfo.randomLevel = levelOf (lfo.rngState);
        }
        // The follower's own process never ran, so its context is brought to the end of the
        // stretch here, from its own pitch and beat.
        c.context->pitch = c.pitchAt[stretch - 1];
        c.context->beatPosition = c.beatAt[stretch - 1];
    }
    return n;
}
} // namespace kt
