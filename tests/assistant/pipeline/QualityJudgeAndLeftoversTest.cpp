#include "../changes/ChangeFixtures.h"
#include "BankConversation.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/Qualities.h"
#include "assistant/changes/QualityMeasures.h"
#include "assistant/commands/LanguageData.h"
#include "support/QualityMeasures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

// How many strategy results a quality request measures is bounded by what the checks are foreseen
// to render, never by how long they took: the same request gives the same answer on a loaded
// computer. And requests of the second held-out audit whose edits missed the sound's own part or
// reached past what was asked.

namespace kt::changes
{
namespace
{
using fixtures::parse;

// A voice of `strings` physical strings (the costliest source to render) and one filter.
juce::var voiceOf (int strings)
{
    juce::String modules = R"({"id": "out", "type": "output"}, {"id": "f1", "type": "filter", "params": {"cutoff": 1000, "resonance": 0.2, "drive": 1}})";
    for (int i = 0; i < strings; ++i)
        modules << R"(, {"id": "s)" << i << R"(", "type": "string"})";
    return parse ((R"({"voice": {"mode": "poly", "polyphony": 8}, "modules": [)" + modules + "]}").toRawUTF8());
}

// Three strategies; the script of the check misses the first two and hears the third. A light
// patch is measured three times and takes the third; a patch whose two checks are foreseen past
// the share keeps the first. A check that takes its time (a loaded computer, a sanitizer build)
// answers alike.
TEST (QualityJudge, HowManyResultsAreMeasuredDependsOnThePatchNotOnTheClock)
{
    const commands::ScopedLanguageData vocabulary (R"({"qualities": [
        {"name": "brighter", "label": "Brighter", "strategies": [
            {"name": "open", "steps": [{"type": "filter", "param": "cutoff", "factor": 1.25}]},
            {"name": "resonance", "steps": [{"type": "filter", "param": "resonance", "by": 0.1}]},
            {"name": "drive", "steps": [{"type": "filter", "param": "drive", "by": 2}]}]}]})");
    using V = QualityVerdict;
    struct Case
    {
        int strings;
        int waitMs; // how long each check takes
        const char* strategy;
        int measured;
    };
    const Case cases[] = {
        { 0, 0, "drive", 3 },
        { 0, 120, "drive", 3 }, // two slow checks pass any share of time: still the third
        { 12, 0, "open", 2 },   // two checks of twelve strings a voice are past the share
        { 12, 120, "open", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.strings) + " strings, checks of " + juce::String (c.waitMs) + " ms");
        auto services = dispatcherServices();
        services.measureLevel = [] (const juce::var&, const juce::var&, double) { return 0.0; };
        auto measured = std::make_shared<int> (0);
        services.checkQuality = [&c, measured] (const juce::var&, const juce::String&) -> std::unique_ptr<QualityCheck>
        {
            struct Scripted : QualityCheck
            {
                std::shared_ptr<int> count;
                int waitMs;
                Scripted (std::shared_ptr<int> n, int w) : count (std::move (n)), waitMs (w) {}
                V judge (const juce::var&) override
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
                    return (*count)++ < 2 ? V::wrong : V::right;
                }
            };
            return std::make_unique<Scripted> (measured, c.waitMs);
        };
        Change change;
        change.kind = ChangeKind::more;
        change.quality = true;
        change.target = change.words = "brighter";
        const auto r = applyQuality (voiceOf (c.strings), findQuality ("brighter"), change, services);
        ASSERT_FALSE (r.refused()) << r.message;
        EXPECT_EQ (r.strategy, c.strategy);
        EXPECT_EQ (*measured, c.measured);
    }
}

// The foresight grows with what the patch plays and with what the quality's check renders, and is
// nothing where there is nothing to render.
TEST (QualityJudge, ForeseenRenderingFollowsThePatchAndTheMeasure)
{
    const auto light = foreseenCheckSeconds (voiceOf (0), "brighter");
    EXPECT_GT (light, 0.0);
    EXPECT_GT (foreseenCheckSeconds (voiceOf (4), "brighter"), light);
    // The dirt renders the chord twice (with and without the drive stages).
    EXPECT_GT (foreseenCheckSeconds (voiceOf (0), "dirtier"), foreseenCheckSeconds (voiceOf (0), "warmer"));
    // A mono voice plays one note of the chord at a time.
    auto mono = voiceOf (4);
    mono["voice"].getDynamicObject()->setProperty ("mode", "mono");
    EXPECT_LT (foreseenCheckSeconds (mono, "brighter"), foreseenCheckSeconds (voiceOf (4), "brighter"));
    const std::pair<juce::var, const char*> nothing[] = {
        { voiceOf (4), "no such quality" },
        { voiceOf (4), "faster_movement" }, // its rate is never checked on a short render
        { juce::var(), "brighter" },
        { parse (R"({"modules": [{"id": "f1", "type": "filter"}]})"), "brighter" }, // no output: it does not load
    };
    for (const auto& [document, quality] : nothing)
        EXPECT_EQ (foreseenCheckSeconds (document, quality), 0.0) << quality << " " << fixtures::text (document);
}
} // namespace
} // namespace kt::changes

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using Leftovers = test::BankConversation;

double valueAt (const juce::var& patch, const juce::String& path)
{
    return (double) paramIn (patch, path.upToFirstOccurrenceOf (".", false, false), path.fromFirstOccurrenceOf (".", false, false));
}

// "More bell" where the bell is the resonator the whole sound is struck into: its mix would only
// trade the strike for the ring, unheard; the upper partials ringing on are the bell. Where the
// bell is a layer of its own, that layer comes up as before.
TEST_F (Leftovers, MoreBellOnABellResonatorLetsItsPartialsRingOn)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "glass_bells", "bell.damping", "bell.mix" },
        { "church_bell", "bell.damping", "bell.mix" }, // its mix is at 1: refused before
        { "tine_keys", "ping.level", "" },
    };
    for (const auto& [sound, down, kept] : cases)
    {
        SCOPED_TRACE (sound);
        play (sound, { "more bell" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound (sound);
        if (juce::String (kept).isNotEmpty())
        {
            EXPECT_LT (valueAt (host.patch(), down), valueAt (before, down));
            EXPECT_EQ (valueAt (host.patch(), kept), valueAt (before, kept));
        }
        else
            EXPECT_GT (valueAt (host.patch(), down), valueAt (before, down));
    }
    // And it is heard: the partials above the notes' fundamentals rise.
    play ("glass_bells", { "more bell" });
    const auto judge = test::judgeFor ("more_bell");
    const auto before = test::measureQualities (loadedSound ("glass_bells"));
    const auto after = test::measureQualities (host.patch());
    EXPECT_EQ (changes::verdictOf (judge, before[judge.metric], after[judge.metric]), changes::QualityVerdict::right)
        << before[judge.metric] << " -> " << after[judge.metric];
}

// A setting two steps of one request moved is told from where the request found it to where it
// left it: the card names the value the patch has.
TEST_F (Leftovers, ASettingMovedByTwoStepsIsToldAsTheRequestLeftIt)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "screamer_lead", "fatter, more detune", "saw.detune" },
        { "acid_bass", "tighter, less release", "aenv.release" },
    };
    for (const auto& [sound, request, path] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto reached = changes::describeChanges (loadedSound (sound), host.patch(), { path });
        ASSERT_TRUE (reached.isNotEmpty());
        // "The unison goes up from 3 voices to 7 voices." names the same values inside the card.
        EXPECT_TRUE (host.record.text.contains (reached.trimCharactersAtEnd (".").fromFirstOccurrenceOf ("goes ", false, false)))
            << host.record.text << " | " << reached;
    }
    // An effect added and then set by the next step keeps both steps' cards.
    play ("fm_bass", { "add reverb 30%" });
    EXPECT_TRUE (host.record.text.contains ("mix")) << host.record.text;
}
} // namespace
} // namespace kt
