#include "engine/RenderLevel.h"

#include <gtest/gtest.h>

#include <cmath>

// The heard level is the level of what a listener hears: a tone above 12 kHz beside the sound
// barely moves it, though a meter counts all of it (a hi-hat's noise opened up to 20 kHz).

namespace kt
{
namespace
{
constexpr double pi = 3.14159265358979323846;

OfflineRender tones (double rate, std::initializer_list<std::pair<double, float>> partials)
{
    OfflineRender r;
    r.sampleRate = rate;
    const int length = (int) rate;
    r.audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (const auto& [hz, amplitude] : partials)
            x += amplitude * std::sin (2.0 * pi * hz * i / rate);
        r.audio.setSample (0, i, (float) x);
        r.audio.setSample (1, i, (float) x);
    }
    return r;
}

TEST (HeardLevel, LeavesOutWhatLiesAboveTheEarsKeenBand)
{
    struct Case
    {
        double rate;
        double topHz;     // a second tone as loud as the 1 kHz one
        double heardRise; // how far the heard level rises with it, dB
    };
    const Case cases[] = {
        { 48000.0, 3000.0, 3.0 },  // well inside: counted in full
        { 48000.0, 8000.0, 3.0 },
        { 48000.0, 18000.0, 0.0 }, // above 12 kHz: barely heard
        { 96000.0, 20000.0, 0.0 },
        { 24000.0, 8000.0, 3.0 },  // a rate too low for the roll-off still counts what it holds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz rate, " + juce::String (c.topHz) + " Hz tone");
        const auto one = measureRenderLevel (tones (c.rate, { { 1000.0, 0.3f } }));
        const auto two = measureRenderLevel (tones (c.rate, { { 1000.0, 0.3f }, { c.topHz, 0.3f } }));
        EXPECT_NEAR (two.level - one.level, 3.0, 0.2); // the meter counts both
        EXPECT_NEAR (two.heard - one.heard, c.heardRise, 0.6);
    }
}
} // namespace
} // namespace kt
