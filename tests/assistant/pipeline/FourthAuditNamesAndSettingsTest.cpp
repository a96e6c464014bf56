#include "BankConversation.h"

#include <cmath>

// Requests that name a part, a kind or a setting the way a musician sees it: "more fold" on a
// wavetable already folding, "glide off" on a setting that has no switch. Each runs through the
// whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using FourthAuditNames = test::BankConversation;

// A setting's value as text ("fold", "0.3"); with an empty id, the voice section's setting.
juce::String textIn (const juce::var& patch, const juce::String& id, const juce::String& param)
{
    if (id.isEmpty())
        return patch.getProperty ("voice", {}).getProperty (param, {}).toString();
    const auto v = paramIn (patch, id, param);
    return v.getProperty ("value", v).toString();
}

struct Edit
{
    const char* sound;
    const char* request;
    const char* id;      // the module; empty for the voice section
    const char* param;   // the setting that must move
    int way;             // +1 up, -1 down, 0 set to `value`
    const char* value;   // with way 0: the text it must read after
    const char* kept;    // a setting of the same module that must stay put; empty when none
};

void expectEdit (FourthAuditNames& t, const Edit& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto before = textIn (loadedSound (c.sound), c.id, c.param);
    const auto after = textIn (t.host.patch(), c.id, c.param);
    if (c.way == 0 && juce::String (c.value).containsOnly ("-0123456789."))
        EXPECT_DOUBLE_EQ (after.getDoubleValue(), juce::String (c.value).getDoubleValue()) << before << " -> " << after;
    else if (c.way == 0)
        EXPECT_EQ (after, juce::String (c.value)) << before << " -> " << after;
    else
        EXPECT_GT ((after.getDoubleValue() - before.getDoubleValue()) * c.way, 0.0) << before << " -> " << after;
    if (juce::String (c.kept).isNotEmpty())
    {
        EXPECT_EQ (textIn (t.host.patch(), c.id, c.kept), textIn (loadedSound (c.sound), c.id, c.kept)) << c.kept;
    }
}

// A kind word with more or less, where a module already plays that kind, moves how much of the
// kind is heard; it is no refusal ("It is already a fold") and leaves the kind and the level alone.
// Where nothing plays the kind yet, the word still sets it.
TEST_F (FourthAuditNames, MoreOrLessOfAKindAlreadyPlayedMovesItsAmount)
{
    const Edit cases[] = {
        { "growl_bass", "more fold on the wavetable", "wt", "warp_amount", +1, "", "warp" },
        { "growl_bass", "more fold", "wt", "warp_amount", +1, "", "warp" },
        // The fold shapes the wavetable: less of it is not a quieter wavetable.
        { "growl_bass", "less fold", "wt", "warp_amount", -1, "", "level" },
        { "lofi_keys", "less bitcrush", "crush", "mix", -1, "", "mode" },
        { "lofi_keys", "more bitcrush", "crush", "mix", +1, "", "mode" },
        { "boom_808", "more tube", "sat", "drive", +1, "", "mode" },
        { "sync_lead", "more fold", "edge", "mode", 0, "fold", "" },
    };
    for (const auto& c : cases)
        expectEdit (*this, c);
}

// "Off" for a setting whose value means off goes to that value; "on" names no amount, so it still
// asks for one.
TEST_F (FourthAuditNames, OffForASettingWithAnOffValueGoesThere)
{
    const Edit cases[] = {
        { "reed_clarinet", "glide off", "", "glide_ms", 0, "0", "" },
        { "reed_clarinet", "turn the glide off", "", "glide_ms", 0, "0", "" },
    };
    for (const auto& c : cases)
        expectEdit (*this, c);

    play ("reed_clarinet", { "glide on" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_EQ (textIn (host.patch(), "", "glide_ms"), textIn (loadedSound ("reed_clarinet"), "", "glide_ms"));
}
// "+3 dB" is a boost from where the level stands (as far as the limiter leaves room); a negative
// figure is a level to set. The card's title names the level the patch ends at.
TEST_F (FourthAuditNames, APlusSignedDecibelFigureIsABoost)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path; // "master", or the send's id
        double boost;     // the most it may move; 0: set to `level`
        double level;
    };
    const Case cases[] = {
        { "warm_pad", "+3db", "master", 3.0, 0.0 },
        { "boom_808", "master +3 dB", "master", 3.0, 0.0 },
        { "warm_pad", "reverb send +3db", "room", 3.0, 0.0 },
        { "warm_pad", "-3db", "master", 0.0, -3.0 },
    };
    const auto levelIn = [] (const juce::var& patch, const juce::String& path)
    {
        if (path == "master")
            return (double) patch.getProperty ("master_gain_db", 0.0);
        for (const auto& send : *patch.getProperty ("sends", {}).getArray())
            if (send.getProperty ("id", {}).toString() == path)
                return (double) send.getProperty ("level_db", 0.0);
        return 0.0;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double before = levelIn (loadedSound (c.sound), c.path);
        const double after = levelIn (host.patch(), c.path);
        if (c.boost == 0.0)
        {
            EXPECT_NEAR (after, c.level, 1.0e-6);
            continue;
        }
        EXPECT_GT (after, before);
        EXPECT_LE (after, before + c.boost + 1.0e-6);
        const auto shown = juce::String (std::round (after * 10.0) / 10.0);
        EXPECT_TRUE (host.record.title.contains (shown + " dB")) << host.record.title << " at " << after;
    }
}
// A speed asked of a part: "slow the phaser down" and "speed up the chorus" move its speed, also
// split around the part and when a part is called Slow; a filter, which has no speed of its own,
// moves as fast as what modulates it. A synced part moves its note length, not its free rate.
TEST_F (FourthAuditNames, ASpeedAskedOfAPartMovesItsSpeed)
{
    const Edit cases[] = {
        { "evolving_pad", "slow the phaser down", "slow", "division", 0, "4 bars", "depth" },
        { "evolving_pad", "slow down the phaser", "slow", "division", 0, "4 bars", "feedback" },
        { "evolving_pad", "speed up the phaser", "slow", "division", 0, "1 bar", "rate" },
        { "warm_pad", "slow the chorus down", "chor", "rate", -1, "", "mix" },
        { "warm_pad", "speed the lfo up", "drift", "rate", +1, "", "" },
        { "evolving_pad", "filter opens quicker", "open", "time", -1, "", "" },
        { "trance_gate_arp", "filter sweep slower", "breathe", "division", 0, "2 bars", "" },
        { "trance_gate_arp", "faster filter wobble", "breathe", "division", 0, "1/2", "" },
        // A setting asked to be faster moves as fast as what moves it: the pitch envelope's fall,
        // while the body's own pitch offset stays unwritten (no semitone sharp).
        { "boom_808", "pitch drop faster", "penv", "decay", -1, "", "" },
        { "boom_808", "pitch drop faster", "body", "pitch", 0, "", "" },
        { "acid_bass", "filter sweep faster", "fenv", "decay", -1, "", "" },
        // When a vibrato starts is its fade-in, not its depth.
        { "reed_clarinet", "vibrato should kick in sooner", "vib", "fade_in", -1, "", "rate" },
        { "reed_clarinet", "vibrato starts later", "vib", "fade_in", +1, "", "rate" },
    };
    for (const auto& c : cases)
        expectEdit (*this, c);
}
// "ramp time" names the ramp and its time: the ramp the patch has moves, and no delay is added
// for a time of its own. A setting word the named part lacks that only says its sound ("the bell
// tone") is the part.
TEST_F (FourthAuditNames, ASettingSaidWithItsPartsNameIsThatPartsSetting)
{
    const Edit cases[] = {
        { "evolving_pad", "ramp time 10 seconds", "open", "time", 0, "10000", "" },
        { "evolving_pad", "shorter ramp time", "open", "time", -1, "", "" },
        // "Tone" said of a part without a tone setting is its sound: more of the part.
        { "lofi_keys", "more of the bell tone", "bell", "level", +1, "", "semi" },
        { "lofi_keys", "less keys tone", "keys", "level", -1, "", "" },
        // The oscillator that carries the sound is no sub for a faint bell partial two octaves up:
        // a detune reaches it.
        { "lofi_keys", "detune it a little", "keys", "detune", +1, "", "wave" },
    };
    for (const auto& c : cases)
    {
        expectEdit (*this, c);
        EXPECT_TRUE (paramIn (host.patch(), "delay1", "time").isVoid()) << c.request;
    }
}
// Faster or slower said of a knob by its name turns it the way that speeds up or slows down what
// it moves (Evolve raises an LFO's rate); a knob that moves no speed takes no speed word.
TEST_F (FourthAuditNames, ASpeedSaidOfAKnobTurnsItThatWay)
{
    struct Case
    {
        const char* request;
        int way; // the Evolve knob: +1 up, -1 down
    };
    const Case cases[] = { { "evolve faster", +1 }, { "slower evolve", -1 }, { "evolve a bit faster", +1 } };
    const auto knob = [] (const juce::var& patch, int index) { return (double) patch.getProperty ("macros", {})[index].getProperty ("value", 0.0); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("evolving_pad", { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT ((knob (host.patch(), 0) - knob (loadedSound ("evolving_pad"), 0)) * c.way, 0.0);
    }
    play ("evolving_pad", { "open faster" });
    EXPECT_EQ (knob (host.patch(), 1), knob (loadedSound ("evolving_pad"), 1));
}
// A pitch interval said of an envelope is how far it moves the pitch: its route into the pitch
// takes the interval (octaves in semitones), keeping the way it bends.
TEST_F (FourthAuditNames, APitchIntervalSaidOfAnEnvelopeIsItsDepth)
{
    struct Case
    {
        const char* request;
        double semitones;
    };
    const Case cases[] = { { "pitch envelope 24 semis", 24.0 }, { "penv 2 octaves", 24.0 }, { "pitch envelope to 7 semitones", 7.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("boom_808", { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_DOUBLE_EQ (test::routeAmount (host.patch(), "penv", "body.pitch"), c.semitones);
        EXPECT_EQ (paramIn (host.patch(), "penv", "attack"), paramIn (loadedSound ("boom_808"), "penv", "attack"));
    }
}
} // namespace
} // namespace kt
