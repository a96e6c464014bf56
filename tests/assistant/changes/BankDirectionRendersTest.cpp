#include "patch/BankDirections.h"
#include "patch/ValuePaths.h"
#include "support/QualityMeasures.h"

#include <gtest/gtest.h>

#include <map>

// Every factory sound's own directions, heard: each one applied in full to its sound must move
// the measure of the quality it is named after the way the name says (the measures are described
// in assistant/changes/QualityMeasures.h). A sound's own direction is what "darker" on that sound does
// when the quality's own strategies refuse, so one that moves the other way answers the opposite
// of the ask.

namespace kt
{
namespace
{
struct Stray
{
    const char* sound;
    const char* direction;
    double change; // measured, in the asked direction's sense (below the measure's tolerance)
};

// The directions that do not yet move their measure the asked way, with the change measured when
// this list was made. Each must get no worse; one that comes right must leave the list. Most
// stand where the sound has little room left (a filter the envelope already opens fully, a
// resonance bump that moves out of the measured band, a movement the flux measure cannot hear).
const Stray strays[] = {
    { "air_pad", "static", -0.004 },
    { "metal_drone", "static", -0.007 },
    { "ocean_waves", "more_movement", -0.012 },
    { "ocean_waves", "static", 0.003 },
    { "rain_texture", "more_movement", 0.002 },
    { "rain_texture", "static", 0.000 },
    { "wind_sweep", "static", -0.002 },
};

const Stray* strayFor (const juce::String& sound, const juce::String& direction)
{
    for (const auto& s : strays)
        if (sound == s.sound && direction == s.direction)
            return &s;
    return nullptr;
}
} // namespace

TEST (BankDirectionRenders, EveryDirectionMovesItsMeasureTheWayItsNameSays)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // About 450 renders of several seconds: what this checks is the bank's content, which the
    // sanitizers do not see; the release suite runs it.
    GTEST_SKIP();
#endif
    const juce::File bank (MARLIN_BANK_DIR);
    std::map<juce::String, std::pair<int, int>> perName; // right, heard
    int strayCount = 0;
    for (const auto& file : bank.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto document = juce::JSON::parse (file.loadFileAsString());
        juce::StringArray messages;
        const auto bankBlock = readBankDirections (document, messages);
        if (bankBlock.directions.empty())
            continue;
        const auto sound = file.getFileNameWithoutExtension();
        const auto before = test::measureQualities (document);
        ASSERT_TRUE (before.valid) << sound;
        for (const auto& direction : bankBlock.directions)
        {
            const auto judge = test::judgeFor (direction.name);
            if (! judge.known)
                continue;
            SCOPED_TRACE (sound + " \"" + direction.name + "\"");
            const auto after = test::measureQualities (applyDirection (document, direction, messages, 1.0f), document);
            ASSERT_TRUE (after.valid);
            const double change = (after[judge.metric] - before[judge.metric]) * judge.sign;
            const double tolerance = test::metricTolerance (judge.metric);
            auto& tally = perName[direction.name];
            ++tally.second;
            if (const auto* stray = strayFor (sound, direction.name))
            {
                ++strayCount;
                EXPECT_GE (change, stray->change - tolerance) << "worse than when listed, " << test::qualityMetricName (judge.metric);
                EXPECT_LE (change, tolerance) << "moves the asked way now: take it off the list";
            }
            else
            {
                EXPECT_GT (change, tolerance) << test::qualityMetricName (judge.metric) << " " << before[judge.metric] << " -> " << after[judge.metric];
                if (change > tolerance)
                    ++tally.first;
            }
        }
    }
    EXPECT_EQ (strayCount, (int) std::size (strays)) << "a listed sound or direction is gone";
    for (const auto& [name, tally] : perName)
        std::printf ("%-16s %d of %d move the asked way\n", name.toRawUTF8(), tally.first, tally.second);
}
} // namespace kt
