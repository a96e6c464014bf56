#include "BankConversation.h"

// A sound's knobs called by the names its designer gave them, in the words players wrap around a
// name: complaints ("way too much snarl"), lacks ("not enough howl"), placing verbs ("put strike
// at 80") and ends ("snarl maxed"). The name is the sound's own, so the way and the amount must be
// read from the words around it whatever the name is.

namespace kt
{
namespace
{
using test::knobOf;
using test::loadedSound;
using changes::dispatch::moduleById;
using test::valueAt;
using test::wheelMacro;
using KnobNamesInPlayersWords = test::BankConversation;

int macroCount (const juce::var& patch)
{
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    return macros == nullptr ? 0 : macros->size();
}

TEST_F (KnobNamesInPlayersWords, TheWordsAroundAKnobsNameTurnIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob;
        int way;        // +1 up, -1 down, 0: to `to`
        double to = -1; // where the knob ends when way is 0
    };
    const Case cases[] = {
        // A lack or an excess said of the knob's name.
        { "fm_bell", "it needs more strike", "macro1", 1 },
        { "wind_sweep", "not enough howl", "macro1", 1 },
        { "ocean_waves", "add more tide", "macro1", 1 },
        { "growl_bass", "way too much snarl", "macro1", -1 },
        { "brass_section", "the blare is too much", "macro1", -1 },
        { "vibraphone", "it has too much motor speed", "macro1", -1 },
        { "funky_clav", "not so much quack", "macro1", -1 },
        { "fm_bell", "ease off the strike", "macro1", -1 },
        { "funky_clav", "ease off the quack", "macro1", -1 },
        { "growl_bass", "ease up on the snarl", "macro1", -1 },
        // "all the way" goes to the end the way says, the top only when none is said.
        { "wind_sweep", "howl all the way down", "macro1", 0, 0.0 },
        { "fm_bell", "strike all the way", "macro1", 0, 1.0 },
        // Placing verbs with where, and the ends players type.
        { "fm_bell", "put strike at 80", "macro1", 0, 0.8 },
        { "wind_sweep", "move howl to 80%", "macro1", 0, 0.8 },
        { "vibraphone", "put the motor speed to 80 percent", "macro1", 0, 0.8 },
        { "growl_bass", "snarl maxed", "macro1", 0, 1.0 },
        { "funky_clav", "max out quack", "macro1", 0, 1.0 },
        { "brass_section", "put blare at max", "macro1", 0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const double before = knobOf (loaded, c.knob), after = knobOf (host.patch(), c.knob);
        if (c.way == 0)
            EXPECT_NEAR (after, c.to, 1.0e-3);
        else
            EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after;
    }
}

// "back off the howl" is a way down, not "off": the knob steps down and leaves the layers it
// brings in playing, where turning it off would silence them.
TEST_F (KnobNamesInPlayersWords, BackingOffIsAStepNotOff)
{
    const auto loaded = loadedSound ("wind_sweep");
    play ("wind_sweep", { "back off the howl" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_LT (knobOf (host.patch(), "macro1"), knobOf (loaded, "macro1"));
    EXPECT_GT (knobOf (host.patch(), "macro1"), 0.0);
    EXPECT_EQ (valueAt (host.patch(), "air.level"), valueAt (loaded, "air.level"));
}

// Words around a name that say no turn of it leave the knob where it is: a placing verb with no
// place, adding without "more", a place in the sound where a quality is heard.
TEST_F (KnobNamesInPlayersWords, WordsThatSayNoTurnLeaveTheKnob)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob;
    };
    const Case cases[] = {
        { "fm_bell", "add strike", "macro1" },
        { "wind_sweep", "put an lfo on the howl", "macro1" },
        { "pan_pipes", "needs more air up top", "macro1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_EQ (knobOf (host.patch(), c.knob), knobOf (loaded, c.knob));
    }
}
// "put the strike macro on the mod wheel": the knob the patch has, called by its name and "macro",
// goes on the wheel; no new knob is made for a setting the words do not say.
TEST_F (KnobNamesInPlayersWords, AKnobCalledAMacroGoesOnTheWheel)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob;
    };
    const Case cases[] = {
        { "fm_bell", "put the strike macro on the modwheel", "macro1" },
        { "wind_sweep", "put the howl macro on the mod wheel", "macro1" },
        { "growl_bass", "put the snarl macro on the modwheel", "macro1" },
        { "funky_clav", "assign the quack macro to the mod wheel", "macro1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (wheelMacro (host.patch()), juce::String (c.knob));
        EXPECT_EQ (macroCount (host.patch()), macroCount (loaded));
    }
}

// A part called by its own name and silenced in players' words: "no more click" takes it out
// rather than reading "more click", and a source turned "all the way down" goes down in level,
// not in tuning (a tuning has no end a player turns a part to).
TEST_F (KnobNamesInPlayersWords, APartSilencedInPlayersWordsGoesQuiet)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* part;
    };
    const Case cases[] = {
        { "deep_kick", "no more click", "click" },
        { "pan_pipes", "no more chiff", "chiff" },
        { "tine_keys", "no more ping", "ping" },
        { "supersaw_lead", "turn the saws all the way down", "saws" },
        { "tine_keys", "turn the ping all the way down", "ping" },
        { "drawbar_organ", "turn the click all the way down", "click" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto part = moduleById (host.patch(), c.part);
        if (part.isObject())
        {
            EXPECT_LT (valueAt (host.patch(), juce::String (c.part) + ".level"), valueAt (loaded, juce::String (c.part) + ".level"));
            for (const char* tuning : { ".semi", ".pitch" })
                EXPECT_EQ (valueAt (host.patch(), c.part + juce::String (tuning)), valueAt (loaded, c.part + juce::String (tuning)));
        }
    }
}
// "pull the sub back": a two-word verb of less said around the part it moves lowers that part,
// where the words apart read as bringing the part in (which turned an existing one up); the same
// for an effect ("dial the reverb back"). "bring the sub back" says no verb and keeps its reading.
TEST_F (KnobNamesInPlayersWords, AVerbSaidAroundAPartMovesIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        int way;
    };
    const Case cases[] = {
        { "growl_bass", "pull the sub back", "sub.level", -1 },
        { "wind_sweep", "pull the noise back a bit", "air.level", -1 },
        { "deep_kick", "pull the click back", "click.level", -1 },
        { "fm_bell", "dial the reverb back", "send.room", -1 },
        { "growl_bass", "bring the sub back", "sub.level", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT ((test::pathValue (host.patch(), c.path) - test::pathValue (loaded, c.path)) * c.way, 0.0);
    }
}
} // namespace
} // namespace kt
