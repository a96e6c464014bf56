#include "BankConversation.h"

#include <cmath>

// A boost or a cut of an EQ band said as a thing ("the mid cut is too much" deepened the cut,
// "remove the high shelf boost" raised it), a wet share set on an effect that sits on a send
// (its mix, there fully wet, would blend the dry copy back in at the send's level), a layer an
// octave away said without its part ("add an octave below" added one at the same pitch), and a
// figure in dB said after a change of the level ("too loud, 4 db" turned it up to +4 dB), a
// modulator called by its own name synced to a length ("sync the sweep to 1 bar" made a hard
// sync with a pitch drop), and complaints of a weak low end (read as punchier, which drops the
// sustain) or of notes sliding into each other (refused).

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;

using BandsSendsAndLayers = test::BankConversation;

struct Setting
{
    const char* path; // as pathValue reads it
    double value;
};

struct Case
{
    const char* sound;
    const char* request;
    std::vector<Setting> lands; // each setting's value after
    std::vector<const char*> kept = {}; // settings that stay as loaded
};

void expectLands (BandsSendsAndLayers& t, const Case& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto before = loadedSound (c.sound), after = t.host.patch();
    for (const auto& s : c.lands)
        EXPECT_NEAR (pathValue (after, s.path, 0.0), s.value, 0.05) << s.path << " (" << t.host.record.title << ")";
    for (const auto* path : c.kept)
        EXPECT_EQ (pathValue (after, path, 0.0), pathValue (before, path, 0.0)) << path << " moved";
}

TEST_F (BandsSendsAndLayers, ABoostOrACutSaidAsAThingIsThatBandsGain)
{
    const Case cases[] = {
        { "string_ensemble", "the mid cut is too much", { { "tone_eq.mid_gain", -1.0 } }, { "tone_eq.high_gain" } },
        { "string_ensemble", "remove the high shelf boost", { { "tone_eq.high_gain", 0.0 } }, { "tone_eq.mid_gain" } },
        { "reese_bass", "less of a mid cut", { { "tone.mid_gain", -1.0 } } },
        { "reese_bass", "deeper mid dip", { { "tone.mid_gain", -3.0 } } },
        { "glass_pad", "the high boost is too much", { { "air_eq.high_gain", 1.5 } } },
        { "screamer_lead", "bigger mid boost", { { "cab.mid_gain", 4.5 } } },
        { "sub_bass", "a bit less of the low boost", { { "tone.low_gain", 1.5 } } },
        { "lofi_keys", "get rid of the mid boost", { { "tape.mid_gain", 0.0 } } },
        // Taken back to flat whichever way it was moved: the player may not know which it is.
        { "string_ensemble", "remove the mid boost", { { "tone_eq.mid_gain", 0.0 } } },
        { "deep_kick", "remove the high shelf cut", { { "tone.high_gain", 0.0 } }, { "tone.low_gain" } },
    };
    for (const auto& c : cases)
        expectLands (*this, c);
}

// A low or high "cut" is the high- or low-pass filter, not a shelf's gain.
TEST_F (BandsSendsAndLayers, ALowOrHighCutIsStillTheFilter)
{
    play ("deep_kick", { "less high cut" });
    EXPECT_EQ (pathValue (host.patch(), "tone.high_gain", 0.0), -2.0) << host.record.title;
    play ("string_ensemble", { "more low cut" });
    EXPECT_GT (pathValue (host.patch(), "tone_eq.lowcut", 0.0), 80.0) << host.record.title;
    EXPECT_EQ (pathValue (host.patch(), "tone_eq.mid_gain", 0.0), -2.0);
}

TEST_F (BandsSendsAndLayers, AWetShareOfAnEffectOnASendIsTheSendsLevel)
{
    // The send's copy at gain g beside the dry sound is a share g / (1 + g) of it.
    const auto forShare = [] (double p) { return std::round (200.0 * std::log10 (p / (1.0 - p))) / 10.0; };
    const Case cases[] = {
        { "tine_keys", "reverb 30%", { { "send.room", forShare (0.3) }, { "room_verb.mix", 1.0 } } },
        { "supersaw_lead", "delay 20%", { { "send.echo", forShare (0.2) }, { "echo_delay.mix", 1.0 } } },
        { "bowed_cello", "reverb 50 percent", { { "send.room", 0.0 } } },
        // The effect's own knob, named, is that knob; on the insert chain the mix is the share itself.
        { "supersaw_lead", "delay mix 20%", { { "echo_delay.mix", 0.2 } }, { "send.echo" } },
        { "supersaw_lead", "reverb 30%", { { "fxverb.mix", 0.3 } }, { "send.echo" } },
    };
    for (const auto& c : cases)
        expectLands (*this, c);
}

TEST_F (BandsSendsAndLayers, ALayerAnOctaveAwayIsAnOscillatorTunedThere)
{
    struct Layer
    {
        const char* sound;
        const char* request;
        double octave;
    };
    const Layer cases[] = {
        { "string_ensemble", "add an octave below", -1.0 },
        { "warm_pad", "add an octave below", -1.0 },
        { "string_ensemble", "double it an octave down", -1.0 },
        { "warm_pad", "layer an octave above", 1.0 },
        { "pipe_flute", "add a layer an octave lower", -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto before = loadedSound (c.sound), after = host.patch();
        EXPECT_EQ (test::modulesOfType (after, "osc"), test::modulesOfType (before, "osc") + 1) << host.record.title;
        // The new one is the oscillator the patch did not have, and the others keep their tuning.
        bool found = false;
        if (const auto* modules = after.getProperty ("modules", {}).getArray())
            for (const auto& m : *modules)
            {
                const auto id = m.getProperty ("id", {}).toString();
                if (m.getProperty ("type", {}).toString() != "osc")
                    continue;
                if (std::isnan (pathValue (before, id + ".level")))
                {
                    found = true;
                    EXPECT_EQ (pathValue (after, id + ".octave", 0.0), c.octave) << id;
                }
                else
                    EXPECT_EQ (pathValue (after, id + ".octave", 0.0), pathValue (before, id + ".octave", 0.0)) << id;
            }
        EXPECT_TRUE (found);
    }
}

TEST_F (BandsSendsAndLayers, AFigureInDecibelsAfterALevelChangeIsHowFarItGoes)
{
    struct Level
    {
        const char* sound;
        const char* request;
        double by; // dB from where the master stood
    };
    const Level cases[] = {
        { "reese_bass", "its too loud, -4db", -4.0 },
        { "reese_bass", "too loud, 4 db", -4.0 },
        { "fm_bell", "quieter, -6 db", -6.0 },
        { "pipe_flute", "too quiet, +2db", 2.0 },
        { "warm_pad", "louder, 3 db", 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto master = [] (const juce::var& patch) { return (double) patch.getProperty ("master_gain_db", 0.0); };
        EXPECT_NEAR (master (host.patch()) - master (loadedSound (c.sound)), c.by, 0.05) << host.record.title;
        EXPECT_FALSE (answer.reply.contains ("already")) << answer.reply;
    }
}
TEST_F (BandsSendsAndLayers, WhatAPlayerNamesIsWhatMoves)
{
    const Case cases[] = {
        { "reese_bass", "sync the sweep to 1 bar", { { "sweep.sync", 1.0 } }, { "saw2.semi" } },
        { "reese_bass", "sounds weak in the low end", {}, { "aenv.sustain", "aenv.decay" } },
        { "chip_lead", "its weak in the bass", {}, { "aenv.sustain" } },
    };
    for (const auto& c : cases)
        expectLands (*this, c);
    // Notes that slide into each other have too much glide, however much of it is said.
    const auto glide = [] (const juce::var& patch) { return (double) patch.getProperty ("voice", {}).getProperty ("glide_ms", 0.0); };
    for (const char* request : { "notes slide into each other too much, less portamento", "the notes bleed into each other" })
    {
        play ("bowed_cello", { request });
        EXPECT_NEAR (glide (host.patch()), 50.0, 0.5) << request << ": " << host.record.title;
    }
    // No oscillator is hard-synced to another, and the weak low end gets more of it.
    play ("reese_bass", { "sync the sweep to 1 bar" });
    EXPECT_FALSE (juce::JSON::toString (host.patch()).contains (".sync\"")) << host.record.title;
    for (const char* request : { "sounds weak in the low end", "its weak in the bass" })
    {
        play ("chip_lead", { request });
        EXPECT_GT (pathValue (host.patch(), "lowcut.low_gain", 0.0), 0.0) << request << ": " << host.record.title;
    }
}
} // namespace
} // namespace kt
