#include "engine/OutputLimiter.h"
#include "engine/FloatOrder.h"
#include "engine/MagnitudeBits.h"
#include "dsp/blocks/SignalFunctions.h"
#include "core/Lanes.h"
#include "core/RingIndex.h"
#include "core/Avx2Dispatch.h"
#include "engine/MixKernels.h"
#include "engine/MixKernelsAvx2.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kt
{
namespace
{
// The largest magnitude of left and right (i < n) as bits, NaN above infinity (the two may be one row).
int32_t topBitsOf (const float* left, const float* right, int n) noexcept
{
    return simd::avx2() ? mix::topMagnitudeBitsEight (left, right, n, false) : mix::topMagnitudeBits (left, right, n, false);
}

// What leaves the limiter for a sample at its gain: NaN as silence, the rest held within the ceiling.
// Written as a larger-of then a smaller-of (the same result as a clamp for every number) so that the
// loops run on the vector min and max.
inline float leaving (float out) noexcept
{
    const float number = out == out ? out : 0.0f;
    return std::min (std::max (number, -OutputLimiter::ceiling), OutputLimiter::ceiling);
}

// to[i] = leaving (from[i] * gain), four lanes at a time: the lanes' larger-of and smaller-of take their
// operands in the order that gives std::max's and std::min's answers.
void leaveAtGainFour (const float* from, float* to, int n, float gain) noexcept
{
    using simd::Lanes4;
    const Lanes4 g (gain), low (-OutputLimiter::ceiling), high (OutputLimiter::ceiling);
    int i = 0;
    for (; i + Lanes4::width <= n; i += Lanes4::width)
    {
        const Lanes4 out = Lanes4::loadu (from + i) * g;
        simd::min (high, simd::max (low, simd::keepWhere (out == out, out))).storeu (to + i);
    }
    for (; i < n; ++i)
        to[i] = leaving (from[i] * gain);
}

#if defined(__x86_64__) || defined(__i386__)
// The same eight lanes at a time, the rest four at a time.
[[gnu::target ("avx2")]] void leaveAtGainEight (const float* from, float* to, int n, float gain) noexcept
{
    const __m256 g = _mm256_set1_ps (gain), low = _mm256_set1_ps (-OutputLimiter::ceiling), high = _mm256_set1_ps (OutputLimiter::ceiling);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 out = _mm256_mul_ps (_mm256_loadu_ps (from + i), g);
        const __m256 number = _mm256_and_ps (out, _mm256_cmp_ps (out, out, _CMP_EQ_OQ));
        _mm256_storeu_ps (to + i, _mm256_min_ps (high, _mm256_max_ps (low, number)));
    }
    leaveAtGainFour (from + i, to + i, n - i, gain);
}

// to[i] = from[i] * gain, eight lanes at a time.
[[gnu::target ("avx2")]] void scaleEight (const float* from, float* to, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
        to[i] = from[i] * gain;
}
#endif

void leaveAtGain (const float* from, float* to, int n, float gain) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
    {
        leaveAtGainEight (from, to, n, gain);
        return;
    }
#endif
    leaveAtGainFour (from, to, n, gain);
}

void scale (const float* from, float* to, int n, float gain) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
    {
        scaleEight (from, to, n, gain);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        to[i] = from[i] * gain;
}
} // namespace

void OutputLimiter::prepare (double sampleRate)
{
    const size_t n = (size_t) (int) (0.002 * sampleRate) + 1;
    delayL.assign (n, 0.0f);
    delayR.assign (n, 0.0f);
    peaks.assign (n, 0.0f);
    window.assign (n - 1 + (size_t) chunk, 0.0f);
    prefix.assign (window.size(), 0.0f);
    suffix.assign (window.size(), 0.0f);
    scaledL.assign (window.size(), 0.0f);
    scaledR.assign (window.size(), 0.0f);
    gainRow.assign ((size_t) chunk, 0.0f);
    release = (float) (1.0 - std::exp (-1.0 / (0.1 * sampleRate)));
    attack = (float) (1.0 - std::exp (-3.0 / (double) n));
}

void OutputLimiter::reset() noexcept
{
    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);
    std::fill (peaks.begin(), peaks.end(), 0.0f);
    write = 0;
    gainNow = 1.0f;
    silentFor = 0;
}

void OutputLimiter::continueFrom (const OutputLimiter& old) noexcept
{
    if (delayL.size() != old.delayL.size() || delayR.size() != old.delayR.size() || peaks.size() != old.peaks.size())
        return;
    std::copy (old.delayL.begin(), old.delayL.end(), delayL.begin());
    std::copy (old.delayR.begin(), old.delayR.end(), delayR.begin());
    std::copy (old.peaks.begin(), old.peaks.end(), peaks.begin());
    write = old.write;
    gainNow = old.gainNow;
    silentFor = old.silentFor;
}

template <bool quietBlock>
void OutputLimiter::run (float* left, float* right, int from, int to, float masterGain, float& peakIn,
                         float& lowestGain) noexcept
{
    // The running state in locals: the block's samples are floats too, so the compiler could not keep
    // members in registers across the stores to them.
    const int size = (int) peaks.size();
    float* ring = peaks.data();
    float* lineL = delayL.data();
    float* lineR = delayR.data();
    int at = write;
    float gain = gainNow, lowest = lowestGain, highest = peakIn;
    const float attackStep = attack, releaseStep = release;
    for (int i = from; i < to; ++i)
    {
        const float xL = left[i] * masterGain;
        const float xR = right[i] * masterGain;
        float peak = maxOf (std::fabs (xL), std::fabs (xR));
        if (! (peak == peak))
            peak = 1.0e30f;
        highest = maxOf (highest, peak);

        ring[at] = peak;
        float target = 1.0f;
        if constexpr (! quietBlock)
        {
            float m = 0.0f;
            for (int k = 0; k < size; ++k)
                m = maxOf (m, ring[k]);
            target = m > ceiling ? ceiling / m : 1.0f;
        }
        gain += (target - gain) * (gain > target ? attackStep : releaseStep);
        lowest = minOf (lowest, gain);

        const int r = at + 1 < size ? at + 1 : 0;
        const float outL = lineL[r] * gain;
        const float outR = lineR[r] * gain;
        left[i] = leaving (outL);
        right[i] = leaving (outR);
        lineL[at] = xL;
        lineR[at] = xR;
        at = r;
    }
    write = at;
    gainNow = gain;
    lowestGain = lowest;
    peakIn = highest;
}

void OutputLimiter::unroll (const std::vector<float>& ring, float* row) const noexcept
{
    // Slots write + 1 .. write + size - 1 (wrapped): what waits in a ring, oldest first.
    const int size = (int) ring.size();
    const int at = write;
    std::copy (ring.data() + at + 1, ring.data() + size, row);
    std::copy (ring.data(), ring.data() + at, row + (size - (at + 1)));
}

void OutputLimiter::keepChunk (int len, const float* rowL, const float* rowR, const float* peakRow) noexcept
{
    // The chunk's last `size` samples and peaks are what the delay and the ring keep, from the slot after
    // what they skip on: at most two runs of slots, one before the ring wraps and one after. The write
    // position moves past the chunk.
    const int size = (int) peaks.size();
    const int first = juce::jmax (0, len - size);
    int slot = (int) (((int64_t) write + first) % size);
    for (int k = first; k < len;)
    {
        const int run = juce::jmin (len - k, size - slot);
        std::copy (rowL + k, rowL + k + run, delayL.data() + slot);
        std::copy (rowR + k, rowR + k + run, delayR.data() + slot);
        std::copy (peakRow + k, peakRow + k + run, peaks.data() + slot);
        k += run;
        slot = 0;
    }
    write = (int) (((int64_t) write + len) % size);
}

void OutputLimiter::runLimiting (float* left, float* right, int from, int to, float masterGain, float& peakIn,
                                float& lowestGain) noexcept
{
    // What the sample loop does, in passes over the chunk: only the gain's own recursion runs sample by
    // sample, the rest in vector lanes.
    const int size = (int) peaks.size();
    const int delay = size - 1;
    const int len = to - from;
    float* l = left + from;
    float* r = right + from;
    float* history = window.data();
    float* pre = prefix.data();
    float* suf = suffix.data();
    float* rowL = scaledL.data();
    float* rowR = scaledR.data();
    float* gains = gainRow.data();

    // 1. The peaks in age order: the ring's older size - 1, then the chunk's (NaN counted as huge); and the
    // samples in the order they leave the delay: the size - 1 waiting in it, then the chunk's.
    unroll (peaks, history);
    unroll (delayL, rowL);
    unroll (delayR, rowR);
    int32_t top = 0;
    for (int k = 0; k < len; ++k)
    {
        const float xL = l[k] * masterGain, xR = r[k] * masterGain;
        rowL[delay + k] = xL;
        rowR[delay + k] = xR;
        const float peak = maxOf (std::fabs (xL), std::fabs (xR));
        history[delay + k] = peak == peak ? peak : 1.0e30f;
        top = std::max (top, magnitudeBits (history[delay + k]));
    }
    // No peak is NaN any more, so the largest is the same whatever order it is taken in.
    if (len > 0)
        peakIn = maxOf (peakIn, fromMagnitudeBits (top));

    // 2. The window maxima: the peaks are cut into pieces of `size`; a window spans the end of one piece
    // and the start of the next, so its maximum is that of a suffix maximum and a prefix maximum.
    // (No peak here is NaN, so the larger of two is a plain comparison.)
    const auto larger = [] (float a, float b) noexcept { return a > b ? a : b; };
    const int h = delay + len;
    for (int t = 0; t < h; t += size)
    {
        const int end = juce::jmin (h, t + size);
        pre[t] = history[t];
        for (int u = t + 1; u < end; ++u)
            pre[u] = larger (pre[u - 1], history[u]);
        suf[end - 1] = history[end - 1];
        for (int u = end - 2; u >= t; --u)
            suf[u] = larger (history[u], suf[u + 1]);
    }
    // The window of sample a is history[a .. a + delay]. When a starts a piece, the window is that whole
    // piece and both maxima are its maximum, so one form serves every sample.
    for (int a = 0; a < len; ++a)
    {
        const float m = larger (suf[a], pre[a + delay]);
        gains[a] = m > ceiling ? ceiling / m : 1.0f;
    }

    // 3. The gain follows its targets.
    float gain = gainNow, lowest = lowestGain;
    const float attackStep = attack, releaseStep = release;
    for (int a = 0; a < len; ++a)
    {
        const float target = gains[a];
        gain += (target - gain) * (gain > target ? attackStep : releaseStep);
        lowest = minOf (lowest, gain);
        gains[a] = gain;
    }
    gainNow = gain;
    lowestGain = lowest;

    // 4. Each sample leaves size - 1 samples after it came in, at the gain of the moment it leaves.
    for (int a = 0; a < len; ++a)
    {
        const float outL = rowL[a] * gains[a];
        const float outR = rowR[a] * gains[a];
        l[a] = leaving (outL);
        r[a] = leaving (outR);
    }

    keepChunk (len, rowL + delay, rowR + delay, history + delay);
}

void OutputLimiter::runSteady (float* left, float* right, int n, float masterGain) noexcept
{
    // What the sample loop does with a target and a gain that stay put, a chunk at a time: each sample
    // leaves size - 1 samples after it came in. The first of the chunk leave straight from the delay (the
    // slots after the write position, oldest first), the rest from the chunk's own scaled samples, which
    // the scratch rows hold; the delay keeps them only after every read from it.
    const int size = (int) peaks.size();
    const int delay = size - 1;
    float* rowL = scaledL.data();
    float* rowR = scaledR.data();
    float* peakRow = window.data();
    const float* lineL = delayL.data();
    const float* lineR = delayR.data();
    const float gain = gainNow;
    for (int from = 0; from < n; from += chunk)
    {
        const int len = juce::jmin (chunk, n - from);
        float* l = left + from;
        float* r = right + from;
        scale (l, rowL, len, masterGain);
        scale (r, rowR, len, masterGain);
        const int fromDelay = juce::jmin (len, delay);
        int slot = write + 1 < size ? write + 1 : 0;
        for (int i = 0; i < fromDelay;)
        {
            const int run = juce::jmin (fromDelay - i, size - slot);
            leaveAtGain (lineL + slot, l + i, run, gain);
            leaveAtGain (lineR + slot, r + i, run, gain);
            i += run;
            slot = 0;
        }
        if (len > fromDelay)
        {
            leaveAtGain (rowL, l + fromDelay, len - fromDelay, gain);
            leaveAtGain (rowR, r + fromDelay, len - fromDelay, gain);
        }
        // The peaks of the samples the ring keeps (none is NaN in a quiet block).
        for (int k = juce::jmax (0, len - size); k < len; ++k)
            peakRow[k] = maxOf (std::fabs (rowL[k]), std::fabs (rowR[k]));
        keepChunk (len, rowL, rowR, peakRow);
    }
}

bool OutputLimiter::process (float* left, float* right, int n, float masterGain, float& peakIn, float& reductionDb,
                             bool knownSilent) noexcept
{
    const int size = (int) peaks.size();
    if (size == 0)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return true;
    }
    // The block's largest magnitude as bits (NaN above infinity), taken once in vector lanes: 0 only
    // for a block of zeros.
    int32_t inTop = knownSilent ? 0 : topBitsOf (left, right, n);
    const bool silent = inTop == 0;
    silentFor = silent ? silentFor + n : 0;
    // Silence into a delay of zeros, the gain where silence holds it: the block leaves as the silence it
    // is, and only the write position moves (what the sample loop would have done, without the loop).
    if (silent && silentFor - n >= (int64_t) juce::jmax (size, (int) delayL.size()) && gainNow + (1.0f - gainNow) * release == gainNow)
    {
        write = ringIndexAfter (write, n, size);
        peakIn = maxOf (peakIn, 0.0f);
        if (! (heldGain == gainNow))
        {
            heldGain = gainNow;
            heldReductionDb = gainNow > 1.0e-6f ? -20.0f * std::log10 (gainNow) : 120.0f;
        }
        reductionDb = maxOf (reductionDb, heldReductionDb);
        return true;
    }

    // Each sample's peak goes into a ring of the last `size` peaks; the target gain comes from the largest
    // of them. Most blocks never come near the ceiling: when no peak in the ring or in this block exceeds it
    // (and none is NaN), every target is 1 and no maximum is tracked.
    // Taken on the magnitudes' bits, which order as the magnitudes do and put NaN above everything (the
    // ring never holds NaN), so that the loops run in vector lanes.
    // Past here the samples count as they are, whatever the caller knew.
    if (knownSilent)
        inTop = topBitsOf (left, right, n);
    // Rounding is monotonic, so the largest |x * masterGain| is the largest |x| times |masterGain|,
    // rounded (denormals flushed or not, either way alike): the block's top scaled once. A NaN in
    // the block stays a NaN top, above the ceiling, as a NaN product would be.
    const int32_t ringTop = topBitsOf (peaks.data(), peaks.data(), size);
    const int32_t blockTop = inTop > magnitudeBits (std::numeric_limits<float>::infinity())
                                 ? inTop
                                 : magnitudeBits (fromMagnitudeBits (inTop) * masterGain);
    const bool quiet = std::max (ringTop, blockTop) <= magnitudeBits (ceiling);

    // The scratch rows of a chunk (sized by prepare).
    const bool rowsReady = (int) window.size() >= size - 1 + chunk && prefix.size() == window.size()
                           && suffix.size() == window.size() && scaledL.size() == window.size()
                           && scaledR.size() == window.size() && (int) gainRow.size() >= chunk;

    // A quiet block at a gain that no longer moves (1, or where the release step has become too small to
    // change it) is a plain delay at that gain.
    if (quiet && gainNow + (1.0f - gainNow) * release == gainNow && rowsReady)
    {
        // Every peak of a quiet block is a number: the highest is the block's top.
        peakIn = maxOf (peakIn, fromMagnitudeBits (blockTop));
        runSteady (left, right, n, masterGain);
        if (n > 0)
            reductionDb = maxOf (reductionDb, gainNow > 1.0e-6f ? -20.0f * std::log10 (gainNow) : 120.0f);
        return false;
    }

    // The largest reduction of the block is that of its lowest gain (the decibels fall as the gain rises;
    // the gain never exceeds 1).
    float lowestGain = 2.0f;
    if (quiet)
        run<true> (left, right, 0, n, masterGain, peakIn, lowestGain);
    else if (rowsReady)
        for (int from = 0; from < n; from += chunk)
            runLimiting (left, right, from, juce::jmin (n, from + chunk), masterGain, peakIn, lowestGain);
    else
        run<false> (left, right, 0, n, masterGain, peakIn, lowestGain);
    if (n > 0)
        reductionDb = maxOf (reductionDb, lowestGain > 1.0e-6f ? -20.0f * std::log10 (lowestGain) : 120.0f);
    return false;
}
} // namespace kt
