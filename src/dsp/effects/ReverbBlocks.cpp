#include "dsp/effects/ReverbBlocks.h"
#include "patch/EffectParams.h"

#include "core/Avx2Dispatch.h"
#include "core/Lanes.h"
#include "dsp/simd/ReverbLanes.h"
#include "dsp/simd/ReverbLanesAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt::dsp
{
void ReverbLine::allocate (int longerThan)
{
    const int len = powerOfTwoAbove (std::max (1, longerThan));
    buffer.assign ((size_t) len, 0.0f);
    mask = (uint32_t) len - 1;
    writeIndex = 0;
}

void ReverbLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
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
} // namespace

void runAllPass (float* line, uint32_t mask, uint32_t w, int delay, float g, float* x, int count) noexcept
{
    const uint32_t size = mask + 1u;
    const uint32_t readStart = (w - (uint32_t) delay) & mask;
    int n = 0;
    // A vector of four samples reads at most three samples after the first one's read, so with a
    // delay of four or more it only sees samples written by earlier vectors or before the stretch.
    if (delay >= 4 && count >= 4 && w + (uint32_t) count <= size && readStart + (uint32_t) count <= size)
    {
        const float* src = line + readStart;
        float* dst = line + w;
        const Lanes gv { g, g, g, g };
        for (; n + 4 <= count; n += 4)
        {
            const Lanes d = loadLanes (src + n);
            Lanes v = loadLanes (x + n) - gv * d;
            v += 1.0e-18f;
            v -= 1.0e-18f;
            storeLanes (dst + n, v);
            storeLanes (x + n, d + gv * v);
        }
    }
    for (; n < count; ++n)
    {
        const uint32_t at = (w + (uint32_t) n) & mask;
        const float d = line[(at - (uint32_t) delay) & mask];
        const float v = flushDenormal (x[n] - g * d);
        line[at] = v;
        x[n] = d + g * v;
    }
}

void runAllPassChain (float* const* lines, const int* delays, const float* g, int stages, uint32_t mask, uint32_t w, float* x,
                      int count) noexcept
{
    constexpr int maxStages = 4;
    bool inVectors = stages <= maxStages;
    for (int k = 0; inVectors && k < stages; ++k)
        inVectors = delays[k] >= 8;
    if (! inVectors)
    {
        for (int k = 0; k < stages; ++k)
            runAllPass (lines[k], mask, w, delays[k], g[k], x, count);
        return;
    }
    const uint32_t size = mask + 1u;
    while (count > 0)
    {
        // Up to the first wrap of a write or a read: the stages then see straight runs of their lines.
        uint32_t readStart[maxStages];
        uint32_t piece = std::min ((uint32_t) count, size - w);
        for (int k = 0; k < stages; ++k)
        {
            readStart[k] = (w - (uint32_t) delays[k]) & mask;
            piece = std::min (piece, size - readStart[k]);
        }
        const int pieceCount = (int) piece;
        int n = simd::avx2() ? allPassChainEight (lines, readStart, g, stages, w, x, pieceCount)
                             : allPassChainLanes<simd::Lanes4> (lines, readStart, g, stages, w, x, pieceCount);
        for (; n < pieceCount; ++n)
        {
            float v = x[n];
            for (int k = 0; k < stages; ++k)
            {
                const float d = lines[k][readStart[k] + (uint32_t) n];
                const float s = flushDenormal (v - g[k] * d);
                lines[k][w + (uint32_t) n] = s;
                v = d + g[k] * s;
            }
            x[n] = v;
        }
        w = (w + piece) & mask;
        x += pieceCount;
        count -= pieceCount;
    }
}

void diffuseInput (BandwidthFilter& bandwidth, ReverbAllPass* allPasses, int stages, const float* left, const float* right,
                   float* out, int count) noexcept
{
    constexpr int maxStages = 4;
    const float coef = bandwidth.coef;
    float state = bandwidth.state;
    for (int n = 0; n < count; ++n)
    {
        state = flushDenormal (state + coef * ((left[n] + right[n]) * 0.5f - state));
        out[n] = state;
    }
    bandwidth.state = state;

    float* lines[maxStages] {};
    int delays[maxStages] {};
    float g[maxStages] {};
    stages = std::min (stages, maxStages);
    for (int k = 0; k < stages; ++k)
    {
        lines[k] = allPasses[k].line.buffer.data();
        delays[k] = allPasses[k].delay;
        g[k] = allPasses[k].g;
    }
    const uint32_t mask = allPasses[0].line.mask, w = allPasses[0].line.writeIndex;
    runAllPassChain (lines, delays, g, stages, mask, w, out, count);
    for (int k = 0; k < stages; ++k)
        allPasses[k].line.writeIndex = (w + (uint32_t) count) & mask;
}

void sumTaps (const float* const* line, const int* taps, uint32_t base, uint32_t mask, float scale, int count, float* out) noexcept
{
    uint32_t start[7];
    bool straight = true;
    for (int t = 0; t < 7; ++t)
    {
        start[t] = (base - (uint32_t) taps[t]) & mask;
        straight = straight && start[t] + (uint32_t) count <= mask + 1u;
    }
    int n = 0;
    if (straight)
        n = simd::avx2() ? tapSumEight (line, start, scale, count, out) : tapSumLanes<simd::Lanes4> (line, start, scale, count, out);
    for (; n < count; ++n)
    {
        float tap[7];
        for (int t = 0; t < 7; ++t)
            tap[t] = line[t][(start[t] + (uint32_t) n) & mask];
        out[n] = scale * (tap[0] + tap[1] - tap[2] + tap[3] - tap[4] - tap[5] - tap[6]);
    }
}

void sumTapsBetweenSamples (const float* const* line, const int* taps, const float* fractions, uint32_t base, uint32_t mask, float scale,
                            int count, float* out) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        float tap[7];
        for (int t = 0; t < 7; ++t)
        {
            const float* l = line[t];
            const uint32_t at = base + (uint32_t) n - (uint32_t) taps[t];
            hermiteOfTaps (l[(at - 2u) & mask], l[(at - 1u) & mask], l[at & mask], l[(at + 1u) & mask], fractions[t], tap[t]);
        }
        out[n] = scale * (tap[0] + tap[1] - tap[2] + tap[3] - tap[4] - tap[5] - tap[6]);
    }
}

void dampSections (float* const* y, const float* pole, const float* gain, float* state, int count) noexcept
{
    if (simd::avx2())
        dampSectionsEight (y, pole, gain, state, count);
    else
        dampSectionsLanes<simd::Lanes4> (y, pole, gain, state, count);
}

double reverbTimeSeconds (double size) noexcept
{
    return 0.4 * std::pow (12.5, size);
}

DecayDesign designDecay (double size, double damping, double loopSeconds, int sections, double Bc, double Ac) noexcept
{
    DecayDesign d;
    const double rt60 = reverbTimeSeconds (size);
    d.loopGain = std::pow (10.0, -3.0 * loopSeconds / rt60);

    const double W = std::pow (4.0, damping);
    if (W <= 1.0001)
        return d;

    const double N = (double) sections;
    const double G = std::pow (d.loopGain, 2.0 * (W - 1.0) / N);
    const double H = std::max (1.0001 * (1.0 - Bc) / (1.0 - Ac), G);
    const double b1 = (Bc - Ac * H) / (1.0 - H);
    const double p1 = b1 * b1 >= 1.0 ? b1 - std::sqrt (b1 * b1 - 1.0) : b1;

    const double J = std::pow (d.loopGain, -1.0 / N);
    if (J <= 1.000001)
        return d;
    const double b2 = (J - Bc) / (J - 1.0);
    const double p2 = b2 * b2 >= 1.0 ? b2 - std::sqrt (b2 * b2 - 1.0) : b2;

    double pole = std::min (p1, p2);
    if (! (pole >= 0.0))
        return d;
    pole = std::min (pole, 0.999);
    d.pole = pole;
    d.gain = std::sqrt (1.0 - 2.0 * pole * Bc + pole * pole);
    return d;
}

double interpolationLossDb (double w) noexcept
{
    // The four taps' weights of the Hermite read at fraction t (the taps one sample apart, the
    // newest first), averaged in dB over fractions spread evenly across a sample.
    constexpr int fractions = 64;
    double sum = 0.0;
    for (int k = 0; k < fractions; ++k)
    {
        const double t = (k + 0.5) / fractions;
        const double c[4] = { 0.5 * (-t * t * t + 2.0 * t * t - t), 0.5 * (3.0 * t * t * t - 5.0 * t * t + 2.0),
                              0.5 * (-3.0 * t * t * t + 4.0 * t * t + t), 0.5 * (t * t * t - t * t) };
        double re = 0.0, im = 0.0;
        for (int j = 0; j < 4; ++j)
        {
            re += c[j] * std::cos (w * j);
            im -= c[j] * std::sin (w * j);
        }
        sum += 10.0 * std::log10 (std::max (re * re + im * im, 1.0e-30));
    }
    return -sum / fractions;
}

void DecayMatch::setup (double sampleRate, int readSpacing) noexcept
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    constexpr double trebleHz[trebleCount] = { 4000.0, 6000.0, 8000.0, 10000.0, 12000.0 };
    cos850AtRate = std::cos (twoPi * 850.0 / sampleRate);
    cos4000AtRate = std::cos (twoPi * 4000.0 / sampleRate);
    // At the voiced rate the design stands as it is, bit for bit. Below 44.1 kHz, the rates of quick
    // renders (the assistant's quality measures, voiced on this) rather than of hosts, and too low to
    // hold all the treble a 48 kHz loop rings with, the design stays the rate's own.
    refit = sampleRate != voicedRate && sampleRate >= 44100.0;
    cos850 = refit ? std::cos (twoPi * 850.0 / voicedRate) : cos850AtRate;
    cos4000 = refit ? std::cos (twoPi * 4000.0 / voicedRate) : cos4000AtRate;
    const double readRate = sampleRate / std::max (1, readSpacing);
    lostAt850Db = interpolationLossDb (twoPi * 850.0 / voicedRate) - interpolationLossDb (twoPi * 850.0 / readRate);
    for (int i = 0; i < trebleCount; ++i)
    {
        // A rate too low to hold a fit frequency fits further below its Nyquist frequency instead.
        const double hz = std::min (trebleHz[i], (0.25 + 0.05 * i) * sampleRate);
        voicedCos[i] = std::cos (twoPi * hz / voicedRate);
        cosAtRate[i] = std::cos (twoPi * hz / sampleRate);
        voicedReadDb[i] = interpolationLossDb (twoPi * hz / voicedRate);
        lostDb[i] = voicedReadDb[i] - interpolationLossDb (twoPi * hz / readRate);
    }
}

DecayDesign DecayMatch::design (double size, double damping, double loopSeconds, int sections, int interpolatedReads) const noexcept
{
    DecayDesign d = designDecay (size, damping, loopSeconds, sections, cos850, cos4000);
    if (! refit)
        return d;
    // What one section has to lose at this rate, as a power ratio u = 1 / |H|^2: its loss at the
    // voiced rate and its share of what the interpolated reads lose there and not here. A one-pole
    // section y = g x + p y has 1 / |H|^2 = (1 + p^2 - 2 p cos w) / g^2 = a - b cos w, so 850 Hz
    // and a least-squares slope over the treble fix it; each treble point is weighed by how much
    // its error moves that band's decay time, its share of the whole loop's loss.
    const double share = (double) interpolatedReads / (double) sections;
    const double n = (double) sections;
    auto voicedSection = [&d] (double c) { return (1.0 - 2.0 * d.pole * c + d.pole * d.pole) / (d.gain * d.gain); };
    const double u1 = voicedSection (cos850) * std::pow (10.0, share * lostAt850Db / 10.0);
    const double loopDb = -20.0 * std::log10 (d.loopGain);
    // 4 kHz, where the voiced design is matched at every rate, counts for more than each band above it.
    constexpr double trebleWeight[trebleCount] = { 8.0, 1.0, 1.0, 1.0, 1.0 };
    double sxy = 0.0, sxx = 0.0;
    for (int i = 0; i < trebleCount; ++i)
    {
        const double voiced = voicedSection (voicedCos[i]);
        const double u = voiced * std::pow (10.0, share * lostDb[i] / 10.0);
        const double passDb = loopDb + n * 10.0 * std::log10 (voiced) + (double) interpolatedReads * voicedReadDb[i];
        const double weight = trebleWeight[i] / std::max (1.0e-30, u * u * passDb * passDb);
        const double x = cos850AtRate - cosAtRate[i];
        sxy += weight * x * (u - u1);
        sxx += weight * x * x;
    }
    const double b = sxx > 0.0 ? sxy / sxx : 0.0;
    const double a = u1 + b * cos850AtRate;
    double pole = 0.0;
    if (std::abs (b) > 1.0e-12 * a)
    {
        // p^2 - 2 (a / b) p + 1 = 0, the root inside the unit circle; a fit no one-pole can make
        // takes the nearest one that it can.
        const double k = a / b;
        pole = std::abs (k) <= 1.0 ? std::copysign (1.0, k) : k - std::copysign (std::sqrt (k * k - 1.0), k);
    }
    pole = std::clamp (pole, -0.9, 0.999);
    DecayDesign fit = d;
    fit.pole = pole;
    fit.gain = std::sqrt ((1.0 - 2.0 * pole * cos850AtRate + pole * pole) / u1);
    // A section that lifts the treble (where this rate's reads lose more than the voiced rate's)
    // must still lose its share of the loop's gain up to the Nyquist frequency, or the loop would
    // ring on; failing that, the voiced design taken at this rate, which matches at 850 Hz and 4 kHz.
    const double floor = std::pow (d.loopGain, 2.0 / n);
    const double lowest = (1.0 + pole * pole - 2.0 * std::abs (pole)) / (fit.gain * fit.gain);
    if (! (lowest > floor))
        return designDecay (size, damping, loopSeconds, sections, cos850AtRate, cos4000AtRate);
    return fit;
}

void ReverbControl::setup (double sampleRate, int readSpacing) noexcept
{
    decay.setup (sampleRate, readSpacing);
    kCtl = (float) (1.0 - std::exp (-16.0 / (0.05 * sampleRate)));
    reset();
}

void ReverbControl::reset() noexcept
{
    firstBlock = true;
    directSet = false;
    restingAsleep = false;
    owedSamples = 0;
    countdown = 0;
    rememberedSize = rememberedDamping = -1.0f;
    stepA = stepB = 0.0f;
}

void ReverbControl::widthMatrix (float w, float& a, float& b) noexcept
{
    const float r = 0.5f * std::sqrt (2.0f / (w * w + 1.0f));
    a = (1.0f + w) * r;
    b = (1.0f - w) * r;
}

void ReverbControl::beginBlock (const float* params) noexcept
{
    restingAsleep = false;
    targetSize = clampValue (params[ReverbParam::size], 0.0f, 1.0f);
    targetDamping = clampValue (params[ReverbParam::damping], 0.0f, 1.0f);
    targetWidth = clampValue (params[ReverbParam::width], 0.0f, 1.0f);
    if (firstBlock)
    {
        size = targetSize;
        damping = targetDamping;
        width = targetWidth;
        rememberedSize = rememberedDamping = -1.0f;
        widthMatrix (targetWidth, matrixA, matrixB);
        stepA = stepB = 0.0f;
        countdown = 0;
        firstBlock = false;
        directSet = true;
    }
}

bool ReverbControl::update() noexcept
{
    size += kCtl * (targetSize - size);
    damping += kCtl * (targetDamping - damping);
    width += kCtl * (targetWidth - width);

    // The matrix of a width is the same every time: worked out again only when the width moves.
    if (! (width == matrixWidth))
    {
        matrixWidth = width;
        widthMatrix (width, widthA, widthB);
    }
    const float a = widthA, b = widthB;
    stepA = (a - matrixA) * (1.0f / 16.0f);
    stepB = (b - matrixB) * (1.0f / 16.0f);

    if (std::abs (size - rememberedSize) < 1.0e-5f && std::abs (damping - rememberedDamping) < 1.0e-5f)
        return false;
    rememberedSize = size;
    rememberedDamping = damping;
    return true;
}

namespace
{
// x + step leaves x as it is, bit for bit.
bool addsNothing (float x, float step) noexcept
{
    return step == 0.0f && (std::signbit (step) || ! std::signbit (x));
}
} // namespace

void ReverbControl::outputStretch (const float* l, const float* r, float* left, float* right, int count) noexcept
{
    int n = 0;
    if (addsNothing (matrixA, stepA) && addsNothing (matrixB, stepB))
        n = simd::avx2() ? widthMatrixEight (l, r, matrixA, matrixB, left, right, count)
                         : widthMatrixLanes<simd::Lanes4> (l, r, matrixA, matrixB, left, right, count);
    for (; n < count; ++n)
        output (l[n], r[n], left[n], right[n]);
}
} // namespace kt::dsp
