/*
 * Makes a bowed string's output: the shared waveguide engine turns bow speed into samples, a
 * low-pass is blended in as damping rises, position adds gain, and a peak follower tracks the
 * result for the modes. tick does this for one sample. process sends stretches of steady settings
 * to processHeld and uses tick while the engine still cross-fades or other settings move. prepare
 * comes first, since engine, follower and filter all depend on the rate.
 */
#include "dsp/voice/StringModule.h"
#include "core/Avx2Dispatch.h"
#include "dsp/voice/StringHeld.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
void StringModule::prepare (double sampleRate)
{
    prepareEngine (sampleRate);
    peak.prepare (sampleRate);
    tone.rate = (float) sampleRate;
    tone.clear();
}

void StringModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    // A note that is not fresh leaves the string ringing, with engine, stream and filter state
    // carried on.
    if (! fresh)
        return;
    waveguide.clearForNote();
    restartStream();
    peak.peakLevel = 0.0f;
    tone.clear();
}

float StringModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    // Untracked with tune 0, this gives 60 - 69 = -9 semitones from A4, middle C.
    const double note = p[StringParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[StringParam::tune] + note - 69.0;
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        frequency = noteFrequencyHz (semis);
    }
    noteFrequency = (float) frequency;

    const float damping = p[StringParam::damping], level = p[StringParam::level], position = p[StringParam::position];
    const double decay = std::max ((double) p[StringParam::decay], 10.0);
    float out = engineTick (p[StringParam::bow], [&] (float bow) noexcept {
        // The engine's damping stops at 0.8; above that only the low-pass below darkens further.
        return waveguide.process (dsp::Waveguide::bowedString, bow, frequency, decay, std::min (damping, 0.8f), level,
                                  p[StringParam::pressure], p[StringParam::stiffness], position);
    });

    followPlacing (damping, position);

    float cutoff = 18000.0f;
    if (darkAmount > 0.0f)
    {
        if (noteFrequency != darkFrequency)
        {
            darkFrequency = noteFrequency;
            // At 440 Hz and amount 0.5: 18000 * sqrt (1100 / 18000), about 4450 Hz.
            darkCutoff = 18000.0f * std::pow (std::min (2.5f * noteFrequency / 18000.0f, 1.0f), darkAmount);
        }
        cutoff = std::max (20.0f, darkCutoff);
    }
    // Runs even without darkening, so the filter's state already follows the signal when damping
    // passes 0.25.
    const float filtered = tone.process (out, cutoff);
    // The blend grows from nothing at damping 0.25 to fully filtered at 0.35, so the darkening
    // enters without a jump.
    if (darkAmount > 0.0f)
        out += (filtered - out) * std::min (7.5f * darkAmount, 1.0f);

    if (positionGain != 1.0f)
        out *= positionGain;
    peak.follow (out, level);
    return out;
}

void StringModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // The block loop takes parameters that hold still over the stretch, the bow (an envelope on it
    // is the usual way to play) and the tune (a vibrato) excepted.
    constexpr int numParams = StringParam::count, free = StringParam::bow, tune = StringParam::tune;
    processBlock<numParams, free, tune> (
        *this, [] (const float*) { return (int) dsp::Waveguide::bowedString; },
        [this] (float* o, const float* p, const float* rows, int rowStride, int tuneStride, int n, const double* pitch,
                const VoiceContext& c) { processHeld (o, p, rows, rowStride, tuneStride, n, pitch, c); },
        out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}

void StringModule::processHeld (float* out, const float* p, const float* rows, int rowStride, int tuneStride, int count,
                                const double* pitchAt, const VoiceContext& ctx) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
    {
        processHeldAvx2 (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
        return;
    }
#endif
    runHeld<false> (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
}
} // namespace kt
