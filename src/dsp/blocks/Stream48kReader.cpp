#include "dsp/blocks/Stream48kReader.h"
#include "core/Lanes.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <list>
#include <mutex>
#include <vector>

namespace kt::dsp
{
namespace
{
constexpr double streamRate = 48000.0;
// The window's shape: 45 dB of stop band over the transition 32 taps allow (about 4 kHz).
constexpr double kaiserBeta = 4.2;

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        const double h = x / (2.0 * k);
        term *= h * h;
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return sum;
}

struct Band
{
    double cutoffHz;
    std::vector<float> rows;
};

// The taps of one phase (t = phase + taps / 2 - 1 - slot stream samples before the read), summed to
// one so that no phase carries more or less of the low band than another.
void tapsAt (double phase, double cutoffHz, double* out) noexcept
{
    const double g = 2.0 * cutoffHz / streamRate, half = Stream48kReader::taps / 2;
    double sum = 0.0;
    for (int s = 0; s < Stream48kReader::taps; ++s)
    {
        const double t = phase + half - 1.0 - s;
        const double u = t / half;
        const double window = u * u < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - u * u)) / besselI0 (kaiserBeta) : 0.0;
        const double x = 3.141592653589793 * g * t;
        out[s] = g * (x == 0.0 ? 1.0 : std::sin (x) / x) * window;
        sum += out[s];
    }
    for (int s = 0; s < Stream48kReader::taps; ++s)
        out[s] /= sum;
}

const float* tableFor (double cutoffHz)
{
    // One table a band, shared by every reader of it; hosts run at a handful of rates.
    static std::mutex lock;
    static std::list<Band> bands;
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& b : bands)
        if (b.cutoffHz == cutoffHz)
            return b.rows.data();
    auto& b = bands.emplace_back();
    b.cutoffHz = cutoffHz;
    constexpr int taps = Stream48kReader::taps;
    b.rows.resize ((size_t) (Stream48kReader::phases * 2 * taps));
    double here[taps], next[taps];
    for (int j = 0; j < Stream48kReader::phases; ++j)
    {
        tapsAt ((double) j / Stream48kReader::phases, cutoffHz, here);
        tapsAt ((double) (j + 1) / Stream48kReader::phases, cutoffHz, next);
        float* row = b.rows.data() + (size_t) j * 2 * taps;
        for (int s = 0; s < taps; ++s)
        {
            row[s] = (float) here[s];
            row[taps + s] = (float) (next[s] - here[s]);
        }
    }
    return b.rows.data();
}
} // namespace

void Stream48kReader::prepare (double sampleRate)
{
    table = tableFor (std::min (sampleRate, streamRate) / 2.0);
    const double step = std::ldexp (streamRate / sampleRate, 32);
    const auto whole = (uint64_t) std::llround (step);
    stepWhole = (int) (whole >> 32);
    stepFrac = (uint32_t) whole;
    std::fill (std::begin (line), std::end (line), 0.0f);
    frac = 0;
}

void Stream48kReader::start (const float* first) noexcept
{
    std::fill (line, line + taps - lookahead, 0.0f);
    std::copy (first, first + lookahead, line + taps - lookahead);
    frac = 0;
}

void Stream48kReader::read (float* out, int count) noexcept
{
    constexpr int fracBits = 32 - phaseBits;
    constexpr float perFrac = 1.0f / (float) (1u << fracBits);
    int at = 0;
    for (int k = 0; k < count; ++k)
    {
        const float* row = table + (size_t) (frac >> fracBits) * (2 * taps);
        const float between = (float) (frac & ((1u << fracBits) - 1u)) * perFrac;
        const float* window = line + at;
        // Two sums a side, four lanes wide: the taps at the row's phase and their step to the next.
        using simd::Lanes4;
        Lanes4 here0 = Lanes4::zero(), here1 = Lanes4::zero(), slope0 = Lanes4::zero(), slope1 = Lanes4::zero();
        for (int s = 0; s < taps; s += 8)
        {
            const Lanes4 w0 = Lanes4::loadu (window + s), w1 = Lanes4::loadu (window + s + 4);
            here0 = here0 + w0 * Lanes4::load (row + s);
            here1 = here1 + w1 * Lanes4::load (row + s + 4);
            slope0 = slope0 + w0 * Lanes4::load (row + taps + s);
            slope1 = slope1 + w1 * Lanes4::load (row + taps + s + 4);
        }
        alignas (16) float lanes[4];
        ((here0 + here1) + Lanes4 (between) * (slope0 + slope1)).store (lanes);
        out[k] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        const uint32_t before = frac;
        frac += stepFrac;
        at += stepWhole + (frac < before ? 1 : 0);
    }
    if (at > 0)
        std::copy (line + at, line + at + taps, line);
}
} // namespace kt::dsp
