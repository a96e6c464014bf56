#include "dsp/effects/ChorusFx.h"
#include "patch/EffectParams.h"

#include "core/Lanes.h"
#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace kt
{
void ChorusFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const auto len = (size_t) ((int) (0.05 * sampleRate) + 4);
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

namespace
{
// Four float lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;

inline Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeLanes (float* p, Lanes v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// The interpolated read of the sample loop at position t (within one length of the line).
inline float readLine (const float* line, int len, float flen, float t) noexcept
{
    if (t < 0.0f)
        t += flen;
    if (t >= flen)
        t -= flen;
    const int j = std::clamp ((int) t, 0, len - 1);
    const int j1 = j + 1 == len ? 0 : j + 1;
    return line[(size_t) j] + (t - (float) j) * (line[(size_t) j1] - line[(size_t) j]);
}
} // namespace

void ChorusFx::processChunk (float* left, float* right, int n, float sweep, float base, float mix, float width) noexcept
{
    const int len = (int) lineL.size();
    const float flen = (float) len;
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    const int w0 = writeIndex;

    float readAtL[chunk + 3], readAtR[chunk + 3];
    {
        dsp::QuadratureLfo osc = lfo; // a local copy, kept in registers
        int w = w0;
        for (int i = 0; i < n; ++i)
        {
            bufL[w] = left[i];
            bufR[w] = right[i];
            const float dL = (0.5f * (float) osc.sn + 0.5f) * sweep + base;
            const float dR = (0.5f * (float) osc.cs + 0.5f) * sweep + base;
            readAtL[i] = (float) w - dL;
            readAtR[i] = (float) w - dR;
            w = w + 1 == len ? 0 : w + 1;
            osc.rotate();
        }
        writeIndex = w;
        lfo.sn = osc.sn;
        lfo.cs = osc.cs;
    }

    float outL[chunk + 3], outR[chunk + 3], powerIn[chunk + 3], powerOut[chunk + 3];
    for (int i = 0; i < n; ++i)
    {
        outL[i] = readLine (bufL, len, flen, readAtL[i]);
        outR[i] = readLine (bufR, len, flen, readAtR[i]);
    }
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4)
    {
        const Lanes inL = loadLanes (left + i), inR = loadLanes (right + i);
        const Lanes a = inL + mix * (loadLanes (outL + i) - inL);
        const Lanes b = inR + mix * (loadLanes (outR + i) - inR);
        const Lanes mid = (a + b) * 0.5f;
        const Lanes side = (a - b) * 0.5f * width;
        const Lanes l = mid + side;
        const Lanes r = mid - side;
        storeLanes (outL + i, l);
        storeLanes (outR + i, r);
        storeLanes (powerIn + i, inL * inL + inR * inR + 0.0f);
        storeLanes (powerOut + i, l * l + r * r + 0.0f);
    }
    for (int i = whole; i < n; ++i)
    {
        const float inL = left[i], inR = right[i];
        const float a = inL + mix * (outL[i] - inL);
        const float b = inR + mix * (outR[i] - inR);
        const float mid = (a + b) * 0.5f;
        const float side = (a - b) * 0.5f * width;
        outL[i] = mid + side;
        outR[i] = mid - side;
        powerIn[i] = inL * inL + inR * inR + 0.0f;
        powerOut[i] = outL[i] * outL[i] + outR[i] * outR[i] + 0.0f;
    }

    // LevelMatch::gain: the followers sample by sample, then the gains.
    float energyIn = level.energyIn, energyOut = level.energyOut;
    const float levelCoef = level.coef;
    for (int i = 0; i < n; ++i)
    {
        energyIn += levelCoef * (powerIn[i] - energyIn);
        energyOut += levelCoef * (powerOut[i] - energyOut);
        powerIn[i] = energyIn;
        powerOut[i] = energyOut;
    }
    level.energyIn = energyIn;
    level.energyOut = energyOut;
    const Lanes lo { 0.015625f, 0.015625f, 0.015625f, 0.015625f };
    const Lanes hi { 4.0f, 4.0f, 4.0f, 4.0f };
    for (int i = 0; i < whole; i += 4)
    {
        const Lanes ratio = (loadLanes (powerIn + i) + 1.0e-12f) / (loadLanes (powerOut + i) + 1.0e-12f);
        const Lanes root = (Lanes) _mm_sqrt_ps ((__m128) ratio);
        const Lanes g = root < lo ? lo : (hi < root ? hi : root);
        storeLanes (left + i, loadLanes (outL + i) * g);
        storeLanes (right + i, loadLanes (outR + i) * g);
    }
    for (int i = whole; i < n; ++i)
    {
        const float g = std::clamp (std::sqrt ((powerIn[i] + 1.0e-12f) / (powerOut[i] + 1.0e-12f)), 0.015625f, 4.0f);
        left[i] = outL[i] * g;
        right[i] = outR[i] * g;
    }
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

    const float sweep = (float) (0.006 * sampleRate) * depth;
    const float base = (float) (0.007 * sampleRate);
    const float flen = (float) len;

    auto readLine = [len, flen] (const float* line, float t)
    {
        if (t < 0.0f)
            t += flen;
        if (t >= flen)
            t -= flen;
        const int j = std::clamp ((int) t, 0, len - 1);
        const int j1 = j + 1 == len ? 0 : j + 1;
        return line[(size_t) j] + (t - (float) j) * (line[(size_t) j1] - line[(size_t) j]);
    };

    // Block by block when no read of a block can reach a place that a later write of the same
    // block fills: the writes first, then the reads, then the mix and level match stage by stage.
    if (base >= 2.0f && (float) chunk + sweep + base + 4.0f < flen)
    {
        for (int done = 0; done < numSamples; done += chunk)
            processChunk (left + done, right + done, std::min (chunk, numSamples - done), sweep, base, mix, width);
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
        const float wetL = readLine (bufL, (float) w - dL);
        const float wetR = readLine (bufR, (float) w - dR);

        const float a = inL + mix * (wetL - inL);
        const float b = inR + mix * (wetR - inR);
        const float mid = (a + b) * 0.5f;
        const float side = (a - b) * 0.5f * width;
        float outL = mid + side;
        float outR = mid - side;

        // LevelMatch::gain with an offset of 0.
        const float eIn = inL * inL + inR * inR + 0.0f;
        const float eOut = outL * outL + outR * outR + 0.0f;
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
