#include "BankConversation.h"

#include <cmath>

// A setting with an amount turned "on" by name ("glide on"), and a modulator's own settings said
// in player words. Each runs through the whole pipeline on factory sounds of different build.

namespace kt
{
namespace
{
using test::paramIn;

using SwitchedOnAndModulatorWords = test::BankConversation;

// "voice.<name>" is the voice's setting, "<id>.<param>" a module's; NaN where the patch leaves it out.
double settingIn (const juce::var& patch, const juce::String& path)
{
    const auto head = path.upToFirstOccurrenceOf (".", false, false);
    const auto rest = path.fromFirstOccurrenceOf (".", false, false);
    const auto v = head == "voice" ? patch.getProperty ("voice", {}).getProperty (juce::Identifier (rest), {}) : paramIn (patch, head, rest);
    const auto value = v.getProperty ("value", v);
    return value.isVoid() ? std::nan ("") : (double) value;
}

struct SettingCase
{
    const char* sound;
    const char* request;
    const char* path; // "voice.<name>" or "<id>.<param>"
    double expected;
};

void expectSettings (SwitchedOnAndModulatorWords& t, std::initializer_list<SettingCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        t.play (c.sound, { c.request });
        ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
        EXPECT_DOUBLE_EQ (settingIn (t.host.patch(), c.path), c.expected);
    }
}

// A continuous setting that is off goes to the amount it takes when switched on, as "add glide"
// does, instead of being refused as "not a switch".
TEST_F (SwitchedOnAndModulatorWords, ASettingThatIsOffSwitchedOnTakesItsOnAmount)
{
    expectSettings (*this, {
                               { "fm_bass", "glide on", "voice.glide_ms", 80.0 },
                               { "fm_bass", "turn the glide on", "voice.glide_ms", 80.0 },
                               { "fm_bass", "portamento on", "voice.glide_ms", 80.0 },
                               { "tine_keys", "glide on", "voice.glide_ms", 80.0 },
                               { "fm_bass", "unison on", "car.unison", 3.0 },
                           });
}

// A number in Hz said with a modulator named by what it does is how fast it runs, not how far it
// moves: the depth of its route stays.
TEST_F (SwitchedOnAndModulatorWords, HertzSaidWithAModulatorSetsItsRate)
{
    expectSettings (*this, {
                               { "solo_violin", "vibrato 7 hz", "vib.rate", 7.0 },
                               { "solo_violin", "set the vibrato to 5 hz", "vib.rate", 5.0 },
                               { "bowed_cello", "vibrato at 6hz", "vib.rate", 6.0 },
                               { "tine_keys", "tremolo 4 hz", "trem.rate", 4.0 },
                           });
    play ("solo_violin", { "vibrato 7 hz" });
    EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "vib", "str.tune"), test::routeAmount (test::loadedSound ("solo_violin"), "vib", "str.tune"));
}
// "Pitch envelope faster": the word before "envelope" says which envelope, not a setting of it;
// read as a setting, the pitch was refused as missing from a patch whose envelope moves it.
TEST_F (SwitchedOnAndModulatorWords, AnEnvelopeNamedByWhatItMovesTakesTheTimeWord)
{
    test::playEachMovedAndKept (*this, {
                                           { "boom_808", "pitch envelope faster", { "penv.decay" }, { "aenv.decay", "route.penv>body.pitch" } },
                                           { "boom_808", "shorter pitch envelope", { "penv.decay" }, { "aenv.decay" } },
                                           { "punch_kick", "pitch env shorter", { "penv.decay" }, { "aenv.decay" } },
                                           { "boom_808", "pitch envelope slower", { "penv.decay" }, { "aenv.decay" } },
                                       });
}
// A refusal about a modulator claims only what is missing: these sounds have envelopes, none on
// the filter (an LFO does the berlin sequence's per-step sweep; the 808 has no filter at all).
TEST_F (SwitchedOnAndModulatorWords, AnEnvelopeMissingFromTheFilterIsNotMissingFromThePatch)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        { "berlin_seq", "less filter envelope", "No envelope moves Filt cutoff in this patch: Sweep and Fenv move it." },
        { "boom_808", "less filter envelope", "There is no filter in this patch for an envelope to move." },
        { "boom_808", "filter envelope faster", "There is no filter envelope in this patch" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.reply.startsWith (c.reply)) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("There is no envelope")) << answer.reply;
    }
}
// "Delay the vibrato" is how late it comes in (its fade-in), not an echo effect added after it.
TEST_F (SwitchedOnAndModulatorWords, DelayingTheVibratoLengthensItsFadeIn)
{
    test::playEachMovedAndKept (*this, {
                                           { "bowed_cello", "delay the vibrato so it comes in later", { "vib.fade_in" }, { "route.vib>str.tune" } },
                                           { "solo_violin", "delay the vibrato a bit", { "vib.fade_in" }, { "vib.rate" } },
                                       });
    for (const char* sound : { "bowed_cello", "solo_violin" })
    {
        play (sound, { "delay the vibrato" });
        EXPECT_GT (test::valueAt (host.patch(), "vib.fade_in"), test::valueAt (test::loadedSound (sound), "vib.fade_in")) << sound;
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (test::loadedSound (sound))) << sound;
    }
}
// Velocity on an envelope's depth: no route moves another's depth, but the envelope scales itself
// by how hard the key is struck, so the refusal gives that setting, and the words it gives work.
TEST_F (SwitchedOnAndModulatorWords, VelocityOnAnEnvelopesDepthPointsToItsOwnVelocity)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* envelope;
    };
    const Case cases[] = {
        { "laser_zap", "make velocity control the dive depth", "dive" },
        { "boom_808", "velocity to the penv depth", "penv" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (answer.outcome, Outcome::refused);
        const auto advice = answer.reply.fromFirstOccurrenceOf ("say \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        ASSERT_EQ (advice, juce::String (c.envelope) + " velocity 50 %") << answer.reply;
        play (c.sound, { advice });
        EXPECT_DOUBLE_EQ (settingIn (host.patch(), juce::String (c.envelope) + ".velocity"), 0.5);
    }
    // The wheel has no such setting on an envelope: what it turns now is said instead.
    play ("laser_zap", { "mod wheel controls the dive depth" });
    EXPECT_FALSE (answer.reply.contains ("velocity setting")) << answer.reply;
}
} // namespace
} // namespace kt
