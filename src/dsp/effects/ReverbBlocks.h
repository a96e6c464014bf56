#pragma once

// Building blocks shared by the two reverb networks: power-of-two delay buffers with
// plain and cubic-interpolated reads, all-passes, slow LFOs, damping sections, the
// bandwidth filter, the control state with its 16-sample updates, and the decay design.

#include "core/Lanes.h"
#include "dsp/blocks/RepeatedSum.h"
#include "dsp/effects/FxHelpers.h"

#include <cstdint>
#include <vector>

namespace kt::dsp
{
// A delay buffer whose length is a power of two; the sample written i samples ago is at distance i.
struct ReverbLine
{
    std::vector<float> buffer;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    // Sizes the buffer to the smallest power of two longer than `longerThan`.
    void allocate (int longerThan);
    void clear() noexcept;

    float read (int distance) const noexcept { return buffer[(writeIndex - (uint32_t) distance) & mask]; }

    // Cubic Hermite read at a fractional distance (at least 1).
    float readModulated (float distance) const noexcept
    {
        const int i = (int) distance;
        const float f = distance - (float) i;
        return hermite (read (i - 1), read (i), read (i + 1), read (i + 2), f);
    }

    void write (float v) noexcept
    {
        buffer[writeIndex] = v;
        writeIndex = (writeIndex + 1) & mask;
    }
};

// All-pass: v = x - g * d is stored, d + g * v comes out (d = the sample `delay` steps back).
struct ReverbAllPass
{
    ReverbLine line;
    int delay = 1;
    float g = 0.0f;

    void setup (int delaySamples, int longerThan, float coefficient)
    {
        delay = delaySamples;
        g = coefficient;
        line.allocate (longerThan);
    }

    float process (float x) noexcept { return processWithDelayed (x, line.read (delay)); }

    float processWithDelayed (float x, float d) noexcept
    {
        const float v = flushDenormal (x - g * d);
        line.write (v);
        return d + g * v;
    }
};

// ReverbAllPass::process over `count` samples in place on x, for an all-pass whose line is
// written at w, w + 1, ... (wrapped by mask): the same arithmetic sample by sample, four
// samples to a vector where the reads lie at least four samples back and nothing wraps.
void runAllPass (float* line, uint32_t mask, uint32_t w, int delay, float g, float* x, int count) noexcept;

// runAllPass of `stages` all-passes one after another (line k, delay k, coefficient k) on x, all
// written at w, w + 1, ...: where every delay is eight or more, a vector of samples goes through
// every stage before the next, eight to a vector on a processor with AVX2, in pieces split where a
// line's reads or writes wrap; the same arithmetic sample by sample either way.
void runAllPassChain (float* const* lines, const int* delays, const float* g, int stages, uint32_t mask, uint32_t w, float* x,
                      int count) noexcept;

// The plate's output taps: scale * (t0 + t1 - t2 + t3 - t4 - t5 - t6) for samples 0 .. count - 1, tap t
// of sample n read taps[t] back from position base + n of line[t] (wrapped by mask): in vectors where
// no tap wraps, eight to a vector on a processor with AVX2; the same arithmetic sample by sample.
void sumTaps (const float* const* line, const int* taps, uint32_t base, uint32_t mask, float scale, int count, float* out) noexcept;
// sumTaps with each tap taps[t] + fractions[t] back, read through the four-point Hermite
// interpolation of the modulated lines: a tap keeps its time in seconds at a rate where it falls
// between two samples. Every tap is at least two samples long.
void sumTapsBetweenSamples (const float* const* line, const int* taps, const float* fractions, uint32_t base, uint32_t mask, float scale,
                            int count, float* out) noexcept;

// The plate's four damping sections of each half (DampingSection::process, coefficients standing
// still) in place on y[0] and y[1] over count samples; pole, gain and state hold entry 4 h + k for
// section k of half h. The sections run as a wavefront in lanes, eight on a processor with AVX2.
void dampSections (float* const* y, const float* pole, const float* gain, float* state, int count) noexcept;

// Slow parabolic-sine LFO that steers a read position, updated every 16 samples and ramped in between.
struct ReverbLfo
{
    float phase = 0.0f;
    float phaseStep = 0.0f;
    float base = 0.0f;
    float depth = 0.0f;
    float position = 0.0f;
    float positionStep = 0.0f;
    float startPhase = 0.0f;

    static float shape (float ph) noexcept
    {
        const float x = 2.0f * ph - 1.0f;
        return 4.0f * x * (1.0f - std::abs (x));
    }

    void setup (double sampleRate, double rateHz, float baseSamples, float depthSamples, float initialPhase) noexcept
    {
        phaseStep = (float) (16.0 * rateHz / sampleRate);
        base = baseSamples;
        depth = depthSamples;
        startPhase = initialPhase;
        reset();
    }

    void reset() noexcept
    {
        phase = startPhase;
        position = base + shape (phase) * depth;
        positionStep = 0.0f;
    }

    void controlUpdate() noexcept
    {
        phase += phaseStep;
        if (phase >= 1.0f)
            phase -= 1.0f;
        positionStep = (base + shape (phase) * depth - position) * (1.0f / 16.0f);
    }

    float next() noexcept
    {
        const float p = position;
        position += positionStep;
        return p;
    }
};

// One-pole damping section y = x * gain + pole * y, with ramped coefficients.
struct DampingSection
{
    float pole = 0.0f;
    float gain = 1.0f;
    float state = 0.0f;
    float poleStep = 0.0f;
    float gainStep = 0.0f;

    float process (float x) noexcept
    {
        const float y = flushDenormal (x * gain + pole * state);
        state = y;
        pole += poleStep;
        gain += gainStep;
        return y;
    }

    void setTarget (float newPole, float newGain, bool immediate) noexcept
    {
        if (immediate)
        {
            pole = newPole;
            gain = newGain;
            poleStep = gainStep = 0.0f;
        }
        else
        {
            poleStep = (newPole - pole) * (1.0f / 16.0f);
            gainStep = (newGain - gain) * (1.0f / 16.0f);
        }
    }
};

// A gain ramped like the damping coefficients.
struct RampedGain
{
    float value = 1.0f;
    float step = 0.0f;

    float next() noexcept
    {
        const float v = value;
        value += step;
        return v;
    }

    void setTarget (float target, bool immediate) noexcept
    {
        if (immediate)
        {
            value = target;
            step = 0.0f;
        }
        else
        {
            step = (target - value) * (1.0f / 16.0f);
        }
    }
};

// One-pole low-pass that limits the bandwidth of the input.
struct BandwidthFilter
{
    float coef = 1.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state = flushDenormal (state + coef * (x - state));
        return state;
    }
};

// The input stage of both networks, which no control moves: the bandwidth filter of the mid signal
// (BandwidthFilter::process of (left + right) / 2), then the all-passes one after another, into out,
// for count samples of any length; every all-pass's line (at most four) is written from the shared
// write position on.
void diffuseInput (BandwidthFilter& bandwidth, ReverbAllPass* allPasses, int stages, const float* left, const float* right,
                   float* out, int count) noexcept;

// What the decay design asks of one damping section and the loop.
struct DecayDesign
{
    double loopGain = 1.0; // gain of one pass at 850 Hz
    double pole = 0.0;
    double gain = 1.0;     // section gain, 1 at 850 Hz
};

// Reverberation time in seconds for a size of 0..1 (0.4 s to 5 s).
double reverbTimeSeconds (double size) noexcept;

// Damping section for a loop of `loopSeconds` holding `sections` sections: the loop decays by
// 60 dB in the reverberation time of `size`, and `damping` shortens the 4 kHz decay by up to 4x.
DecayDesign designDecay (double size, double damping, double loopSeconds, int sections, double cos850,
                         double cos4000) noexcept;

// Mean loss in dB (positive: quieter) that ReverbLine::readModulated gives a tone of w radians a
// sample, over the fractions a modulated read sweeps through.
double interpolationLossDb (double w) noexcept;

// The decay the networks were voiced with is the one they have at 48 kHz. A damping section's shape
// against frequency in Hz, and what the interpolated reads lose each pass, both change with the rate
// (most above 4 kHz, where a tone nears the Nyquist frequency of 44.1 kHz and the interpolation of
// 48 kHz already dulls it): at any other rate the section is refit so that a pass of the loop loses
// what it loses at 48 kHz, exactly at 850 Hz and as near as a one-pole section can from 4 to 12 kHz.
struct DecayMatch
{
    static constexpr double voicedRate = 48000.0;
    static constexpr int trebleCount = 5;
    bool refit = false;
    double cos850 = 1.0, cos4000 = 1.0; // where the design is made: at the voiced rate where refit
    double cos850AtRate = 1.0, cos4000AtRate = 1.0;
    double lostAt850Db = 0.0;
    // The treble fit frequencies' cosines at the voiced rate and at this one, what the interpolation
    // loses at them at the voiced rate, and that less what it loses at this rate (dB).
    double voicedCos[trebleCount] {}, cosAtRate[trebleCount] {}, voicedReadDb[trebleCount] {}, lostDb[trebleCount] {};

    // readSpacing: how many samples apart the taps of the loop's interpolated reads lie.
    void setup (double sampleRate, int readSpacing) noexcept;

    // The damping section of a loop of `loopSeconds` with `sections` sections and `interpolatedReads`
    // modulated reads, at this rate.
    DecayDesign design (double size, double damping, double loopSeconds, int sections, int interpolatedReads) const noexcept;
};

// Control state shared by both networks: smoothed size, damping and width, the width matrix,
// and the countdown that runs a control update every 16 samples.
struct ReverbControl
{
    float size = 0.0f, damping = 0.0f, width = 1.0f;
    float targetSize = 0.0f, targetDamping = 0.0f, targetWidth = 1.0f;
    float rememberedSize = -1.0f, rememberedDamping = -1.0f;
    float matrixA = 1.0f, matrixB = 0.0f, stepA = 0.0f, stepB = 0.0f;
    float matrixWidth = -1.0f, widthA = 1.0f, widthB = 0.0f; // the width the last matrix was worked out for
    int countdown = 0;
    bool firstBlock = true;
    // Set by a sleeping network once its controls have come to rest: until the next block or reset,
    // every update would leave them as they are, so its skip need only move the modulation on.
    bool restingAsleep = false;
    // Samples over which a resting, sleeping network has not moved its modulation yet: it moves it over
    // them a batch at a time, and before it runs again, landing on the same floats as block by block (the
    // stretches between updates fall where they would), at a fraction of the per-block cost.
    int owedSamples = 0;
    static constexpr int owedBatch = 1024;
    bool directSet = false;
    DecayMatch decay;
    float kCtl = 0.0f;

    // readSpacing: how many samples apart the taps of the network's interpolated reads lie.
    void setup (double sampleRate, int readSpacing = 1) noexcept;
    void reset() noexcept;

    // Reads size, damping and width; the first block after a reset takes them without ramps.
    void beginBlock (const float* params) noexcept;

    // Smooths the controls and ramps the width matrix; true when the decay must be designed anew
    // (then `directSet` tells whether to set it at once).
    bool update() noexcept;

    static void widthMatrix (float w, float& a, float& b) noexcept;

    // A resting, sleeping network's block of silence: true when the owed samples make a batch to move now.
    bool owe (int numSamples) noexcept
    {
        owedSamples += numSamples;
        return owedSamples >= owedBatch;
    }

    // Asked after an update that designed nothing, with the smoothed controls from before it: true when
    // every further update would leave everything as it is (the controls have come to rest and the width
    // matrix no longer moves under its steps), until a new block begins.
    bool restsAfter (float sizeBefore, float dampingBefore, float widthBefore) const noexcept
    {
        return size == sizeBefore && damping == dampingBefore && width == widthBefore && matrixA + stepA == matrixA
               && matrixB + stepB == matrixB;
    }

    void output (float l, float r, float& left, float& right) noexcept
    {
        left = l * matrixA + r * matrixB;
        right = l * matrixB + r * matrixA;
        matrixA += stepA;
        matrixB += stepB;
    }

    // output() for count samples of l and r into left and right (l and r may be left and right): in
    // vectors while the matrix stands still, eight to a vector on a processor with AVX2.
    void outputStretch (const float* l, const float* r, float* left, float* right, int count) noexcept;

    // Runs the block in stretches with a control update every 16 samples; each stretch between
    // two updates is handed over whole as (start, count).
    template <typename Update, typename Stretch>
    void runStretches (int numSamples, Update&& onUpdate, Stretch&& onStretch)
    {
        int done = 0;
        while (done < numSamples)
        {
            int stretch;
            if (countdown == 0)
            {
                onUpdate();
                stretch = std::min (16, numSamples - done);
                countdown = 16 - stretch;
            }
            else
            {
                stretch = std::min (countdown, numSamples - done);
                countdown -= stretch;
            }
            onStretch (done, stretch);
            done += stretch;
        }
    }
};

// Rounds to the nearest integer, halves away from zero.
inline int nearestInt (double x) noexcept
{
    return (int) std::round (x);
}
// Four float lanes, as the vector paths of the reverb networks use them.
using ReverbLanes = simd::Vec4f;

// The four-point Hermite interpolation of ReverbLine::readModulated, lane by lane: taps at distances
// i + 2, i + 1, i, i - 1 and the fraction f, into out. The vectors go by reference, so that the
// eight-lane form, inlined into AVX2 code only, never meets the baseline calling convention.
template <typename V>
__attribute__ ((always_inline)) inline void hermiteOfTaps (const V& x2, const V& x1, const V& x0, const V& xm1, const V& f, V& out) noexcept
{
    out = x0 + f * (0.5f * (x1 - xm1) + f * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

// The four-point Hermite read of four lanes at once: q[lane] holds that lane's four ring values in
// ring order (x2, x1, x0, x-1); f is each lane's fraction. The same arithmetic as the one-lane read.
inline ReverbLanes hermiteOfRows (const ReverbLanes (&q)[4], ReverbLanes f) noexcept
{
    const ReverbLanes t0 = __builtin_shufflevector (q[0], q[1], 0, 4, 1, 5);
    const ReverbLanes t1 = __builtin_shufflevector (q[2], q[3], 0, 4, 1, 5);
    const ReverbLanes t2 = __builtin_shufflevector (q[0], q[1], 2, 6, 3, 7);
    const ReverbLanes t3 = __builtin_shufflevector (q[2], q[3], 2, 6, 3, 7);
    const ReverbLanes x2 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    const ReverbLanes x1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    const ReverbLanes x0 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    const ReverbLanes xm1 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
    ReverbLanes out;
    hermiteOfTaps (x2, x1, x0, xm1, f, out);
    return out;
}

#if defined(__x86_64__) || defined(__i386__)
// ReverbLine::readModulated of eight lanes at once, each tap in one gather (AVX2 code only): lane k
// reads the ring that starts at line + start[k], its taps at distances i + 2 .. i - 1 at ring
// positions first[k] .. first[k] + 3 (wrapped by mask); f is each lane's fraction. The same
// arithmetic as the one-lane read. Taps `spacing` samples apart read the same way at first[k],
// first[k] + spacing, ...
__attribute__ ((target ("avx2"), always_inline)) inline simd::Vec8f readModulatedLanes8 (const float* line, simd::Vec8u first,
                                                                                       simd::Vec8u masks, simd::Vec8u start,
                                                                                       simd::Vec8f f, uint32_t spacing = 1u) noexcept
{
    auto gather = [line, start] (simd::Vec8u at) __attribute__ ((target ("avx2"), always_inline))
    { return (simd::Vec8f) _mm256_i32gather_ps (line, (__m256i) (at + start), 4); };
    const simd::Vec8f x2 = gather (first & masks);
    const simd::Vec8f x1 = gather ((first + spacing) & masks);
    const simd::Vec8f x0 = gather ((first + 2u * spacing) & masks);
    const simd::Vec8f xm1 = gather ((first + 3u * spacing) & masks);
    simd::Vec8f out;
    hermiteOfTaps (x2, x1, x0, xm1, f, out);
    return out;
}
#endif

// A network's LFOs side by side, four to a vector, for moving a sleeping network on: lane by lane
// the same operations in the same order as ReverbLfo, so the read positions land on the very floats
// the sample loop would have left, at a few vector operations a stretch.
template <int vectors>
struct ReverbLfoLanes
{
    static constexpr int count = 4 * vectors;
    ReverbLanes phase[vectors], phaseStep[vectors], base[vectors], depth[vectors], position[vectors], positionStep[vectors];

    void load (ReverbLfo* const (&lfos)[count]) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const int v = k / 4, lane = k % 4;
            phase[v][lane] = lfos[k]->phase;
            phaseStep[v][lane] = lfos[k]->phaseStep;
            base[v][lane] = lfos[k]->base;
            depth[v][lane] = lfos[k]->depth;
            position[v][lane] = lfos[k]->position;
            positionStep[v][lane] = lfos[k]->positionStep;
        }
    }

    // ReverbLfo::controlUpdate of every lane.
    void controlUpdate() noexcept
    {
        const simd::Vec4i signBits { INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX };
        for (int v = 0; v < vectors; ++v)
        {
            ReverbLanes ph = phase[v] + phaseStep[v];
            const ReverbLanes wrapped = ph - 1.0f;
            ph = ph >= 1.0f ? wrapped : ph;
            phase[v] = ph;
            const ReverbLanes x = 2.0f * ph - 1.0f;
            const ReverbLanes magnitude = (ReverbLanes) ((simd::Vec4i) x & signBits);
            const ReverbLanes shape = 4.0f * x * (1.0f - magnitude);
            positionStep[v] = (base[v] + shape * depth[v] - position[v]) * (1.0f / 16.0f);
        }
    }

    // ReverbLfo::next, `samples` times in every lane: in one step where that lands on the same floats,
    // else addition by addition.
    void advance (int samples) noexcept
    {
        for (int v = 0; v < vectors; ++v)
        {
            if (addRepeatedlyAtOnce (position[v], positionStep[v], samples))
                continue;
            ReverbLanes p = position[v];
            const ReverbLanes step = positionStep[v];
            for (int n = 0; n < samples; ++n)
                p += step;
            position[v] = p;
        }
    }
};

} // namespace kt::dsp
