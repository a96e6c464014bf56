#include "dsp/effects/ChorusFx.h"
#include "patch/EffectParams.h"

#include "core/Avx2Dispatch.h"
#include "core/Lanes.h"
#include "dsp/simd/ChorusLanes.h"
#include "dsp/simd/ChorusLanesAvx2.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void ChorusFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    // A read's interpolation dulls the wet the more the nearer a tone comes to the rate's Nyquist
    // frequency: at 96 kHz, with its two samples side by side, the wet came out 0.9 dB brighter at
    // 10 kHz than at 48 kHz, where the sounds were voiced. At a whole multiple of 48 kHz the two lie
    // as far apart in time as at 48 kHz, on a grid the line's length is a multiple of.
    spacing = std::max (1, (int) (sampleRate / 48000.0 + 1.0e-9));
    const auto len = (size_t) (((int) (0.05 * sampleRate) + 4 + spacing - 1) / spacing * spacing);
    lineL.assign (len, 0.0f);
    lineR.assign (len, 0.0f);
    writeIndex = 0;
    level.prepare (sampleRate);
    lfo.restart();
    lfo.cachedRate = -1.0f;
}

void ChorusFx::reset()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    level.clear();
    writeIndex = 0;
    lfo.restart();
}

void ChorusFx::processChunk (float* left, float* right, int n, float sweep, float base, float mix, float width,
                             const dsp::MixShares& shares) noexcept
{
    const int len = (int) lineL.size();
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();

    // The writes, in runs between the ends of the lines.
    for (int done = 0, w = writeIndex; done < n;)
    {
        const int m = std::min (n - done, len - w);
        std::copy (left + done, left + done + m, bufL + w);
        std::copy (right + done, right + done + m, bufR + w);
        done += m;
        w = w + m == len ? 0 : w + m;
    }

    // The LFO sample by sample (its rotation is a recursion); the rest in lanes.
    alignas (32) float sn[chunk], cs[chunk], writeAt[chunk];
    {
        dsp::QuadratureLfo osc = lfo; // a local copy, kept in registers
        int w = writeIndex;
        for (int i = 0; i < n; ++i)
        {
            sn[i] = (float) osc.sn;
            cs[i] = (float) osc.cs;
            writeAt[i] = (float) w;
            w = w + 1 == len ? 0 : w + 1;
            osc.rotate();
        }
        writeIndex = w;
        lfo.sn = osc.sn;
        lfo.cs = osc.cs;
    }

    dsp::chorus::Chunk c { left, right, n, bufL, bufR, len, sn, cs, writeAt, sweep, base, mix, width, shares.dry, shares.wet,
                           level.coef, level.energyIn, level.energyOut, spacing };
    static_assert (chunk <= dsp::chorus::Chunk::maxSamples);
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        dsp::chorus::runChunkEight (c);
    else
#endif
    {
        if (spacing == 1)
            dsp::chorus::runChunk<simd::Lanes4> (c);
        else
            dsp::chorus::runChunk<simd::Lanes4, true> (c);
    }
    level.energyIn = c.energyIn;
    level.energyOut = c.energyOut;
}

void ChorusFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    const int len = (int) lineL.size();
    if (numSamples <= 0 || len < 2)
    {
        lfo.renormalise();
        return;
    }

    const float rate = dsp::clampValue (params[ChorusParam::rate], 0.0f, 50.0f);
    const float depth = dsp::clampValue (params[ChorusParam::depth], 0.0f, 1.0f);
    const float mix = dsp::clampValue (params[ChorusParam::mix], 0.0f, 1.0f);
    const float width = dsp::clampValue (params[ChorusParam::width], 0.0f, 2.0f);

    lfo.setRate (rate, 2.0 * juce::MathConstants<double>::pi / sampleRate);

    // The level match's reference: the present input and the taps the reads start from (see mixSample).
    const auto shares = dsp::MixShares::of (mix);

    const float sweep = (float) (0.006 * sampleRate) * depth;
    const float base = (float) (0.007 * sampleRate);
    const float flen = (float) len;

    // Block by block when no read of a block can reach a place that a later write of the same
    // block fills: the writes first, then the reads, then the mix and level match stage by stage.
    if (base >= 2.0f && (float) chunk + sweep + base + 4.0f < flen)
    {
        for (int done = 0; done < numSamples; done += chunk)
            processChunk (left + done, right + done, std::min (chunk, numSamples - done), sweep, base, mix, width, shares);
        lfo.renormalise();
        return;
    }

    // Running state in locals for the loop, written back after it.
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    int w = writeIndex;
    dsp::QuadratureLfo osc = lfo; // a local copy, kept in registers
    float energyIn = level.energyIn, energyOut = level.energyOut;
    const float levelCoef = level.coef;

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        bufL[w] = inL;
        bufR[w] = inR;

        const float dL = (0.5f * (float) osc.sn + 0.5f) * sweep + base;
        const float dR = (0.5f * (float) osc.cs + 0.5f) * sweep + base;
        float tapL = 0.0f, tapR = 0.0f;
        const float wetL = spacing == 1 ? dsp::chorus::readLine (bufL, len, flen, (float) w - dL, tapL)
                                        : dsp::chorus::readLine<true> (bufL, len, flen, (float) w - dL, tapL, spacing);
        const float wetR = spacing == 1 ? dsp::chorus::readLine (bufR, len, flen, (float) w - dR, tapR)
                                        : dsp::chorus::readLine<true> (bufR, len, flen, (float) w - dR, tapR, spacing);

        float outL = 0.0f, outR = 0.0f, eIn = 0.0f, eOut = 0.0f; // energies as LevelMatch::gain with an offset of 0
        dsp::chorus::mixSample (inL, inR, wetL, wetR, tapL, tapR, mix, width, shares.dry, shares.wet, outL, outR, eIn,
                                eOut);
        energyIn += levelCoef * (eIn - energyIn);
        energyOut += levelCoef * (eOut - energyOut);
        const float g = std::clamp (std::sqrt ((energyIn + 1.0e-12f) / (energyOut + 1.0e-12f)), 0.015625f, 4.0f);
        left[i] = outL * g;
        right[i] = outR * g;

        w = w + 1 == len ? 0 : w + 1;
        osc.rotate();
    }
    writeIndex = w;
    lfo.sn = osc.sn;
    lfo.cs = osc.cs;
    level.energyIn = energyIn;
    level.energyOut = energyOut;
    lfo.renormalise();
}
} // namespace kt
