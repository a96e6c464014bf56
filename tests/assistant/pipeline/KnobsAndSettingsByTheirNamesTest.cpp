#include "BankConversation.h"

#include <cmath>

// A sound's knob named with the words a player adds around it ("add some wah", "bigger drum", "fast
// rotor"), a module's setting said with the module's own name ("motor rate 4 Hz", "filt cutoff
// 1 kHz"), and "more" or "less" said inside a setting's name ("velocity more sensitive"), run
// through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::expectLever;
using test::Lever;
using test::loadedSound;
using test::pathValue;

using KnobsAndSettingsByTheirNames = test::BankConversation;

// Adding an amount of what a knob brings in turns it up; the sound's own kind said with the
// knob's word is the sound itself; a speed said plainly ("fast rotor") turns a knob that speeds
// something up.
TEST_F (KnobsAndSettingsByTheirNames, AKnobSaidWithAddOrWithTheSoundsKindTurns)
{
    const Lever turns[] = {
        { "screamer_lead", "add some wah", "Wah", "macro.macro2", +1 },
        { "lofi_keys", "add some dust", "Dust", "macro.macro1", +1 },
        { "church_bell", "add a bit of hum", "Hum", "macro.macro2", +1 },
        { "membrane_tom", "bigger drum", "Size", "macro.macro2", +1 },
        { "drawbar_organ", "fast rotor", "Rotor", "macro.macro2", +1 },
        { "reese_bass", "fast motion", "Motion", "macro.macro1", +1 },
    };
    for (const auto& c : turns)
        expectLever (*this, c);
}

// The knob turned so is what "more" then turns further.
TEST_F (KnobsAndSettingsByTheirNames, MoreAfterAKnobSaidWithTheSoundsKindTurnsItFurther)
{
    play ("membrane_tom", { "bigger drum", "more" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_GT (pathValue (host.patch(), "macro.macro2"), 0.65);
}

// A setting said with the name of the module that has it: set to the value said, or stepped.
// Under a knob that speeds it up (the vibraphone's Motor speed) the stored rate is the one that
// plays at the speed asked for.
TEST_F (KnobsAndSettingsByTheirNames, ASettingSaidWithItsModulesOwnNameIsThatModulesSetting)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        double heard; // what the card says it plays at; 0: a step, checked by its way
        int way;
    };
    const Case cases[] = {
        { "vibraphone", "motor rate 4hz", "motor.rate", 4.0, 0 },
        { "screamer_lead", "vib rate 4hz", "vib.rate", 4.0, 0 },
        { "screamer_lead", "filt cutoff 1khz", "filt.cutoff", 1000.0, 0 },
        { "evolving_pad", "wander rate up", "wander.rate", 0.0, +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double before = pathValue (loadedSound (c.sound), c.path, 0.0);
        const double after = pathValue (host.patch(), c.path, 0.0);
        if (c.way != 0)
            EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after;
        else if (c.heard > 0.0)
        {
            EXPECT_NE (after, before);
            EXPECT_TRUE (host.record.title.contains (juce::String (c.heard >= 1000.0 ? c.heard / 1000.0 : c.heard, 2)))
                << host.record.title;
        }
    }
    // Stored so that the Motor speed knob, where it stands, plays it at 4 Hz.
    play ("vibraphone", { "motor rate 4hz" });
    const double stored = pathValue (host.patch(), "motor.rate");
    const double knob = 0.85 * 7.3; // the Motor speed knob's octaves
    EXPECT_NEAR (stored * std::exp2 (knob), 4.0, 0.05);
}

// "More" or "less" inside the words of a setting's name moves that setting.
TEST_F (KnobsAndSettingsByTheirNames, AWaySaidInsideASettingsNameMovesThatSetting)
{
    const Lever moves[] = {
        { "vibraphone", "velocity more sensitive", "velocity", "aenv.velocity", +1 },
        { "marimba", "make the velocity less sensitive", "velocity", "aenv.velocity", -1 },
        { "vibraphone", "make velocity less sensitive", "velocity", "aenv.velocity", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
}
} // namespace
} // namespace kt
