#pragma once

// The string's stretch loop for held settings (StringModule::processHeld), written once and compiled
// twice: for the baseline instruction set (Wide false, StringModule.cpp) and for AVX2 (Wide true,
// WaveguideVoiceAvx2.cpp). Both make the same steps in the same order, so the samples are the same
// bit for bit. Included only by those two files.

#include "dsp/voice/StringModule.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
template <bool Wide>
void StringModule::runHeld (float* out, const float* p, const float* rows, int rowStride, int tuneStride, int count,
                            const double* pitchAt, const VoiceContext& ctx) noexcept
{
    // tick over the stretch, stage by stage: the engine, then the tone, level and peak of each sample.
    const bool track = p[StringParam::track] >= 0.5f;
    const float* const bowAt = rows + StringParam::bow;
    const size_t bowStride = (size_t) rowStride;
    const double bend = ctx.bendSemitones;
    const float damping = p[StringParam::damping], level = p[StringParam::level], position = p[StringParam::position];
    const double decay = std::max ((double) p[StringParam::decay], 10.0);

    // Held settings: after the first sample these see their own values again.
    followPlacing (damping, position);
    const bool dark = darkAmount > 0.0f;
    const float placeGain = positionGain;
    const float darkMix = std::min (7.5f * darkAmount, 1.0f);

    float bow[chunkSize], engine[chunkSize];
    forEachChunk (count, pitchAt, track, rows + StringParam::tune, tuneStride, bend, [&] (int done, int n, const double* freq) noexcept {
        for (int k = 0; k < n; ++k)
            bow[k] = bowAt[(size_t) (done + k) * (size_t) bowStride];
        engineRun (engine, bow, freq, n, [&] (float* made, const float* x, const double* f, int m) noexcept {
            waveguide.run<dsp::Waveguide::bowedString> (made, x, f, m, decay, std::min (damping, 0.8f), level, p[StringParam::pressure],
                                                        p[StringParam::stiffness], position);
        });

        dsp::ToneFilter t = tone;
        dsp::PeakFollower pk = peak;
        float tunedTo = std::numeric_limits<float>::quiet_NaN();
        float* o = out + done;
        // The tone's cutoff for the frequency of sample k.
        const auto follow = [&] (int k) noexcept
        {
            const float nf = (float) freq[k];
            float cutoff = 18000.0f;
            bool worked = false;
            if (dark)
            {
                if (nf != darkFrequency)
                {
                    // Inside the band the filter stays as it is: nothing to work out or tune.
                    if (toneHold.holds (nf, t, darkAmount))
                        return;
                    darkFrequency = nf;
                    darkCutoff = dsp::darkCutoffFor (nf, darkAmount);
                    worked = true;
                }
                cutoff = std::max (20.0f, darkCutoff);
            }
            if (! (cutoff == tunedTo))
            {
                tunedTo = cutoff;
                t.tune (cutoff);
            }
            if (worked)
                toneHold.make (nf, darkCutoff, t, darkAmount);
        };
        // Per sample (Follow), or once before the chunk when its frequency holds (a second look
        // at the same frequency changes nothing).
        const auto colour = [&]<bool Follow> () noexcept
        {
            if (! Follow)
                follow (0);
            for (int k = 0; k < n; ++k)
            {
                if (Follow)
                    follow (k);
                float v = engine[k];
                const float filtered = t.filter (v);
                if (dark)
                    v += (filtered - v) * darkMix;
                if (placeGain != 1.0f)
                    v *= placeGain;
                pk.follow (v, level);
                o[k] = v;
            }
        };
        if (dsp::heldThroughout (freq, n))
            colour.template operator()<false>();
        else
            colour.template operator()<true>();
        tone = t;
        peak = pk;
    });
}
} // namespace kt
