#pragma once

// The ladder's one-pole gain g = t / (1 + t), t = tan (pi f / rate), for a cutoff f held within
// 10 Hz .. 0.45 rate, without a call of tan: a filter whose cutoff an envelope moves designs itself
// every sample, so this sits on the audio path of most played sounds.
//
// tan w = w P (w^2) / Q (w^2) is the [7/6] Pade approximant (the truncated continued fraction of
// Lambert). Over 0 < w <= 0.45 pi its error in g stays below 1e-9 relative (largest at the top; below
// 1e-14 under a quarter of the rate), far under float precision: worked in double and rounded to
// float, g is the float of the exact value except where that lies within 1e-9 of a rounding boundary.
// warpedGain (dsp/blocks/LadderSteps.h) is written once for double and for vectors of doubles with the
// same IEEE operations in the same order, so every form gives the same bits; LadderFilter::gainOf is
// the scalar form.

namespace kt::dsp
{
// What a sample rate fixes of the design: the highest cutoff and pi / rate.
struct LadderWarp
{
    double highest = 21600.0;
    double piOverRate = 3.141592653589793 / 48000.0;

    static LadderWarp of (double sampleRate) noexcept { return { 0.45 * sampleRate, 3.141592653589793 / sampleRate }; }
};

} // namespace kt::dsp
