/*
 * Synthesises the built-in sounds from a table of recipes and keeps each finished one for the life
 * of the process. A recipe pairs a name and length with a fill function made by one of the
 * generators, and its position in the table is the index used everywhere else. buildSample runs
 * the fill under the mutex, normalises the result, stores it in an owning slot and then publishes
 * a raw pointer. builtSample reads that pointer without the lock, which works because a filled
 * slot is never replaced.
 */
#include "dsp/blocks/BuiltinSamples.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace kt::dsp
{
namespace
{
// Process-wide cache, constant-initialised; slots are released in reverse index order at exit.
std::mutex sampleLock;
// Owns the buffers; publishedSamples holds plain pointers into them. A slot is written once, so a
// pointer handed out stays valid until the statics are destroyed.
std::array<std::unique_ptr<SampleBuffer>, builtinSampleCount> sampleSlots;
std::array<std::atomic<const SampleBuffer*>, builtinSampleCount> publishedSamples {};

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double rate = builtinSampleRate;

// 32-bit linear congruential generator; each draw is in -1..1 (1 excluded).
struct Lcg
{
    uint32_t state;

    double draw() noexcept
    {
        // Relies on unsigned arithmetic wrapping at 32 bits, which serves as the generator's
        // modulus.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in such a generator, and scales the
        // remaining 24: 0 gives -1, 8388608 gives 0.
        return (double) (state >> 8) * (1.0 / 8388608.0) - 1.0;
    }
};

// The order matters beyond display: buildSample looks recipes up by position and derives the noise
// seed from it, so moving an entry changes its sound. The number of entries must match
// builtinSampleCount, the bound that buildSample checks before indexing.
std::vector<SampleRecipe> makeTable()
{
    std::vector<SampleRecipe> t;
    t.reserve (builtinSampleCount);
    auto add = [&t] (const char* name, double seconds, SampleFill fill) {
        t.push_back ({ juce::String (name), seconds, std::move (fill) });
    };

    // The end pitch comes before the start pitch: this sweep falls from 3000 Hz towards 180 Hz.
    add ("Attack Kick Top 1", 0.12, kickTop (180, 3000, 0.006, 0.5, 0.03));
    add ("Attack Kick Top 2", 0.12, kickTop (220, 5000, 0.004, 0.8, 0.02));
    add ("Attack Kick Top 3", 0.15, kickTop (140, 2200, 0.01, 0.3, 0.04));
    add ("Attack Kick Top 4", 0.1, kickTop (300, 7000, 0.003, 1.0, 0.015));
    add ("Attack Kick Top 5", 0.18, kickTop (110, 1800, 0.014, 0.2, 0.05));
    add ("Attack Kick Top 6", 0.08, kickTop (400, 9000, 0.002, 1.2, 0.012));
    add ("Attack Tok 1", 0.1, knock ({ 420, 1040 }, 0.018, 0.5));
    add ("Attack Tok 2", 0.1, knock ({ 300, 760 }, 0.024, 0.4));
    add ("Attack Tok 3", 0.08, knock ({ 620, 1500 }, 0.012, 0.6));
    add ("Attack Snap 1", 0.08, knock ({ 1800, 3100, 5200 }, 0.008, 1.0));
    add ("Attack Snap 2", 0.06, knock ({ 2600, 4300, 7100 }, 0.006, 1.2));
    add ("Attack Snap 3", 0.1, knock ({ 1200, 2300, 3900 }, 0.012, 0.8));
    add ("Attack Punch 1", 0.16, kickTop (90, 900, 0.018, 0.2, 0.05));
    add ("Attack Punch 2", 0.14, kickTop (120, 1300, 0.012, 0.3, 0.04));
    add ("Attack Punch 3", 0.2, kickTop (70, 700, 0.024, 0.15, 0.07));

    add ("Click Tick 1", 0.02, knock ({ 6000 }, 0.002, 1.0));
    add ("Click Tick 2", 0.02, knock ({ 9000 }, 0.0015, 1.2));
    add ("Click Tick 3", 0.03, knock ({ 4000 }, 0.003, 0.8));
    add ("Click Tick 4", 0.03, knock ({ 2500, 7000 }, 0.003, 0.8));
    add ("Click Tape", 0.03, knock ({ 1800, 5200 }, 0.004, 1.4));
    add ("Click Wood 1", 0.06, knock ({ 880, 2100 }, 0.012, 0.3));
    add ("Click Wood 2", 0.06, knock ({ 1320, 2900 }, 0.01, 0.3));
    add ("Click Wood 3", 0.07, knock ({ 620, 1700 }, 0.016, 0.3));
    add ("Click Metal 1", 0.1, knock ({ 2400, 3710, 5230, 7600 }, 0.02, 0.4));
    add ("Click Metal 2", 0.12, knock ({ 3100, 4670, 6890 }, 0.03, 0.3));
    add ("Click Metal 3", 0.08, knock ({ 1700, 2930, 4410 }, 0.016, 0.5));
    add ("Click Pop 1", 0.03, knock ({ 240, 480 }, 0.006, 0.2));
    add ("Click Pop 2", 0.03, knock ({ 360, 720 }, 0.005, 0.2));
    add ("Click Glitch 1", 0.04, crackle (900, 0));
    add ("Click Glitch 2", 0.05, crackle (500, 0.05));

    add ("Noise Hum 50", 3, hum (50, 8));
    add ("Noise Hum 60", 3, hum (60, 8));
    add ("Noise Hum Bright", 3, hum (100, 16));
    add ("Noise Air Soft", 3, band (2000, 9000, 0.2, 0.3));
    add ("Noise Air Bright", 3, band (5000, 16000, 0.2, 0.2));
    add ("Noise Air Low", 3, band (300, 2500, 0.3, 0.25));
    add ("Noise Hiss Tape", 3, band (3000, 14000, 0.05, 0.1));
    add ("Noise Hiss Thin", 3, band (7000, 18000, 0.05, 0.1));
    add ("Noise Hiss Dark", 3, band (800, 5000, 0.05, 0.1));
    add ("Noise Crackle Light", 3, crackle (8, 0.01));
    add ("Noise Crackle Heavy", 3, crackle (40, 0.02));
    add ("Noise Crackle Vinyl", 3, crackle (16, 0.04));
    add ("Noise Rumble", 3, band (30, 180, 0.4, 0.4));
    add ("Noise Wind", 3, band (200, 1500, 0.7, 0.15));
    add ("Noise Surf", 3, band (400, 6000, 0.8, 0.1));

    add ("Texture Paper", 2, crackle (120, 0.1));
    add ("Texture Rain", 3, crackle (300, 0.08));
    add ("Texture Fire", 3, crackle (30, 0.15));
    add ("Texture Drone Low", 4, drone ({ 55, 82.5, 110.3 }));
    add ("Texture Drone Mid", 4, drone ({ 220, 330.5, 441 }));
    add ("Texture Drone Metal", 4, drone ({ 311, 467, 731, 1103 }));
    add ("Texture Room", 3, band (150, 900, 0.3, 0.07));
    add ("Texture Machine", 3, hum (37, 24));
    add ("Texture Engine", 3, hum (24, 30));
    add ("Texture Water", 3, band (500, 3000, 0.6, 2.3));
    add ("Texture Breath", 3, band (900, 4000, 0.8, 0.4));
    add ("Texture Static", 3, crackle (900, 0.2));
    add ("Texture Glass", 3, drone ({ 1244, 1871, 2793, 3517 }));
    // The close pairs lie 2 Hz and 3 Hz apart, so they beat slowly against each other.
    add ("Texture Choir Air", 4, drone ({ 440, 442, 660, 663 }));
    add ("Texture Sub", 4, drone ({ 41, 41.3 }));
    return t;
}
} // namespace

SampleFill kickTop (double endHz, double startHz, double sweepSeconds, double click, double decaySeconds)
{
    return [=] (std::vector<float>& out, uint32_t seed) {
        Lcg rng { seed };
        double phase = 0.0, lp = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            // The distance to the end pitch shrinks by a factor e per sweepSeconds. For 180, 3000
            // and 0.006 the pitch is about 1217 Hz after 6 ms.
            const double f = (startHz - endHz) * std::exp (-t / sweepSeconds) + endHz;
            // The phase is summed sample by sample because the frequency moves; sin (2 pi f t)
            // with a changing f would sweep at the wrong pitch.
            phase += f / rate;
            const double tone = std::sin (twoPi * phase);
            const double u = rng.draw();
            // The coefficient is 1 - exp (-2 pi 1500 / 48000), so it holds for 48 kHz only and
            // must be recomputed if builtinSampleRate changes. Subtracting lp from the noise
            // leaves the part above the corner.
            lp += (u - lp) * 0.17827504196612276; // one pole at 1500 Hz
            const double value = (tone + click * (u - lp) * std::exp (-t / 0.004)) * std::exp (-t / decaySeconds);
            out[i] = (float) value;
        }
    };
}

SampleFill knock (std::vector<double> partialsHz, double decaySeconds, double noise)
{
    return [partialsHz = std::move (partialsHz), decaySeconds, noise] (std::vector<float>& out, uint32_t seed) {
        Lcg rng { seed };
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            const double u = rng.draw();
            double value = noise * u * std::exp (-t / 0.002);
            // Partial j has level 1 / (j + 1) and decays 1 + 0.6 j times as fast. With a decay of
            // 18 ms the second partial starts at half level and has a time constant of 11.25 ms.
            for (size_t j = 0; j < partialsHz.size(); ++j)
                value += std::sin (twoPi * partialsHz[j] * t) * std::exp (-(1.0 + 0.6 * (double) j) * t / decaySeconds)
                         / (double) (j + 1);
            out[i] = (float) value;
        }
    };
}

SampleFill drone (std::vector<double> partialsHz)
{
    return [partialsHz = std::move (partialsHz)] (std::vector<float>& out, uint32_t seed) {
        // Nothing here is random, so the sound does not depend on the seed.
        juce::ignoreUnused (seed);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            double value = 0.0;
            for (size_t n = 0; n < partialsHz.size(); ++n)
            {
                const double j = (double) (n + 1);
                // Both slow movements speed up with the partial number j, which keeps the partials
                // from moving together. The level swings between 0.2 and 1 at 0.17 j Hz, and the
                // phase by one radian either way at 0.1 j Hz.
                value += (0.6 + 0.4 * std::sin (1.0681415022205298 * j * t)) // 2 pi x 0.17 Hz swell
                         * std::sin (std::sin (0.6283185307179586 * j * t) + twoPi * partialsHz[n] * t);
            }
            out[i] = (float) value;
        }
    };
}

SampleFill crackle (double clicksPerSecond, double noise)
{
    return [=] (std::vector<float>& out, uint32_t seed) {
        Lcg rng { seed };
        double clickLevel = 0.0, lp = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double chance = (rng.draw() + 1.0) / 2.0;
            // Compares a draw mapped to 0..1 with the click probability per sample: 900 clicks a
            // second gives 0.01875. A hit takes one more draw for the level, and the new level
            // replaces what was left of the previous click.
            if (clicksPerSecond / rate > chance)
                clickLevel = rng.draw();
            // About a tenth of the level remains after 28 samples, or 0.6 ms at 48 kHz.
            clickLevel *= 0.92;
            lp += (clickLevel - lp) * 0.09942313071785158; // one pole at 800 Hz
            const double u2 = rng.draw();
            out[i] = (float) (u2 * noise + (clickLevel - lp));
        }
    };
}

SampleFill band (double lowHz, double highHz, double depth, double rateHz)
{
    return [=] (std::vector<float>& out, uint32_t seed) {
        Lcg rng { seed };
        const double a = std::exp (-twoPi * lowHz / rate);
        const double b = std::exp (-twoPi * highHz / rate);
        double lp1 = 0.0, lp2 = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            const double m = std::sin (twoPi * rateHz * t);
            const double u = rng.draw();
            lp1 += (u - lp1) * (1.0 - a);
            // u - lp1 removes what lies below lowHz, and the second pole then smooths away what
            // lies above highHz.
            lp2 += ((u - lp1) - lp2) * (1.0 - b);
            // The gain moves between 1 - 2 depth and 1; a depth of 0.3 gives 0.4 to 1.
            out[i] = (float) ((1.0 - depth + depth * m) * lp2);
        }
    };
}

SampleFill hum (double fundamentalHz, int32_t harmonics)
{
    return [=] (std::vector<float>& out, uint32_t seed) {
        Lcg rng { seed };
        // The divisors are worked out once because the inner loop runs for each sample. Entry 0 is
        // unused so that j can index directly, and the max keeps a negative harmonic count from
        // becoming a huge size.
        std::vector<double> rolloff ((size_t) std::max (harmonics, 0) + 1);
        for (int32_t j = 1; j <= harmonics; ++j)
            rolloff[(size_t) j] = std::pow ((double) j, 0.7);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            const double u = rng.draw();
            double value = 0.02 * u;
            // Harmonic j is divided by j to the power 0.7, about 4.3 for the eighth. The phase
            // offset of j radians keeps the harmonics from starting in step and piling up into one
            // sharp peak.
            for (int32_t j = 1; j <= harmonics; ++j)
                value += std::sin (twoPi * fundamentalHz * j * t + j) / rolloff[(size_t) j];
            out[i] = (float) value;
        }
    };
}

const std::vector<SampleRecipe>& sampleTable()
{
    // Built on the first call, with the language guarding against two threads doing so at once;
    // the table is constant afterwards.
    static const std::vector<SampleRecipe> table = makeTable();
    return table;
}

// The mutex is not recursive, so a caller holding it must not call buildSample, which locks it
// too.
std::mutex& sampleMutex() noexcept
{
    return sampleLock;
}

void buildSample (int32_t index)
{
    if (index < 0 || index >= builtinSampleCount)
        return;
    const SampleRecipe& recipe = sampleTable()[(size_t) index];

    const std::lock_guard<std::mutex> lock (sampleLock);
    // Checked under the lock, so a sound is built once and a buffer that readers may already hold
    // is left alone.
    if (sampleSlots[(size_t) index] != nullptr)
        return;

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sampleRate = builtinSampleRate;
    buffer->samples.assign ((size_t) (builtinSampleRate * recipe.seconds), 0.0f);
    // The seed depends on the index alone, so a sound comes out the same on each build while its
    // neighbours get different noise. Index 2 gives 28183.
    recipe.fill (buffer->samples, (uint32_t) index * 7919u + 12345u);

    // Starting above zero keeps the gain finite for a silent buffer.
    float peak = 1e-6f;
    for (float s : buffer->samples)
        peak = std::max (peak, std::abs (s));
    const float gain = 0.9f / peak;
    for (float& s : buffer->samples)
        s *= gain;

    sampleSlots[(size_t) index] = std::move (buffer);
    // Must come last: the release store pairs with the acquire load in builtSample, so a thread
    // that sees the pointer also sees the finished samples.
    publishedSamples[(size_t) index].store (sampleSlots[(size_t) index].get(), std::memory_order_release);
}

const SampleBuffer* builtSample (int32_t index) noexcept
{
    if (index < 0 || index >= builtinSampleCount)
        return nullptr;
    return publishedSamples[(size_t) index].load (std::memory_order_acquire);
}
} // namespace kt::dsp
