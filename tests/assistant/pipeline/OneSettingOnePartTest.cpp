#include "BankConversation.h"

// Requests that name one setting or one part and must leave the rest of the patch as the sound has
// it: each case names what the request must move and what it must keep.

namespace kt
{
namespace
{
using Case = test::MovedAndKeptCase;
using OneSettingOnePart = test::BankConversation;

// A sustain said for the note is held by the envelopes that shape the note. An envelope that falls
// to nothing inside it and only opens a layer's gain (a tine's ping, a music box's tick, a pipe's
// chiff) is how the note starts: given a sustain, that start would hold under every held note.
TEST_F (OneSettingOnePart, ASustainLeavesTheEnvelopeOfAStartingLayer)
{
    test::playEachMovedAndKept (*this, {
        { "tine_keys", "more sustain", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "tine_keys", "raise the sustain a bit", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "tine_keys", "sustain 0.5", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "music_box", "sustain 0.4", { "aenv.sustain" }, { "tenv.sustain" } },
        { "pan_pipes", "more sustain", { "blow.sustain" }, { "cenv.sustain" } },
    });
}

// The macro on the mod wheel is a control the player's hand knows: taking a movement out leaves it
// where it is, moving nothing, and says so. The movement said again comes back as new.
TEST_F (OneSettingOnePart, TakingAMovementOutKeepsTheWheelMacro)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "solo_violin", "no vibrato", "Vibrato rate" },
        { "solo_violin", "take the vibrato off", "Vibrato rate" },
        { "tine_keys", "turn off the tremolo", "Tremolo rate" },
        { "tine_keys", "no tremolo please", "Tremolo rate" },
    };
    const auto wheelMacro = [] (const juce::var& patch, const juce::String& name)
    {
        if (const auto* macros = patch.getProperty ("macros", {}).getArray())
            for (const auto& macro : *macros)
                if (macro.getProperty ("name", {}).toString() == name)
                    return (bool) macro.getProperty ("wheel", false);
        return false;
    };
    for (const auto& [sound, request, macro] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        const auto loaded = test::loadedSound (sound);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_LT (host.patch().getProperty ("modulations", {}).size(), loaded.getProperty ("modulations", {}).size());
        EXPECT_TRUE (wheelMacro (host.patch(), macro));
        EXPECT_TRUE (host.record.notes.joinIntoString ("|").contains ("moves nothing now")) << host.record.notes.joinIntoString ("|");
    }
    play ("solo_violin", { "no vibrato", "more vibrato" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    bool vibrato = false;
    const auto after = host.patch();
    if (const auto* routes = after.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
            vibrato = vibrato || route.getProperty ("to", {}).toString() == "str.tune";
    EXPECT_TRUE (vibrato);
}

// A length said alone after a comparative of speed or length is how far that change goes: the
// value of the setting the clause before it names. Alone, bars would go to whatever takes a note
// length (the echo's division), and a time to nothing.
TEST_F (OneSettingOnePart, ALengthAfterAComparativeIsThatSettingsValue)
{
    const std::tuple<const char*, const char*, const char*, juce::var> cases[] = {
        { "berlin_seq", "sweep slower, 8 bars", "sweep.length", "8 bars" },
        { "berlin_seq", "slower sweep, 16 bars", "sweep.length", "16 bars" },
        { "evolving_pad", "slower open, 10 seconds", "open.time", 10000.0 },
        { "evolving_pad", "faster attack, 50 ms", "aenv.attack", 50.0 },
        { "evolving_pad", "longer release, 4 s", "aenv.release", 4000.0 },
        { "evolving_pad", "longer release, to 5 seconds", "aenv.release", 5000.0 },
    };
    for (const auto& [sound, request, path, value] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        const juce::String at (path);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (test::paramIn (host.patch(), at.upToFirstOccurrenceOf (".", false, false), at.fromFirstOccurrenceOf (".", false, false)), value);
        EXPECT_EQ (test::paramIn (host.patch(), "echo_delay", "division"), test::paramIn (test::loadedSound (sound), "echo_delay", "division"));
    }
}

// A decay stepped with no envelope named rings the note on. A pitch drop over well inside the note
// (a kick's or an 808's punch) keeps its speed; a zap's dive that spans the note stretches with it.
TEST_F (OneSettingOnePart, ADecayStepLeavesAPitchDropInsideTheNote)
{
    test::playEachMovedAndKept (*this, {
        { "boom_808", "longer decay", { "aenv.decay" }, { "penv.decay" } },
        { "deep_kick", "shorter decay", { "aenv.decay" }, { "penv.decay" } },
        { "punch_kick", "a bit more decay", { "aenv.decay" }, { "penv.decay" } },
        { "laser_zap", "longer decay", { "aenv.decay", "dive.decay" }, {} },
    });
    play ("boom_808", { "punchier", "undo that", "longer decay instead" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_GT (test::valueAt (host.patch(), "aenv.decay"), test::valueAt (test::loadedSound ("boom_808"), "aenv.decay"));
    EXPECT_EQ (test::valueAt (host.patch(), "penv.decay"), test::valueAt (test::loadedSound ("boom_808"), "penv.decay"));
}

// A big reverb or an amount of it asked where the patch's reverb sits on a send turns that one up,
// as "more reverb" does, even where its room is bigger than the size the words give: a second,
// smaller room in the chain would stack under it. A small one is another room.
TEST_F (OneSettingOnePart, ABigReverbTurnsUpTheOneOnTheSend)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "evolving_pad", "huge reverb", false },
        { "evolving_pad", "add a big reverb", false },
        { "evolving_pad", "lots of reverb", false },
        { "berlin_seq", "huge reverb", false },
        { "evolving_pad", "add a small reverb", true },
    };
    for (const auto& [sound, request, added] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        const auto loaded = test::loadedSound (sound);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.patch().getProperty ("fx", {}).size() > loaded.getProperty ("fx", {}).size(), added);
        if (! added)
            EXPECT_GT (test::pathValue (host.patch(), "send.room"), test::pathValue (loaded, "send.room"));
    }
}

// Drift asked more or less of a voice that drifts of itself moves the voice's own drift, and a step
// back after it takes part of that back; a voice with none is given the drifting LFO.
TEST_F (OneSettingOnePart, DriftMovesTheVoicesOwnDrift)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        { "evolving_pad", "more drift", +1 },
        { "evolving_pad", "a bit more analog drift", +1 },
        { "evolving_pad", "less drift", -1 },
        { "warm_pad", "more drift", +1 },
        { "warm_pad", "less voice drift", -1 },
    };
    for (const auto& [sound, request, way] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        const auto loaded = test::loadedSound (sound);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double before = loaded["voice"]["drift"], after = host.patch()["voice"]["drift"];
        EXPECT_EQ (after > before ? 1 : after < before ? -1 : 0, way);
        EXPECT_EQ (host.patch().getProperty ("modulations", {}).size(), loaded.getProperty ("modulations", {}).size());
    }
    play ("evolving_pad", { "more drift", "too much" });
    const double loaded = test::loadedSound ("evolving_pad")["voice"]["drift"], back = host.patch()["voice"]["drift"];
    EXPECT_GT (back, loaded);
    EXPECT_LT (back, 2.0 * loaded);
    play ("acid_bass", { "more drift" });
    EXPECT_GT (host.patch().getProperty ("modulations", {}).size(), test::loadedSound ("acid_bass").getProperty ("modulations", {}).size());
}

// Bark is the tone's edge: less of it takes the edge off and leaves the start of each note as fast.
TEST_F (OneSettingOnePart, LessBarkLeavesTheAttack)
{
    test::playEachMovedAndKept (*this, {
        { "tine_keys", "less bark", { "body.fm_depth" }, { "aenv.attack", "ping_env.attack" } },
        { "tine_keys", "not so barky", { "body.fm_depth" }, { "aenv.attack" } },
        { "fm_bass", "less bark", { "car.fm_depth" }, { "aenv.attack" } },
        { "acid_bass", "less bark please", {}, { "aenv.attack" } },
    });
}
} // namespace
} // namespace kt
