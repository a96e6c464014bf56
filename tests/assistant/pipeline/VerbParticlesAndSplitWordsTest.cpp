#include "BankConversation.h"

#include <cmath>

// Verbs said in two pieces around what they move ("take some drive off", "move the cutoff up",
// "turn the sub all the way down"), a value said after "on" or "to" ("put the delay on 1/8"), and
// a setting's name typed as two words ("cut off 1200 hz"). Each went the other way, moved more
// than was asked, added a part already there, or was refused.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using VerbParticles = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    const char* path;  // "<id>.<param>": the setting the words mean
    int way;           // +1 up, -1 down; 0 when `lands` says where it ends
    const char* lands; // the value it ends on, as the patch writes it ("0", "1/8"); "gone": its module is taken out
    const char* kept;  // a setting the wrong reading moved too, which stays; empty: none
};

juce::var settingAt (const juce::var& patch, const juce::String& path)
{
    return paramIn (patch, path.upToFirstOccurrenceOf (".", false, false), path.fromFirstOccurrenceOf (".", false, false));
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

void expectCase (VerbParticles& t, const Case& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto before = loadedSound (c.sound);
    const auto after = t.host.patch();
    const juce::String lands (c.lands);
    if (lands == "gone")
    {
        EXPECT_FALSE (hasModule (after, juce::String (c.path).upToFirstOccurrenceOf (".", false, false)));
        return;
    }
    ASSERT_FALSE (settingAt (after, c.path).isVoid()) << c.path << " is not in the patch";
    if (c.way != 0)
    {
        const double was = test::pathValue (before, c.path), now = test::pathValue (after, c.path);
        EXPECT_GT ((now - was) * c.way, 0.0) << c.path << ": " << was << " -> " << now;
    }
    else
    {
        const auto now = settingAt (after, c.path);
        if (now.isString())
            EXPECT_EQ (now.toString(), lands) << c.path;
        else
            EXPECT_NEAR ((double) now, lands.getDoubleValue(), 1.0e-9) << c.path;
    }
    if (juce::String (c.kept).isNotEmpty())
    {
        EXPECT_EQ (test::pathValue (after, c.kept, -1.0), test::pathValue (before, c.kept, -1.0)) << c.kept << " moved";
    }
}

// "take some drive off" turned the drive up (read as "add drive" on a sound that has one);
// "put the delay on 1/8" turned the delay up as well as setting its time; "turn the sub all the
// way down" halved the sub, and "sub min" turned it up; "cut off 1200 hz" and "move the cutoff
// up" were refused.
TEST_F (VerbParticles, TwoPieceVerbsValuesAfterOnAndSplitNames)
{
    const Case cases[] = {
        // Taken off by an amount: turned down by it. Taken off whole: taken out.
        { "acid_bass", "take some drive off", "dist.drive", -1, "", "" },
        { "screamer_lead", "take some drive off", "fuzz.drive", -1, "", "" },
        { "acid_bass", "take a bit of drive off", "dist.drive", -1, "", "" },
        { "chord_stab", "knock some reverb off", "plate.mix", -1, "", "" },
        { "acid_bass", "take the drive off", "dist.drive", 0, "gone", "" },
        // A carrying verb with its way after what it carries.
        { "acid_bass", "take the resonance down a bit", "filt.resonance", -1, "", "" },
        { "acid_bass", "knock the resonance down", "filt.resonance", -1, "", "aenv.attack" },
        { "acid_bass", "knock the drive back", "dist.drive", -1, "", "" },
        { "acid_bass", "move the cutoff up", "filt.cutoff", +1, "", "" },
        { "acid_bass", "move the cutoff down", "filt.cutoff", -1, "", "" },
        { "warm_pad", "shift the cutoff up", "filt.cutoff", +1, "", "" },
        // All the way, or to an end of its range: the part's amount at that end.
        { "rubber_bass", "turn the sub all the way down", "sub.level", 0, "0", "" },
        { "growl_bass", "turn the sub all the way down", "sub.level", 0, "0", "" },
        { "step_seq_bass", "turn the sub all the way down", "sub.level", 0, "0", "" },
        { "rubber_bass", "sub min", "sub.level", 0, "0", "" },
        { "rubber_bass", "set the sub to max", "sub.level", 0, "1", "" },
        { "warm_pad", "turn the chorus all the way up", "chor.mix", 0, "1", "chor.depth" },
        { "air_pad", "turn the noise all the way down", "hiss.level", 0, "0", "" },
        // A note length after "on", "at" or "to" is the time, and only the time.
        { "arp_pluck", "put the delay on 1/8", "pp.division", 0, "1/8", "pp.mix" },
        { "digital_pluck", "put the delay on 1/4", "pp.division", 0, "1/4", "pp.feedback" },
        { "arp_pluck", "put the delay at 1/4", "pp.division", 0, "1/4", "pp.mix" },
        { "arp_pluck", "set the delay to a quarter", "pp.division", 0, "1/4", "pp.mix" },
        { "arp_pluck", "put the delay on quarter notes", "pp.division", 0, "1/4", "pp.mix" },
        { "trance_gate_arp", "put the arp on 1/8", "arp.division", 0, "1/8", "" },
        // The cutoff's name in two words.
        { "acid_bass", "cut off 1200 hz", "filt.cutoff", 0, "1200", "" },
        { "warm_pad", "set the cut off to 800 hz", "filt.cutoff", 0, "800", "" },
        { "acid_bass", "lower the cut off", "filt.cutoff", -1, "", "" },
        { "acid_bass", "turn down the cut off", "filt.cutoff", -1, "", "" },
    };
    for (const auto& c : cases)
        expectCase (*this, c);
}
} // namespace
} // namespace kt
