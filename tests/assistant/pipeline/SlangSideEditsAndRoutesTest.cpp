#include "BankConversation.h"

// Requests whose wording or whose sound leads the pipeline to a neighbour of what was asked: slang
// for "more", a clause that says how a first one is meant, envelopes that are not the note's
// shape, cards that repeat the request, and controller routes to the part that does what the
// player named, on factory sounds through the whole pipeline with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using SlangAndSideEdits = test::BankConversation;

// A send's level in dB; NaN when the patch has no send of that id.
double sendLevel (const juce::var& patch, const juce::String& id)
{
    if (const auto* sends = patch.getProperty ("sends", {}).getArray())
        for (const auto& s : *sends)
            if (s.getProperty ("id", {}).toString() == id)
                return (double) s.getProperty ("level_db", {});
    return std::nan ("");
}

// Typed slang for "more" turns up the effect the sound already sends to, as "more" does; it adds
// no second one.
TEST_F (SlangAndSideEdits, SlangForMoreRaisesTheSendItHas)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* send;
        const char* effectType;
    };
    const Case cases[] = {
        { "soft_pluck", "moar reverb", "room", "reverb" },
        { "chip_lead", "moar echo", "echo", "delay" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        EXPECT_GT (sendLevel (after, c.send), sendLevel (loaded, c.send));
        EXPECT_EQ (countOfType (after, c.effectType), countOfType (loaded, c.effectType));
    }
}

// A card's title names the setting once, even where the value's unit is the setting's own name.
TEST_F (SlangAndSideEdits, TheTitleNamesTheSettingOnce)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "shape_pulse", "16 steps", "16 steps" },
        { "shape_pulse", "steps 12", "12 steps" },
        { "soft_pluck", "unison 4 voices", "Unison 4 voices" },
        { "soft_pluck", "attack 20 ms", "Attack 20 ms" },
    };
    for (const auto& [sound, request, title] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (host.record.title, juce::String (title));
    }
}
} // namespace
} // namespace kt
