/*
 * Plays a bowed-string voice. tick() turns note, bend and tune into a frequency, runs the
 * waveguide, then darkens and scales its output and feeds the peak follower, which modes() reports
 * together with the frequency. Values derived from damping, position and pitch are cached and
 * recomputed only on change. prepare() must run first to give each part the sample rate.
 */
#include "dsp/StringModule.h"

#include "dsp/CombModule.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace dsp
{
float ToneFilter::process (float x, float cutoff) noexcept
{
    const float fc = std::min (0.45f * rate, std::max (20.0f, cutoff));
    // The -1 that clear() stores passes this test for any positive cutoff, so the coefficient is
    // recomputed after a clear.
    if (std::abs (fc - toneCutoff) > 0.002f * fc)
    {
        toneCutoff = fc;
        toneCoef = (float) (1.0 - std::exp (-6.283185307179586 * fc / rate));
    }
    toneLp1 += (x - toneLp1) * toneCoef;
    if (std::abs (toneLp1) < 1.0e-15f)
        toneLp1 = 0.0f;
    toneLp2 += (toneLp1 - toneLp2) * toneCoef;
    if (std::abs (toneLp2) < 1.0e-15f)
        toneLp2 = 0.0f;
    return toneLp2;
}

void PeakFollower::prepare (double sampleRate) noexcept
{
    peakDecay = (float) std::exp (-std::log (2.0) / (0.1 * sampleRate));
    peakLevel = 0.0f;
}
} // namespace dsp

void StringModule::prepare (double sampleRate)
{
    waveguide.prepare (sampleRate);
    peak.prepare (sampleRate);
    tone.rate = (float) sampleRate;
    tone.clear();
}

void StringModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    // A note that is not fresh keeps the ringing string and filter state.
    if (! fresh)
        return;
    waveguide.clearForNote();
    peak.peakLevel = 0.0f;
    tone.clear();
}

float StringModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    // With tracking off the note is fixed at 60, which at zero tune gives -9 semitones from note
    // 69.
    const double note = p[8] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[0] + note - 69.0;
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        frequency = noteFrequencyHz (semis);
    }
    noteFrequency = (float) frequency;

    const float damping = p[2], level = p[3], position = p[6];
    float out = waveguide.process (dsp::Waveguide::bowedString, p[4], frequency, std::max ((double) p[1], 10.0),
                                   std::min (damping, 0.8f), level, p[5], p[7], position);

    if (damping != lastDamping || position != lastPosition)
    {
        lastDamping = damping;
        lastPosition = position;
        // Darkening starts above a damping of 0.25; 0.7 gives 0.6. Resetting darkFrequency forces
        // a new cutoff for the new amount.
        darkAmount = std::clamp ((damping - 0.25f) / 0.75f, 0.0f, 1.0f);
        darkFrequency = -1.0f;
        // Up to 0.12 there is no boost; position 0.5 gives 5.6 dB, a factor of about 1.9.
        positionGain = position > 0.12f ? std::pow (10.0f, (position - 0.12f) * 14.7f / 20.0f) : 1.0f;
    }

    float cutoff = 18000.0f;
    if (darkAmount > 0.0f)
    {
        if (noteFrequency != darkFrequency)
        {
            darkFrequency = noteFrequency;
            // Slides on a logarithmic scale from 18 kHz down to 2.5 times the note. For 440 Hz and
            // an amount of 0.5 the cutoff is about 4450 Hz.
            darkCutoff = 18000.0f * std::pow (std::min (2.5f * noteFrequency / 18000.0f, 1.0f), darkAmount);
        }
        cutoff = std::max (20.0f, darkCutoff);
    }
    // Runs even when its result is unused, so its state is current once darkening sets in.
    const float filtered = tone.process (out, cutoff);
    if (darkAmount > 0.0f)
        out += (filtered - out) * std::min (7.5f * darkAmount, 1.0f);

    if (positionGain != 1.0f)
        out *= positionGain;
    peak.follow (out, level);
    return out;
}

int StringModule::modes (float* freqs, float* gains, int maxCount) const
{
    if (maxCount < 1)
        return 0;
    freqs[0] = noteFrequency;
    gains[0] = peak.peakLevel;
    return 1;
}

void StringModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
