#include "DispatchFixtures.h"

#include "support/QualityMeasures.h"

#include <gtest/gtest.h>

// The touch measure that judges "more expressive": how much louder and brighter a note played
// hard comes out than the same note played soft. On small patches whose velocity response is
// known, and on factory sounds asked in words.

namespace kt::changes
{
namespace
{
using dispatch::factorySound;
using dispatch::Shipped;

// A saw through a low-pass into an amplifier opened by an envelope, with the envelope's velocity
// amount and a velocity route to the cutoff (in octaves) as given.
juce::var touchPatch (double envVelocity, double velocityToCutoff)
{
    auto document = dispatch::plainSynth();
    document["sends"].getArray()->clear();
    document["fx"].getArray()->clear();
    dispatch::moduleById (document, "env1")["params"].getDynamicObject()->setProperty ("velocity", envVelocity);
    if (velocityToCutoff != 0.0)
    {
        auto* route = new juce::DynamicObject();
        route->setProperty ("from", "velocity");
        route->setProperty ("to", "filter1.cutoff");
        route->setProperty ("amount", velocityToCutoff);
        document["modulations"].getArray()->add (juce::var (route));
    }
    return document;
}

QualityRenders withSoftNote()
{
    QualityRenders renders;
    renders.soft = true;
    return renders;
}
} // namespace

TEST (TouchMeasure, ReadsHowMuchTheVelocityChangesTheNote)
{
    struct Case
    {
        const char* what;
        double envVelocity, velocityToCutoff;
        double atLeast, atMost; // dB
    };
    // The envelope scales its level by 1 - amount * (1 - velocity): at full amount the note at
    // 0.9 is three times the note at 0.3, 9.5 dB; at half the amount 0.95 over 0.65, 3.3 dB.
    const Case cases[] = {
        { "an envelope that ignores velocity", 0.0, 0.0, -0.05, 0.05 },
        { "full velocity on the envelope", 1.0, 0.0, 9.0, 10.0 },
        { "half velocity on the envelope", 0.5, 0.0, 2.8, 3.8 },
        { "velocity to the cutoff alone", 0.0, 2.0, 1.0, 30.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = measureQualities (touchPatch (c.envVelocity, c.velocityToCutoff), {}, withSoftNote());
        ASSERT_TRUE (m.valid);
        EXPECT_TRUE (m.hasTouch);
        EXPECT_GE (m[QualityMetric::touch], c.atLeast);
        EXPECT_LE (m[QualityMetric::touch], c.atMost);
    }
    // The cutoff route adds to what the envelope does, through the highs.
    const auto level = measureQualities (touchPatch (1.0, 0.0), {}, withSoftNote());
    const auto both = measureQualities (touchPatch (1.0, 2.0), {}, withSoftNote());
    EXPECT_GT (both[QualityMetric::touch], level[QualityMetric::touch] + metricTolerance (QualityMetric::touch));
}

// The soft note is rendered only where the touch is asked for, and leaves every other measure as
// it was: the qualities judged before it came keep their figures.
TEST (TouchMeasure, TheSoftNoteChangesNoOtherMeasure)
{
    const auto sound = factorySound ("fm_bell.json");
    const auto plain = measureQualities (sound, {}, QualityRenders {});
    const auto touched = measureQualities (sound, {}, withSoftNote());
    ASSERT_TRUE (plain.valid && touched.valid);
    EXPECT_FALSE (plain.hasTouch);
    EXPECT_EQ (plain[QualityMetric::touch], 0.0);
    for (int k = 0; k < (int) QualityMetric::touch; ++k)
    {
        EXPECT_EQ (plain.values[k], touched.values[k]) << qualityMetricName ((QualityMetric) k);
    }
    EXPECT_GT (touched[QualityMetric::touch], metricTolerance (QualityMetric::touch)); // its envelope follows velocity
}

// Asked in words on sounds of different build, the quality moves the touch the asked way on the
// full renders, and the run-time check on short renders hears the same.
TEST (TouchMeasure, MoreExpressiveMovesTheTouch)
{
    const Shipped shipped;
    struct Case
    {
        const char* request;
        const char* sound;
    };
    const Case cases[] = {
        { "more expressive with velocity", "bowed_cello.json" }, // bowed string, no filter, a little velocity on its envelope
        { "more expressive with velocity", "fm_bell.json" },     // FM pair, no filter
        { "more expressive with velocity", "acid_bass.json" },   // a low-pass to open with velocity
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = test::measureQualityRequest (sound, c.request, "more_expressive", {});
        EXPECT_EQ (result.outcome, test::QualityOutcome::right)
            << test::qualityOutcomeName (result.outcome) << " " << result.before << " -> " << result.after << ": " << result.message;
        auto check = renderedQualityCheck (sound, "more_expressive");
        ASSERT_NE (check, nullptr);
        if (result.patch.isObject())
        {
            EXPECT_EQ (check->judge (result.patch), QualityVerdict::right);
        }
        EXPECT_EQ (check->judge (sound), QualityVerdict::unmoved); // the sound as it was
    }
}
} // namespace kt::changes
