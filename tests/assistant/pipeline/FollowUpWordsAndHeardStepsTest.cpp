#include "BankConversation.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/ModuleDesc.h"

// Follow-ups said with a comparative of their own ("drier still", "bigger" after a reverb) and
// steps whose size a player hears, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::pathValue;
using FollowUpWords = test::BankConversation;

// "send.<id>" is a send's level in dB, "voice.<key>" a voice setting; anything else as pathValue reads it, with a setting the
// patch leaves out read as 0.
double valueOf (const juce::var& patch, const juce::String& path)
{
    if (path.startsWith ("send."))
    {
        if (const auto* sends = patch.getProperty ("sends", {}).getArray())
            for (const auto& s : *sends)
                if (s.getProperty ("id", {}).toString() == path.fromFirstOccurrenceOf (".", false, false))
                    return (double) s.getProperty ("level_db", {});
        return std::nan ("");
    }
    if (path.startsWith ("voice."))
        return (double) patch.getProperty ("voice", {}).getProperty (juce::Identifier (path.fromFirstOccurrenceOf (".", false, false)), {});
    return pathValue (patch, path, 0.0);
}

// The second request goes on from the first: the setting moves the same way again (or, for a
// word said of a setting's name, that setting of the part just changed moves).
TEST_F (FollowUpWords, TheSecondRequestGoesOnFromTheFirst)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* second;
        const char* path;
        int way; // +1 up, -1 down, from where the first request left it
    };
    const Case cases[] = {
        // a big amount on "less" is further down, not a big step back
        { "square_lead", "less glide", "way less", "voice.glide_ms", -1 },
        { "acid_bass", "less glide", "much less", "voice.glide_ms", -1 },
        // "even" or "still" with a comparative of its own: that comparative once more
        { "reed_clarinet", "less reverb", "drier still", "send.room", -1 },
        { "reed_clarinet", "less reverb", "even drier", "send.room", -1 },
        { "reed_clarinet", "brighter", "brighter still", "tone.cutoff", +1 },
        { "warm_pad", "less reverb", "less still", "room_verb.mix", -1 },
        // a word said of a setting's name, after the part that has it was added or changed
        { "sync_lead", "add reverb", "bigger", "reverb1.size", +1 },
        { "vibraphone", "more reverb", "a bit larger", "room.size", +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.second);
        play (c.sound, { c.first });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double between = valueOf (host.patch(), c.path);
        answer = withBank.handleRequest (c.second);
        EXPECT_TRUE (answer.handled) << answer.reply;
        const double after = valueOf (host.patch(), c.path);
        if (c.way > 0)
            EXPECT_GT (after, between);
        else
            EXPECT_LT (after, between);
    }
}

// "Bigger" after a reverb is its size and nothing else: no oscillator added, no unison.
TEST_F (FollowUpWords, BiggerAfterAnAddedReverbLeavesTheVoiceAlone)
{
    play ("sync_lead", { "add reverb", "bigger" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (test::modulesOfType (host.patch(), "osc"), test::modulesOfType (test::loadedSound ("sync_lead"), "osc"));
}
// A movement's speed said in Hz is stored as said, unless the knobs that speed it up would take
// it past the end of its range: a tremolo under a knob adding six octaves then plays at the speed
// said, not at the rate's ceiling.
TEST_F (FollowUpWords, ASpeedSaidInHertzIsASpeedHeard)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        double hz;
        bool throughKnobs; // the speed heard with the knobs is the one said; else the one stored
        const char* title; // the card names the speed asked for, not a number stored apart from it
    };
    const Case cases[] = {
        { "vibraphone", "tremolo speed 5 hz", "motor.rate", 5.0, true, "Rate 5.00 Hz" },
        { "vibraphone", "tremolo rate 2 hz", "motor.rate", 2.0, true, "Rate 2.00 Hz" },
        // in range with the knob: the value is stored as said
        { "tine_keys", "tremolo rate 4 hz", "trem.rate", 4.0, false, "Rate 4.00 Hz" },
        { "square_lead", "vibrato rate 6 hz", "vib.rate", 6.0, false, "Rate 6.00 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        const double factor = c.throughKnobs ? std::exp2 (commands::macroOffset (after, c.path)) : 1.0;
        EXPECT_NEAR (valueOf (after, c.path) * factor, c.hz, c.hz * 0.01);
        EXPECT_EQ (host.record.title, juce::String (c.title));
    }
}
// "Staccato" is short, detached notes: a slow attack becomes one that starts the note at once,
// as well as the notes stopping sooner.
TEST_F (FollowUpWords, StaccatoStartsTheNoteAtOnce)
{
    const std::tuple<const char*, const char*> cases[] = {
        { "warm_pad", "more staccato" },
        { "warm_pad", "staccato" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        // The knobs move a time in octaves around its offset, as the engine does.
        const auto* env = findModuleDesc ("env", 0);
        ASSERT_NE (env, nullptr);
        const double around = env->params[(size_t) env->paramIndex ("attack")].logOffset;
        const double heard = (valueOf (after, "aenv.attack") + around) * std::exp2 (commands::macroOffset (after, "aenv.attack")) - around;
        EXPECT_LE (heard, 30.0);
        EXPECT_LT (valueOf (after, "aenv.release"), valueOf (test::loadedSound (sound), "aenv.release"));
    }
}
} // namespace
} // namespace kt
