/*
 * Works out the coefficients of the tone filter and peak follower, and reports the voice as one
 * mode.
 */
#include "dsp/voice/WaveguideVoice.h"

#include <cmath>

namespace kt
{
namespace dsp
{
float ToneFilter::coefficientFor (float fc, float rate) noexcept
{
    return (float) (1.0 - std::exp (-6.283185307179586 * fc / rate));
}

void PeakFollower::prepare (double sampleRate) noexcept
{
    // Applied once per sample, this halves the peak after 4800 samples at 48 kHz.
    peakDecay = (float) std::exp (-std::log (2.0) / (0.1 * sampleRate));
    peakLevel = 0.0f;
}
} // namespace dsp

int WaveguideVoice::modes (float* freqs, float* gains, int maxCount) const
{
    if (maxCount < 1)
        return 0;
    freqs[0] = noteFrequency;
    gains[0] = peak.peakLevel;
    return 1;
}
} // namespace kt
