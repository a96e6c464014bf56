#include "assistant/changes/QualityMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// The grit measure that judges "cleaner" and "dirtier", on signals whose distortion is known, and
// the clean reference it is taken against.

namespace kt::test
{
using changes::gritOf;
using changes::withoutDrive;

namespace
{
constexpr double rate = 32000.0;
constexpr int length = 112000; // 3.5 s, as much as the measure reads of a held chord

// Band-limited notes, `partials` each at amplitudes 1/k (one partial: sines).
std::vector<float> notes (std::initializer_list<double> hz, int partials)
{
    std::vector<float> out ((size_t) length, 0.0f);
    for (const double f0 : hz)
        for (int k = 1; k <= partials && k * f0 < rate * 0.45; ++k)
            for (int i = 0; i < length; ++i)
                out[(size_t) i] += (float) (0.15 / k * std::sin (2.0 * std::numbers::pi * k * f0 * i / rate + k));
    return out;
}

std::vector<float> scaled (std::vector<float> x, double gain)
{
    for (auto& v : x)
        v = (float) (gain * v);
    return x;
}

std::vector<float> clipped (std::vector<float> x, double drive)
{
    for (auto& v : x)
        v = (float) std::tanh (drive * v);
    return x;
}

// A state-variable low-pass of quality 8, its cutoff sweeping up from 200 Hz to 4 kHz.
std::vector<float> swept (std::vector<float> x)
{
    double low = 0.0, band = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double g = 2.0 * std::sin (std::numbers::pi * 200.0 * std::pow (20.0, (double) i / length) / rate);
        low += g * band;
        band += g * (x[(size_t) i] - low - band / 8.0);
        x[(size_t) i] = (float) low;
    }
    return x;
}

// A kick: a sine falling from 150 to 50 Hz, with a 3 ms click of noise on its front.
std::vector<float> kick()
{
    std::vector<float> out ((size_t) length);
    juce::Random random (7);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        phase += 2.0 * std::numbers::pi * (50.0 + 100.0 * std::exp (-t * 20.0)) / rate;
        out[(size_t) i] = (float) (0.8 * std::exp (-t * 4.0) * std::sin (phase) + (t < 0.003 ? 0.5 * (random.nextFloat() - 0.5) : 0.0));
    }
    return out;
}
} // namespace

TEST (GritMeasure, ReadsWhatAClipperAddedAndNotWhatWasThere)
{
    const auto chord = notes ({ 130.81, 164.81, 196.0 }, 200), sines = notes ({ 130.81, 164.81, 196.0 }, 1);
    const auto note = notes ({ 65.41 }, 200), resonant = swept (chord), drum = kick();
    struct Case
    {
        const char* name;
        std::vector<float> sound;
        const std::vector<float>& clean;
        bool gritty;
    };
    const Case cases[] = {
        { "a chord of sines, gently clipped", clipped (sines, 1.5), sines, true },
        { "a chord of saws, gently clipped", clipped (chord, 1.5), chord, true },
        { "one saw note, gently clipped", clipped (note, 1.5), note, true },   // a mono bass: only harmonics are added
        { "a resonant sweep, then clipped", clipped (resonant, 1.5), resonant, true },
        { "a kick and its click, clipped", clipped (drum, 1.5), drum, true },
        { "a chord at a lower level", scaled (chord, 0.3), chord, false },     // a stage's output level is not grit
        { "a kick and its click, louder", scaled (drum, 1.2), drum, false },
    };
    for (const auto& c : cases)
    {
        const double grit = gritOf (c.sound, c.clean, rate);
        if (c.gritty)
            EXPECT_GT (grit, -40.0) << c.name;
        else
            EXPECT_LT (grit, -80.0) << c.name << " reads " << grit << " dB";
    }
    // Harder clipping, more grit, on a chord and on a single note alike.
    for (const auto* clean : { &chord, &note })
    {
        double previous = -120.0;
        for (const double drive : { 1.2, 2.0, 4.0, 8.0 })
        {
            const double grit = gritOf (clipped (*clean, drive), *clean, rate);
            EXPECT_GT (grit, previous + 1.0) << "drive " << drive;
            previous = grit;
        }
    }
}

TEST (GritMeasure, TheCleanReferenceTakesOutEveryDriveStage)
{
    const auto document = juce::JSON::parse (R"({
        "modules": [
            { "id": "osc", "type": "osc", "params": { "wave": "saw" } },
            { "id": "dist", "type": "drive", "params": { "mode": "hard", "drive": 18, "mix": 0.8 } },
            { "id": "filt", "type": "filter", "params": { "cutoff": 900, "resonance": 0.7, "drive": 6 } } ],
        "fx": [ { "id": "crush", "type": "drive", "params": { "mode": "crush", "drive": 20, "mix": 0.5 } } ],
        "sends": [ { "id": "room", "fx": [ { "id": "hot", "type": "drive", "params": { "drive": 9 } } ] } ],
        "modulations": [
            { "from": "env", "to": "filt.drive", "amount": 0.5 },
            { "from": "macro1", "to": "crush.mix", "amount": 0.3 },
            { "from": "env", "to": "filt.cutoff", "amount": 0.4 },
            { "from": "lfo", "to": "dist.drive", "amount": 0.2 } ] })");
    const auto clean = withoutDrive (document);
    auto param = [] (const juce::var& list, int index, const char* name) { return list[index].getProperty ("params", {}).getProperty (name, {}); };
    EXPECT_EQ ((double) param (clean["modules"], 1, "mix"), 0.0);
    EXPECT_EQ ((double) param (clean["modules"], 2, "drive"), 0.0);
    EXPECT_EQ ((double) param (clean["modules"], 2, "resonance"), 0.7); // the filter itself stays
    EXPECT_EQ ((double) param (clean["fx"], 0, "mix"), 0.0);
    EXPECT_EQ ((double) param (clean["sends"][0]["fx"], 0, "mix"), 0.0);
    juce::StringArray routes;
    for (const auto& r : *clean["modulations"].getArray())
        routes.add (r["to"].toString());
    // A route into a dry stage's drive does no harm; one into its mix or a filter's drive would bring it back.
    EXPECT_EQ (routes.joinIntoString (","), "filt.cutoff,dist.drive");
    EXPECT_EQ ((double) param (document["modules"], 1, "mix"), 0.8); // the document itself is left as it was
}
} // namespace kt::test
