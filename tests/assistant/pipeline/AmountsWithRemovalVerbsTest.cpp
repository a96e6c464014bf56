#include "BankConversation.h"

#include <cmath>

// How much a player says with a verb that takes something away ("remove a bit of reverb", "take
// 3 db off the drive"), and a verb that turns something up or down said of "it" ("take it down a
// bit"). The amount made the first a whole removal, the second turned the drive up, and the third
// was refused.

namespace kt
{
namespace
{
using test::loadedSound;

using AmountsWithRemovalVerbs = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    const char* path;    // "<id>.<param>", "send.<id>", "master" for the master level; a module id when it goes
    int way;             // +1 up, -1 down; 0: the module `path` is taken out, or the request is refused
    double lands;        // the value it ends on; NaN: only the way is checked
    const char* refusal; // a part of the reply when the request is refused; empty: it is not
};

// A setting of a module the request adds ("pull 2 db off the highs" adds an EQ) was at its
// neutral 0 before.
double valueOf (const juce::var& patch, const juce::String& path, double missing)
{
    if (path == "master")
        return (double) patch.getProperty ("master_gain_db", 0.0);
    return test::pathValue (patch, path, missing);
}

bool hasModule (const juce::var& patch, const juce::String& id)
{
    for (const char* list : { "modules", "fx" })
        if (const auto* parts = patch.getProperty (list, {}).getArray())
            for (const auto& m : *parts)
                if (m.getProperty ("id", {}).toString() == id)
                    return true;
    return false;
}

void expectCase (AmountsWithRemovalVerbs& t, const Case& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    const auto before = loadedSound (c.sound);
    const auto after = t.host.patch();
    if (juce::String (c.refusal).isNotEmpty())
    {
        EXPECT_EQ (t.answer.outcome, Outcome::refused);
        EXPECT_TRUE (t.answer.reply.contains (c.refusal)) << t.answer.reply;
        EXPECT_EQ (juce::JSON::toString (after), juce::JSON::toString (before));
        return;
    }
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    if (c.way == 0)
    {
        EXPECT_FALSE (hasModule (after, c.path)) << c.path << " is still in the patch";
        return;
    }
    const double was = valueOf (before, c.path, 0.0), now = valueOf (after, c.path, std::nan (""));
    ASSERT_FALSE (std::isnan (now)) << c.path << " is not in the patch any more";
    EXPECT_GT ((now - was) * c.way, 0.0) << c.path << ": " << was << " -> " << now;
    if (! std::isnan (c.lands))
        EXPECT_NEAR (now, c.lands, 1.0e-6) << c.path;
}

// "remove a bit of reverb" took the reverb and its send out, "take 3 db off the drive" turned the
// drive up to 18 dB, "pull 2 db off the highs" and "knock a bit off the attack" were refused, and
// "take it down a bit" was refused while "bring it up a notch" set the filter to its notch mode;
// "drop the cutoff by 200 hz" set the cutoff to 200 Hz.
TEST_F (AmountsWithRemovalVerbs, AnAmountTakenAwayTurnsDownAndItIsTheWholeSound)
{
    const double any = std::nan ("");
    const Case cases[] = {
        // A removal said with an amount of what goes: less of it, the part kept.
        { "warm_pad", "remove a bit of reverb", "room_verb.mix", -1, any, "" },
        { "supersaw_lead", "remove a bit of reverb", "fxverb.mix", -1, any, "" },
        { "chord_stab", "remove a bit of reverb", "plate.mix", -1, any, "" },
        { "warm_pad", "remove some of the reverb", "send.room", -1, any, "" },
        { "supersaw_lead", "remove half the reverb", "fxverb.mix", -1, any, "" },
        { "warm_pad", "drop a little of the reverb", "room_verb.mix", -1, any, "" },
        { "acid_bass", "lose some of the delay", "send.echo", -1, any, "" },
        { "warm_pad", "get rid of some chorus", "chor.mix", -1, any, "" },
        { "supersaw_lead", "get rid of some chorus", "chor.mix", -1, any, "" },
        // Said without one, it stays the removal.
        { "warm_pad", "remove the reverb", "room_verb", 0, any, "" },
        { "supersaw_lead", "get rid of the chorus", "chor", 0, any, "" },
        // The amount between the verb's two words: down by it, in the setting's own unit.
        { "acid_bass", "take 3 db off the drive", "dist.drive", -1, 7.0, "" },
        { "screamer_lead", "take 3 db off the drive", "fuzz.drive", -1, 11.0, "" },
        { "acid_bass", "take the drive down 3 db", "dist.drive", -1, 7.0, "" },
        { "acid_bass", "lower the drive by 3 db", "dist.drive", -1, 7.0, "" },
        { "acid_bass", "drop the cutoff by 200 hz", "filt.cutoff", -1, 120.0, "" },
        { "screamer_lead", "drop the drive by 4 db", "fuzz.drive", -1, 10.0, "" },
        { "chord_stab", "take 200 hz off the cutoff", "filt.cutoff", -1, 700.0, "" },
        { "acid_bass", "pull 2 db off the highs", "eq1.high_gain", -1, -2.0, "" },
        { "acid_bass", "take a bit off the drive", "dist.drive", -1, any, "" },
        { "acid_bass", "knock a bit off the attack", "aenv.attack", -1, any, "" },
        { "chord_stab", "knock a bit off the attack", "aenv.attack", -1, any, "" },
        { "screamer_lead", "take a touch of resonance out", "filt.resonance", -1, any, "" },
        // A unit the setting is not in: said so, nothing moved.
        { "acid_bass", "take 3 db off the cutoff", "filt.cutoff", 0, any, "not in dB" },
        { "chord_stab", "take 3 db off the release", "aenv.release", 0, any, "not in dB" },
        // Turned up or down, said of "it": the whole sound's level.
        { "warm_pad", "take it down a bit", "master", -1, any, "" },
        { "warm_pad", "bring it down a bit", "master", -1, any, "" },
        { "chord_stab", "take it down", "master", -1, any, "" },
        { "warm_pad", "bring it up a notch", "master", +1, any, "" },
        { "acid_bass", "take it up a notch", "master", +1, any, "" },
    };
    for (const auto& c : cases)
        expectCase (*this, c);
}

// A notch after the way a setting goes is a small step of that setting, not the filter's mode.
TEST_F (AmountsWithRemovalVerbs, ANotchUpOrDownIsASmallStep)
{
    const double any = std::nan ("");
    const Case cases[] = {
        { "warm_pad", "turn the cutoff up a notch", "filt.cutoff", +1, any, "" },
        { "acid_bass", "bring the resonance down a notch", "filt.resonance", -1, any, "" },
    };
    for (const auto& c : cases)
    {
        expectCase (*this, c);
        EXPECT_EQ (test::paramIn (host.patch(), "filt", "mode").toString(), test::paramIn (loadedSound (c.sound), "filt", "mode").toString());
    }
}
} // namespace
} // namespace kt
