/*
 * Rings a bank of damped modes with the input signal and blends the result with it. tick marks the
 * settings that moved, lets the bank recompute its coefficients at a limited rate, then turns the
 * modes by one sample. process takes a kernel loop when one row of settings serves the whole
 * stretch, and ticks otherwise. refreshDisplay puts the bank to sleep once its modes have died
 * away, and the next nonzero input in tick wakes it.
 */
#include "dsp/voice/ResonatorModule.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MARLIN_RESONATOR_SSE 1
#else
#define MARLIN_RESONATOR_SSE 0
#endif

#if MARLIN_RESONATOR_SSE && (defined(__x86_64__) || defined(__i386__))
#include "core/Avx2Dispatch.h"
#define MARLIN_RESONATOR_AVX2 1
#else
#define MARLIN_RESONATOR_AVX2 0
#endif

#include "dsp/voice/ResonatorHeld.h"

#if MARLIN_RESONATOR_SSE
 #include "dsp/simd/ModeLanes.h"
#endif

namespace kt
{
namespace
{
#if MARLIN_RESONATOR_SSE
// The modes four at a time: every lane makes the scalar loop's operations.
using SseModes = ModeLanes<simd::Lanes4>;
#endif
} // namespace

void ResonatorModule::prepare (double sampleRate)
{
    bank.sampleRate = sampleRate;
    bank.rateGain = (float) (48000.0 / sampleRate);
    bank.resetState();
}

void ResonatorModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    // A retrigger that is not fresh leaves the modes ringing, so the new strike adds to the old
    // sound.
    if (fresh)
        bank.resetState();
}

void ResonatorModule::refreshDisplay() noexcept
{
#if MARLIN_RESONATOR_SSE
    SseModes k;
    k.load (bank.re, bank.im);
    if (! k.refresh (bank))
        bank.silent = true;
    k.store (bank.re, bank.im);
#else
    bool allQuiet = true;
    for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
    {
        const float e = bank.re[i] * bank.re[i] + bank.im[i] * bank.im[i];
        // e is a squared magnitude, so the threshold stands for 1e-12 in the state. Zeroing re and
        // im there keeps a dying mode from decaying on into slow denormal floats.
        if (e < 1.0e-24f)
        {
            bank.re[i] = bank.im[i] = 0.0f;
            bank.shownPower[i] = 0.0f;
            continue;
        }
        allQuiet = false;
        bank.shownPower[i] = 4.0f * bank.outGain[i] * bank.outGain[i] * e;
    }
    if (allQuiet)
        bank.silent = true;
#endif
}

float ResonatorModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    const float x = inputs[0];
    const float mix = p[ResonatorParam::mix];

    // 1-3. Model, tuning and the body settings.
    const float modelValue = p[ResonatorParam::model];
    const int model = std::isfinite (modelValue) ? (int) std::clamp (std::lround (modelValue), 0L, 5L) : 0;
    const double note = p[ResonatorParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[ResonatorParam::tune] + note - 69.0;
    // exp2 runs again only when semis moves. With tune 0 and track off, semis is 60 - 69 = -9 and
    // the result 440 * 2^(-0.75) = 261.63 Hz.
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        tunedFrequency = (float) (440.0 * std::exp2 (semis / 12.0));
    }
    const double frequency = std::min (0.45 * bank.sampleRate, std::max ((double) tunedFrequency, 10.0));
    const float size = std::clamp (p[ResonatorParam::size], 0.5f, 2.0f);
    const float decay = std::clamp (p[ResonatorParam::decay], 10.0f, 10000.0f);
    const float damping = std::clamp (p[ResonatorParam::damping], 0.0f, 1.0f);
    const float bright = std::clamp (p[ResonatorParam::bright], 0.0f, 1.0f);

    // Must come before step 4, which reads modeSet to choose whether size or the note moves the
    // frequencies.
    bank.setModel (model);

    // 4. What moved marks the coefficients to recompute.
    if (bank.modeSet->absolute)
    {
        if (size != bank.size)
            bank.frequenciesDirty = bank.levelsDirty = true;
    }
    else if (frequency != bank.baseFrequency)
    {
        bank.frequenciesDirty = true;
    }
    if (decay != bank.decayMs || damping != bank.damping || bright != bank.bright)
        bank.levelsDirty = true;
    // Stored at once even when the update has to wait: the dirty flags, not these fields, remember
    // that a change is pending.
    bank.size = size;
    bank.decayMs = decay;
    bank.damping = damping;
    bank.bright = bright;
    bank.baseFrequency = frequency;

    // 5. At most one coefficient update per 16 samples.
    const bool dirty = bank.frequenciesDirty || bank.levelsDirty;
    // The count stops rising at 16, so a change that comes after that is applied in the same tick,
    // while an earlier one waits for the count to get there.
    if (bank.updateCounter > 15)
    {
        if (dirty)
            bank.updateCoefficients();
    }
    else if (++bank.updateCounter == 16 && dirty)
    {
        bank.updateCoefficients();
    }

    // 6. A silent bank with silent input costs nothing.
    if (bank.silent)
    {
        // This is the final blend with y = 0. Step 5 has already run, so setting changes are still
        // taken in while the bank sleeps.
        if (x == 0.0f)
            return x + (0.0f - x) * mix;
        bank.silent = false;
    }

    // 7. Every mode turns as a damped rotation struck by the input.
    float energy = 0.0f, y = 0.0f;
    for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
    {
        const float r = bank.re[i], m = bank.im[i];
        // The input enters the real part and the output is read from the imaginary one. From rest,
        // a strike x gives nr = inputGain * x and ni = 0, so the mode is first heard one sample
        // later.
        const float nr = bank.rotCos[i] * r - bank.rotSin[i] * m + bank.inputGain[i] * x;
        const float ni = bank.rotSin[i] * r + bank.rotCos[i] * m;
        bank.re[i] = nr;
        bank.im[i] = ni;
        energy += nr * nr + ni * ni;
        y += bank.outGain[i] * ni;
    }

    // 8. Energy ceiling.
    if (energy > bank.energyLimit)
    {
        // Energy goes with the square of the state: at four times the limit the scale is 0.5. y is
        // linear in the state, so the same factor fits it.
        const float scale = std::sqrt (bank.energyLimit / energy);
        for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
        {
            bank.re[i] *= scale;
            bank.im[i] *= scale;
        }
        y *= scale;
        ++bank.clampCount;
    }

    // 9. Display levels every 16 samples.
    if (bank.displayCounter == 15)
    {
        bank.displayCounter = 0;
        // This call is also what detects silence, so a bank that has died away keeps turning until
        // the count comes round.
        refreshDisplay();
    }
    else
    {
        ++bank.displayCounter;
    }

    return x + (y - x) * mix;
}

int ResonatorModule::modes (float* freqs, float* gains, int maxCount) const
{
    const int n = std::min (maxCount, bank.modeSet->count);
    for (int i = 0; i < n; ++i)
    {
        freqs[i] = bank.modeFrequency[i];
        gains[i] = bank.displayLevel (i);
    }
    return std::max (n, 0);
}

void ResonatorModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                               int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
#if MARLIN_RESONATOR_SSE
    if (paramStride == 0 && numInputs >= 1 && count > 0)
    {
#if MARLIN_RESONATOR_AVX2
        if (simd::avx2())
            processHeldAvx2 (out, inputs[0], params, count, pitchAt, ctx);
        else
#endif
            processHeld (out, inputs[0], params, count, pitchAt, ctx);
        // The kernels take ctx as const, so the last pitch and beat of the stretch are written
        // back here.
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
        return;
    }
#endif
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}

void ResonatorModule::processHeld (float* out, const float* in, const float* p, int count, const double* pitchAt,
                                   const VoiceContext& ctx) noexcept
{
#if MARLIN_RESONATOR_SSE
    runHeld<SseModes> (out, in, p, count, pitchAt, ctx);
#else
    juce::ignoreUnused (out, in, p, count, pitchAt, ctx);
#endif
}
} // namespace kt
