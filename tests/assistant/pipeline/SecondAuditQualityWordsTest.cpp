#include "BankConversation.h"

#include <cmath>

// Quality words musicians typed that were refused, or that the typo corrector turned into another
// word ("brassier" into "brasher", "stabby" into "stable", "scream" into "spread"). Each is read as
// the quality a sound designer would make of it on that sound, through the whole pipeline on
// factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;
using test::routeAmount;

using SecondAuditWords = test::BankConversation;

// A setting's value, or `missing` where the module exists without it (a default left unwritten)
// or the change has yet to add the module.
double settingIn (const juce::var& patch, const juce::String& id, const juce::String& param, double missing)
{
    const auto v = paramIn (patch, id, param);
    if (v.isVoid())
        return missing;
    const auto value = v.getProperty ("value", v); // a module the change adds says why beside its value
    return value.isVoid() ? missing : (double) value;
}

// The word moves the lever of the quality it stands for, and is heard as typed: no "Understood"
// correction to a different word. A lever is a module's setting, or a route's amount when `param`
// names the route's target.
TEST_F (SecondAuditWords, PlayersQualityWordsMoveTheirQualitysLever)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* title; // contained in the card's title
        const char* id;    // the module, or the route's source
        const char* param; // the setting, or "module.param" of the route's target
        int way;           // +1 up, -1 down
    };
    const Case cases[] = {
        { "acid_bass", "make it acid-ier", "More resonant", "filt", "resonance", +1 },
        { "acid_bass", "make it scream more, like a 303 at full reso", "More resonant", "filt", "resonance", +1 },
        { "church_organ", "more majestic", "Fatter", "p16", "level", +1 },
        { "marimba", "shorter decay, more dead", "Darker", "bar", "bright", -1 },
        { "solo_violin", "more expressive", "More movement", "vib", "str.tune", +1 },
        { "deep_kick", "make it rumble", "Deeper", "tone", "low_gain", +1 },
        { "deep_kick", "more knock", "Punchier", "penv", "decay", -1 },
        { "glass_pad", "make it evolve more", "More movement", "sweep", "wt.position", +1 },
        { "glass_pad", "less glassy", "Warmer", "air_eq", "high_gain", -1 },
        { "glass_pad", "more ethereal", "Wetter", "plate", "mix", +1 },
        { "brass_section", "brassier", "Harsher", "filt", "cutoff", +1 },
        { "brass_section", "more stabby", "Punchier", "aenv", "decay", -1 },
        { "brass_section", "more growl", "Dirtier", "filt", "drive", +1 },
        { "acid_bass", "less growl", "Cleaner", "dist", "drive", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_TRUE (host.record.title.contains (c.title)) << host.record.title;
        const juce::String param (c.param);
        const bool route = param.contains (".");
        const auto loaded = loadedSound (c.sound);
        const double before = route ? routeAmount (loaded, c.id, param) : settingIn (loaded, c.id, param, 0.0);
        const double after = route ? routeAmount (host.patch(), c.id, param) : settingIn (host.patch(), c.id, param, 0.0);
        EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after;
    }
    // The likeness of a 303 at full resonance asks for resonance, not for the voices spread apart.
    play ("acid_bass", { "make it scream more, like a 303 at full reso" });
    EXPECT_EQ (juce::JSON::toString (host.patch().getProperty ("voice", {})),
               juce::JSON::toString (loadedSound ("acid_bass").getProperty ("voice", {})));
}

// "Less growl" on a sound with no distortion to ease off is a true refusal that says what to ask
// for instead, and leaves the patch as it was; after "more growl" added a drive it takes it back.
TEST_F (SecondAuditWords, LessGrowlWithNothingDistortingSaysWhatToAsk)
{
    // A filter's drive already at nothing, and a bowed string with no drive of any kind.
    for (const char* sound : { "brass_section", "solo_violin" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "less growl" });
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_EQ (answer.reply, "It is already clean: nothing in this patch distorts the sound. For less bite, say \"softer\".");
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
    }

    play ("brass_section", { "more growl" });
    const double grown = settingIn (host.patch(), "filt", "drive", 0.0);
    play ("brass_section", { "more growl", "less growl" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_LT (settingIn (host.patch(), "filt", "drive", 0.0), grown) << answer.reply;
}
} // namespace
} // namespace kt
