/*
 * Builds reverb from eight modulated delay lines that feed each other. The input is summed to
 * mono, low-passed, smeared by four all-passes in series and injected into the lines; their damped
 * outputs form the stereo result and return through a Hadamard mix. setup must run first, since it
 * sizes the buffers and ends in reset. For each block process lets the control object alternate
 * between controlUpdate, which sets decay and modulation targets, and runStretch, which renders
 * samples between them.
 */
#include "dsp/HallNetwork.h"

#include <algorithm>
#include <cmath>

namespace kt::dsp
{
namespace
{
constexpr double allPassSeconds[4] = { 0.00176, 0.00317, 0.00462, 0.00694 };
constexpr double lineSecondsNominal[8] = { 0.0227, 0.0259, 0.0293, 0.0329, 0.0367, 0.0401, 0.0439, 0.0473 };
constexpr double lfoHz[8] = { 0.19, 0.28, 0.14, 0.35, 0.22, 0.43, 0.10, 0.32 };
// Four lines take the input as it is and four inverted, so the injected signal sums to zero across
// the lines.
constexpr float inputSigns[8] = { 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

// Four float (int) lanes; each operation works lane by lane with plain IEEE single arithmetic.
typedef float Lanes __attribute__ ((vector_size (16)));
typedef int IntLanes __attribute__ ((vector_size (16)));

constexpr Lanes inputSignsLow { inputSigns[0], inputSigns[1], inputSigns[2], inputSigns[3] };
constexpr Lanes inputSignsHigh { inputSigns[4], inputSigns[5], inputSigns[6], inputSigns[7] };

// Butterflies (a, b) -> (a + b, a - b) of lines k and k + span within four lines, span 1 or 2.
template <int span>
inline Lanes butterflies (Lanes y) noexcept
{
    if constexpr (span == 1)
    {
        // Shuffle indices 4 to 7 select from the second operand. Span 1 turns 1, 2, 3, 4 into 3,
        // -1, 7, -1, the sums and differences of neighbours.
        const Lanes a = __builtin_shufflevector (y, y, 0, 0, 2, 2);
        const Lanes b = __builtin_shufflevector (y, y, 1, 1, 3, 3);
        return __builtin_shufflevector (a + b, a - b, 0, 5, 2, 7);
    }
    else
    {
        // Span 2 pairs lanes 0 with 2 and 1 with 3: 1, 2, 3, 4 becomes 4, 6, -2, -2.
        const Lanes a = __builtin_shufflevector (y, y, 0, 1, 0, 1);
        const Lanes b = __builtin_shufflevector (y, y, 2, 3, 2, 3);
        return __builtin_shufflevector (a + b, a - b, 0, 1, 6, 7);
    }
}

bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// Smallest prime at or above max(3, nearest(rate * t)) that is not taken yet.
int pickLength (double sampleRate, double seconds, const int* taken, int takenCount) noexcept
{
    // At 48 kHz, 0.00176 s is 84.48 samples; the search starts at 84 and stops at the prime 89.
    // Distinct primes keep the echoes of different lines from falling together often.
    int n = std::max (3, nearestInt (sampleRate * seconds));
    for (;; ++n)
    {
        if (! isPrime (n))
            continue;
        if (std::find (taken, taken + takenCount, n) == taken + takenCount)
            return n;
    }
}
} // namespace

void HallNetwork::setup (double rate)
{
    sampleRate = rate;
    // Room for four all-passes and eight lines. They share one list, so no length repeats between
    // the two groups.
    int taken[12] {};
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int d = pickLength (sampleRate, allPassSeconds[i], taken, count);
        taken[count++] = d;
        inputAllPasses[i].setup (d, d + 3, 0.6f);
    }
    const float depth = (float) (0.001 * sampleRate);
    for (int i = 0; i < lineCount; ++i)
    {
        const int len = pickLength (sampleRate, lineSecondsNominal[i], taken, count);
        taken[count++] = len;
        lineLengths[i] = len;
        // Taken from the prime length actually used, not the nominal time, so the decay design
        // fits the real loop.
        lineSeconds[i] = (double) len / sampleRate;
        // The extra room covers the 1 ms modulation depth, 48 samples at 48 kHz, and the
        // neighbouring taps of the interpolation.
        lines[i].allocate (len + (int) (0.001 * sampleRate) + 7);
        lfos[i].setup (sampleRate, lfoHz[i], (float) len, depth, (float) i / 8.0f);
    }
    // One length for every buffer: they then share a mask and, being written once a sample from
    // the same start, a write position. A longer buffer reads the same samples.
    size_t longest = 0;
    for (const auto& line : lines)
        longest = std::max (longest, line.buffer.size());
    for (const auto& ap : inputAllPasses)
        longest = std::max (longest, ap.line.buffer.size());
    // The final size is known only after the first allocations, hence the second pass over lines
    // and all-passes.
    for (auto& line : lines)
        line.allocate ((int) longest - 1);
    for (auto& ap : inputAllPasses)
        ap.line.allocate ((int) longest - 1);

    // One-pole low-pass at 11 kHz, lowered to 0.45 of the sample rate when that is smaller.
    bandwidth.coef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * std::min (0.45 * sampleRate, 11000.0) / sampleRate));
    control.setup (sampleRate);
    reset();
}

void HallNetwork::reset() noexcept
{
    for (auto& ap : inputAllPasses)
        ap.line.clear();
    for (int i = 0; i < lineCount; ++i)
    {
        lines[i].clear();
        damping[i].state = 0.0f;
        damping[i].hold();
        lfos[i].reset();
    }
    bandwidth.state = 0.0f;
    control.reset();
}

void HallNetwork::controlUpdate() noexcept
{
    if (control.update())
    {
        // The flag is read before the loop and cleared after it, so all eight lines take the same
        // immediate change and later changes do not.
        const bool immediate = control.directSet;
        for (int i = 0; i < lineCount; ++i)
        {
            // Each line gets its own design because a longer line makes fewer passes per second
            // and so must lose more on each one.
            const auto d = designDecay (control.size, control.damping, lineSeconds[i], 1, control.cos850, control.cos4000);
            damping[i].setTarget ((float) d.pole, (float) (d.gain * d.loopGain), immediate);
        }
        control.directSet = false;
    }
    else
    {
        for (auto& section : damping)
            section.hold();
    }
    // Modulation advances at every control update, whether or not the decay settings moved.
    for (auto& lfo : lfos)
        lfo.controlUpdate();
}

// Renders count samples with the ramp steps held constant, so targets can change only between
// stretches. State is loaded into locals, advanced and stored back at the end; a field that
// changes in the loop must appear in both places.
void HallNetwork::runStretch (float* left, float* right, int count) noexcept
{
    // Everything the loop touches lives in locals, so the buffer writes cannot force reloads.
    const float bwCoef = bandwidth.coef;
    float bwState = bandwidth.state;

    // All buffers share one length and one write position (see setup); every one is written
    // once a sample, after its reads.
    const uint32_t mask = lines[0].mask;
    uint32_t w = lines[0].writeIndex;

    float* apBuf[4];
    uint32_t apDelay[4];
    float apG[4];
    for (int k = 0; k < 4; ++k)
    {
        apBuf[k] = inputAllPasses[k].line.buffer.data();
        apDelay[k] = (uint32_t) inputAllPasses[k].delay;
        apG[k] = inputAllPasses[k].g;
    }

    // The per-line arithmetic runs four lines to a vector; each lane does its line's scalar arithmetic.
    float* buf[lineCount];
    Lanes pos[2], posStep[2], pole[2], gain[2], state[2], poleStep[2], gainStep[2];
    for (int k = 0; k < lineCount; ++k)
    {
        buf[k] = lines[k].buffer.data();
        const int v = k / 4, lane = k % 4;
        pos[v][lane] = lfos[k].position;
        posStep[v][lane] = lfos[k].positionStep;
        pole[v][lane] = damping[k].pole;
        gain[v][lane] = damping[k].gain;
        state[v][lane] = damping[k].state;
        poleStep[v][lane] = damping[k].poleStep;
        gainStep[v][lane] = damping[k].gainStep;
    }
    float mA = control.matrixA, mB = control.matrixB;
    const float sA = control.stepA, sB = control.stepB;

    for (int n = 0; n < count; ++n)
    {
        bwState = flushDenormal (bwState + bwCoef * ((left[n] + right[n]) * 0.5f - bwState));
        float x = bwState;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            // Unsigned subtraction and the mask wrap the read position: with a mask of 8191, w = 5
            // and a delay of 89 read slot 8108. The three steps form an all-pass, which spreads
            // the signal in time but keeps the level of every frequency.
            const float d = apBuf[k][(w - apDelay[k]) & mask];
            const float v = flushDenormal (x - apG[k] * d);
            apBuf[k][w] = v;
            x = d + apG[k] * v;
        }
        const float h = x * 0.5f;

        Lanes y[2];
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v)
        {
            // ReverbLine::readModulated of four lines: the taps at distances i+2, i+1, i, i-1
            // sit in p[0..3], straight from the buffer unless they wrap around its end.
            const Lanes distance = pos[v];
            // Advances for the next sample; the copy taken above is the distance used now.
            pos[v] += posStep[v];
            // The conversion truncates, which for a positive distance leaves a fraction from 0 up
            // to 1. A distance of 1000.25 gives 1000 and 0.25, with taps at 1002, 1001, 1000 and
            // 999.
            const IntLanes iv = __builtin_convertvector (distance, IntLanes);
            const Lanes f = distance - __builtin_convertvector (iv, Lanes);
            const float* p[4];
            float wrapped[4][4];
#pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane)
            {
                const int k = 4 * v + lane;
                const uint32_t first = (w - (uint32_t) iv[lane] - 2u) & mask;
                // The last start at which four samples in a row still fit is mask - 3; beyond it
                // the taps are gathered one by one across the wrap.
                if (first <= mask - 3u)
                {
                    p[lane] = buf[k] + first;
                }
                else
                {
                    for (uint32_t t = 0; t < 4; ++t)
                        wrapped[lane][t] = buf[k][(first + t) & mask];
                    p[lane] = wrapped[lane];
                }
            }
            // Regroups the taps from per line to per distance, so one expression interpolates four
            // lines at once.
            const Lanes xm1 { p[0][3], p[1][3], p[2][3], p[3][3] };
            const Lanes x0 { p[0][2], p[1][2], p[2][2], p[3][2] };
            const Lanes x1 { p[0][1], p[1][1], p[2][1], p[3][1] };
            const Lanes x2 { p[0][0], p[1][0], p[2][0], p[3][0] };
            // Cubic Hermite interpolation: f = 0 gives x0 and f near 1 approaches x1, with slopes
            // taken from the outer taps, so a moving distance stays smooth from one segment to the
            // next.
            const Lanes r = x0 + f * (0.5f * (x1 - xm1) + f * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));

            // DampingSection::process.
            Lanes out = r * gain[v] + pole[v] * state[v];
            // Adding and then subtracting this constant rounds values far below it to zero, which
            // keeps slow denormals out of the loop without a branch. Compiler options that reorder
            // float arithmetic could cancel the pair.
            out += 1.0e-18f;
            out -= 1.0e-18f;
            state[v] = out;
            pole[v] += poleStep[v];
            gain[v] += gainStep[v];
            y[v] = out;
        }

        // l = 1.04 (y0 - y2 + y4 - y6) in lane 0, r = 1.04 (y1 - y3 + y5 - y7) in lane 1.
        const Lanes sides = y[0] - __builtin_shufflevector (y[0], y[0], 2, 3, 2, 3) + y[1] - __builtin_shufflevector (y[1], y[1], 2, 3, 2, 3);
        const float l = 1.04f * sides[0];
        const float r = 1.04f * sides[1];

        // Hadamard mixing: butterflies over spans 1, 2 and 4.
        const Lanes low = butterflies<2> (butterflies<1> (y[0]));
        const Lanes high = butterflies<2> (butterflies<1> (y[1]));
        // The span 4 butterflies pair each line of the first vector with the same lane of the
        // second.
        Lanes back[2] = { low + high, low - high };
        // 0.35355338 is 1 / sqrt(8), which makes the eight-way mix preserve energy. Decay then
        // comes from the damping sections alone.
        back[0] = back[0] * 0.35355338f + inputSignsLow * h;
        back[1] = back[1] * 0.35355338f + inputSignsHigh * h;
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v)
        {
            back[v] += 1.0e-18f;
            back[v] -= 1.0e-18f;
#pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane)
                buf[4 * v + lane][w] = back[v][lane];
        }
        w = (w + 1) & mask;

        // Both channels are overwritten with reverb only. The symmetric matrix sets the width: A =
        // 1, B = 0 keeps the sides apart, and equal values give mono.
        left[n] = l * mA + r * mB;
        right[n] = l * mB + r * mA;
        mA += sA;
        mB += sB;
    }

    bandwidth.state = bwState;
    for (auto& ap : inputAllPasses)
        ap.line.writeIndex = w;
    for (int k = 0; k < lineCount; ++k)
    {
        const int v = k / 4, lane = k % 4;
        lines[k].writeIndex = w;
        lfos[k].position = pos[v][lane];
        damping[k].pole = pole[v][lane];
        damping[k].gain = gain[v][lane];
        damping[k].state = state[v][lane];
    }
    control.matrixA = mA;
    control.matrixB = mB;
}

void HallNetwork::process (float* left, float* right, int numSamples, const float* params) noexcept
{
    // Before setup the buffers are empty, and the audio passes through unchanged.
    if (numSamples <= 0 || lines[0].buffer.empty())
        return;
    control.beginBlock (params);
    control.runStretches (
        numSamples, [this] { controlUpdate(); }, [this, left, right] (int start, int count) { runStretch (left + start, right + start, count); });
}
} // namespace kt::dsp
