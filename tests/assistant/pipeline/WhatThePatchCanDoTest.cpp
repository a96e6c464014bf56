#include "BankConversation.h"

#include <cmath>

// Requests for something the loaded patch can do, read on the part that does it: a quality added
// by its name ("add a growl"), a change said with what it is for ("faster attack for stabs"), run
// through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::modulesOfType;

using WhatThePatchCanDo = test::BankConversation;

// A request and the settings it must move, each its own way ("route.a>b", "macro.id" or "id.param").
struct MovesCase
{
    const char* sound;
    const char* request;
    std::vector<std::pair<const char*, int>> moves; // +1 up, -1 down
    std::vector<const char*> kept;
};

void playEachMoves (test::BankConversation& conversation, const std::vector<MovesCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        conversation.play (c.sound, { c.request });
        ASSERT_TRUE (conversation.answer.handled) << conversation.answer.reply;
        const auto before = loadedSound (c.sound);
        const auto& after = conversation.host.patch();
        for (const auto& [path, way] : c.moves)
            EXPECT_GT ((test::pathValue (after, path, 0.0) - test::pathValue (before, path, 0.0)) * way, 0.0)
                << path << " did not go " << (way > 0 ? "up" : "down") << "; card: " << conversation.host.record.title;
        for (const auto* path : c.kept)
            EXPECT_EQ (test::pathValue (after, path, 0.0), test::pathValue (before, path, 0.0)) << path << " moved";
    }
}

// "add a growl" is more of the quality the word names, as "more growl" is: never a refusal for
// want of a part called so.
TEST_F (WhatThePatchCanDo, AQualityAddedByNameIsMoreOfIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* title; // of the card
    };
    const Case cases[] = {
        { "reed_clarinet", "add a growl", "Dirtier" },
        { "brass_section", "add some growl", "Dirtier" },
        { "brass_section", "add a little buzz", "Dirtier" },
        { "warm_pad", "add some edge", "Harsher" },
        { "brass_section", "add a bit of warmth", "Warmer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.title, juce::String (c.title));
    }
    // Adding a part by its own name still adds that part.
    play ("brass_section", { "add a chorus" });
    EXPECT_EQ (modulesOfType (host.patch(), "chorus") + (int) host.patch().getProperty ("fx", {}).size(),
               modulesOfType (loadedSound ("brass_section"), "chorus") + (int) loadedSound ("brass_section").getProperty ("fx", {}).size() + 1)
        << answer.reply;
}

// What the change is for, said after it ("for stabs"), is no part of the change; where the words
// after "for" name what the change goes to, they still do.
TEST_F (WhatThePatchCanDo, WhatAChangeIsForIsNoPartOfIt)
{
    playEachMoves (*this, {
        { "brass_section", "faster attack for stabs", { { "aenv.attack", -1 } }, {} },
        { "brass_section", "shorter release for staccato playing", { { "aenv.release", -1 } }, {} },
        { "warm_pad", "brighter for the solo", { { "filt.cutoff", +1 } }, {} },
        { "brass_section", "velocity for the filter", { { "route.velocity>filt.cutoff", +1 } }, {} },
    });
}

// The envelope's velocity amount by the other names players give it.
TEST_F (WhatThePatchCanDo, HowHardTheKeysAreFeltIsTheVelocityAmount)
{
    playEachMoves (*this, {
        { "vibraphone", "more velocity response", { { "aenv.velocity", +1 } }, {} },
        { "vibraphone", "less touch sensitivity", { { "aenv.velocity", -1 } }, {} },
        { "vibraphone", "more touch sensitive", { { "aenv.velocity", +1 } }, {} },
    });
}

// A pitch sweep is the envelope on a pitch: taken away, less of it or longer, on any sound that has one.
TEST_F (WhatThePatchCanDo, APitchSweepIsTheEnvelopeOnAPitch)
{
    playEachMoves (*this, {
        { "sync_lead", "less pitch sweep", { { "route.senv>slave.pitch", -1 } }, { "aenv.decay" } },
        { "deep_kick", "less pitch sweep", { { "route.penv>body.pitch", -1 } }, {} },
    });
    const std::pair<const char*, const char*> sweeps[] = { { "sync_lead", "senv" }, { "deep_kick", "penv" } };
    for (const auto& [sound, sweep] : sweeps)
    {
        SCOPED_TRACE (sound);
        play (sound, { "stop the pitch sweep" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        // The amp envelope stays: only the one that moved a pitch goes.
        EXPECT_EQ (modulesOfType (host.patch(), "env"), modulesOfType (loadedSound (sound), "env") - 1);
        EXPECT_TRUE (changes::dispatch::moduleById (host.patch(), sweep).isVoid()) << sweep << " is still there";
        EXPECT_EQ (test::routeAmount (host.patch(), "aenv", "amp.gain"), test::routeAmount (loadedSound (sound), "aenv", "amp.gain"));
    }
}

// A knob the words name and turn turns that way, even where its name is also a word for a
// quality ("swell"): never the other way by a guess at the word's meaning.
TEST_F (WhatThePatchCanDo, AKnobNamedAndTurnedTurnsThatWay)
{
    playEachMoves (*this, {
        { "brass_section", "turn down the swell", { { "macro.macro2", -1 } }, { "aenv.attack", "fenv.attack" } },
        { "brass_section", "turn the swell down a bit", { { "macro.macro2", -1 } }, { "aenv.attack" } },
        { "brass_section", "turn up the swell", { { "macro.macro2", +1 } }, { "aenv.attack" } },
    });
}

// The length of a sweep is the time of the envelope that makes it; a knob called Sweep that sets
// how deep it goes is turned by up and down, not by longer and shorter. A knob that does move a
// time still turns by them.
TEST_F (WhatThePatchCanDo, ALongerSweepIsItsEnvelopesTime)
{
    playEachMoves (*this, {
        { "sync_lead", "longer sweep", { { "senv.decay", +1 } }, { "macro.macro1" } },
        { "sync_lead", "make the sweep shorter", { { "senv.decay", -1 } }, { "macro.macro1" } },
        { "acid_bass", "longer sweep", { { "fenv.decay", +1 } }, {} },
        { "sync_lead", "turn up the sweep", { { "macro.macro1", +1 } }, { "senv.decay" } },
        { "glass_bells", "longer ring", { { "macro.macro2", +1 } }, {} },
    });
}

// A time said of a struck sound is how long it rings, not how long it is struck: the envelope
// that only opens the strike into the bell stays as loaded, the bell's own ring follows.
TEST_F (WhatThePatchCanDo, AStruckSoundsDecayIsItsRingNotItsStrike)
{
    playEachMoves (*this, {
        { "glass_bells", "decay 5 seconds", { { "aenv.decay", +1 }, { "bell.decay", +1 } }, { "strike.decay" } },
        { "glass_bells", "longer decay", { { "aenv.decay", +1 } }, { "strike.decay" } },
        { "glass_bells", "decay 500 ms", { { "aenv.decay", -1 } }, { "strike.decay", "strike.attack" } },
    });
    play ("glass_bells", { "decay 5 seconds" });
    EXPECT_EQ (test::valueAt (host.patch(), "aenv.decay"), 5000.0);
}

// A reed is soft or hard by its stiffness: the reed model's own setting, not the softer sound.
TEST_F (WhatThePatchCanDo, ASofterReedIsTheReedsStiffness)
{
    playEachMoves (*this, {
        { "reed_clarinet", "softer reed", { { "pipe.reed", -1 } }, { "aenv.attack", "tone.cutoff" } },
        { "reed_clarinet", "a slightly softer reed", { { "pipe.reed", -1 } }, { "tone.cutoff" } },
        { "reed_clarinet", "harder reed", { { "pipe.reed", +1 } }, {} },
    });
    // "harder reed" is no second pipe.
    play ("reed_clarinet", { "harder reed" });
    EXPECT_EQ (modulesOfType (host.patch(), "pipe"), 1);
}

// A layer whose own level is 0 and that a knob brings in is heard: less of it is less of what the
// knob brings in, never "already at its full level"; "less" after it takes half of that back.
TEST_F (WhatThePatchCanDo, ALayerBroughtInByAKnobComesInLess)
{
    playEachMoves (*this, {
        { "vibraphone", "less of the high shimmer", { { "route.macro2>shimmer.level", -1 } }, { "shimmer.level", "macro.macro2" } },
    });
    play ("vibraphone", { "less shimmer" });
    const double lowered = test::routeAmount (host.patch(), "macro2", "shimmer.level");
    ASSERT_TRUE (withBank.handleRequest ("less").handled);
    const double back = test::routeAmount (host.patch(), "macro2", "shimmer.level");
    EXPECT_GT (back, lowered);
    EXPECT_LT (back, test::routeAmount (loadedSound ("vibraphone"), "macro2", "shimmer.level"));
    EXPECT_EQ (test::valueAt (host.patch(), "shimmer.level"), 0.0);
}

// "slower" alone where nothing follows the tempo asks which way the sound should be slower, with
// the ways this patch has; where a player follows the tempo it still plays at half speed.
TEST_F (WhatThePatchCanDo, SlowerAloneWithNothingInTimeAsksWhichWay)
{
    const struct
    {
        const char* sound;
        const char* request;
        std::vector<const char*> offered;
    } cases[] = {
        { "string_ensemble", "slower", { "\"slower attack\"", "\"slower movement\"" } },
        { "brass_section", "faster", { "\"faster attack\"" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_FALSE (answer.handled);
        EXPECT_TRUE (answer.reply.endsWith ("?") || answer.reply.contains ("in what way?")) << answer.reply;
        for (const auto* way : c.offered)
            EXPECT_TRUE (answer.reply.contains (way)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
    }
    play ("arp_pluck", { "slower" });
    EXPECT_TRUE (answer.handled) << answer.reply;
}

// The sync pitch is the pitch of the oscillator the sync is cabled into, not the filter a synced
// LFO would move nor every oscillator's pitch.
TEST_F (WhatThePatchCanDo, TheSyncPitchIsTheSyncedOscillatorsPitch)
{
    playEachMoves (*this, {
        { "sync_lead", "lfo on the sync pitch", { { "route.lfo1>slave.pitch", +1 } }, { "route.lfo1>master.pitch", "route.lfo1>filt.cutoff" } },
        { "sync_lead", "vibrato on the synced oscillator", { { "route.lfo1>slave.pitch", +1 } }, { "route.lfo1>master.pitch" } },
    });
    play ("sync_lead", { "lfo on the sync pitch" });
    EXPECT_NE (test::paramIn (host.patch(), "lfo1", "sync").toString(), "true");
}

// A struck body (a bell's resonator) is more metallic by its brighter ring, not by clipping it.
TEST_F (WhatThePatchCanDo, AMoreMetallicBellRingsBrighterUnclipped)
{
    for (const char* sound : { "glass_bells", "church_bell" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "more metallic" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (modulesOfType (host.patch(), "drive"), modulesOfType (loadedSound (sound), "drive"));
        EXPECT_GT (test::valueAt (host.patch(), "bell.bright"), test::valueAt (loadedSound (sound), "bell.bright"));
    }
}

// More honk is more of the nasal band around 1 kHz, the way "less nasal" takes it away.
TEST_F (WhatThePatchCanDo, MoreHonkIsMoreOfTheNasalBand)
{
    for (const char* request : { "more honk", "more nasal", "honkier" })
    {
        SCOPED_TRACE (request);
        play ("reed_clarinet", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto eq = changes::dispatch::moduleById (host.patch(), "eq1");
        ASSERT_TRUE (eq.isObject()) << host.record.title;
        EXPECT_GT (test::valueAt (host.patch(), "eq1.mid_gain"), 0.0);
        // The band boosted is the nasal one: the EQ's own middle band, or moved there.
        if (const auto band = test::paramIn (host.patch(), "eq1", "mid_freq"); ! band.isVoid())
            EXPECT_TRUE ((double) band.getProperty ("value", band) >= 600.0 && (double) band.getProperty ("value", band) <= 2000.0);
    }
    play ("reed_clarinet", { "more honk" });
    const double boosted = test::valueAt (host.patch(), "eq1.mid_gain");
    play ("reed_clarinet", { "more honk", "less" });
    EXPECT_LT (test::valueAt (host.patch(), "eq1.mid_gain"), boosted);
    EXPECT_GT (test::valueAt (host.patch(), "eq1.mid_gain"), 0.0);
}

// A tone said of the high notes only is how far the filter follows the keys; the cutoff of the
// whole sound stays.
TEST_F (WhatThePatchCanDo, ToneOnTheHighNotesIsTheFiltersKeyTracking)
{
    playEachMoves (*this, {
        { "string_ensemble", "less shrill on the high notes", { { "filt.keytrack", -1 } }, { "filt.cutoff" } },
        { "string_ensemble", "high notes too bright", { { "filt.keytrack", -1 } }, { "filt.cutoff" } },
        { "string_ensemble", "a bit brighter on the top notes", { { "filt.keytrack", +1 } }, { "filt.cutoff" } },
        { "reed_clarinet", "darker in the higher notes", { { "tone.keytrack", -1 } }, { "tone.cutoff" } },
    });
}

// Less of a tone or a level said of the notes played hard: the level is how much the envelope
// follows the touch, the tone the velocity's route to the cutoff where there is one, otherwise the
// tone itself; never a slower attack.
TEST_F (WhatThePatchCanDo, WhatHardNotesDoIsTheTouchOrTheTone)
{
    playEachMoves (*this, {
        { "glass_bells", "less harsh when i play hard", { { "bell.bright", -1 } }, { "strike.attack", "aenv.attack" } },
        { "glass_bells", "quieter when i hit hard", { { "aenv.velocity", -1 } }, { "bell.bright" } },
    });
    play ("chord_stab", { "velocity to cutoff" });
    const double routed = test::routeAmount (host.patch(), "velocity", "filt.cutoff");
    ASSERT_GT (routed, 0.0);
    ASSERT_TRUE (withBank.handleRequest ("darker when i play hard").handled);
    EXPECT_LT (test::routeAmount (host.patch(), "velocity", "filt.cutoff"), routed);
}
} // namespace
} // namespace kt
