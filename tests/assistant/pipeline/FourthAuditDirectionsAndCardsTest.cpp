#include "BankConversation.h"

// Requests a sound's designer already answered (its own directions, in its own words) and
// controller routes named by the module they move, on factory sounds through the whole pipeline
// with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using test::paramIn;
using test::wheelMacro;
using DirectionsAndRoutes = test::BankConversation;

// A quality the sound has a direction for, by name or by the very words of one of its phrases,
// moves what the direction moves, not what a general recipe would add or shorten.
TEST_F (DirectionsAndRoutes, TheSoundsOwnDirectionAnswersItsWords)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* from;  // a route the direction deepens ("" when it moves a setting)
        const char* to;
        const char* raised; // "id.param" the direction raises ("" when it moves a route)
        const char* notAdded; // a module type the general recipe would have added
    };
    const Case cases[] = {
        { "boom_808", "more punch", "penv", "body.pitch", "", "osc" },
        { "boom_808", "make it knock", "penv", "body.pitch", "", "osc" },
        { "growl_bass", "heavier", "", "", "sub.level", "eq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto after = host.patch();
        if (*c.from != 0)
        {
            EXPECT_GT (std::abs (test::routeAmount (after, c.from, c.to)), std::abs (test::routeAmount (loaded, c.from, c.to)));
        }
        if (*c.raised != 0)
        {
            EXPECT_GT (test::valueAt (after, c.raised), test::valueAt (loaded, c.raised));
        }
        EXPECT_EQ (countOfType (after, c.notAdded), countOfType (loaded, c.notAdded));
    }
}

// A controller sent to a module without a setting goes to the knob a player means on it; a
// module with no such knob still asks which setting.
TEST_F (DirectionsAndRoutes, AControllerToAModuleMovesItsMainKnob)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* from; // "wheel": the mod wheel's macro
        const char* to;   // "" when the request must be refused
    };
    const Case cases[] = {
        { "growl_bass", "velocity opens the filter", "velocity", "vox.cutoff" },
        { "string_ensemble", "velocity to filter", "velocity", "filt.cutoff" },
        { "growl_bass", "mod wheel sweeps the wavetable position", "wheel", "wt.position" },
        { "growl_bass", "mod wheel to the wavetable", "wheel", "wt.position" },
        { "growl_bass", "velocity to the sub", "velocity", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto after = host.patch();
        if (*c.to == 0)
        {
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_TRUE (answer.reply.contains ("say which")) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (after), juce::JSON::toString (loadedSound (c.sound)));
            continue;
        }
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto from = juce::String (c.from) == "wheel" ? wheelMacro (after) : juce::String (c.from);
        ASSERT_TRUE (from.isNotEmpty());
        EXPECT_NE (test::routeAmount (after, from, c.to), 0.0);
    }
}
// The card tells what was done and only that: an effect put on a new send is not "in the
// effects" of the chain, and a detune of an oscillator that plays one voice is nothing to hear.
TEST_F (DirectionsAndRoutes, TheCardSaysOnlyWhatWasDone)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* noted;   // a note the card must hold ("" for none)
        const char* unsaid;  // words neither the text nor any note may hold
    };
    const Case cases[] = {
        { "acid_bass", "add a reverb on a send", "On a new send", "in the effects" },
        { "acid_bass", "add a chorus on a send", "On a new send", "in the effects" },
        { "lofi_keys", "warmer", "", "detune" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto notes = host.record.notes.joinIntoString ("|");
        if (*c.noted != 0)
        {
            EXPECT_TRUE (notes.contains (c.noted)) << notes;
        }
        EXPECT_FALSE (notes.containsIgnoreCase (c.unsaid)) << notes;
        EXPECT_FALSE (host.record.text.containsIgnoreCase (c.unsaid)) << host.record.text;
    }
}
// A wobble moves the filter as it is wherever its cutoff is heard: a formant filter's cutoff
// shifts its vowels, so it stays a formant filter, and a low pass of either slope is heard as
// brightness already (a silent switch of its mode would change the whole sound without the card
// saying so).
TEST_F (DirectionsAndRoutes, AWobbleLeavesAFilterWhoseCutoffIsHeard)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "growl_bass", "add a wobble at 1/8", "vox" },
        { "acid_bass", "add a wobble", "filt" },
        // a 12 dB low pass is already a low pass: its slope is the sound's own
        { "sub_bass", "make it wobble on 1/8", "filt" },
    };
    for (const auto& [sound, request, filter] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto after = host.patch();
        EXPECT_NE (test::routeAmount (after, "lfo1", juce::String (filter) + ".cutoff"), 0.0);
        EXPECT_EQ (paramIn (after, filter, "mode").toString(), paramIn (loadedSound (sound), filter, "mode").toString());
    }
}
} // namespace
} // namespace kt
