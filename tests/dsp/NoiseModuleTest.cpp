#include "dsp/voice/NoiseModule.h"

#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace kt
{
namespace
{
using test::Params;

Params noiseParams (float color)
{
    Params p = test::defaultParams ("noise");
    p[NoiseParam::color] = color;
    p[NoiseParam::level] = 1.0f;
    return p;
}

std::vector<float> noise (const Params& p, int samples, double rate = 48000.0, uint32_t seed = 9, double note = 60.0)
{
    NoiseModule m;
    m.prepare (rate);
    auto ctx = test::makeContext (rate, note, seed);
    m.noteOn (ctx, p.data(), true, true);
    return test::render (m, p, ctx, samples);
}

TEST (NoiseModule, CatalogueOrderMatchesParameterIndices)
{
    const char* ids[] = { "color", "tone", "width", "keytrack", "follow", "level" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (test::paramAt ("noise", ids[i]), i) << ids[i];
}

TEST (NoiseModule, ColourValuesRoundToTheNearestColour)
{
    struct Case
    {
        float value, same;
    };
    for (const Case c : { Case { 2.4f, 2.0f }, Case { -1.0f, 0.0f }, Case { 9.0f, 4.0f }, Case { 0.6f, 1.0f }, Case { 3.5f, 4.0f } })
        EXPECT_EQ (noise (noiseParams (c.value), 2000), noise (noiseParams (c.same), 2000)) << c.value;
}

// Slope of each colour: power per octave band, from 200-400 Hz to 3.2-6.4 kHz (four octaves).
TEST (NoiseModule, ColoursHaveTheirSpectralSlopes)
{
    struct Case
    {
        const char* what;
        float color;
        double dbPerOctave;
        double tolerance;
    };
    const Case cases[] = { { "white", 0, 3.0, 1.0 }, { "pink", 1, 0.0, 1.0 }, { "brown", 2, -3.0, 1.5 } };
    for (const auto& c : cases)
    {
        const int size = 1 << 18;
        const auto x = noise (noiseParams (c.color), size);
        const auto power = test::powerSpectrum (x, size);
        // Per-band energy: white rises 3 dB per octave band, pink is flat, brown falls 3 dB.
        const double low = test::bandPower (power, 48000.0, size, 200, 400);
        const double high = test::bandPower (power, 48000.0, size, 3200, 6400);
        EXPECT_NEAR (10.0 * std::log10 (high / low) / 4.0, c.dbPerOctave, c.tolerance) << c.what;
        // Every colour plays at a comparable level.
        EXPECT_GT (test::rms (x), 0.1) << c.what;
        EXPECT_LT (test::rms (x), 1.0) << c.what;
    }
}

TEST (NoiseModule, BandSitsAroundItsCentreAtAboutFullLevel)
{
    struct Case
    {
        float tone, keytrack;
        double note;
        double centre;
    };
    const Case cases[] = {
        { 1000.0f, 0.0f, 60.0, 1000.0 },
        { 1000.0f, 1.0f, 72.0, 2000.0 },   // an octave per octave
        { 1000.0f, 0.5f, 84.0, 2000.0 },   // half of two octaves
        { 12000.0f, 1.0f, 84.0, 21600.0 }, // 48 kHz asked for, held to 0.45 of the rate
    };
    const double whiteRms = test::rms (noise (noiseParams (0.0f), 1 << 16));
    for (const auto& c : cases)
    {
        Params p = noiseParams (4.0f);
        p[NoiseParam::tone] = c.tone;
        p[NoiseParam::keytrack] = c.keytrack;
        p[NoiseParam::width] = 1.0f;
        const int size = 1 << 17;
        const auto x = noise (p, size, 48000.0, 9, c.note);
        const auto power = test::powerSpectrum (x, size);
        const double inside = test::bandPower (power, 48000.0, size, c.centre / 1.5, std::min (c.centre * 1.5, 24000.0));
        const double all = test::bandPower (power, 48000.0, size, 0.0, 24000.0);
        EXPECT_GT (inside / all, 0.5) << c.centre; // a two-pole band: 6 dB per octave skirts
        // The octave around the centre is louder than the octaves beside it.
        const double octave = test::bandPower (power, 48000.0, size, c.centre / std::sqrt (2.0), c.centre * std::sqrt (2.0));
        EXPECT_GT (octave, 2.0 * test::bandPower (power, 48000.0, size, c.centre / std::sqrt (8.0), c.centre / std::sqrt (2.0)))
            << c.centre;
        if (c.centre * std::sqrt (8.0) < 24000.0)
        {
            EXPECT_GT (octave, 2.0 * test::bandPower (power, 48000.0, size, c.centre * std::sqrt (2.0), c.centre * std::sqrt (8.0)))
                << c.centre;
        }
        if (c.centre < 10000.0)
        {
            EXPECT_NEAR (test::rms (x) / whiteRms, 1.0, 0.35) << c.centre;
        }
    }
}

TEST (NoiseModule, BandWidthIsHeldToItsRange)
{
    auto withWidth = [] (float width) {
        Params p = noiseParams (4.0f);
        p[NoiseParam::width] = width;
        return noise (p, 3000);
    };
    EXPECT_EQ (withWidth (0.05f), withWidth (0.01f));
    EXPECT_EQ (withWidth (8.0f), withWidth (6.0f));
    EXPECT_NE (withWidth (1.0f), withWidth (2.0f));
}

TEST (NoiseModule, CrackleClickRateFollowsTone)
{
    struct Case
    {
        float tone;
        double perSecond;
    };
    for (const Case c : { Case { 100.0f, 10.0 }, Case { 2000.0f, 200.0 } })
    {
        Params p = noiseParams (3.0f);
        p[NoiseParam::tone] = c.tone;
        const int seconds = 20;
        const auto x = noise (p, 48000 * seconds);
        const float decay = (float) std::exp (-1.0 / (48000.0 * 1.2e-4));
        int clicks = 0;
        for (size_t n = 1; n < x.size(); ++n)
            if (std::abs (x[n] - decay * x[n - 1]) > 1e-7f)
                ++clicks;
        EXPECT_NEAR (clicks / (double) seconds, c.perSecond, c.perSecond * 0.2) << c.tone;
    }
    // A click falls to a tenth in about 0.28 ms (13.3 samples at 48 kHz).
    EXPECT_NEAR (std::log (0.1) / std::log (std::exp (-1.0 / (48000.0 * 1.2e-4))), 13.3, 0.2);
}

TEST (NoiseModule, FollowPulsesAtTheNotePitchKeepingItsLevel)
{
    const double note = 69.0, hz = 440.0;
    Params p = noiseParams (0.0f);
    const double plainRms = test::rms (noise (p, 96000, 48000.0, 9, note));
    p[NoiseParam::follow] = 1.0f;
    const auto x = noise (p, 96000, 48000.0, 9, note);
    double nearStart = 0.0, nearMiddle = 0.0;
    int countStart = 0, countMiddle = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double phase = std::fmod ((double) (n + 1) * (double) (float) hz / 48000.0, 1.0);
        const double d = std::min (phase, 1.0 - phase);
        if (d < 0.05)
            nearStart += (double) x[n] * x[n], ++countStart;
        else if (std::abs (phase - 0.5) < 0.05)
            nearMiddle += (double) x[n] * x[n], ++countMiddle;
    }
    EXPECT_LT (nearStart / countStart, 0.01 * nearMiddle / countMiddle);
    EXPECT_NEAR (test::rms (x) / plainRms, 1.0, 0.05);
    // Follow 0 leaves the noise unchanged.
    p[NoiseParam::follow] = 0.0f;
    EXPECT_EQ (noise (p, 1000, 48000.0, 9, note), noise (noiseParams (0.0f), 1000, 48000.0, 9, note));
}

// Above 48 kHz the noise keeps the band and the density it has at 48 kHz: nothing far above the
// audible band, and white and pink as bright up to 20 kHz, so that a hi-hat or a noise burst is as
// loud at 96 kHz (a low-pass from 20 kHz down took 2 dB off the white noise's top band, and pink
// poles set for 44.1 kHz made the pink duller).
// Every colour keeps the spectrum it has at 48 kHz at the other rates hosts run at: white noise
// its power per hertz (not per sample, which would make it louder at 44.1 kHz and quieter at
// 96 kHz in any band), pink its slope, the band its level; above 48 kHz nothing is added above the
// band of 48 kHz.
TEST (NoiseModule, EveryRateKeepsTheSpectrumOf48kHz)
{
    const int size = 1 << 17;
    struct Band
    {
        float color;
        double from, to, boundDb;
    };
    const Band bands[] = {
        { 0.0f, 2000.0, 12000.0, 0.3 }, { 0.0f, 12000.0, 16000.0, 0.3 }, { 0.0f, 16000.0, 20000.0, 0.5 },
        { 1.0f, 50.0, 200.0, 0.5 },     { 1.0f, 200.0, 2000.0, 0.3 },    { 1.0f, 2000.0, 8000.0, 0.3 },
        { 2.0f, 100.0, 1000.0, 0.5 },
    };
    Params band = noiseParams (4.0f);
    band[NoiseParam::tone] = 3000.0f;
    for (const double rate : { 44100.0, 96000.0 })
    {
        // The 48 kHz render spans the same time as the other (at 96 kHz, half the samples): a note's
        // noise is one waveform at every rate, and a shorter stretch of it is another draw.
        const int size48k = rate == 96000.0 ? size / 2 : size;
        // A band's power grows with the square of the samples summed (bins of the same width).
        const double scale = (double) size48k * size48k / ((double) size * size);
        const auto db = [&] (const Params& p, double from, double to)
        {
            const auto other = test::powerSpectrum (noise (p, size, rate), size);
            const auto at48k = test::powerSpectrum (noise (p, size48k, 48000.0), size48k);
            return 10.0 * std::log10 (scale * test::bandPower (other, rate, size, from, to)
                                      / test::bandPower (at48k, 48000.0, size48k, from, to));
        };
        for (const auto& b : bands)
        {
            EXPECT_NEAR (db (noiseParams (b.color), b.from, b.to), 0.0, b.boundDb)
                << rate << " Hz, colour " << b.color << ", " << b.from << " to " << b.to << " Hz";
            if (rate > 48000.0 && b.color == 0.0f && b.from == 2000.0)
            {
                const auto other = test::powerSpectrum (noise (noiseParams (b.color), size, rate), size);
                const double above = test::bandPower (other, rate, size, 35000, 45000);
                EXPECT_LT (above, 0.01 * test::bandPower (other, rate, size, b.from, b.to));
            }
        }
        EXPECT_NEAR (db (band, 1500.0, 6000.0), 0.0, 0.3) << rate << " Hz, band around 3 kHz";
    }
}

// The spectrum of the first 10 ms of x (Hann-windowed, as an integral over time) at the multiples
// of 100 Hz below topHz: the same at two rates for the same waveform in time.
std::vector<std::complex<double>> openingSpectrum (const std::vector<float>& x, double rate, double topHz)
{
    const double seconds = 0.01;
    const int n = (int) std::lround (seconds * rate);
    std::vector<std::complex<double>> out;
    for (int k = 1; k / seconds < topHz; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double window = 0.5 - 0.5 * std::cos (6.283185307179586 * t / seconds);
            sum += (double) x[(size_t) i] * window * std::polar (1.0, -6.283185307179586 * k * t / seconds);
        }
        out.push_back (sum / rate);
    }
    return out;
}

// A note's noise is the same waveform in time at every rate hosts run at (below 16 kHz, where a
// burst into a string or comb sets its harmonics ringing), not another draw of the generator: the
// error of its opening's spectrum against that of 48 kHz, in dB of the latter's power.
TEST (NoiseModule, NoteOpensWithTheSameWaveformAtEveryRate)
{
    struct Case
    {
        float color;
        double rate, boundDb;
    };
    const Case cases[] = {
        { 0.0f, 44100.0, -50.0 }, { 0.0f, 48000.0, -150.0 }, { 0.0f, 96000.0, -50.0 }, { 0.0f, 88200.0, -50.0 },
        { 1.0f, 44100.0, -50.0 }, { 1.0f, 96000.0, -50.0 },  { 2.0f, 44100.0, -50.0 }, { 2.0f, 96000.0, -50.0 },
        // The band-pass is a filter of each rate, whose response near 16 kHz differs a little.
        { 4.0f, 44100.0, -20.0 }, { 4.0f, 96000.0, -20.0 },
    };
    for (const auto& c : cases)
    {
        Params p = noiseParams (c.color);
        p[NoiseParam::tone] = 3000.0f;
        const auto other = openingSpectrum (noise (p, 1000, c.rate), c.rate, 16000.0);
        const auto at48k = openingSpectrum (noise (p, 1000, 48000.0), 48000.0, 16000.0);
        double error = 0.0, power = 0.0;
        for (size_t k = 0; k < at48k.size(); ++k)
        {
            error += std::norm (other[k] - at48k[k]);
            power += std::norm (at48k[k]);
        }
        EXPECT_LT (error, power * std::pow (10.0, c.boundDb / 10.0))
            << c.rate << " Hz, colour " << c.color << ": " << 10.0 * std::log10 (error / power) << " dB";
    }
}

TEST (NoiseModule, SeedsDecideTheSequenceOnlyForFreshNotes)
{
    const Params p = noiseParams (0.0f);
    EXPECT_EQ (noise (p, 500, 48000.0, 3), noise (p, 500, 48000.0, 3));
    EXPECT_NE (noise (p, 500, 48000.0, 3), noise (p, 500, 48000.0, 4));

    NoiseModule m;
    m.prepare (48000.0);
    auto ctx = test::makeContext (48000.0, 60.0, 3);
    m.noteOn (ctx, p.data(), true, true);
    test::render (m, p, ctx, 500);
    ctx.seed = 3;
    m.noteOn (ctx, p.data(), true, false); // a retriggered, sounding voice keeps its generator
    EXPECT_NE (test::render (m, p, ctx, 500), noise (p, 500, 48000.0, 3));
}

TEST (NoiseModule, TickDoesNotAllocate)
{
    NoiseModule m;
    m.prepare (96000.0);
    auto ctx = test::makeContext (96000.0, 64.0, 5);
    Params p = noiseParams (0.0f);
    p[NoiseParam::follow] = 0.5f;
    test::AllocGuard guard;
    float sink = 0.0f;
    for (float color : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
    {
        p[NoiseParam::color] = color;
        p[NoiseParam::keytrack] = 1.0f;
        m.noteOn (ctx, p.data(), true, true);
        for (int n = 0; n < 2000; ++n)
            sink += m.tick (nullptr, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
} // namespace kt
