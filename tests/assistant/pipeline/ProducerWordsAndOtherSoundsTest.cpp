#include "BankConversation.h"

// Producers' words the typo corrector must leave as typed, and requests for another sound, on
// factory sounds through the whole pipeline with the real dispatcher and the bank's sounds.

namespace kt
{
namespace
{
struct ProducerWords : public test::BankConversation
{
    ProducerWords() { indexWholeBank(); }
};

// A word a musician means is read as itself, never as a vocabulary word a letter away
// ("plinky" is no "pink", "sizzle" no "size", "ringy" no "ring", "funkier" no "fuzzier").
TEST_F (ProducerWords, AreReadAsTheirOwnMeaningNotCorrected)
{
    const test::MovedAndKeptCase cases[] = {
        { "music_box", "make it more plinky", { "aenv.decay" }, {} },
        { "acoustic_pluck", "more twang", { "wire.damping" }, {} },
        { "rubber_bass", "funkier", { "aenv.decay" }, { "filt.drive" } },
        { "closed_hats", "more sizzle", { "top.high_gain" }, {} },
        { "closed_hats", "less sizzle", { "top.high_gain" }, {} },
        { "hand_clap", "less ringy", { "bp.resonance" }, { "aenv.decay", "aenv.release" } },
        // No drive on the horn: its buzz is the waves' bright edge.
        { "soft_horn", "tame the buzz", { "lp.cutoff" }, {} },
        { "soft_horn", "thicken it", { "saw.unison" }, {} },
        { "acoustic_pluck", "capo up 2 semitones", { "wire.tune" }, {} },
        { "air_pad", "make it evolve more over time", { "flange.mix" }, {} },
        { "closed_hats", "make it an open hat", { "aenv.decay" }, {} },
        { "closed_hats", "turn it into an open hat", { "aenv.decay" }, {} },
        // A band-pass lets a band through, not only highs: its band moves up.
        { "hand_clap", "thinner", { "bp.cutoff" }, {} },
        // Noise played through a band-pass sounds as high as the band.
        { "hand_clap", "tune it up a bit", { "bp.cutoff" }, { "bp.resonance" } },
        // The organ's Parametric EQ boosts 300 Hz: that band comes down.
        { "drawbar_organ", "too much low mids", { "eq.gain3" }, { "eq.gain6" } },
        // Drawbars drawn in one wave have no 16' oscillator: the weight under the note comes up.
        { "drawbar_organ", "more 16 foot", { "osc1.level" }, { "wheels.position" } },
        // A part said with what is wrong with it, then a verb on "them": that verb on the part.
        { "music_box", "the highs are piercing, tame them", { "box.high_gain" }, { "tick.level" } },
        // A change asked as a question about the sound is made.
        { "music_box", "can it keep sustaining while i hold the key", { "aenv.sustain" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.startsWith ("Understood")) << answer.reply;
        test::expectMovedAndKept (c, host.patch());
    }

    // An open hat rings several times as long as the closed one, not a step longer.
    play ("closed_hats", { "make it an open hat" });
    EXPECT_GE (test::valueAt (host.patch(), "aenv.decay"), 2.5 * test::valueAt (test::loadedSound ("closed_hats"), "aenv.decay"));
    play ("closed_hats", { "more sizzle" });
    EXPECT_GT (test::valueAt (host.patch(), "top.high_gain"), 0.0);
}

// A note length said with an effect added before its name is the time it keeps, as after it.
TEST_F (ProducerWords, NoteLengthSaidWithAnAddedEffect)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "closed_hats", "add a 1/16 delay", "1/16" },
        { "warm_pad", "add 1/4 delay", "1/4" },
        { "closed_hats", "add a dotted 1/8 delay", "1/8 D" },
    };
    for (const auto& [sound, request, division] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        juce::String found;
        const auto patch = host.patch();
        const auto effects = patch.getProperty ("fx", {});
        if (const auto* fx = effects.getArray())
            for (const auto& m : *fx)
                if (m.getProperty ("type", {}).toString() == "delay")
                    found = test::paramIn (patch, m.getProperty ("id", {}).toString(), "division").toString();
        EXPECT_EQ (found, division);
    }
}

// Refusals that are sure of their words: what the patch lacks, or where the thing asked for is.
TEST_F (ProducerWords, RefusalsSayWhereToGo)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "acoustic_pluck", "can you add fret noise?", "MARLIN has no fret noise" },
        { "acoustic_pluck", "louder", "channel fader" },
        { "closed_hats", "make it swing", "groove" },
        // The bank has such a sound: it is named.
        { "music_box", "make it sound like a celesta", "Look for Glass Bells in New sound" },
        { "soft_horn", "make it sound like a horn section", "Look for Brass Section in New sound" },
        { "glass_bells", "make it more like a music box", "Look for Music Box in New sound" },
        // A kind of sound the bank holds a sound named for.
        { "solo_violin", "make it a cello", "Look for Bowed Cello in New sound" },
        { "deep_kick", "make it an 808", "Look for Boom 808 in New sound" },
        // A string machine asked to be one: it is one already.
        { "string_ensemble", "make it sound like a solina", "This sound is a string machine already" },
        { "snare_crack", "make it sound like a 909 snare", "This sound is a snare already: to bring it closer" },
        { "hand_clap", "add a snare underneath", "Look for Snare Crack in New sound" },
        // A sound to layer is played beside this one, never one to bring this one closer to.
        { "hand_clap", "add a snare underneath", "to layer \"snare\" with this one, play it on a track of its own" },
        { "snare_crack", "layer a clap on it", "play it on a track of its own. Look for Hand Clap in New sound." },
        // Of the sounds with percussion, an organ's own kind comes first.
        { "drawbar_organ", "add percussion", "Look for Percussive Organ in New sound" },
        // The bank has none but this one: New sound holds nothing to find.
        { "hand_clap", "make it sound like a 909 clap", "The bank has no other sound like" },
        { "closed_hats", "make it sound like a 909 hat", "The bank has no other sound like" },
        { "drawbar_organ", "make it sound like jimmy smith", "The bank has no other sound like" },
        // A stab played on an organ: the bank's organs come first.
        { "chord_stab", "make it sound more like a classic m1 organ stab", "Look for Church Organ, Drawbar Organ, " },
        // An instrument a drum is moved toward: on a sound of another family the bank's drum is
        // named, and the drum's moves are not offered.
        { "warm_pad", "make it sound like a bongo", "Look for Membrane Tom in New sound, or say what to change here" },
        // An instrument of this sound's family that the bank has closer, or this sound is already.
        // The bank's violin is closer to a baroque violin than a cello is.
        { "bowed_cello", "like a baroque violin, sweeter", "Look for Solo Violin in New sound" },
        // The bank's kick is closer to a kick drum than an 808 boom or a sub: named, with the moves.
        { "boom_808", "make it sound more like a kick drum", "look for Deep Kick in New sound, or bring this one closer: say \"shorter\"" },
        { "sub_bass", "make it more like a kick", "look for Deep Kick in New sound, or bring this one closer" },
        // A rhodes asked to be a rhodes is one already: no other sound to look for.
        { "tine_keys", "make it sound like a real suitcase rhodes", "This sound is a rhodes already" },
        // A part that is no change leaves the whole request unmade, not half of it.
        { "solo_violin", "like a fiddle, more purple", "more bow pressure" },
    };
    for (const auto& [sound, request, said] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_FALSE (answer.handled);
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_TRUE (answer.reply.contains (said)) << answer.reply;
        EXPECT_FALSE (answer.reply.startsWith ("Not a change MARLIN can make")) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
    }
}
// A sound this patch can be brought closer to: the moves that go that way are offered, and each
// of them changes this patch; the bank's sound of that kind is named where there is one.
TEST_F (ProducerWords, ComparisonsOfferTheMovesThatGoThatWay)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* bankSound;
        std::vector<const char*> moves;
        std::vector<const char*> wrongWay;
    };
    const Case cases[] = {
        { "hand_clap", "make it sound like a 909 clap", nullptr, { "brighter", "tighter" }, { "darker", "wetter" } },
        { "closed_hats", "make it sound like a 909 hat", nullptr, { "brighter", "shorter", "more noise" }, { "darker", "longer" } },
        { "drawbar_organ", "make it sound like jimmy smith", nullptr, { "faster leslie", "more click", "more drive" }, { "darker" } },
        { "soft_horn", "make it sound more like a trumpet", "Brass Section", { "brighter", "faster attack" }, { "slower attack" } },
        { "square_lead", "make it sound more like a gameboy", "Chip Lead", { "no vibrato", "open the filter", "no glide" }, { "more vibrato" } },
        { "poly_keys", "make it sound like a rhodes", "Tine Keys", { "warmer", "add tremolo" }, { "brighter" } },
        { "reed_clarinet", "make it sound like a sax", nullptr, { "brighter", "more breath", "more bite" }, { "darker", "softer" } },
        { "vibraphone", "make it sound like a marimba", "Marimba", { "shorter", "warmer" }, { "longer" } },
        { "string_ensemble", "make it sound like a real orchestra section", "Bowed Cello", { "slower attack", "less chorus", "more vibrato" }, { "faster attack" } },
        { "string_ensemble", "make it sound like a solina", nullptr, { "more chorus", "slower attack" }, { "less chorus" } },
        // A snare asked to be another snare: the moves toward it, not the patch's own directions.
        { "snare_crack", "make it sound like a 909 snare", nullptr, { "more noise", "brighter", "tune it up" }, { "longer", "darker" } },
        // A marimba is moved toward a xylophone by the moves of its own entry, not a vibraphone's.
        { "marimba", "turn it into a xylophone", nullptr, { "brighter", "shorter", "up an octave" }, { "longer", "warmer" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_FALSE (answer.handled);
        const auto reply = answer.reply;
        EXPECT_FALSE (reply.contains ("cannot become")) << reply;
        if (c.bankSound != nullptr)
            EXPECT_TRUE (reply.contains (juce::String ("look for ") + c.bankSound + " in New sound")) << reply;
        for (const auto* move : c.wrongWay)
            EXPECT_FALSE (reply.contains (juce::String ("\"") + move + "\"")) << reply;
        for (const auto* move : c.moves)
        {
            EXPECT_TRUE (reply.contains (juce::String ("\"") + move + "\"")) << move << ": " << reply;
            play (c.sound, { move });
            EXPECT_TRUE (answer.handled) << move << ": " << answer.reply;
            EXPECT_FALSE (answer.reply.startsWith ("Understood")) << move << ": " << answer.reply;
        }
    }

    // On a patch of another family the organ's moves are not offered.
    play ("hand_clap", { "make it sound like jimmy smith" });
    EXPECT_FALSE (answer.reply.contains ("leslie")) << answer.reply;
}

// A request to sound like another instrument is answered without a wrong step toward it. A bank
// sound is named only when it is closer to what was asked than the sound playing: never a dark,
// slow horn for trumpets on a bright brass section, brass for an orchestra's strings, or an 808
// clap for an 808 kick. A likeness of a recorded instrument ("a celesta sample") adds no empty
// sample player: MARLIN has no recordings of instruments.
TEST_F (ProducerWords, OtherInstrumentsAreAnsweredWithoutAWrongStep)
{
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { "brass_section", "make it sound like real trumpets", "\"brighter\"", "Soft Horn" },
        { "string_ensemble", "make it sound like a real orchestra section", "Bowed Cello", "Brass Section" },
        { "deep_kick", "make it an 808", "Boom 808", "Hand Clap" },
        { "deep_kick", "make it an 808", "Boom 808", "Metal Cowbell" },
        { "glass_bells", "can you make it sound like a real celesta sample?", "no real celesta sample", "Added" },
        { "glass_bells", "can you make it sound like a real celesta sample?", "This sound is a celesta already", "Added" },
        { "music_box", "make it sound like a glockenspiel sample", "no glockenspiel sample", "Added" },
    };
    for (const auto& [sound, request, said, never] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_TRUE (answer.reply.contains (said)) << answer.reply;
        EXPECT_FALSE (answer.reply.contains (never)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (test::loadedSound (sound)));
    }
    // A change said as a likeness is still made.
    play ("warm_pad", { "make it sound like it has a sample" });
    EXPECT_TRUE (answer.handled) << answer.reply;
}

// A style a musician names ("more 80s", "jazzier", "pizzicato", "cut through the mix") is made
// with the sound's own moves, each of them named on the card, not refused as no change.
TEST_F (ProducerWords, StyleWordsAreMadeWithTheSoundsOwnMoves)
{
    struct Case
    {
        test::MovedAndKeptCase moved;
        const char* title;
    };
    const Case cases[] = {
        { { "brass_section", "more 80s", { "filt.cutoff" }, {} }, "More 80s" },
        { { "warm_pad", "more 80s", { "filt.cutoff", "chor.mix" }, {} }, "More 80s" },
        { { "vibraphone", "make it jazzier", { "motor.rate" }, {} }, "Jazzier" },
        { { "poly_keys", "make it jazzier", { "filt.cutoff" }, {} }, "Jazzier" },
        { { "string_ensemble", "make it pizzicato", { "aenv.attack", "aenv.release" }, { "ens.mix" } }, "Pizzicato" },
        { { "solo_violin", "pizzicato", { "aenv.attack", "bowenv.sustain" }, {} }, "Pizzicato" },
        { { "sync_lead", "make it cut through the mix better", { "filt.cutoff" }, {} }, "Cut through" },
        { { "square_lead", "make it cut through the mix", { "filt.cutoff" }, {} }, "Cut through" },
        // A style said as a film, a player or a band, with or without "vibe".
        { { "evolving_pad", "blade runner vibe", { "filt.resonance", "filt.cutoff" }, {} }, "More Vangelis" },
        { { "brass_section", "give it a blade runner vibe", { "filt.resonance", "room.mix" }, {} }, "More Vangelis" },
        { { "berlin_seq", "make it more tangerine dream", { "filt.resonance" }, {} }, "More Berlin school" },
        { { "acid_bass", "more berlin school", { "filt.resonance" }, {} }, "More Berlin school" },
        { { "poly_keys", "jazzy vibe", { "filt.cutoff" }, {} }, "Jazzier" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.moved.sound) + ": " + c.moved.request);
        play (c.moved.sound, { c.moved.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        test::expectMovedAndKept (c.moved, host.patch());
        EXPECT_EQ (host.record.title, c.title);
    }

    // A pluck has no held part: the strings start at once and fall silent soon.
    play ("string_ensemble", { "make it pizzicato" });
    EXPECT_LE (test::valueAt (host.patch(), "aenv.attack"), 5.0);
    EXPECT_EQ (test::valueAt (host.patch(), "aenv.sustain"), 0.0);
    EXPECT_LT (test::valueAt (host.patch(), "aenv.release"), 200.0);
}

// A drum asked to be another drum the bank has no sound of: its own moves that go there are
// made (a bongo is tuned up and rings shorter, a timpani lower and longer).
TEST_F (ProducerWords, ADrumTheBankLacksIsMovedToward)
{
    const std::tuple<const char*, const char*, const char*, int> cases[] = {
        { "membrane_tom", "make it sound like a bongo", "skin.tune", 1 },
        { "membrane_tom", "make it sound like a bongo", "skin.decay", -1 },
        { "membrane_tom", "more like a timpani", "skin.tune", -1 },
        { "membrane_tom", "more like a timpani", "skin.decay", 1 },
        // Not only drums: an instrument of this sound's own family the bank has no closer sound of
        // is moved toward, with the request's other parts ("like a fiddle, more scratchy").
        // A double bass is the family's deepest, darkest voice, from a cello, a violin or a drone.
        { "bowed_cello", "make it sound like a double bass", "str.tune", -1 },
        { "bowed_cello", "more like an upright bass", "str.damping", 1 },
        { "solo_violin", "like a double bass", "str.tune", -1 },
        { "comb_drone", "sound like a contrabass", "wire.tune", -1 },
        // Gut strings and a lighter bow: softer and darker, and "sweeter" as well.
        { "solo_violin", "sweeter tone, like a baroque violin", "str.pressure", -1 },
        { "solo_violin", "sweeter tone, like a baroque violin", "body.bright", -1 },
        { "solo_violin", "sweeter, kinda like a baroque violin", "str.pressure", -1 },
        // A fiddle digs in with the bow; the part after the comma is done too.
        { "solo_violin", "make it sound like a fiddle, more scratchy", "str.pressure", 1 },
        { "solo_violin", "sound more like a fiddle, drier", "hall.mix", -1 },
        // A reed piano barks where tines ring: on tines, on an analog keyboard and on a clav.
        { "tine_keys", "sound more like a wurly", "body.fm_depth", 1 },
        { "poly_keys", "make it more like a wurlitzer", "filt.cutoff", 1 },
        // A laser asked to be a blaster: shorter and brighter.
        { "laser_zap", "make it pew pew like star wars blasters", "aenv.decay", -1 },
        { "laser_zap", "more like the blasters in star wars", "tone.highcut", 1 },
    };
    for (const auto& [sound, request, path, way] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request + " / " + path);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double moved = test::valueAt (host.patch(), path) - test::valueAt (test::loadedSound (sound), path);
        EXPECT_GT (moved * way, 0.0);
    }
}
} // namespace
} // namespace kt
