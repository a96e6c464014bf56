#include "BankConversation.h"
#include "assistant/commands/DocumentQueries.h"

// How far a step goes when the player says how much ("way more", "a bit", "slightly"), and what
// the card of a step says it did, on factory sounds through the whole pipeline with the real
// dispatcher.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using StepSizesAndCardWords = test::BankConversation;

// The amount words scale a turned-up effect's wet setting as they scale any other step: "way
// more" goes further than "more", "a bit" less far, whether said after the change or with it.
TEST_F (StepSizesAndCardWords, AmountWordsScaleTheStepOfAnEffectTurnedUp)
{
    struct Case
    {
        const char* sound;
        const char* first;    // the step before, or "" for none
        const char* wet;      // the setting that sets how much of the effect is heard
        const char* bigger;   // said after `first`: a bigger step than `plain`
        const char* plain;
        const char* smaller;  // a smaller one
    };
    const Case cases[] = {
        { "lofi_keys", "more room", "send.room", "way more", "more", "a bit more" },
        { "glass_pad", "more reverb", "plate.mix", "way more", "more", "a little more" },
        { "chord_arp", "add a delay", "delay1.mix", "much more", "more", "a bit more" },
        { "glass_pad", "", "plate.mix", "way more reverb", "more reverb", "a bit more reverb" },
        { "glass_pad", "", "plate.mix", "much less reverb", "less reverb", "a bit less reverb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.plain);
        const auto stepOf = [&] (const char* said)
        {
            juce::StringArray steps;
            if (*c.first != 0)
                steps.add (c.first);
            play (c.sound, steps);
            const double before = pathValue (host.patch(), c.wet);
            steps.add (said);
            play (c.sound, steps);
            EXPECT_TRUE (answer.handled) << said << ": " << answer.reply;
            return std::abs (pathValue (host.patch(), c.wet) - before);
        };
        const double bigger = stepOf (c.bigger), plain = stepOf (c.plain), smaller = stepOf (c.smaller);
        EXPECT_GT (smaller, 0.0);
        EXPECT_GT (plain, smaller * 1.2);
        EXPECT_GT (bigger, plain * 1.1);
    }
}

// A layer that a knob mostly brings in (a crackle at 0.05 under a Dust knob adding 0.36): "less"
// takes the step off the level heard, the knob's share included, and the card names the layer
// rather than reading "Level 0", which sounds like off while most of it still plays.
TEST_F (StepSizesAndCardWords, LessOfALayerAKnobFeedsStepsTheHeardLevel)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* layer;
        const char* title;
        double ratio; // heard level after over before
    };
    const Case cases[] = {
        { "lofi_keys", "less crackle", "crackle", "Less Crackle", 0.708 },
        { "snare_crack", "less snap", "snap", "Less Snap", 0.708 },
        { "lofi_keys", "a bit less crackle", "crackle", "Less Crackle", 0.841 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        const auto heard = [&c] (const juce::var& patch)
        {
            const auto level = juce::String (c.layer) + ".level";
            return pathValue (patch, level) + commands::macroOffset (patch, level);
        };
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NEAR (heard (host.patch()) / heard (loadedSound (c.sound)), c.ratio, 0.01);
        EXPECT_GT (pathValue (host.patch(), juce::String (c.layer) + ".level"), 0.0);
        EXPECT_EQ (host.lastCommand().title, c.title);
    }
}

// Movement held at nothing is told as gone, once: two clauses that both read as the static
// quality make one card, and a route set to 0 "no longer moves" what it moved.
TEST_F (StepSizesAndCardWords, RoutesHeldStillAreToldAsStill)
{
    play ("glass_pad", { "static, no movement at all" });
    const auto card = host.lastCommand();
    EXPECT_EQ (card.title, "Static");
    EXPECT_TRUE (card.text.contains ("Sweep no longer moves it")) << card.text;
    EXPECT_FALSE (card.text.contains ("moves it less")) << card.text;
    EXPECT_EQ (test::routeAmount (host.patch(), "sweep", "wt.position"), 0.0);
}

// A slight detune is a small one: of an oscillator already tuned away from the other, its fine
// tuning goes a little further (no unison stack); of a single voice, a second copy rather than
// three. A plain "more detune" of a single voice still gives it three copies.
TEST_F (StepSizesAndCardWords, ASlightDetuneIsASmallStep)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;  // the setting that carries the detune
        double low, high;  // where it lands
        const char* voice; // that oscillator's unison
        double unison;
    };
    const Case cases[] = {
        { "chord_arp", "detune the saw a bit more", "saw.fine", 9.0, 11.0, "saw.unison", 1.0 },
        { "chord_arp", "detune the saw more", "saw.fine", 11.0, 13.0, "saw.unison", 1.0 },
        { "marimba", "detune it slightly", "sine.detune", 10.5, 20.0, "sine.unison", 2.0 },
        { "marimba", "more detune", "sine.detune", 10.5, 30.0, "sine.unison", 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GE (pathValue (host.patch(), c.path, 0.0), c.low);
        EXPECT_LE (pathValue (host.patch(), c.path, 0.0), c.high);
        EXPECT_EQ (pathValue (host.patch(), c.voice, 1.0), c.unison);
    }
}

// A controller routed to the output level lowers the level at rest so that, pushed all the way,
// it peaks where the sound did: the card says the sound is now that much quieter at rest.
TEST_F (StepSizesAndCardWords, AControllerOnTheLevelSaysTheSoundIsQuieterAtRest)
{
    const std::pair<const char*, const char*> cases[] = {
        { "church_organ", "swell pedal on the mod wheel" },
        { "warm_pad", "velocity to volume" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        const double lowered = pathValue (loadedSound (sound), "out.level", 0.0) - pathValue (host.patch(), "out.level", 0.0);
        ASSERT_GT (lowered, 1.0) << answer.reply;
        const auto quieter = juce::String (lowered) + " dB quieter than before";
        bool told = false;
        for (const auto& note : host.lastCommand().notes)
            told = told || note.contains (quieter);
        EXPECT_TRUE (told) << host.lastCommand().notes.joinIntoString (" | ");
    }
}
} // namespace
} // namespace kt
