#pragma once

// Shared helpers of the voice-processor tests: catalogue defaults, rendering a module,
// and measuring the pitch and the gain of what it produced.

#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace kt::test
{
using Params = std::array<float, maxModuleParams>;

// The catalogue defaults of a voice kind, in parameter order.
inline Params defaultParams (const char* type)
{
    Params p {};
    const ModuleDesc* desc = findVoiceModuleDesc (type);
    EXPECT_NE (desc, nullptr) << type;
    if (desc != nullptr)
        for (size_t i = 0; i < desc->params.size() && i < p.size(); ++i)
            p[i] = desc->params[i].defaultValue;
    return p;
}

inline int paramIndex (const char* type, const char* id)
{
    const ModuleDesc* desc = findVoiceModuleDesc (type);
    const int index = desc != nullptr ? desc->paramIndex (id) : -1;
    EXPECT_GE (index, 0) << type << "." << id;
    return index;
}

inline void setParam (Params& p, const char* type, const char* id, float value)
{
    const int i = paramIndex (type, id);
    if (i >= 0)
        p[(size_t) i] = value;
}

inline std::unique_ptr<VoiceModule> makeModule (const char* type, double sampleRate)
{
    const ModuleDesc* desc = findVoiceModuleDesc (type);
    EXPECT_NE (desc, nullptr) << type;
    if (desc == nullptr)
        return {};
    auto m = makeVoiceModule (*desc);
    EXPECT_NE (m, nullptr) << type;
    if (m != nullptr)
    {
        m->prepare (sampleRate);
        m->setSample (nullptr);
    }
    return m;
}

inline VoiceContext contextFor (double sampleRate, double note)
{
    VoiceContext ctx;
    ctx.sampleRate = sampleRate;
    ctx.pitch = note;
    ctx.sources[1] = (float) ((note - 60.0) / 12.0);
    ctx.sources[4] = 1.0f;
    ctx.sources[6] = 1.0f;
    return ctx;
}

// Renders n samples with a fixed parameter set; input(i) feeds input 0.
template <typename Input>
std::vector<float> render (VoiceModule& m, VoiceContext& ctx, const Params& p, int n, Input input)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float in[2] = { input (i), 0.0f };
        out[(size_t) i] = m.tick (in, p.data(), ctx);
    }
    return out;
}

inline std::vector<float> renderSilentInput (VoiceModule& m, VoiceContext& ctx, const Params& p, int n)
{
    return render (m, ctx, p, n, [] (int) { return 0.0f; });
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) std::max<size_t> (1, to - from));
}

inline float peakAbs (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

// Squared difference of the segment with itself shifted by lag (normalised per sample).
inline double lagDifference (const std::vector<float>& x, size_t from, size_t length, int lag)
{
    double s = 0.0;
    for (size_t i = from; i < from + length; ++i)
    {
        const double d = (double) x[i] - (double) x[i + (size_t) lag];
        s += d * d;
    }
    return s / (double) length;
}

// The lag of least difference in [lo, hi], refined by a parabola through its neighbours.
inline double bestLag (const std::vector<float>& x, size_t from, size_t length, int lo, int hi)
{
    lo = std::max (lo, 2);
    int best = lo;
    double bestValue = 1e300;
    std::vector<double> d ((size_t) (hi - lo + 3));
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        const double v = lagDifference (x, from, length, lag);
        d[(size_t) (lag - lo + 1)] = v;
        if (lag >= lo && lag <= hi && v < bestValue)
        {
            bestValue = v;
            best = lag;
        }
    }
    const double a = d[(size_t) (best - lo)], b = d[(size_t) (best - lo + 1)], c = d[(size_t) (best - lo + 2)];
    const double denom = a - 2.0 * b + c;
    const double shift = denom > 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return best + std::clamp (shift, -0.5, 0.5);
}

// Fundamental frequency of x[from, from + length + lags), for a sound expected near
// `expectedHz`: a coarse period search within a fifth either way, then a search near
// a multiple of that period (about 400 samples) for precision.
inline double measurePitch (const std::vector<float>& x, size_t from, size_t length, double sampleRate, double expectedHz)
{
    const double expectedPeriod = sampleRate / expectedHz;
    const double coarse = bestLag (x, from, length, (int) std::floor (expectedPeriod / 1.5),
                                   (int) std::ceil (expectedPeriod * 1.5));
    const int multiple = std::max (1, (int) std::lround (400.0 / coarse));
    const double centre = coarse * multiple;
    const double fine = bestLag (x, from, length, (int) std::floor (centre - coarse * 0.4),
                                 (int) std::ceil (centre + coarse * 0.4));
    return sampleRate * multiple / fine;
}

// Frequency of the one partial near `approxHz`, from how far its phase turns between two
// overlapping windows: first a short step (coarse, wide capture), then a long one.
inline double measurePartial (const std::vector<float>& x, size_t from, size_t length, double sampleRate, double approxHz)
{
    const double twoPi = 2.0 * 3.141592653589793;
    auto component = [&] (size_t start, double hz) {
        std::complex<double> acc = 0.0;
        const double w = twoPi * hz / sampleRate;
        for (size_t i = 0; i < length; ++i)
        {
            const double win = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) length);
            acc += (double) x[start + i] * win * std::polar (1.0, -w * (double) (start + i));
        }
        return acc;
    };
    double hz = approxHz;
    for (size_t shift : { length / 32, length / 4, length })
    {
        const double turn = std::arg (component (from + shift, hz) / component (from, hz));
        hz += turn / (twoPi * (double) shift) * sampleRate;
    }
    return hz;
}

inline double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

// Gain of the component at `hz` in y relative to a sine of amplitude `amplitude`.
inline double toneGain (const std::vector<float>& y, size_t from, size_t length, double hz, double sampleRate,
                        double amplitude)
{
    std::complex<double> acc = 0.0;
    const double w = 2.0 * 3.141592653589793 * hz / sampleRate;
    for (size_t i = from; i < from + length; ++i)
    {
        // Hann window keeps the leakage of a non-integer number of cycles low.
        const double win = 0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * (double) (i - from) / (double) length);
        acc += (double) y[i] * win * std::polar (1.0, -w * (double) i);
    }
    return 4.0 * std::abs (acc) / ((double) length * amplitude);
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1e-12));
}

// Passes a sine of the given frequency through the module and returns its gain in dB.
inline double measureGainDb (VoiceModule& m, VoiceContext& ctx, const Params& p, double hz, double sampleRate,
                             double amplitude = 0.01, int settle = 8192, int length = 16384)
{
    const double w = 2.0 * 3.141592653589793 * hz / sampleRate;
    auto y = render (m, ctx, p, settle + length, [&] (int i) { return (float) (amplitude * std::sin (w * i)); });
    return toDb (toneGain (y, (size_t) settle, (size_t) length, hz, sampleRate, amplitude));
}
} // namespace kt::test

namespace kt::test
{
// Plays one fresh note of a kind and returns its pitch error in cents, measured on
// [from, from + length) seconds of the output. input(i) feeds input 0.
template <typename Input>
double tuningErrorCents (const char* type, const Params& p, double sampleRate, double note, double from, double length,
                         Input input)
{
    auto m = makeModule (type, sampleRate);
    auto ctx = contextFor (sampleRate, note);
    m->noteOn (ctx, p.data(), true, true);
    const double expected = 440.0 * std::exp2 ((note - 69.0) / 12.0);
    // The pitch search compares the segment with itself up to about two periods (or 400
    // samples and a period) later, so the render runs that far past the segment.
    const int searchReach = (int) std::ceil (2.1 * sampleRate / expected) + 600;
    const int n = (int) (sampleRate * (from + length)) + searchReach;
    const auto y = render (*m, ctx, p, n, input);
    const double hz = measurePitch (y, (size_t) (from * sampleRate), (size_t) (length * sampleRate), sampleRate, expected);
    return cents (hz, expected);
}

inline float silence (int) { return 0.0f; }
inline float click (int i) { return i == 0 ? 1.0f : 0.0f; }
} // namespace kt::test
