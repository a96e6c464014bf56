#pragma once

// Signals, parameter sets and measurements for the effect-chain tests.

#include "core/Module.h"
#include "dsp/blocks/SignalFunctions.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kt::fxtest
{
constexpr double pi = 3.14159265358979323846;

// The catalogue defaults of an effect kind, in a full 48-slot parameter array.
inline std::vector<float> defaultParams (const char* kind)
{
    std::vector<float> p ((size_t) maxModuleParams, 0.0f);
    const auto* desc = findModuleDesc (kind, 1);
    EXPECT_NE (desc, nullptr) << kind;
    if (desc != nullptr)
        for (size_t i = 0; i < desc->params.size(); ++i)
            p[i] = desc->params[i].defaultValue;
    return p;
}

// Catalogue position of a parameter of an effect kind (fails the test when missing).
inline int paramIndex (const char* kind, const char* id)
{
    const auto* desc = findModuleDesc (kind, 1);
    EXPECT_NE (desc, nullptr) << kind;
    const int index = desc != nullptr ? desc->paramIndex (id) : -1;
    EXPECT_GE (index, 0) << kind << "." << id;
    return index < 0 ? 0 : index;
}

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline Stereo sine (size_t n, double hz, double rate, float amplitude, float rightGain = 1.0f)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float v = amplitude * (float) std::sin (2.0 * pi * hz * (double) i / rate);
        s.left[i] = v;
        s.right[i] = v * rightGain;
    }
    return s;
}

inline Stereo noise (size_t n, uint32_t seed, float amplitude)
{
    Stereo s (n);
    uint32_t x = seed * 2654435761u + 1u;
    auto next = [&x]
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (float) ((double) x / 4294967296.0 * 2.0 - 1.0);
    };
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = amplitude * next();
        s.right[i] = amplitude * next();
    }
    return s;
}

// Runs a whole signal through the effect in blocks of `block` samples.
inline void run (FxModule& fx, Stereo& s, const float* params, int block = 256, double bpm = 120.0)
{
    for (size_t pos = 0; pos < s.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, s.size() - pos);
        fx.process (s.left.data() + pos, s.right.data() + pos, n, params, bpm);
    }
}

inline double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

// Reverberation time from an impulse response: Schroeder backward integration, the slope of the
// decay curve between -from dB and -(from + span) dB extrapolated to 60 dB.
inline double reverbTime (const std::vector<float>& ir, double rate, double span = 30.0, double from = 5.0)
{
    std::vector<double> energy (ir.size() + 1, 0.0);
    for (size_t i = ir.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double) ir[i] * ir[i];
    if (energy[0] <= 0.0)
        return 0.0;
    size_t start = 0, end = 0;
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / energy[0] + 1e-300);
        if (start == 0 && db <= -from)
            start = i;
        if (db <= -from - span)
        {
            end = i;
            break;
        }
    }
    if (start == 0 || end <= start)
        return 0.0;
    return 60.0 / span * (double) (end - start) / rate;
}

// x through two band-passes of Q 4 at hz: one band of a spectrum, for its level or its decay.
inline std::vector<float> bandPassed (const std::vector<float>& x, double rate, double hz)
{
    dsp::BiquadStage a, b;
    dsp::biquadCoefficients (a, dsp::biquadBandPass, rate, hz, 4.0, 0.0);
    b = a;
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = b.processLeft (a.processLeft (x[i]));
    return y;
}

// An effect of `kind` at its defaults but for a wet-only mix, run over 4 s of noise at `rate`: its
// gain in each band of `bands` (bandPassed), over the last three seconds, in dB. The noise is
// low-passed at 18 kHz, as a sound is, so that at a high rate the effects' level matches are not
// led by an octave of noise above what any rate is heard at.
template <class Fx>
std::vector<double> wetBandGainsDb (const char* kind, double rate, const std::vector<double>& bands)
{
    Fx fx;
    fx.prepare (256, rate);
    auto p = defaultParams (kind);
    p[(size_t) paramIndex (kind, "mix")] = 1.0f;
    const auto n = (size_t) (rate * 4);
    auto s = noise (n, 7, 0.2f);
    dsp::BiquadStage a, b;
    dsp::lowPassCoefficients (a, rate, 18000.0, 0.7071);
    b = a;
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = b.processLeft (a.processLeft (s.left[i]));
    const auto in = s;
    run (fx, s, p.data());
    std::vector<double> db;
    for (const double hz : bands)
        db.push_back (20.0 * std::log10 (rms (bandPassed (s.left, rate, hz), n / 4, n) / rms (bandPassed (in.left, rate, hz), n / 4, n)));
    return db;
}

// wetBandGainsDb at 44.1 and 96 kHz within boundDb of 48 kHz's, band by band from 1 to 12 kHz.
template <class Fx>
void expectWetBandsAsAt48k (const char* kind, double boundDb)
{
    const std::vector<double> bands = { 1000.0, 4000.0, 8000.0, 10000.0, 12000.0 };
    const auto at48k = wetBandGainsDb<Fx> (kind, 48000.0, bands);
    for (const double at : { 44100.0, 96000.0 })
    {
        const auto db = wetBandGainsDb<Fx> (kind, at, bands);
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_NEAR (db[b], at48k[b], boundDb) << kind << ", " << bands[b] << " Hz at " << at;
    }
}

// `count` hits at 48 kHz, one every `period` samples, the same on both sides: each a sine of `hz`
// dying away with a time constant of `decay` seconds, or (hz 0) a click of one millisecond of
// raised cosine.
inline Stereo hits (size_t count, size_t period, double hz, double decay)
{
    Stereo s (count * period);
    for (size_t k = 0; k < count; ++k)
        for (size_t i = 0; i < period; ++i)
        {
            const double t = (double) i / 48000.0;
            double v = 0.0;
            if (hz > 0.0)
                v = 0.5 * std::exp (-t / decay) * std::sin (2.0 * pi * hz * t);
            else if (i < 48)
                v = 0.25 * (1.0 - std::cos (2.0 * pi * (double) i / 48.0));
            s.left[k * period + i] = s.right[k * period + i] = (float) v;
        }
    return s;
}

struct HitLevel
{
    double peakDb, energyDb; // output against input, over one hit's stretch
};

inline HitLevel hitLevel (const Stereo& in, const Stereo& out, size_t from, size_t to)
{
    double peakIn = 0.0, peakOut = 0.0, energyIn = 0.0, energyOut = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        peakIn = std::max ({ peakIn, (double) std::abs (in.left[i]), (double) std::abs (in.right[i]) });
        peakOut = std::max ({ peakOut, (double) std::abs (out.left[i]), (double) std::abs (out.right[i]) });
        energyIn += (double) in.left[i] * in.left[i] + (double) in.right[i] * in.right[i];
        energyOut += (double) out.left[i] * out.left[i] + (double) out.right[i] * out.right[i];
    }
    return { 20.0 * std::log10 (peakOut / peakIn), 10.0 * std::log10 (energyOut / energyIn) };
}

// A train of hits through a delay effect, hit by hit: energy within energyBoundDb of the input's,
// the peak within [peakLowDb, peakHighDb].
struct HitCase
{
    const char* name;
    double hz, decay;
    size_t count, period;
    std::vector<std::pair<const char*, float>> settings;
    double peakLowDb, peakHighDb;
    double energyBoundDb = 1.0;
};

template <class Fx>
void expectHitsKeepTheirLevel (const char* kind, const std::vector<HitCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fx fx;
        fx.prepare (256, 48000.0);
        auto p = defaultParams (kind);
        for (const auto& [id, value] : c.settings)
            p[(size_t) paramIndex (kind, id)] = value;
        const auto in = hits (c.count, c.period, c.hz, c.decay);
        auto out = in;
        run (fx, out, p.data());
        for (size_t k = 0; k < c.count; ++k)
        {
            const auto hit = hitLevel (in, out, k * c.period, (k + 1) * c.period);
            EXPECT_NEAR (hit.energyDb, 0.0, c.energyBoundDb) << "hit " << k;
            EXPECT_LE (hit.peakDb, c.peakHighDb) << "hit " << k;
            EXPECT_GE (hit.peakDb, c.peakLowDb) << "hit " << k;
        }
    }
}
} // namespace kt::fxtest
