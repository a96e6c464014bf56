#include "BankConversation.h"

#include <cmath>
#include <map>

// Settings and parts a request names on factory sounds of different builds, read as something
// else: a transposition that left an FM modulator behind at the end of its range (the ratio, and
// so the timbre, changed) or set one oscillator to a signed interval ("+7 semis"), "less unison"
// refused on two copies, a note length said with an added delay left off the card, a drawbar
// said by the full word of its name moved as a transposition, and a pick that only plucks a
// string turned up where nothing more of it is heard.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;

using SettingsAndPartsMisread = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    int semitones;                                  // a transposition: every oscillator moves by it; 0: none
    std::vector<std::pair<const char*, double>> lands; // "<id>.<param>" and its value after (0 where left out)
    const char* title;                              // contained in the card's title
    const char* up = nullptr;                       // a setting that must go up; null: none
};

// Where each oscillator of the patch plays, in semitones from the note (octave and semitones).
std::map<juce::String, double> tuningsOf (const juce::var& patch)
{
    std::map<juce::String, double> out;
    if (const auto* modules = patch.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            if (const auto type = m.getProperty ("type", {}).toString(); type == "osc" || type == "wavetable")
            {
                const auto id = m.getProperty ("id", {}).toString();
                out[id] = 12.0 * pathValue (patch, id + ".octave", 0.0) + pathValue (patch, id + ".semi", 0.0);
            }
    return out;
}

void expectCase (SettingsAndPartsMisread& t, const Case& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto before = loadedSound (c.sound);
    const auto after = t.host.patch();
    if (c.semitones != 0)
    {
        const auto was = tuningsOf (before), now = tuningsOf (after);
        for (const auto& [id, tuning] : was)
            EXPECT_DOUBLE_EQ (now.at (id) - tuning, (double) c.semitones) << id << " moved by another interval";
    }
    for (const auto& [path, value] : c.lands)
        EXPECT_DOUBLE_EQ (pathValue (after, path, 0.0), value) << path;
    EXPECT_TRUE (t.host.record.title.contains (c.title)) << t.host.record.title;
    if (c.up != nullptr)
        EXPECT_GT (pathValue (after, c.up, 0.0), pathValue (before, c.up, 0.0)) << c.up;
}

TEST_F (SettingsAndPartsMisread, EachSettingAndPartIsTheOneNamed)
{
    const Case cases[] = {
        // The modulator sits 21 semitones up: 33 is an octave and 21, not the top of its range.
        { "fm_bell", "transpose up 12 semitones", 12, { { "mod.octave", 1 }, { "mod.semi", 21 } }, "12 semitones up" },
        { "fm_bell", "+7 semis", 7, {}, "7 semitones up" },
        { "fm_bell", "transpose down 5 semitones", -5, {}, "5 semitones down" },
        { "fm_bell", "up an octave", 12, {}, "One octave up" },
        { "fm_bass", "+7 semis", 7, {}, "7 semitones up" },
        // Drawbars an octave and a twelfth up keep their places over the base.
        { "perc_organ", "-1 octave", -12, {}, "One octave down" },
        { "perc_organ", "+7 semis", 7, {}, "7 semitones up" },
        { "supersaw_lead", "-12 semitones", -12, {}, "12 semitones down" },
        // "Octave -1", the setting and then its value, still sets it.
        { "acid_bass", "octave -1", 0, { { "saw.octave", -1 } }, "" },
        { "digital_pluck", "less unison", 0, { { "wt.unison", 1 } }, "unison" },
        // A new delay starts on a dotted eighth: the card says the time asked is the one it keeps.
        { "fm_bell", "add delay 3/16", 0, {}, "1/8 D" },
        { "supersaw_lead", "add delay 1/8 dotted", 0, {}, "1/8 D" },
        // The organ's drawbar called Oct, said in full: more of it is its level, not a transposition.
        { "perc_organ", "more of the octave", 0, { { "base.octave", 0 }, { "oct.octave", 1 } }, "", "oct.level" },
        { "perc_organ", "less of the octave", 0, { { "base.octave", 0 }, { "oct.octave", 1 }, { "oct.level", 0.1 * 0.42 } }, "" },
        // A pick heard only through the string: the string lets more of the pick through dry.
        { "acoustic_pluck", "more pick noise", 0, { { "wire.mix", 0.85 } }, "" },
    };
    for (const auto& c : cases)
        expectCase (*this, c);
}
} // namespace
} // namespace kt
