#pragma once

// The resonator's stretch loop for held settings, written once over a mode kernel K so that the
// baseline (SSE) and the AVX2 translation units make the same steps with vectors of their width.
// K holds the mode states and offers:
//   load (re, im) / store (re, im)        the states from and to the bank's arrays
//   turn (bank, x)                        one damped rotation of every mode struck by x; the output
//                                         (wet) and the energy terms are kept
//   storeWet (terms)                      the wet terms in mode order
//   pairedSums (wet, energy)              the wet and the energy terms each summed in mode order
//   roughEnergy()                         the energy terms summed in the kernel's own order
//   stateEnergy()                         the energy of the mode states
//   scale (s)                             every state times s
//   refresh (bank)                        refreshDisplay on the held states: what the display levels
//                                         come from, the quiet modes cleared; false when all are quiet
//   Lanes, width                          its lane type and the modes (and samples) to a vector
//   liveGroups (bank)                     how many leading groups of modes can sound at all
//   turnBlock (live, bank, x, peak)       width samples turned at once: their wet sums in mode order and
//                                         a bound on their energies (see ModeLanes.h)
// Included only by ResonatorModule.cpp and ResonatorAvx2.cpp, each with its own kernel type.

#include "core/Lanes.h"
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
    // marks see the same values again and change nothing. A body's modes sit at fixed frequencies, so
    // for it a moving pitch moves only the tuning, which is brought to the last sample at the end.
    const bool heldPitch = ! track || dsp::heldThroughout (pitchAt, count);
    const bool settled = (heldPitch || absolute) && ! sizeRestless && ! levelsRestless;
    const auto tuned = [&] (int j) noexcept
    {
        const double note = track ? pitchAt[j] + bend : 60.0;
        const double semis = tune + note - 69.0;
        if (semis != lastSemitones)
        {
            lastSemitones = semis;
            tunedFrequency = (float) (440.0 * std::exp2 (semis / 12.0));
        }
        return std::min (top, std::max ((double) tunedFrequency, 10.0));
    };

    alignas (32) float terms[dsp::ModalBank::maxModes];
    // One sample of a sounding bank: the modes turn, the ceiling holds the energy, the display
    // levels follow every 16 samples.
    // Forced inline, so that the mode states stay in registers (g++ takes the attribute after
    // noexcept, clang before it).
#if defined(__clang__)
    const auto sound = [&] (int j, float x) __attribute__ ((always_inline)) noexcept
#else
    const auto sound = [&] (int j, float x) noexcept __attribute__ ((always_inline))
#endif
    {
        k.turn (bank, x);
        // The wet sum in mode order, as the scalar loop adds it. The energy summed in another order
        // differs from the ordered sum by at most 16 roundings (all terms are not negative), so well
        // below the limit the ordered sum is not needed; near it, both ordered sums come from one
        // run of additions, the wet sum in lane 0 and the energy in lane 1. The rough look stays
        // for every sample: it settles the ceiling's branch long before an ordered sum could.
        float y = 0.0f;
        if (k.roughEnergy() * 1.000004f < limit)
        {
            k.storeWet (terms);
            // Read the terms back from memory: cheaper than taking each lane out of its register.
            asm ("" : "+m" (terms));
            for (int i = 0; i < dsp::ModalBank::maxModes; ++i)
                y += terms[i];
        }
        else
        {
            float energy;
            k.pairedSums (y, energy);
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
            constexpr int width = K::width;
            while (j < count && ! silent)
            {
                // One at a time up to the next multiple of the width in the display count, or longer
                // after a miss.
                int singly = width - displayCounter % width;
                if (singly == width && count - j >= width)
                {
                    // A bank held at its ceiling would miss block after block: no block is tried
                    // while the modes are near it, and after a miss the bank waits longer and longer
                    // (up to 32 blocks) before the next try, so little work is thrown away.
                    if (k.stateEnergy() < 0.9f * limit)
                    {
                        k.store (bank.re, bank.im);
                        // Through copies, so that the loop's own count and mark never have their
                        // address taken and stay in registers.
                        int counted = displayCounter;
                        bool quiet = silent;
                        j += runBlocks<K> (out + j, in + j, count - j, mix, counted, quiet);
                        displayCounter = counted;
                        silent = quiet;
                        k.load (bank.re, bank.im);
                        if (j == count || silent || count - j < width)
                            continue;
                    }
                    // Near the ceiling, or runBlocks stopped short of a block.
                    singly = width * (missedBlocks + 1);
                    missedBlocks = std::min (2 * missedBlocks + 1, 31);
                }
                for (const int end = std::min (count, j + singly); j < end && ! silent; ++j)
                    sound (j, 0.0f + in[j]);
            }
            if (j == count)
                break;
        }

        const float x = 0.0f + in[j];
        if (! settled || j == 0)
        {
            const double frequency = tuned (j);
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

    if (settled && ! heldPitch)
        baseFrequency = tuned (count - 1);

    k.store (bank.re, bank.im);
    bank.updateCounter = updateCounter;
    bank.displayCounter = displayCounter;
    bank.frequenciesDirty = frequenciesDirty;
    bank.levelsDirty = levelsDirty;
    bank.silent = silent;
    bank.baseFrequency = baseFrequency;
}

// Whole blocks of width samples of a settled, sounding bank (the display count a multiple of the
// width, so no refresh falls inside a block), from the bank's states and back to them: the modes turn
// as runHeld turns them, a sample at a time, and the wet sums of a block come out together. Stops
// before a block in which a sample could have met the energy ceiling or an input is not finite (a
// silent mode would not stay silent; a block left undone leaves the modes as they were), at the end,
// or when the bank falls silent. Returns the samples made. Out of line, so that runHeld's own loop
// keeps its states in registers.
template <class K>
[[gnu::noinline]] int ResonatorModule::runBlocks (float* out, const float* in, int count, float mix, int& displayCounter,
                                                  bool& silent) noexcept
{
    using Lanes = typename K::Lanes;
    constexpr int width = K::width;
    const float limit = bank.energyLimit;
    K k;
    k.load (bank.re, bank.im);
    int live = k.liveGroups (bank), j = 0;
    for (; j + width <= count && ! silent; j += width)
    {
        const Lanes xv = Lanes (0.0f) + Lanes::loadu (in + j);
        if (! simd::all ((xv - xv) == Lanes::zero()))
            break;
        alignas (32) float xs[width];
        xv.store (xs);
        const K before = k;
        float peak;
        const Lanes y = k.turnBlock (live, bank, xs, peak);
        if (! (peak * 1.000004f < limit))
        {
            k = before;
            break;
        }
        (xv + (y - xv) * Lanes (mix)).storeu (out + j);
        missedBlocks = 0;
        displayCounter += width;
        if (displayCounter == 16)
        {
            displayCounter = 0;
            if (! k.refresh (bank))
                silent = true;
            live = k.liveGroups (bank); // the refresh may have cleared modes
        }
    }
    k.store (bank.re, bank.im);
    return j;
}
} // namespace kt
