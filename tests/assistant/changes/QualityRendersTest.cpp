#include "DispatchFixtures.h"

#include "support/QualityMeasures.h"

#include <gtest/gtest.h>

#include <memory>

// The shipped quality recipes, heard: each request goes through the real parser and dispatcher
// onto a factory sound, and the render after it must move the measure that fits the quality the
// asked way (the measures are described in assistant/changes/QualityMeasures.h). A recipe that stops doing
// what its name says, or starts doing the opposite, fails here.

namespace kt::changes
{
namespace
{
using dispatch::factorySound;
using dispatch::Shipped;

struct HeardCase
{
    const char* request;
    const char* quality;
    const char* sound;
};

// One or two sounds per quality, of different families, each one where the recipe has a real
// lever (a filter to open, a send to raise, an attack to lengthen) or falls back to adding a part.
const HeardCase heardCases[] = {
    { "brighter", "brighter", "supersaw_lead.json" },
    { "darker", "darker", "poly_keys.json" },
    { "warmer", "warmer", "warm_pad.json" },
    { "warmer", "warmer", "fm_bell.json" },         // no filter or EQ: an added EQ shelves the highs from the upper mids
    { "softer", "softer", "acid_bass.json" },
    { "punchier", "punchier", "soft_pluck.json" },
    { "softer attack", "slower_attack", "warm_pad.json" },
    { "longer", "longer", "soft_pluck.json" },
    { "shorter", "shorter", "fm_bell.json" },
    { "shorter", "shorter", "brass_section.json" },  // its hall carries the tail past the release: the room shrinks too
    { "wetter", "wetter", "snare_crack.json" },
    { "drier", "drier", "arp_pluck.json" },
    { "wider", "wider", "acid_bass.json" },         // mono voice: a chorus on a send, not the voice spread
    { "narrower", "narrower", "supersaw_lead.json" },
    { "narrower", "narrower", "pipe_flute.json" },    // its only width is the hall on a send
    { "less stereo", "narrower", "church_bell.json" },  // the hall's width is at its floor: its lows go mono
    { "static", "static", "perc_organ.json" },
    { "less movement", "less_movement", "evolving_pad.json" }, // slow random and ramp sweeps: a third of the depth is not heard
    { "faster wobble", "faster_movement", "wobble_bass.json" }, // its wobble is synced: a shorter note length
    { "faster movement", "faster_movement", "chip_lead.json" }, // a synced pulse-width square, quicker than a 64 ms frame
    { "slower movement", "slower_movement", "ring_lead.json" }, // a slower phaser, which the flux alone heard as faster
    { "dirtier", "dirtier", "square_lead.json" },   // no drive yet: one is added and pushed
    { "dirtier", "dirtier", "laser_zap.json" },     // a wavefolder pushed: its peaks grow, yet the spectrum fills
    { "less resonant", "less_resonant", "gated_pad.json" },
    { "fatter", "fatter", "square_lead.json" },
    { "deeper", "deeper", "acid_bass.json" },
    { "lighter", "lighter", "acid_bass.json" },     // no EQ: the lows are taken down, not the filter opened
    { "thinner", "thinner", "soft_pluck.json" },    // no EQ: an added one cuts below the body, not only a 120 Hz shelf
    { "less muddy", "less_muddy", "warm_pad.json" }, // no EQ: an added bell cuts around 300 Hz, the lows kept
    { "too muddy", "less_muddy", "acid_bass.json" },
    { "more natural", "more_natural", "string_ensemble.json" }, // a player's softer start is the move it is judged by
};

TEST (QualityRenders, TheMeasureMovesTheAskedWay)
{
    const Shipped shipped;
    for (const auto& c : heardCases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = test::measureQualityRequest (sound, c.request, c.quality, {});
        const auto judge = test::judgeFor (c.quality);
        EXPECT_EQ (result.outcome, test::QualityOutcome::right)
            << test::qualityOutcomeName (result.outcome) << ", " << test::qualityMetricName (judge.metric) << " "
            << result.before << " -> " << result.after << ": " << result.message;
    }
}

// What the sound is picks the strategy: a kick's punch is in its pitch envelope, a drum's weight
// and a physical model's body in their own low end (a sine sub-oscillator under a flute carries
// the level and the flute becomes a sine bass; detuned copies of a drum's body cancel each other). The render still has to move the quality's measure the asked way;
// sounds with other levers keep theirs. A bass's detuned copies beat against its fundamental, an
// octave-up organ stop thickened only adds highs, a bit crusher's grit is its share of the mix, a
// gated sound starts with its gate, and energy is never a formant filter moved or a drum's
// peak clipper pushed.
TEST (QualityRenders, TheSoundChoosesTheStrategy)
{
    const Shipped shipped;
    struct Case
    {
        const char* request;
        const char* quality;
        const char* sound;
        const char* strategy;
        const char* moves;      // a setting the change must move
        const char* notAdded;   // a module kind the change must not add (empty: any)
        const char* notMoved = ""; // a setting the change must leave alone
    };
    const Case cases[] = {
        { "make it thicker", "fatter", "pipe_flute.json", "body", "eq1.low_gain", "osc" },   // physical pipe, no filter
        { "thicker", "fatter", "bowed_cello.json", "body", "eq1.low_gain", "osc" },          // bowed string, no filter
        { "punchier", "punchier", "deep_kick.json", "pitch envelope", "mod.penv>body.pitch", "" },    // sine kick, pitch envelope
        { "more punch", "punchier", "punch_kick.json", "pitch envelope", "mod.penv>body.pitch", "" }, // sample and sine
        { "fatter", "fatter", "membrane_tom.json", "low end", "eq1.low_gain", "osc" },       // struck skin: detuned copies cancel its thump
        { "fatter", "fatter", "church_bell.json", "low end", "eq1.low_gain", "osc" },        // a bell's detuned copies beat, its body is its low end
        { "thicker", "fatter", "poly_keys.json", "unison", "tri.unison", "" },               // two oscillators through a filter
        { "thicker", "fatter", "acid_bass.json", "low end", "eq1.low_gain", "osc", "saw.unison" }, // saw bass through a filter
        { "fatter", "fatter", "step_seq_bass.json", "low end", "eq1.low_gain", "osc", "saw.unison" }, // sequenced bass
        { "fatter", "fatter", "church_organ.json", "sub", "p16.level", "", "p2.unison" },     // organ stops, the 2' an octave up
        { "thicker", "fatter", "nylon_pluck.json", "body", "eq1.low_gain", "osc" },           // noise burst into a comb
        { "snappier attack", "faster_attack", "gated_pad.json", "attack", "chop.smooth", "" },  // a gate shapes each onset
        { "cleaner", "cleaner", "lofi_keys.json", "drive", "crush.mix", "", "crush.drive" },   // a bit crusher
        { "cleaner", "cleaner", "acid_bass.json", "drive", "dist.drive", "" },                 // a distortion
        { "more energy", "more_energy", "acid_bass.json", "energy", "filt.cutoff", "" },       // drive and a low-pass
        { "more energy", "more_energy", "vocal_lead.json", "highs", "eq1.high_gain", "", "vox.cutoff" }, // formant filter
        { "more energy", "more_energy", "closed_hats.json", "highs", "top.high_gain", "", "tame.drive" }, // a drum's clipper
        { "calmer", "less_energy", "vibraphone.json", "highs", "eq1.high_gain", "", "mod.motor>motor_amp.gain" }, // tremolo only
        { "punchier", "punchier", "fm_bell.json", "snap", "aenv.decay", "" },                 // FM pair, no filter
        { "more movement", "more_movement", "pan_pipes.json", "vibrato", "mod.lfo1>pipe.tune", "filter" }, // a pipe breathes, it is not swept
        { "faster movement", "faster_movement", "shape_pulse.json", "pattern", "pattern.division", "", "flange.division" }, // its step pattern sweeps the filter
        { "slower movement", "slower_movement", "arp_pluck.json", "pattern", "arp.division", "" }, // an arpeggio's notes are its movement
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = test::measureQualityRequest (sound, c.request, c.quality, {});
        EXPECT_EQ (result.outcome, test::QualityOutcome::right)
            << test::qualityOutcomeName (result.outcome) << " " << result.before << " -> " << result.after << ": "
            << result.message;
        EXPECT_TRUE (result.message.startsWith (juce::String (c.strategy) + ":")) << result.message;
        EXPECT_TRUE (result.changedPaths.contains (c.moves)) << result.message;
        if (juce::String kind (c.notAdded); kind.isNotEmpty())
        {
            EXPECT_EQ (modulesOfType (result.patch, kind).size(), modulesOfType (sound, kind).size()) << result.message;
        }
        if (juce::String kept (c.notMoved); kept.isNotEmpty())
        {
            EXPECT_FALSE (result.changedPaths.contains (kept)) << result.message;
        }
    }
}

// Where a quality has nothing to act on, the reply says so in a sentence rather than changing
// nothing in silence.
TEST (QualityRenders, NothingToActOnIsSaid)
{
    const Shipped shipped;
    const HeardCase refusals[] = {
        { "cleaner", "cleaner", "warm_pad.json" },           // nothing distorts
        { "static", "static", "acid_bass.json" },            // nothing moves
        { "less resonant", "less_resonant", "bowed_cello.json" }, // no resonant filter
        { "more resonant", "more_resonant", "fm_bell.json" }, // no filter
        { "snappier attack", "faster_attack", "acid_bass.json" }, // the notes start at once already
        { "snappier attack", "faster_attack", "poly_keys.json" }, // a 3 ms attack only takes the click off
        { "more movement", "more_movement", "snare_crack.json" }, // a hit is over before a sweep is heard
        { "narrower", "narrower", "sub_bass.json" },         // one centred voice, no effect: mono below 120 Hz is not heard
        { "less stereo", "narrower", "punch_kick.json" },
    };
    for (const auto& c : refusals)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto result = test::measureQualityRequest (factorySound (c.sound), c.request, c.quality, {});
        EXPECT_EQ (result.outcome, test::QualityOutcome::refused) << test::qualityOutcomeName (result.outcome) << ": " << result.message;
        EXPECT_TRUE (result.message.trim().endsWithChar ('.')) << result.message;
    }
}
// The executor measures each result of a quality on short renders: where the recipe's first
// strategy that fits the sound is not heard moving the quality's measure the asked way, the next
// one is tried and kept. Each case shows both halves on the full renders: without the check, the
// first strategy fails the measure; with it, the strategy kept passes. Where the first strategy
// passes, it is the only result measured.
TEST (QualityRenders, AStrategyTheMeasureDoesNotHearGivesWayToTheNext)
{
    const Shipped shipped;
    struct Case
    {
        const char* request;
        const char* quality;
        const char* sound;
        const char* first;  // the first strategy that fits the sound
        const char* kept;   // the strategy the check keeps
        int measured;       // results the check measured
    };
    const Case cases[] = {
        { "punchier", "punchier", "funky_clav.json", "snap", "compressor", 2 },    // a shorter decay and filter strike: the front falls against the body
        { "warmer", "warmer", "drawbar_organ.json", "warm", "own direction", 2 },  // more tube drive: its harmonics add highs; half its own darker comes before an added filter
        { "more aggressive", "more_aggressive", "fm_bass.json", "aggression", "own direction", 2 }, // FM pair: its filter and attack moved, the edge falls; its own direction drives harder
        { "harsher", "harsher", "music_box.json", "edge", "drive", 2 },            // no filter: its EQ's mids alone come up, the highs fall
        { "brighter", "brighter", "vocal_lead.json", "open", "eq", 2 },            // its formant filter moved up: the highs fall
        { "brighter", "brighter", "warm_pad.json", "open", "open", 1 },            // its low-pass opens: heard at once
        { "brighter", "brighter", "pipe_flute.json", "open", "open", 1 },          // physical pipe, no filter: less damping
        // Where the recipe misses, the sound's own direction of that name, made for it, is next.
        { "darker", "darker", "whistle_lead.json", "close", "own direction", 2 },        // filter and air band closed: the highs rise; its cutoff at 2.2 kHz
        { "darker", "darker", "metal_cowbell.json", "close", "own direction", 2 },       // band-pass and plate darkened: the highs rise; its band-pass at 650 Hz
        { "softer", "softer", "pipe_flute.json", "soften", "own direction", 2 },         // a slower blow sharpens the edge; less breath noise softens it
        { "softer", "softer", "music_box.json", "soften", "own direction", 2 },          // slower attacks sharpen the edge; a quieter tick softens it
        { "wetter", "wetter", "rain_texture.json", "wet", "own direction", 2 },          // the send raised alone is heard drier; with a larger room, wetter
        { "deeper", "deeper", "sub_bass.json", "lows", "own direction", 2 },             // lows shelf, sub and cutoff: the lows fall; shelf up, harmonic down
        { "shorter", "shorter", "chip_lead.json", "length", "own direction", 2 },        // release and decay shortened: unmoved; the sustain lowered
        // A quality that goes part of a direction's way reaches for that direction.
        { "less movement", "less_movement", "shape_pulse.json", "shallower", "own direction", 2 }, // halfway to its "static": the pattern's cutoff steps
        { "steadier", "less_movement", "reese_bass.json", "shallower", "own direction", 2 },       // the sweep's depth alone; halfway to "static" also narrows the detune
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto change = parseChange (c.request);
        ASSERT_TRUE (change.has_value() && change->quality && change->target == c.quality);
        const auto judge = test::judgeFor (c.quality);
        const auto before = test::measureQualities (sound);
        auto heard = [&] (const ChangeResult& r) { return verdictOf (judge, before[judge.metric], test::measureQualities (r.patch)[judge.metric]); };

        auto unchecked = dispatcherServices();
        unchecked.checkQuality = nullptr;
        const auto first = dispatchChange (sound, *change, unchecked);
        EXPECT_EQ (first.strategy, c.first);

        int measured = 0;
        auto counted = dispatcherServices();
        counted.checkQuality = [&measured] (const juce::var& patch, const juce::String& name) -> std::unique_ptr<QualityCheck>
        {
            struct Counting : QualityCheck
            {
                std::unique_ptr<QualityCheck> real;
                int& count;
                Counting (std::unique_ptr<QualityCheck> r, int& n) : real (std::move (r)), count (n) {}
                QualityVerdict judge (const juce::var& after) override
                {
                    ++count;
                    return real->judge (after);
                }
            };
            auto real = renderedQualityCheck (patch, name);
            return real ? std::make_unique<Counting> (std::move (real), measured) : nullptr;
        };
        const auto kept = dispatchChange (sound, *change, counted);
        EXPECT_EQ (kept.strategy, c.kept);
        EXPECT_EQ (measured, c.measured);
        EXPECT_EQ (heard (kept), QualityVerdict::right) << kept.changedPaths.joinIntoString (", ");
        if (c.measured > 1)
        {
            EXPECT_NE (heard (first), QualityVerdict::right) << first.changedPaths.joinIntoString (", ");
        }
        // The product's own services check the same way.
        EXPECT_EQ (dispatchChange (sound, *change).strategy, c.kept);
    }
}

} // namespace
} // namespace kt::changes
