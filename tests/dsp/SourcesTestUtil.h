#pragma once

#include "dsp/blocks/Fft.h"
#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace kt::test
{
using Params = std::array<float, maxModuleParams>;

// The catalogue defaults of a voice-side kind, in parameter order.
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

// Index of a parameter by id, failing the test when the kind has no such parameter.
inline int paramAt (const char* type, const char* id)
{
    const ModuleDesc* desc = findVoiceModuleDesc (type);
    const int index = desc != nullptr ? desc->paramIndex (id) : -1;
    EXPECT_GE (index, 0) << type << "." << id;
    return index < 0 ? 0 : index;
}

inline VoiceContext makeContext (double sampleRate = 48000.0, double note = 69.0, uint32_t seed = 1, int channel = -1)
{
    VoiceContext ctx;
    ctx.sampleRate = sampleRate;
    ctx.pitch = note;
    ctx.seed = seed;
    ctx.channel = channel;
    ctx.sources[0] = 1.0f;
    ctx.sources[1] = (float) ((note - 60.0) / 12.0);
    return ctx;
}

// Runs a module for a number of samples with fixed inputs.
inline std::vector<float> render (VoiceModule& m, const Params& p, VoiceContext& ctx, int samples,
                                  const float* inputs = nullptr)
{
    static const float silence[4] {};
    std::vector<float> out ((size_t) samples);
    for (auto& v : out)
        v = m.tick (inputs != nullptr ? inputs : silence, p.data(), ctx);
    return out;
}

// Power spectrum (Hann window) of the first power-of-two samples; bin k is k * rate / size Hz.
inline std::vector<double> powerSpectrum (const std::vector<float>& x, int size)
{
    dsp::Fft fft (size);
    std::vector<std::complex<double>> buf ((size_t) size);
    for (int n = 0; n < size; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (6.283185307179586 * n / size);
        buf[(size_t) n] = { (double) x[(size_t) n] * w, 0.0 };
    }
    fft.forward (buf.data());
    std::vector<double> power ((size_t) size / 2);
    for (int k = 0; k < size / 2; ++k)
        power[(size_t) k] = std::norm (buf[(size_t) k]);
    return power;
}

inline double bandPower (const std::vector<double>& power, double rate, int size, double lo, double hi)
{
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        const double f = (double) k * rate / size;
        if (f >= lo && f < hi)
            sum += power[k];
    }
    return sum;
}

// Frequency from rising zero crossings (interpolated) over the whole signal.
inline double crossingFrequency (const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t n = 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
        {
            const double t = (double) (n - 1) + (double) x[n - 1] / (double) (x[n - 1] - x[n]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    if (count < 2)
        return 0.0;
    return (count - 1) * rate / (last - first);
}

inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}
} // namespace kt::test
