/*
 * Produces a voice's attack, decay, sustain and release envelope, scaled by a gain fixed at the
 * note-on. Note events set the stage and the starting level; a position then climbs from 0 to 1
 * through each timed stage and is bent by the segment curve. tick and runRows move one sample at a
 * time through advance, while runStill lets runSegment compute whole pieces of a stage when the
 * parameters hold still. processTogether goes further and copies the result between voices whose
 * state and parameters match bit for bit. The stored level excludes the velocity gain, so a new
 * stage can start from it directly.
 */
#include "dsp/voice/EnvModule.h"
#include "dsp/blocks/RepeatedCalls.h"
#include "dsp/blocks/RepeatedSum.h"
#include "dsp/simd/FloatExp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace kt
{
namespace dsp
{
void SegmentCurve::set (float curve) noexcept
{
    // The norm makes the curve reach exactly 1 at the end: a curve of 0.5 gives curveK 3 and a
    // norm of about 1.052, so the halfway point maps to about 0.82. Near zero the norm would
    // divide by almost nothing, hence the linear case.
    curveK = 6.0f * curve;
    linear = std::abs (curveK) < 0.001f;
    curveNorm = linear ? 1.0f : 1.0f / (1.0f - std::exp (-curveK));
}
} // namespace dsp

void EnvModule::prepare (double rate)
{
    stage = idle;
    level = 0.0f;
    segmentPos = 0.0f;
    samplesPerMs = (float) (0.001 * rate);
    msPerSample = (float) (1000.0 / rate);
}

bool EnvModule::shapeMoved (const float* params) const noexcept
{
    return dsp::valueChanged (params[EnvParam::attack], attack) || dsp::valueChanged (params[EnvParam::decay], decay)
           || dsp::valueChanged (params[EnvParam::sustain], sustain) || dsp::valueChanged (params[EnvParam::release], release)
           || dsp::valueChanged (params[EnvParam::curve], curve);
}

void EnvModule::deriveShape (const float* params) noexcept
{
    if (! shapeMoved (params))
        return;
    // One moved value refreshes all four copies, since the stages and stepFor callers read these
    // members and not the parameters, apart from the sustain stage.
    attack = params[EnvParam::attack];
    decay = params[EnvParam::decay];
    sustain = params[EnvParam::sustain];
    release = params[EnvParam::release];
    // The curve's constants depend on the curve alone: kept when only a time or the sustain moved.
    if (! shapeDerived || std::bit_cast<uint32_t> (params[EnvParam::curve]) != std::bit_cast<uint32_t> (curve))
    {
        curve = params[EnvParam::curve];
        shape.set (curve);
        // The member curve starts at -1, so without this flag a first shape asking for a curve of
        // -1 would look already derived and stay linear.
        shapeDerived = true;
    }
}

float EnvModule::stepFor (float lengthMs) const noexcept
{
    // At 48 samples per ms, 10 ms gives a step of 1/480. A length under one sample, zero or
    // negative gives 1, which ends the stage on its next sample.
    const float samples = lengthMs * samplesPerMs;
    return samples < 1.0f ? 1.0f : 1.0f / samples;
}

void EnvModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    deriveShape (params);
    // With neither flag set, the running stage and its timers carry on and the note changes
    // nothing but the velocity gain.
    if (fresh || retrigger)
    {
        if (fresh)
        {
            level = 0.0f;
            startLevel = 0.0f;
        }
        else
        {
            // A retrigger climbs from the present level, which avoids a drop to zero.
            startLevel = level;
        }
        segmentPos = 0.0f;
        msSinceStart = 0.0f;
        msSinceRelease = -1.0f;
        stage = attackStage;
    }
    // A velocity amount of 0.5 with a source value of 0.4 gives 1 - 0.5 * 0.6 = 0.7; an amount of
    // 0 gives 1 whatever the source.
    velocityGain = 1.0f - std::clamp (params[EnvParam::velocity], 0.0f, 1.0f) * (1.0f - ctx.sources[0]);
}

void EnvModule::noteOff()
{
    // An envelope already releasing or idle keeps its progress, so a second note-off does not
    // restart the fall. The release timer below starts again from 0 in either case.
    if (stage == attackStage || stage == decayStage || stage == sustainStage)
    {
        stage = releaseStage;
        segmentPos = 0.0f;
        startLevel = level;
    }
    msSinceRelease = 0.0f;
}

// One sample of the running stage (after the shape check and the timers); step: the stage's step.
inline float EnvModule::advance (const float* params, float step) noexcept
{
    switch (stage)
    {
        case attackStage:
            segmentPos += step;
            if (segmentPos >= 1.0f)
            {
                stage = decayStage;
                // The overshoot past 1 is dropped, so the decay begins from position 0 on the next
                // sample.
                segmentPos = 0.0f;
                level = 1.0f;
            }
            else
            {
                level = startLevel + (1.0f - startLevel) * shape.shaped (segmentPos);
            }
            break;
        case decayStage:
            segmentPos += step;
            if (segmentPos >= 1.0f)
            {
                stage = sustainStage;
                level = sustain;
            }
            else
            {
                level = 1.0f - (1.0f - sustain) * shape.shaped (segmentPos);
            }
            break;
        case sustainStage:
            // Follows the parameter at once, without smoothing.
            level = params[EnvParam::sustain];
            break;
        case releaseStage:
            segmentPos += step;
            if (segmentPos >= 1.0f)
            {
                stage = idle;
                level = 0.0f;
            }
            else
            {
                level = startLevel * (1.0f - shape.shaped (segmentPos));
            }
            break;
        default: break;
    }
    return level * velocityGain;
}

float EnvModule::tick (const float*, const float* params, VoiceContext&)
{
    // The shape comes first, because stepFor below is given the refreshed times. In the sustain
    // and idle stages the step passed is the release's, which advance ignores.
    deriveShape (params);
    msSinceStart += msPerSample;
    if (msSinceRelease >= 0.0f)
        msSinceRelease += msPerSample;
    return advance (params, stepFor (stage == attackStage ? attack : (stage == decayStage ? decay : release)));
}

// Tells whether the envelope is still running after count samples with these parameters, without
// changing any state. With a release step of 0.25 from position 0, three samples give true and
// four give false.
bool EnvModule::staysActiveFor (const float* params, int count) const noexcept
{
    if (stage == idle)
        return false;
    if (stage != releaseStage)
        return true; // the attack, decay and sustain end only at a note-off
    // The release's step as the stretch will take it (the shape follows the parameters when any of them
    // moved), then its positions added up as the stretch adds them: idle once one reaches the end.
    const float step = stepFor (shapeMoved (params) ? params[EnvParam::release] : release);
    // Added up one by one because a multiplication could round differently and put the end on
    // another sample.
    float pos = segmentPos;
    for (int j = 0; j < count; ++j)
    {
        pos += step;
        if (pos >= 1.0f)
            return false;
    }
    return true;
}

void EnvModule::displayValues (float& a, float& b) const
{
    a = msSinceStart;
    b = msSinceRelease;
}

namespace
{
// Comparing bits tells 0 from -0 and treats identical NaNs as equal, unlike valueChanged.
inline uint32_t bitsOf (float v) noexcept { return std::bit_cast<uint32_t> (v); }
} // namespace

// Block form of advance for one timed stage. It writes from out[j] until the stage or the stretch
// ends, updates the stage, position and level, and returns the index of the next sample to write.
// The members are read into locals first and the position and level are stored back once at the
// end.
template <int running>
int EnvModule::runSegment (float* out, int j, int count, float step) noexcept
{
    constexpr int chunk = maxVoiceStretch;
    const bool linear = shape.linear;
    const float negK = -shape.curveK;
    const float norm = shape.curveNorm;
    const float gain = velocityGain;
    const float from = startLevel;
    const float target = sustain;
    float pos = segmentPos;
    float lv = level;
    while (j < count)
    {
        // The positions of a chunk up to the end of the stage, then their curve values, then the levels.
        const int n = count - j < chunk ? count - j : chunk;
        float t[chunk], shaped[chunk];
        int m = 0;
        bool ended = false;
        // Below 1 each addition rounds by at most 2^-25, and the positions only rise: when even that much
        // on every one of them cannot carry the chunk to the end, it is added up without the test.
        dsp::BinadeSteps<float> moves;
        // For example, position 0.5 with a step of 1/480 and 64 samples reaches about 0.63, so no
        // end test is needed. A stage that has just begun sits at position 0 and takes one of the
        // addition loops.
        if ((double) pos + (double) n * ((double) step + 0x1p-24) < 1.0 && pos > 0.0f && dsp::stepsInBinade (pos, step, n, moves))
        {
            // Inside one binade every addition moves the position by the same whole number of units
            // (see stepsInBinade): the positions follow at once, without a chain of additions.
            const float next = pos + moves.first * moves.unit;
            const float later = moves.later * moves.unit;
            for (; m < n; ++m)
                t[m] = next + (float) m * later;
            // At least one sample is left whenever the loop runs, so n - 1 is a valid index.
            pos = t[n - 1];
        }
        else if ((double) pos + (double) n * ((double) step + 0x1p-24) < 1.0)
        {
            for (; m < n; ++m)
            {
                pos += step;
                t[m] = pos;
            }
        }
        else
        {
            // Only positions short of the end go into t. With a step of 0.25 from 0, t gets 0.25,
            // 0.5 and 0.75; the fourth addition reaches 1, and that sample is written separately
            // below.
            for (; m < n; ++m)
            {
                pos += step;
                if (pos >= 1.0f)
                {
                    ended = true;
                    break;
                }
                t[m] = pos;
            }
        }
        const float* s = t;
        if (! linear)
        {
            float power[chunk];
            for (int k = 0; k < m; ++k)
                power[k] = negK * t[k];
            dsp::expFloats (power, shaped, m);
            for (int k = 0; k < m; ++k)
                shaped[k] = norm * (1.0f - shaped[k]);
            s = shaped;
        }
        float* y = out + j;
        if constexpr (running == attackStage)
        {
            const float rise = 1.0f - from;
            for (int k = 0; k < m; ++k)
                y[k] = (from + rise * s[k]) * gain;
            // When the first addition already ends the stage, m is 0 and there is no last curve
            // value to read.
            if (m > 0)
                lv = from + rise * s[m - 1];
        }
        else if constexpr (running == decayStage)
        {
            const float fall = 1.0f - target;
            for (int k = 0; k < m; ++k)
                y[k] = (1.0f - fall * s[k]) * gain;
            if (m > 0)
                lv = 1.0f - fall * s[m - 1];
        }
        else
        {
            for (int k = 0; k < m; ++k)
                y[k] = (from * (1.0f - s[k])) * gain;
            if (m > 0)
                lv = from * (1.0f - s[m - 1]);
        }
        j += m;
        if (ended)
        {
            // The closing sample takes the stage's exact end value instead of a curve value. The
            // attack resets the position for the decay; the decay and release leave it at or past
            // 1, as advance does.
            if constexpr (running == attackStage)
            {
                stage = decayStage;
                pos = 0.0f;
                lv = 1.0f;
            }
            else if constexpr (running == decayStage)
            {
                stage = sustainStage;
                lv = target;
            }
            else
            {
                stage = idle;
                lv = 0.0f;
            }
            out[j++] = lv * gain;
            // Hands the rest of the stretch back to runStill, which picks the new stage.
            break;
        }
    }
    segmentPos = pos;
    level = lv;
    return j;
}

// Runs a stretch with fixed parameters: the shape is derived once, the timers are moved ahead by
// the full count, then the stages fill the output in turn. The timers can go first because no
// sample depends on them.
void EnvModule::runStill (float* out, const float* params, int count) noexcept
{
    deriveShape (params);
    // The timers. A release count that has not started stays where it is; a positive step keeps a
    // started one at or above 0, so its test holds for the whole stretch.
    {
        const float m = msPerSample;
        float start = msSinceStart;
        float rel = msSinceRelease;
        // Written as a negation so that a NaN counts as not started, as it does in tick.
        if (! (rel >= 0.0f))
        {
            start = dsp::addRepeatedly (start, m, count);
        }
        else if (m > 0.0f)
        {
            start = dsp::addRepeatedly (start, m, count);
            rel = dsp::addRepeatedly (rel, m, count);
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                start += m;
                if (rel >= 0.0f)
                    rel += m;
            }
        }
        msSinceStart = start;
        msSinceRelease = rel;
    }

    int j = 0;
    // Each pass writes at least one sample, so the loop finishes even when several stages end
    // within the stretch.
    while (j < count)
    {
        switch (stage)
        {
            case attackStage: j = runSegment<attackStage> (out, j, count, stepFor (attack)); break;
            case decayStage: j = runSegment<decayStage> (out, j, count, stepFor (decay)); break;
            case releaseStage: j = runSegment<releaseStage> (out, j, count, stepFor (release)); break;
            default:
            {
                // Nothing moves until the next note event: one value for the rest of the stretch.
                if (stage == sustainStage)
                    level = params[EnvParam::sustain];
                const float v = level * velocityGain;
                for (; j < count; ++j)
                    out[j] = v;
                break;
            }
        }
    }
}

void EnvModule::runRows (float* out, const float* params, int paramStride, int count) noexcept
{
    // The three steps are kept across rows to save a division per sample. They depend on the
    // stored times, so they are worked out again after deriveShape.
    float attackStep = stepFor (attack);
    float decayStep = stepFor (decay);
    float releaseStep = stepFor (release);
    for (int j = 0; j < count; ++j)
    {
        const float* p = params + (size_t) j * (size_t) paramStride;
        const uint32_t moved = (bitsOf (p[EnvParam::attack]) ^ bitsOf (attack)) | (bitsOf (p[EnvParam::decay]) ^ bitsOf (decay))
                               | (bitsOf (p[EnvParam::sustain]) ^ bitsOf (sustain)) | (bitsOf (p[EnvParam::release]) ^ bitsOf (release))
                               | (bitsOf (p[EnvParam::curve]) ^ bitsOf (curve));
        // Equal bits prove that nothing moved. Differing bits may still be no change for
        // deriveShape, as with 0 and -0, and then the steps come out the same.
        if (moved != 0)
        {
            deriveShape (p);
            attackStep = stepFor (attack);
            decayStep = stepFor (decay);
            releaseStep = stepFor (release);
        }
        msSinceStart += msPerSample;
        if (msSinceRelease >= 0.0f)
            msSinceRelease += msPerSample;
        // The stage is looked at again for each sample, since advance may have just changed it.
        out[j] = advance (p, stage == attackStage ? attackStep : (stage == decayStage ? decayStep : releaseStep));
    }
}

void EnvModule::process (float* out, const float* const*, int, const float* params, int paramStride, int count,
                         const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    if (paramStride == 0)
        runStill (out, params, count);
    else
        runRows (out, params, paramStride, count);
}

// Compares bits across everything that shapes the samples or the state left behind. The velocity
// parameter is not compared, because its effect is already in velocityGain; twin and output are
// left out because processTogether keeps them per voice.
bool EnvModule::runsAlike (const EnvModule& o, const float* params, const float* otherParams) const noexcept
{
    // What tells voices apart most often comes first.
    if (! (bitsOf (msSinceStart) == bitsOf (o.msSinceStart) && bitsOf (level) == bitsOf (o.level)
           && bitsOf (segmentPos) == bitsOf (o.segmentPos) && stage == o.stage))
        return false;
    // Relies on the parameters from attack to curve having consecutive indices.
    for (int k = EnvParam::attack; k <= EnvParam::curve; ++k)
        if (bitsOf (params[k]) != bitsOf (otherParams[k]))
            return false;
    return bitsOf (attack) == bitsOf (o.attack) && bitsOf (decay) == bitsOf (o.decay) && bitsOf (sustain) == bitsOf (o.sustain)
           && bitsOf (release) == bitsOf (o.release) && bitsOf (curve) == bitsOf (o.curve)
           && bitsOf (shape.curveK) == bitsOf (o.shape.curveK) && bitsOf (shape.curveNorm) == bitsOf (o.shape.curveNorm)
           && shape.linear == o.shape.linear && bitsOf (startLevel) == bitsOf (o.startLevel)
           && bitsOf (samplesPerMs) == bitsOf (o.samplesPerMs) && bitsOf (velocityGain) == bitsOf (o.velocityGain)
           && bitsOf (msPerSample) == bitsOf (o.msPerSample) && bitsOf (msSinceRelease) == bitsOf (o.msSinceRelease)
           && shapeDerived == o.shapeDerived;
}

// Returns how many calls from the front were handled, or 0 when fewer than two qualify and nothing
// was run.
int EnvModule::processTogether (const ProcessCall* calls, int count) noexcept
{
    constexpr int maxTaken = 64, maxLeaders = 8;
    const int n = dsp::heldCallsOfKind<EnvModule> (calls, count, maxTaken);
    if (n < 2)
        return 0;
    const int stretch = calls[0].count;

    // Which earlier call each one repeats (itself when none). The calls that repeat none run on their
    // own, as they would have anyway.
    int leaderOf[maxTaken];
    // All comparisons finish before any envelope runs, since running a leader would move its state
    // away from that of its followers. If the third of three calls matches the first, leaderOf
    // holds 0, 1, 0.
    dsp::findRepeatedCalls<maxLeaders> (n, leaderOf, [calls] (int i, int l) noexcept
    {
        const auto& e = *static_cast<const EnvModule*> (calls[i].instance);
        return e.runsAlike (*static_cast<const EnvModule*> (calls[l].instance), calls[i].params, calls[l].params);
    });
    for (int i = 0; i < n; ++i)
    {
        const auto& c = calls[i];
        auto& e = *static_cast<EnvModule*> (c.instance);
        if (leaderOf[i] == i)
        {
            e.EnvModule::process (c.out, c.inputs, c.numInputs, c.params, 0, stretch, c.pitchAt, c.beatAt, *c.context);
            continue;
        }
        // The leader comes earlier in the list, so its output and end state are ready to copy.
        const auto& l = calls[leaderOf[i]];
        std::memcpy (c.out, l.out, sizeof (float) * (size_t) stretch);
        // The assignment replaces the whole object, so the two members that belong to this voice
        // are saved before it and put back after.
        VoiceModule* const keptTwin = e.twin;
        const float keptOutput = e.output;
        e = *static_cast<const EnvModule*> (l.instance);
        e.twin = keptTwin;
        e.output = keptOutput;
        // Pitch and beat come from this call's own arrays, as voices that share an envelope can
        // play different notes.
        c.context->pitch = c.pitchAt[stretch - 1];
        c.context->beatPosition = c.beatAt[stretch - 1];
    }
    return n;
}
} // namespace kt
