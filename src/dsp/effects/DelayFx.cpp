#include "dsp/effects/DelayFx.h"
#include "patch/EffectParams.h"

#include "core/RingIndex.h"
#include "dsp/effects/FxHelpers.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace kt
{
namespace
{
constexpr int chunk = 64;

// The read point p samples into a line of len (within one length of it): the sample before it, the
// one after and the fraction between them.
inline void readPosition (double p, int len, int& at, int& next, float& frac) noexcept
{
    if (p < 0.0)
        p += len;
    if (p >= len)
        p -= len;
    const int j = std::clamp ((int) p, 0, len - 1);
    at = j;
    next = j + 1 == len ? 0 : j + 1;
    frac = (float) (p - j);
}

// readPosition for a chunk of n samples written from w on, at a delay s that holds still. In a run of
// write positions that neither wraps nor crosses s, every p is wi - s, plus len where wi < s (the sign
// of the rounded difference is that of the exact one): those runs go two at a time without the wrap
// tests, each lane making readPosition's operations.
void stillPositions (int w, int len, double s, int n, int* at, int* next, float* frac) noexcept
{
    const __m128d delay = _mm_set1_pd (s), length = _mm_set1_pd ((double) len), two = _mm_set1_pd (2.0);
    const __m128i ints = _mm_set1_epi32 (len), one = _mm_set1_epi32 (1);
    int i = 0;
    while (i < n)
    {
        const int wi = (w + i) % len;
        const bool behind = (double) wi < s; // p takes len
        int runEnd = std::min (n, i + (len - wi));
        if (behind)
            runEnd = std::min (runEnd, i + (int) std::ceil (s - (double) wi));
        // Added to len, a difference a sliver under zero may round up to len itself: readPosition then
        // wraps it once more. The run's last position is the one nearest that.
        const bool wrapsAgain = behind && (double) (wi + (runEnd - i) - 1) - s + len >= len;
        int k = i;
        if (! wrapsAgain)
        {
            __m128d at2 = _mm_setr_pd ((double) wi, (double) wi + 1.0);
            for (; k + 2 <= runEnd; k += 2, at2 = _mm_add_pd (at2, two))
            {
                __m128d p = _mm_sub_pd (at2, delay);
                if (behind)
                    p = _mm_add_pd (p, length);
                const __m128i j = _mm_cvttpd_epi32 (p);
                const __m128i up = _mm_add_epi32 (j, one);
                _mm_storel_epi64 ((__m128i*) (at + k), j);
                _mm_storel_epi64 ((__m128i*) (next + k), _mm_andnot_si128 (_mm_cmpeq_epi32 (up, ints), up));
                _mm_storel_epi64 ((__m128i*) (frac + k), _mm_castps_si128 (_mm_cvtpd_ps (_mm_sub_pd (p, _mm_cvtepi32_pd (j)))));
            }
        }
        for (; k < runEnd; ++k)
            readPosition ((double) ((w + k) % len) - s, len, at[k], next[k], frac[k]);
        i = runEnd;
    }
}

// The interpolated reads of a chunk, left and right side by side in `reads`. Where the positions
// follow one another without a wrap (a delay that holds still), they run four at a time.
void readChunk (const float* bufL, const float* bufR, const int* at, const int* next, const float* frac, int n,
                float* reads) noexcept
{
    // The positions follow one another from at[0] on, none wrapping to the line's start.
    __m128i differ = _mm_setzero_si128();
    const __m128i four = _mm_set1_epi32 (4);
    __m128i expected = _mm_add_epi32 (_mm_set1_epi32 (at[0]), _mm_setr_epi32 (0, 1, 2, 3));
    int k = 0;
    for (; k + 4 <= n; k += 4, expected = _mm_add_epi32 (expected, four))
    {
        const __m128i j = _mm_loadu_si128 ((const __m128i*) (at + k));
        const __m128i j1 = _mm_loadu_si128 ((const __m128i*) (next + k));
        differ = _mm_or_si128 (differ, _mm_xor_si128 (j, expected));
        differ = _mm_or_si128 (differ, _mm_xor_si128 (j1, _mm_add_epi32 (expected, _mm_set1_epi32 (1))));
    }
    bool running = _mm_movemask_epi8 (_mm_cmpeq_epi32 (differ, _mm_setzero_si128())) == 0xffff;
    for (; k < n; ++k)
        running = running && at[k] == at[0] + k && next[k] == at[k] + 1;
    int i = 0;
    if (running)
    {
        const float* const l = bufL + at[0];
        const float* const r = bufR + at[0];
        for (; i + 4 <= n; i += 4)
        {
            const __m128 f = _mm_loadu_ps (frac + i);
            const __m128 l0 = _mm_loadu_ps (l + i), l1 = _mm_loadu_ps (l + i + 1);
            const __m128 r0 = _mm_loadu_ps (r + i), r1 = _mm_loadu_ps (r + i + 1);
            const __m128 readL = _mm_add_ps (l0, _mm_mul_ps (f, _mm_sub_ps (l1, l0)));
            const __m128 readR = _mm_add_ps (r0, _mm_mul_ps (f, _mm_sub_ps (r1, r0)));
            _mm_storeu_ps (reads + 2 * i, _mm_unpacklo_ps (readL, readR));
            _mm_storeu_ps (reads + 2 * i + 4, _mm_unpackhi_ps (readL, readR));
        }
    }
    for (; i < n; ++i)
    {
        reads[2 * i] = bufL[(size_t) at[i]] + frac[i] * (bufL[(size_t) next[i]] - bufL[(size_t) at[i]]);
        reads[2 * i + 1] = bufR[(size_t) at[i]] + frac[i] * (bufR[(size_t) next[i]] - bufR[(size_t) at[i]]);
    }
}

// The loop's low-passes and the high-passes after them over a chunk of reads (left and right side by
// side); wet receives low-pass minus high-pass the same way. One vector holds { low-pass left, right,
// high-pass left, right }, the high-passes a sample behind the low-passes they follow, so that one step
// of lanes moves all four filters; each lane makes the scalar filter's operations.
void filterChunk (const float* reads, int n, float kTone, float kLow, float& lpL, float& lpR, float& hpL, float& hpR,
                  float* wet) noexcept
{
    const __m128 k = _mm_setr_ps (kTone, kTone, kLow, kLow);
    const __m128 tiny = _mm_set1_ps (1.0e-18f);
    const auto step = [k, tiny] (__m128 state, __m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (state, _mm_mul_ps (k, _mm_sub_ps (x, state)));
        return _mm_sub_ps (_mm_add_ps (y, tiny), tiny); // dsp::flushDenormal
    };
    // Two floats as the low half of a vector; the unaligned 64-bit load, since float rows are only 4-byte aligned.
    const auto pair = [] (const float* p) noexcept { return _mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) p)); };
    // Sample 0: the low-passes step, the high-passes keep the state they come with.
    const __m128 before = _mm_setr_ps (lpL, lpR, hpL, hpR);
    __m128 v = _mm_shuffle_ps (step (before, _mm_movelh_ps (pair (reads), before)), before, _MM_SHUFFLE (3, 2, 1, 0));
    // The reads of sample i and the low-passes of sample i - 1; written out, { low-pass of i - 1 minus
    // high-pass of i - 1 }, left and right.
    const auto stepWith = [&] (int i, __m128 readsOfI) noexcept
    {
        const __m128 after = step (v, _mm_movelh_ps (readsOfI, v));
        _mm_storel_pi ((__m64*) (wet + 2 * (i - 1)), _mm_sub_ps (v, _mm_movehl_ps (after, after)));
        return after;
    };
    for (int i = 1; i < n; ++i)
        v = stepWith (i, pair (reads + 2 * i));
    // The last step has no reads (none past the chunk): the high-passes take the last low-passes.
    const __m128 after = stepWith (n, _mm_setzero_ps());
    lpL = _mm_cvtss_f32 (v);
    lpR = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    hpL = _mm_cvtss_f32 (_mm_movehl_ps (after, after));
    hpR = _mm_cvtss_f32 (_mm_shuffle_ps (after, after, _MM_SHUFFLE (3, 3, 3, 3)));
}
// The coefficient k of one of the loop's one-poles, y += k (x - y), for a corner of hz. Taken per
// sample, 1 - exp (-2 pi hz / rate) shapes the treble differently at every rate, and each repeat
// compounds it; the bank was voiced at 48 kHz, so 48 kHz keeps that map and any other rate takes
// the k that loses at hz what 48 kHz's filter loses there (a one-pole's |H|^2 = k^2 / (1 + q^2 -
// 2 q cos w), q = 1 - k, solved for q). A corner too near this rate's Nyquist frequency keeps the map.
float loopCoefficient (float hz, double rate) noexcept
{
    const float twoPiOverRate = (float) (2.0 * juce::MathConstants<double>::pi / rate);
    const float perSample = 1.0f - std::exp (-twoPiOverRate * hz);
    constexpr double voicedRate = 48000.0;
    if (rate == voicedRate || ! (hz < 0.45 * rate) || ! (hz < 0.45 * voicedRate))
        return perSample;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double k48 = 1.0 - std::exp (-twoPi * hz / voicedRate), q48 = 1.0 - k48;
    const double lost = (1.0 + q48 * q48 - 2.0 * q48 * std::cos (twoPi * hz / voicedRate)) / (k48 * k48); // 1 / |H|^2
    if (! (lost > 1.0 + 1.0e-9))
        return perSample;
    // (1 - 1 / |H|^2) q^2 + 2 (1 / |H|^2 - cos w) q + (1 - 1 / |H|^2) = 0, the root inside the unit circle.
    const double a = 1.0 - lost;
    const double b = (lost - std::cos (twoPi * hz / rate)) / a;
    if (! (b < -1.0))
        return perSample;
    const double q = -b - std::sqrt (b * b - 1.0);
    return (float) (1.0 - q);
}
} // namespace

void DelayFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const auto len = (size_t) ((int) (4.0 * sampleRate) + 4);
    lineL.assign (len, 0.0f);
    lineR.assign (len, 0.0f);
    writeIndex = 0;
    lowPassL = lowPassR = highPassL = highPassR = 0.0f;
    smoothedDelay = -1.0;
    reach = -1.0;
    silentPlaces = (int64_t) len;
}

void DelayFx::reset()
{
    // Lines just made, or slept through, hold silence already: seconds of them, not cleared twice.
    if (silentPlaces < (int64_t) lineL.size())
    {
        std::fill (lineL.begin(), lineL.end(), 0.0f);
        std::fill (lineR.begin(), lineR.end(), 0.0f);
    }
    writeIndex = 0;
    lowPassL = lowPassR = highPassL = highPassR = 0.0f;
    smoothedDelay = -1.0;
    reach = -1.0;
    silentPlaces = (int64_t) lineL.size();
}

int DelayFx::holdSamples() const noexcept
{
    const int len = (int) lineL.size();
    if (reach < 0.0)
        return len;
    return std::min (len, (int) std::ceil (reach) + 2);
}

void DelayFx::skip (int numSamples) noexcept
{
    const int len = (int) lineL.size();
    if (len == 0 || numSamples <= 0)
        return;
    int64_t clear = std::min ((int64_t) numSamples, (int64_t) len - silentPlaces);
    silentPlaces += clear;
    for (int w = writeIndex; clear > 0;)
    {
        const int run = (int) std::min (clear, (int64_t) (len - w));
        std::fill_n (lineL.data() + w, run, 0.0f);
        std::fill_n (lineR.data() + w, run, 0.0f);
        clear -= run;
        w = 0;
    }
    writeIndex = ringIndexAfter (writeIndex, numSamples, len);
}

double DelayFx::targetDelaySamples (const float* params, double bpm) const noexcept
{
    const double maxDelay = (double) lineL.size() - 2.0;
    double d;
    if (params[DelayParam::sync] >= 0.5f)
    {
        d = dsp::divisionLengthBeats (params[DelayParam::division]) * 60.0 / bpm * sampleRate;
        while (std::isfinite (d) && d > maxDelay)
            d *= 0.5;
    }
    else
    {
        d = (double) params[DelayParam::time] * 0.001 * sampleRate;
    }
    if (! (d == d))
        d = 1.0;
    return std::min (maxDelay, std::max (1.0, d));
}

void DelayFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    const int len = (int) lineL.size();
    if (len < 4 || numSamples <= 0)
        return;

    const double target = targetDelaySamples (params, bpm);
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    const float kTone = loopCoefficient (params[DelayParam::tone], sampleRate);
    const float kLow = loopCoefficient (params[DelayParam::lowcut], sampleRate);
    const float feedback = params[DelayParam::feedback];
    const float mix = params[DelayParam::mix];
    const float dry = std::min (2.0f * (1.0f - mix), 1.0f);
    const bool pingPong = params[DelayParam::ping_pong] >= 0.5f;
    const double glide = 24.0 / sampleRate;

    // Running state in locals for the loop, written back after it.
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    int w = writeIndex;
    double smoothed = smoothedDelay;
    float lpL = lowPassL, lpR = lowPassR, hpL = highPassL, hpR = highPassR;

    // Stage by stage over chunks whose reads all lie before the chunk's writes: the read
    // positions, the reads, the filters, then the writes and the outputs.
    int start = 0;
    while (start < numSamples)
    {
        const int n = std::min (chunk, numSamples - start);
        int at[chunk], next[chunk];
        float frac[chunk];
        double s = smoothed, nearest = smoothed;
        int wi = w;
        // Once the glide no longer moves the delay, it stays where it is for the whole chunk.
        if (s + (target - s) * glide == s)
            stillPositions (w, len, s, n, at, next, frac);
        else
            for (int i = 0; i < n; ++i)
            {
                s += (target - s) * glide;
                nearest = std::min (nearest, s);
                readPosition ((double) wi - s, len, at[i], next[i], frac[i]);
                wi = wi + 1 == len ? 0 : wi + 1;
            }
        if (! (nearest >= (double) (n + 1)))
            break; // a read inside the chunk: the sample loop below takes the rest

        alignas (16) float reads[2 * chunk], wet[2 * chunk + 4];
        readChunk (bufL, bufR, at, next, frac, n, reads);
        filterChunk (reads, n, kTone, kLow, lpL, lpR, hpL, hpR, wet);
        alignas (16) float wetL[chunk], wetR[chunk];
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 a = _mm_load_ps (wet + 2 * i), b = _mm_load_ps (wet + 2 * i + 4);
            _mm_store_ps (wetL + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_store_ps (wetR + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
        for (; i < n; ++i)
        {
            wetL[i] = wet[2 * i];
            wetR[i] = wet[2 * i + 1];
        }

        float* const l = left + start;
        float* const r = right + start;
        for (int done = 0; done < n;)
        {
            // Runs between the ends of the lines.
            const int m = std::min (n - done, len - w);
            float* const toL = bufL + w;
            float* const toR = bufR + w;
            if (pingPong)
                for (int i = 0; i < m; ++i)
                {
                    toL[i] = dsp::flushDenormal ((l[done + i] + r[done + i]) * 0.5f + feedback * wetR[done + i]);
                    toR[i] = dsp::flushDenormal (feedback * wetL[done + i]);
                }
            else
                for (int i = 0; i < m; ++i)
                {
                    toL[i] = dsp::flushDenormal (l[done + i] + feedback * wetL[done + i]);
                    toR[i] = dsp::flushDenormal (r[done + i] + feedback * wetR[done + i]);
                }
            done += m;
            w = w + m == len ? 0 : w + m;
        }
        for (int i = 0; i < n; ++i)
        {
            l[i] = l[i] * dry + wetL[i] * mix;
            r[i] = r[i] * dry + wetR[i] * mix;
        }
        smoothed = s;
        start += n;
    }

    for (int i = start; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        smoothed += (target - smoothed) * glide;
        int j = 0, j1 = 0;
        float f = 0.0f;
        readPosition ((double) w - smoothed, len, j, j1, f);
        const float readL = bufL[(size_t) j] + f * (bufL[(size_t) j1] - bufL[(size_t) j]);
        const float readR = bufR[(size_t) j] + f * (bufR[(size_t) j1] - bufR[(size_t) j]);

        lpL = dsp::flushDenormal (lpL + kTone * (readL - lpL));
        lpR = dsp::flushDenormal (lpR + kTone * (readR - lpR));
        hpL = dsp::flushDenormal (hpL + kLow * (lpL - hpL));
        hpR = dsp::flushDenormal (hpR + kLow * (lpR - hpR));
        const float wetL = lpL - hpL;
        const float wetR = lpR - hpR;

        if (pingPong)
        {
            bufL[(size_t) w] = dsp::flushDenormal ((inL + inR) * 0.5f + feedback * wetR);
            bufR[(size_t) w] = dsp::flushDenormal (feedback * wetL);
        }
        else
        {
            bufL[(size_t) w] = dsp::flushDenormal (inL + feedback * wetL);
            bufR[(size_t) w] = dsp::flushDenormal (inR + feedback * wetR);
        }
        w = w + 1 == len ? 0 : w + 1;

        left[i] = inL * dry + wetL * mix;
        right[i] = inR * dry + wetR * mix;
    }
    writeIndex = w;
    smoothedDelay = smoothed;
    reach = std::max (smoothed, target);
    silentPlaces = 0;
    lowPassL = lpL;
    lowPassR = lpR;
    highPassL = hpL;
    highPassR = hpR;
}
} // namespace kt
