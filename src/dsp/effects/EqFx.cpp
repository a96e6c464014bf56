#include "dsp/effects/EqFx.h"
#include "patch/EffectParams.h"

#include "dsp/blocks/BiquadStagePair.h"
#include "dsp/effects/FxHelpers.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace kt
{
namespace
{
// Stage a and then stage b (if any) over n samples of io (left and right side by side), in place. One
// vector holds { a left, a right, b left, b right }, stage b a sample behind stage a, so that one step of
// lanes moves both stages on both sides; each lane makes BiquadStage's operations.
void runStagePair (dsp::BiquadStage& a, dsp::BiquadStage* b, float* io, int n) noexcept
{
    dsp::BiquadStage pass; // fills the lanes of a missing stage b; its output is not used
    dsp::BiquadStage& second = b != nullptr ? *b : pass;
    dsp::BiquadStagePair stages (a, second);
    // Two floats as the low half of a vector; the unaligned 64-bit load, since float rows are only 4-byte aligned.
    const auto pair = [] (const float* p) noexcept { return _mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) p)); };
    // One step: sample `in` into stage a, stage a's output of the sample before into stage b.
    __m128 y = _mm_setzero_ps();
    const auto step = [&stages, &y] (__m128 in) noexcept
    { y = (__m128) stages.process ((simd::Vec4f) _mm_movelh_ps (in, y)); };
    if (b == nullptr)
    {
        // Stage a alone: its own output is the result (the passing lanes would turn -0 into +0).
        for (int i = 0; i < n; ++i)
        {
            step (pair (io + 2 * i));
            _mm_storel_pi ((__m64*) (io + 2 * i), y);
        }
    }
    else if (n > 0)
    {
        // The first step and the last (stage b's last sample takes one step more) out of the loop.
        __m128 oldZ1 = (__m128) stages.z1, oldZ2 = (__m128) stages.z2;
        step (pair (io));
        // Stage b has no sample yet: it keeps its state.
        stages.z1 = (simd::Vec4f) _mm_shuffle_ps ((__m128) stages.z1, oldZ1, _MM_SHUFFLE (3, 2, 1, 0));
        stages.z2 = (simd::Vec4f) _mm_shuffle_ps ((__m128) stages.z2, oldZ2, _MM_SHUFFLE (3, 2, 1, 0));
        for (int i = 1; i < n; ++i)
        {
            step (pair (io + 2 * i));
            _mm_storeh_pi ((__m64*) (io + 2 * (i - 1)), y);
        }
        oldZ1 = (__m128) stages.z1;
        oldZ2 = (__m128) stages.z2;
        step (_mm_setzero_ps());
        _mm_storeh_pi ((__m64*) (io + 2 * (n - 1)), y);
        // Stage a has no sample left: it keeps its state.
        stages.z1 = (simd::Vec4f) _mm_shuffle_ps (oldZ1, (__m128) stages.z1, _MM_SHUFFLE (3, 2, 1, 0));
        stages.z2 = (simd::Vec4f) _mm_shuffle_ps (oldZ2, (__m128) stages.z2, _MM_SHUFFLE (3, 2, 1, 0));
    }
    stages.store (a, second);
}
} // namespace

void EqFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void EqFx::reset()
{
    for (auto& s : stages)
        s.clearState();
    std::fill (std::begin (lastParams), std::end (lastParams), -1.0f);
}

void EqFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    if (! std::equal (params, params + paramCount, lastParams))
    {
        std::copy (params, params + paramCount, lastParams);
        dsp::highPassCoefficients (stages[0], sampleRate, params[EqParam::lowcut], 0.7071);
        dsp::biquadCoefficients (stages[1], dsp::biquadLowShelf, sampleRate, params[EqParam::low_freq], 0.7071, params[EqParam::low_gain]);
        dsp::biquadCoefficients (stages[2], dsp::biquadBell, sampleRate, params[EqParam::mid_freq], params[EqParam::mid_q], params[EqParam::mid_gain]);
        dsp::biquadCoefficients (stages[3], dsp::biquadHighShelf, sampleRate, params[EqParam::high_freq], 0.7071, params[EqParam::high_gain]);
        dsp::lowPassCoefficients (stages[4], sampleRate, params[EqParam::highcut], 0.7071);
    }

    const bool run[5] = { params[EqParam::lowcut] > 10.5f, std::abs (params[EqParam::low_gain]) > 0.01f, std::abs (params[EqParam::mid_gain]) > 0.01f,
                          std::abs (params[EqParam::high_gain]) > 0.01f, params[EqParam::highcut] < 19999.0f };
    dsp::BiquadStage* active[5];
    int count = 0;
    for (int k = 0; k < 5; ++k)
        if (run[k])
            active[count++] = &stages[k];
    if (count == 0)
        return;

    // In chunks, left and right side by side; the stages two at a time (one alone if the count is odd).
    constexpr int chunk = 64;
    alignas (16) float io[2 * chunk + 2];
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        for (int i = 0; i < n; ++i)
        {
            io[2 * i] = left[done + i];
            io[2 * i + 1] = right[done + i];
        }
        for (int k = 0; k < count; k += 2)
            runStagePair (*active[k], k + 1 < count ? active[k + 1] : nullptr, io, n);
        for (int i = 0; i < n; ++i)
        {
            left[done + i] = io[2 * i];
            right[done + i] = io[2 * i + 1];
        }
    }
    dsp::flushStageStates (stages, 5);
}
} // namespace kt
