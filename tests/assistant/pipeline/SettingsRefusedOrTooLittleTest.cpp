#include "BankConversation.h"

#include <cmath>
#include <limits>

// Settings and parts a musician names by what they are in this patch rather than by their ids:
// the modulator and the carrier of an FM pair, a filter said by its mode ("bandpass 5k", "more
// resonant formant"), the filter's accent on each step of a sequence, the width of a vowel sweep.
// Each was refused or read as a part to add; each must move the one setting meant and add
// nothing. A delay written short ("dly") is a delay.

namespace kt
{
namespace
{
using test::loadedSound;
using test::partCount;
using test::pathValue;

using SettingsRefusedOrTooLittle = test::BankConversation;

constexpr double up = std::numeric_limits<double>::infinity();
constexpr double down = -std::numeric_limits<double>::infinity();

double word (const char* w) { return (double) juce::String (w).hashCode(); }

struct Case
{
    const char* sound;
    const char* request;
    const char* path; // "<id>.<param>" or "route.<from>><to>"
    double lands;     // its value after, or `up` / `down` for a move that way
    int added = 0;    // parts the request adds
    const char* kept = nullptr; // a setting beside it that must stay as loaded; null: none
};

TEST_F (SettingsRefusedOrTooLittle, EachSettingMeantMovesAndNothingIsAdded)
{
    auto& t = *this;
    const Case cases[] = {
        // The modulator of an FM pair is the oscillator cabled into another's FM input.
        { "fm_bass", "modulator up an octave", "mod.octave", 2 },
        { "fm_bass", "raise the modulator an octave", "mod.octave", 2 },
        { "fm_bass", "make the modulator a triangle", "mod.wave", word ("triangle") },
        { "fm_bass", "modulator to square", "mod.wave", word ("square") },
        { "fm_bass", "carrier down an octave", "car.octave", -1 },
        // On an electric piano the pair is named otherwise: the tine modulates the body.
        { "tine_keys", "make the modulator a square", "tine.wave", word ("square") },
        { "fm_bell", "modulator a triangle", "mod.wave", word ("triangle") },
        // A filter said by its mode, where the patch has one of that mode, is that filter.
        { "snare_crack", "bandpass 5k", "bp.cutoff", 5000 },
        { "snare_crack", "band pass to 4.5 khz", "bp.cutoff", 4500 },
        { "snare_crack", "more resonant bandpass", "bp.resonance", up },
        { "acid_bass", "lowpass 500", "filt.cutoff", 500 },
        { "acid_bass", "more resonant lowpass", "filt.resonance", up },
        { "supersaw_lead", "low pass at 3k", "filt.cutoff", 3000 },
        { "vocal_lead", "more resonant formant", "vox.resonance", up },
        { "vocal_lead", "less resonant formant filter", "vox.resonance", down },
        // The filter's accent on each step of a sequence is the depth of the LFO that plays one
        // cycle a step.
        { "berlin_seq", "more filter accent on each step", "route.fenv>filt.cutoff", up },
        { "berlin_seq", "more cutoff accent per step", "route.fenv>filt.cutoff", up },
        // How wide a vowel sweeps is how far its LFO moves the vowel, and nothing else it moves.
        { "vocal_lead", "the vowel sweep is too wide", "route.talk>vox.vowel", down, 0, "route.talk>wt.position" },
        { "vocal_lead", "make the vowel sweep wider", "route.talk>vox.vowel", up, 0, "route.talk>wt.position" },
        { "choir_pad", "narrower vowel sweep", "route.drift>vox.vowel", down },
        // "dly" is how a delay is written short.
        { "vocal_lead", "add a 1/4 dly", "delay1.division", word ("1/4"), 1 },
        { "berlin_seq", "more dly feedback", "echo_delay.feedback", up },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        t.play (c.sound, { c.request });
        if (t.answer.outcome == Outcome::refused)
        {
            ADD_FAILURE() << "refused: " << t.answer.reply;
            continue;
        }
        const auto before = loadedSound (c.sound);
        const auto after = t.host.patch();
        EXPECT_EQ (partCount (after), partCount (before) + c.added) << t.host.record.title;
        const double was = pathValue (before, c.path, 0.0), now = pathValue (after, c.path, 0.0);
        if (c.lands == up)
            EXPECT_GT (now, was) << c.path;
        else if (c.lands == down)
            EXPECT_LT (now, was) << c.path;
        else
            EXPECT_DOUBLE_EQ (now, c.lands) << c.path;
        if (c.kept != nullptr)
            EXPECT_DOUBLE_EQ (pathValue (after, c.kept, 0.0), pathValue (before, c.kept, 0.0)) << c.kept;
    }
}

// A step cut short where the quality stops on this sound says so on the card; a step that went
// the whole way says nothing of it.
TEST_F (SettingsRefusedOrTooLittle, AStepCutShortAtItsLimitSaysSo)
{
    auto& t = *this;
    struct Steps
    {
        const char* sound;
        juce::StringArray steps;
        const char* note; // contained in one of the last step's notes; null: no such note
    };
    const Steps cases[] = {
        { "acid_bass", { "more acid" }, nullptr },
        { "acid_bass", { "more acid", "more" }, "resonance of Filt is now as high as" },
        { "berlin_seq", { "more resonant", "more", "more" }, "resonance of Filt is now as high as" },
        { "supersaw_lead", { "wider" }, "spread of Saws is now as high as" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        t.play (c.sound, c.steps);
        EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
        const auto notes = t.host.record.notes.joinIntoString (" | ");
        if (c.note == nullptr)
            EXPECT_FALSE (notes.contains ("as this sound takes it")) << notes;
        else
            EXPECT_TRUE (notes.contains (c.note)) << notes;
    }
}

// What the mode's words already say stays so: a filter asked for by a verb is still one to add,
// and a mode asked for is the mode.
TEST_F (SettingsRefusedOrTooLittle, ModeWordsThatAddOrSwitchKeepTheirReading)
{
    auto& t = *this;
    t.play ("acid_bass", { "add a highpass" });
    EXPECT_EQ (test::modulesOfType (t.host.patch(), "filter"), 2) << t.answer.reply;
    t.play ("snare_crack", { "switch to lowpass" });
    EXPECT_DOUBLE_EQ (pathValue (t.host.patch(), "bp.mode"), word ("lp24")) << t.answer.reply;
}
} // namespace
} // namespace kt
