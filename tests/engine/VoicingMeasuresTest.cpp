// The voicing measures the bank's tests rely on read known signals as their analytic values.

#include "support/VoicingMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace kt;

namespace
{
constexpr double pi = 3.141592653589793;

OfflineRender signal (double rate, const std::function<float (int, int)>& sample, int length)
{
    OfflineRender r;
    r.sampleRate = rate;
    r.audio.setSize (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            r.audio.setSample (ch, i, sample (ch, i));
    return r;
}
} // namespace

// A sine whose peaks fall between the samples reads at its true amplitude, not at the samples' peak.
TEST (VoicingMeasures, TruePeakFindsThePeakBetweenTheSamples)
{
    struct Case
    {
        const char* what;
        double hz, amplitude, phase, expectDb;
    };
    const Case cases[] = {
        { "1 kHz at half scale", 1000.0, 0.5, 0.0, -6.02 },
        // Samples at 45, 135, ... degrees: the samples' peak is 3 dB under the sine's.
        { "a quarter of the rate, samples between the peaks", 12000.0, 0.9, pi / 4.0, 20.0 * std::log10 (0.9) },
        { "10 kHz near full scale", 10000.0, 0.99, 0.3, 20.0 * std::log10 (0.99) },
    };
    for (const auto& c : cases)
    {
        const auto r = signal (48000.0, [&] (int, int i) { return (float) (c.amplitude * std::sin (2.0 * pi * c.hz * i / 48000.0 + c.phase)); },
                               4800);
        EXPECT_NEAR (test::truePeakDbtp (r), c.expectDb, 0.3) << c.what;
    }
}

TEST (VoicingMeasures, MonoLossOfKnownChannelPairs)
{
    struct Case
    {
        const char* what;
        float rightSign;
        bool rightSilent;
        double expectDb;
    };
    const Case cases[] = {
        { "the same in both channels", 1.0f, false, 0.0 },
        { "one channel silent", 1.0f, true, -3.01 },
    };
    for (const auto& c : cases)
    {
        const auto r = signal (48000.0, [&] (int ch, int i)
                               {
                                   const float x = (float) std::sin (2.0 * pi * 440.0 * i / 48000.0);
                                   return ch == 0 ? x : (c.rightSilent ? 0.0f : c.rightSign * x);
                               }, 4800);
        EXPECT_NEAR (test::monoLossDb (r), c.expectDb, 0.02) << c.what;
    }
    const auto opposite = signal (48000.0, [] (int ch, int i) { return (ch == 0 ? 1.0f : -1.0f) * (float) std::sin (0.05 * i); }, 4800);
    EXPECT_LT (test::monoLossDb (opposite), -60.0) << "channels out of phase";
}

// A vibrato is read from the pitch and a tremolo from the level, at their own speeds; a steady
// tone has no speed.
TEST (VoicingMeasures, ModulationRateOfKnownMotions)
{
    struct Case
    {
        const char* what;
        double hz, vibratoHz, vibratoCents, tremoloHz, tremoloDepth, expectHz;
    };
    const Case cases[] = {
        { "a 5.5 Hz vibrato of 30 cents on A4", 440.0, 5.5, 30.0, 0.0, 0.0, 5.5 },
        { "a 1.2 Hz vibrato of 20 cents on C2", 65.4, 1.2, 20.0, 0.0, 0.0, 1.2 },
        { "a 6 Hz vibrato of 2 cents, too small to hear", 261.6, 6.0, 2.0, 0.0, 0.0, 0.0 },
        { "a 3 Hz tremolo of half the level on C4", 261.6, 0.0, 0.0, 3.0, 0.5, 3.0 },
        { "a 9 Hz tremolo with a 1 Hz vibrato too small to matter", 523.3, 1.0, 1.0, 9.0, 0.4, 9.0 },
        { "a steady tone", 261.6, 0.0, 0.0, 0.0, 0.0, 0.0 },
    };
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        double phase = 0.0;
        std::vector<float> wave (4 * (size_t) rate);
        for (size_t i = 0; i < wave.size(); ++i)
        {
            const double t = (double) i / rate;
            const double cents = c.vibratoCents * std::sin (2.0 * pi * c.vibratoHz * t);
            phase += 2.0 * pi * c.hz * std::pow (2.0, cents / 1200.0) / rate;
            const double gain = 1.0 - c.tremoloDepth * 0.5 * (1.0 + std::sin (2.0 * pi * c.tremoloHz * t));
            // A sawtooth's first partials, so that the pitch has harmonics to follow as an instrument's does.
            wave[i] = (float) (0.3 * gain * (std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.33 * std::sin (3.0 * phase)));
        }
        const auto r = signal (rate, [&] (int, int i) { return wave[(size_t) i]; }, (int) wave.size());
        EXPECT_NEAR (test::modulationRateHz (r, c.hz, 0.3, 3.8), c.expectHz, 0.05 * c.expectHz + 0.02) << c.what;
    }
}
