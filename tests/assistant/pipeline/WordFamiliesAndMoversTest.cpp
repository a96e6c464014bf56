#include "BankConversation.h"

#include <cmath>

// Requests that call a part by a word of its name's family ("evolution" for a knob called
// Evolve, "octave" for a layer called Oct) or by its kind (the vinyl noise a sample plays), a
// sweep said with no part named, the vibrato and the sync sweep of a hard-synced lead, "more sub"
// on a sound whose bottom already is a sine, a quality beside the step that says how to make it
// ("fatter, add unison"), and the pump of a sidechain. Each went to another part, was refused, or
// added a part nobody asked for.

namespace kt
{
namespace
{
using test::loadedSound;
using test::modulesOfType;
using test::paramIn;
using test::routeAmount;

using WordFamilies = test::BankConversation;

// The setting at "<id>.<param>", void where the patch leaves it out.
juce::var settingAt (const juce::var& patch, const juce::String& path)
{
    return paramIn (patch, path.upToFirstOccurrenceOf (".", false, false), path.fromFirstOccurrenceOf (".", false, false));
}

double valueAt (const juce::var& patch, const juce::String& path, double missing = std::nan (""))
{
    return test::pathValue (patch, path, missing);
}

struct Moves
{
    const char* sound;
    const char* request;
    const char* path; // the setting the words mean
    int way;          // +1 up, -1 down
    const char* kept; // a setting the wrong reading moved instead; empty: none
};

void expectMoves (WordFamilies& t, const Moves& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    const auto before = loadedSound (c.sound);
    const double was = valueAt (before, c.path), now = valueAt (t.host.patch(), c.path);
    EXPECT_GT ((now - was) * c.way, 0.0) << c.path << ": " << was << " -> " << now;
    if (juce::String (c.kept).isNotEmpty())
    {
        // A setting the patch leaves out stays left out.
        EXPECT_EQ (valueAt (t.host.patch(), c.kept, -1.0), valueAt (before, c.kept, -1.0)) << c.kept << " moved";
    }
}

void expectEach (WordFamilies& t, std::initializer_list<Moves> cases)
{
    for (const auto& c : cases)
        expectMoves (t, c);
}

// "slower evolution" was refused on a pad whose knob is Evolve, and "slower" must not become the
// phaser called Slow; "less of the high octave" was refused, then (with the layer's name alone)
// turned the main saw down; "vinyl noise" was "no noise in this patch" beside a crackle sample.
TEST_F (WordFamilies, APartCalledByAWordOfItsNamesFamilyOrByItsKind)
{
    const Moves cases[] = {
        { "evolving_pad", "slower evolution", "macro.macro1", -1, "slow.depth" },
        { "evolving_pad", "more evolution", "macro.macro1", +1, "" },
        { "evolving_pad", "faster evolving", "macro.macro1", +1, "" },
        { "string_ensemble", "less of the high octave", "oct.level", -1, "saw.level" },
        { "lofi_keys", "turn down the vinyl noise", "crackle.level", -1, "keys.level" },
        { "lofi_keys", "less vinyl noise", "crackle.level", -1, "keys.level" },
        { "lofi_keys", "more noise", "crackle.level", +1, "keys.level" },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);

    // The LFO called Wander stops wandering: it goes, with what it moved.
    play ("evolving_pad", { "stop the wandering" });
    EXPECT_FALSE (changes::dispatch::moduleById (host.patch(), "wander").isObject()) << answer.reply;

    // "Add noise" still asks for a noise generator, beside the crackle.
    play ("lofi_keys", { "add noise" });
    EXPECT_EQ (modulesOfType (host.patch(), "noise"), 1) << answer.reply;
    EXPECT_EQ (valueAt (host.patch(), "crackle.level"), valueAt (loadedSound ("lofi_keys"), "crackle.level"));
}

// A layer called by the whole word its short id cuts ("percussion" for perc, "harmonics" for
// harm) was refused, also where a knob bears the whole word; a time said of a part with none (the
// percussion layer, a filter) was "has no decay/length" where an envelope shapes that part.
TEST_F (WordFamilies, ALayerByTheWordItsIdCutsAndATimeOfThePartsEnvelope)
{
    expectEach (*this, {
        { "perc_organ", "percussion level 0.5", "perc.level", +1, "macro.macro1" },
        { "sub_bass", "more harmonics so it cuts through on laptop speakers", "harm.level", +1, "sub.level" },
        { "sub_bass", "turn the harmonics down", "harm.level", -1, "sub.level" },
        { "perc_organ", "percussion decay faster", "penv.decay", -1, "aenv.decay" },
        { "funky_clav", "make the filter sweep longer", "qenv.decay", +1, "aenv.decay" },
        { "membrane_tom", "shorter tok decay", "senv.decay", -1, "aenv.decay" },
    });

    // The knob keeps what is its own.
    play ("perc_organ", { "more percussion" });
    EXPECT_GT (valueAt (host.patch(), "macro.macro1"), valueAt (loadedSound ("perc_organ"), "macro.macro1")) << answer.reply;
}

// "pulse width" of an oscillator was read as a stereo width and "brightness" of a resonating skin
// or a noise as a filter's cutoff, so all were refused as settings the part lacks; "amp drive"
// (the drive of a guitar amp) was the VCA's drive; "pump harder" was no change at all; "brighter
// skin" was no change where the resonator called Skin has a brightness.
TEST_F (WordFamilies, ASettingByTheWordThePartCallsIt)
{
    expectEach (*this, {
        { "funky_clav", "pulse width 0.3", "pulse.pw", +1, "" },
        { "membrane_tom", "skin brightness up", "skin.bright", +1, "" },
        { "whistle_lead", "noise brightness up", "air.tone", +1, "air.level" },
        { "membrane_tom", "brighter skin", "skin.bright", +1, "skin.mix" },
        { "membrane_tom", "make the skin brighter", "skin.bright", +1, "skin.mix" },
        { "chord_stab", "make it pump harder", "pump.ratio", +1, "" },
    });

    for (const char* sound : { "funky_clav", "chord_stab" })
    {
        play (sound, { "add some amp drive" });
        EXPECT_EQ (modulesOfType (host.patch(), "drive"), modulesOfType (loadedSound (sound), "drive") + 1)
            << sound << ": " << answer.reply;
    }
}

// "tremolo faster" on a pad whose tremolo pulses one layer's level added a second tremolo on the
// output instead of speeding the one it has.
TEST_F (WordFamilies, ATremoloOnOneLayerIsTheTremolo)
{
    const Moves cases[] = {
        { "shimmer_pad", "tremolo faster", "trem.rate", +1, "" },
        { "shimmer_pad", "less tremolo", "route.trem>oct.level", +1, "" }, // the depth is a negative amount
    };
    for (const auto& c : cases)
    {
        expectMoves (*this, c);
        EXPECT_EQ (modulesOfType (host.patch(), "lfo"), modulesOfType (loadedSound (c.sound), "lfo")) << c.request;
    }
}

// Detune and unison went to every oscillator, so a plain square or sine layer beside the unison
// saw was given copies of its own (and the pad's detune went only to its sine).
TEST_F (WordFamilies, UnisonAndDetuneGoToTheOscillatorInUnison)
{
    expectEach (*this, {
        { "shimmer_pad", "detune a little more", "tri.detune", +1, "oct.unison" },
        { "chord_stab", "unison 5", "saw.unison", +1, "sq.unison" },
        { "chord_stab", "more detune", "saw.detune", +1, "sq.detune" },
    });
}

// "more shimmer" beside a knob called Shimmer (an octave layer and detune) raised the reverb,
// whose words include "shimmer"; a knob whose moves the effect's reading makes keeps that reading.
TEST_F (WordFamilies, MoreOfAnEffectSaidByAKnobsNameIsTheKnob)
{
    expectEach (*this, {
        { "shimmer_pad", "more shimmer", "macro.macro1", +1, "" },
        { "shimmer_pad", "less shimmer", "macro.macro1", -1, "" },
        { "chord_stab", "more room", "plate.mix", +1, "" },
        // A switch that is already on: more of it is more of the effect it belongs to.
        { "digital_pluck", "more ping pong", "pp.mix", +1, "" },
    });
}

// "resonance down" on a clavinet lowered the fixed high-pass's faint resonance, not the swept
// band-pass's that is heard.
TEST_F (WordFamilies, AFilterSettingWithNoFilterNamedIsTheSweptFilters)
{
    expectEach (*this, {
        { "funky_clav", "resonance down", "quack.resonance", -1, "hp.resonance" },
        { "funky_clav", "cutoff up", "quack.cutoff", +1, "hp.cutoff" },
    });
}

// "sweep slower" moved the pad's wandering LFO and phaser instead of the ramp that opens its
// filter, and was refused on the sounds whose sweep is an envelope.
TEST_F (WordFamilies, ASweepWithNoPartNamedIsTheModulatorThatSweeps)
{
    const Moves cases[] = {
        { "evolving_pad", "sweep slower", "open.time", +1, "wander.rate" },
        { "evolving_pad", "slower filter sweep", "open.time", +1, "wander.rate" },
        { "evolving_pad", "faster sweep", "open.time", -1, "wander.rate" },
        { "sync_lead", "sweep slower", "senv.decay", +1, "filt.cutoff" },
        { "sync_lead", "make the sweep slower", "senv.decay", +1, "filt.cutoff" },
        { "growl_bass", "sweep slower", "wenv.decay", +1, "aenv.decay" },
    };
    for (const auto& c : cases)
        expectMoves (*this, c);
}

// On a hard-synced lead the vibrato went on the synced oscillator alone, which moves its tone,
// not its note; "more sync sweep" synced it again (and put it a fifth higher) instead of sweeping
// its pitch further.
TEST_F (WordFamilies, TheVibratoAndTheSweepOfAHardSyncedLead)
{
    play ("sync_lead", { "add vibrato" });
    ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
    juce::StringArray moved;
    for (const auto& path : host.record.changedPaths)
        if (path.startsWith ("mod.") && path.endsWith (".pitch"))
            moved.add (path.fromFirstOccurrenceOf (">", false, false));
    EXPECT_TRUE (moved.contains ("master.pitch")) << moved.joinIntoString (", ");
    EXPECT_TRUE (moved.contains ("slave.pitch")) << moved.joinIntoString (", ");

    const Moves cases[] = {
        { "sync_lead", "more sync sweep", "route.senv>slave.pitch", +1, "slave.pitch" },
        { "sync_lead", "more sync", "route.senv>slave.pitch", +1, "slave.pitch" },
        { "sync_lead", "less sync sweep", "route.senv>slave.pitch", -1, "slave.pitch" },
    };
    for (const auto& c : cases)
    {
        expectMoves (*this, c);
        EXPECT_EQ (modulesOfType (host.patch(), "osc"), 2);
        EXPECT_TRUE (paramIn (host.patch(), "slave", "semi").isVoid()) << "the synced oscillator was retuned";
    }
}

// "more sub" stacked a second sine an octave under an 808's sine, down where speakers give
// nothing back; on a sound with other parts to raise, it still raises them.
// A setting or an effect said as what it does to the sound ("more damped", "more compressed"):
// read as itself, not corrected into another word with a notice, and not lost as the second step
// of a request ("less bright, more damped" did the first step alone).
TEST_F (WordFamilies, AnEffectSaidAsWhatItDidToTheSound)
{
    const Moves cases[] = {
        { "vibraphone", "shorter release, more damped", "room.damping", +1, "" },
        { "poly_keys", "less bright, more damped", "room_verb.damping", +1, "" },
        { "glass_bells", "more damped", "bell.damping", +1, "" },
        { "poly_keys", "less damped", "room_verb.damping", -1, "" },
        { "chord_stab", "more compressed", "pump.ratio", +1, "" },
        { "chord_stab", "less compressed", "pump.ratio", -1, "" },
        { "poly_keys", "more chorused", "chor.mix", +1, "" },
        { "rubber_bass", "more sustained", "aenv.sustain", +1, "" },
    };
    for (const auto& c : cases)
    {
        expectMoves (*this, c);
        EXPECT_FALSE (answer.reply.contains ("Understood")) << c.request << ": " << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << c.request << ": " << answer.reply;
    }
    // An effect the sound lacks, said that way, is added.
    for (const auto& [request, added] : { std::pair { "more phased", "phaser1.mix" }, std::pair { "more flanged", "flanger1.mix" },
                                          std::pair { "more overdriven", "drive1.mode" } })
    {
        SCOPED_TRACE (request);
        play ("poly_keys", { request });
        EXPECT_TRUE (settingAt (loadedSound ("poly_keys"), added).isVoid());
        EXPECT_FALSE (settingAt (host.patch(), added).isVoid()) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
    }
}

TEST_F (WordFamilies, MoreSubOnASoundWhoseBottomIsASine)
{
    play ("boom_808", { "more sub" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_TRUE (answer.reply.contains ("already a sine")) << answer.reply;
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("boom_808")));

    play ("growl_bass", { "more sub" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_GT (valueAt (host.patch(), "sub.level"), valueAt (loadedSound ("growl_bass"), "sub.level"));
}

// "fatter, add unison" added a sub oscillator (and the level check took the master down for it)
// beside unison put on a sine sub: the unison the player named is how the sound gets fatter.
TEST_F (WordFamilies, AQualityBesideTheStepThatSaysHowIsMadeThatWay)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* unison; // the main source's unison
        const char* kept;   // a source the unison must not go on
    } cases[] = {
        { "growl_bass", "fatter, add unison", "wt.unison", "sub.unison" },
        { "growl_bass", "add unison", "wt.unison", "sub.unison" },
        { "sync_lead", "fatter, add unison", "slave.unison", "master.unison" },
        { "string_ensemble", "fatter, add unison", "saw.unison", "filt.cutoff" },
        { "glass_pad", "thicker, more voices", "wt.unison", "air_eq.low_gain" },
        // The part said bare after "with" is that part added, as after a comma.
        { "growl_bass", "fatter with unison", "wt.unison", "sub.unison" },
        { "string_ensemble", "thicken it with unison", "saw.unison", "filt.cutoff" },
        { "sync_lead", "make it thicker with unison", "slave.unison", "master.unison" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        EXPECT_GT (valueAt (host.patch(), c.unison, 1.0), valueAt (loaded, c.unison, 1.0)); // one voice unless said
        EXPECT_EQ (juce::JSON::toString (settingAt (host.patch(), c.kept)), juce::JSON::toString (settingAt (loaded, c.kept)));
        EXPECT_EQ (modulesOfType (host.patch(), "osc"), modulesOfType (loaded, "osc"));
        EXPECT_EQ ((double) host.patch().getProperty ("master_gain_db", {}), (double) loaded.getProperty ("master_gain_db", {}));
    }
}

// The pump of a sidechain was four falling ramps a beat, one per sixteenth: it ducks once a
// beat and swells back, in time with the song, on a new sequencer or on the one already there.
TEST_F (WordFamilies, APumpLikeASidechainDucksOnceABeat)
{
    const struct
    {
        const char* sound;
        juce::StringArray steps;
    } cases[] = {
        { "warm_pad", { "make it pump like sidechain" } },
        { "chord_arp", { "make it pump like a sidechain" } },
        { "evolving_pad", { "sidechain pumping" } },
        { "warm_pad", { "add a shape sequencer", "make it pump like sidechain" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (host.record.title, "Sidechain pump");
        const auto shapes = changes::dispatch::moduleById (host.patch(), "shapes1");
        ASSERT_TRUE (shapes.isObject());
        const auto param = [&shapes] (const char* name)
        {
            const auto v = changes::dispatch::param (shapes, name);
            return v.getProperty ("value", v);
        };
        EXPECT_EQ (param ("division").toString(), "1/4");
        EXPECT_EQ ((int) param ("steps"), 4);
        EXPECT_FALSE ((bool) param ("retrig"));
        for (const char* step : { "shape1", "shape2", "shape3", "shape4" })
            EXPECT_EQ (param (step).toString(), "s-curve") << step;
    }
}
} // namespace
} // namespace kt
