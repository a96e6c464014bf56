#pragma once

// The resonator's stretch loop for held settings, written once over a mode kernel K so that the
// baseline (SSE) and the AVX2 translation units make the same steps with vectors of their width.
// K holds the mode states and offers:
//   load (re, im) / store (re, im)        the states from and to the bank's arrays
//   turn (bank, x, wet)                   one damped rotation of every mode struck by x; wet[i] receives
//                                         mode i's output term; the energy terms are kept
//   roughEnergy()                         the energy terms summed in the kernel's own order
//   storeEnergy (terms)                   the energy terms in mode order
//   scale (s)                             every state times s
//   refresh (bank)                        refreshDisplay on the held states: the display levels, the
//                                         quiet modes cleared; false when every mode is quiet
// Included only by ResonatorModule.cpp and ResonatorAvx2.cpp, each with its own kernel type.

#include "dsp/voice/ResonatorModule.h"
#include "patch/VoiceParams.h"
#include "dsp/blocks/Waveguide.h"

#include <algorithm>
#include <cmath>

namespace kt
{
template <class K>
[[gnu::always_inline]] inline void ResonatorModule::runHeld (float* out, const float* in, const float* p, int count,
                                                             const double* pitchAt, const VoiceContext& ctx) noexcept
{
    // What tick does, with the settings decoded once: after the first sample only a NaN setting
    // (never equal to itself) or a moving pitch can mark the coefficients again.
    const float mix = p[ResonatorParam::mix];
    const float modelValue = p[ResonatorParam::model];
    const int model = std::isfinite (modelValue) ? (int) std::clamp (std::lround (modelValue), 0L, 5L) : 0;
    const bool track = p[ResonatorParam::track] >= 0.5f;
    const double tune = (double) p[ResonatorParam::tune];
    const double bend = ctx.bendSemitones;
    const double top = 0.45 * bank.sampleRate;
    const float size = std::clamp (p[ResonatorParam::size], 0.5f, 2.0f);
    const float decay = std::clamp (p[ResonatorParam::decay], 10.0f, 10000.0f);
    const float damping = std::clamp (p[ResonatorParam::damping], 0.0f, 1.0f);
    const float bright = std::clamp (p[ResonatorParam::bright], 0.0f, 1.0f);

    bank.setModel (model);
    const bool absolute = bank.modeSet->absolute;
    bool sizeMoves = size != bank.size;
    bool levelsMove = decay != bank.decayMs || damping != bank.damping || bright != bank.bright;
    const bool sizeRestless = size != size;
    const bool levelsRestless = decay != decay || damping != damping || bright != bright;
    bank.size = size;
    bank.decayMs = decay;
    bank.damping = damping;
    bank.bright = bright;
    const float limit = bank.energyLimit;

    K k;
    k.load (bank.re, bank.im);

    // The bank's counters and marks, held here and handed back around its own calls.
    int updateCounter = bank.updateCounter, displayCounter = bank.displayCounter;
    bool frequenciesDirty = bank.frequenciesDirty, levelsDirty = bank.levelsDirty, silent = bank.silent;
    double baseFrequency = bank.baseFrequency;
    const auto update = [&]() noexcept
    {
        bank.frequenciesDirty = frequenciesDirty;
        bank.levelsDirty = levelsDirty;
        bank.baseFrequency = baseFrequency;
        bank.updateCoefficients();
        frequenciesDirty = bank.frequenciesDirty;
        levelsDirty = bank.levelsDirty;
        updateCounter = bank.updateCounter;
    };

    // A held pitch and settings that equal themselves: after the first sample the tuning and the
    // marks see the same values again and change nothing.
    const bool heldPitch = ! track || dsp::heldThroughout (pitchAt, count);
    const bool settled = heldPitch && ! sizeRestless && ! levelsRestless;

    alignas (32) float terms[dsp::ModalBank::maxModes];
    // One sample of a sounding bank: the modes turn, the ceiling holds the energy, the display
    // levels follow every 16 samples.
    const auto sound = [&] (int j, float x) noexcept [[gnu::always_inline]]
    {
        k.turn (bank, x, terms);
        // Read the terms back from memory: cheaper than taking each lane out of its register.
        asm ("" : "+m" (terms));
        // The wet sum in mode order, as the scalar loop adds it.
        float y = 0.0f;
        for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
            y += terms[i];

        // The energy summed in another order differs from the ordered sum by at most 16 roundings
        // (all terms are not negative), so well below the limit the ordered sum is not needed.
        if (! (k.roughEnergy() * 1.000004f < limit))
        {
            k.storeEnergy (terms);
            float energy = 0.0f;
            for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
                energy += terms[i];
            if (energy > limit)
            {
                const float scale = std::sqrt (limit / energy);
                k.scale (scale);
                y *= scale;
                ++bank.clampCount;
            }
        }

        if (displayCounter == 15)
        {
            displayCounter = 0;
            if (! k.refresh (bank))
                silent = true;
        }
        else
        {
            ++displayCounter;
        }

        out[j] = x + (y - x) * mix;
    };

    for (int j = 0; j < count; ++j)
    {
        // Settled, past the first sample, with no update due and the bank sounding: only the modes
        // and the display count move until the bank falls silent.
        if (settled && j > 0 && updateCounter > 15 && ! frequenciesDirty && ! levelsDirty && ! silent)
        {
            for (; j < count && ! silent; ++j)
                sound (j, 0.0f + in[j]);
            if (j == count)
                break;
        }

        const float x = 0.0f + in[j];
        if (! settled || j == 0)
        {
            const double note = track ? pitchAt[j] + bend : 60.0;
            const double semis = tune + note - 69.0;
            if (semis != lastSemitones)
            {
                lastSemitones = semis;
                tunedFrequency = (float) (440.0 * std::exp2 (semis / 12.0));
            }
            const double frequency = std::min (top, std::max ((double) tunedFrequency, 10.0));
            if (absolute)
            {
                if (sizeMoves)
                    frequenciesDirty = levelsDirty = true;
            }
            else if (frequency != baseFrequency)
            {
                frequenciesDirty = true;
            }
            if (levelsMove)
                levelsDirty = true;
            baseFrequency = frequency;
            sizeMoves = sizeRestless;
            levelsMove = levelsRestless;
        }

        const bool dirty = frequenciesDirty || levelsDirty;
        if (updateCounter > 15)
        {
            if (dirty)
                update();
        }
        else if (++updateCounter == 16 && dirty)
        {
            update();
        }

        if (silent)
        {
            if (x == 0.0f)
            {
                out[j] = x + (0.0f - x) * mix;
                continue;
            }
            silent = false;
        }

        sound (j, x);
    }

    k.store (bank.re, bank.im);
    bank.updateCounter = updateCounter;
    bank.displayCounter = displayCounter;
    bank.frequenciesDirty = frequenciesDirty;
    bank.levelsDirty = levelsDirty;
    bank.silent = silent;
    bank.baseFrequency = baseFrequency;
}
} // namespace kt
