#include "../changes/DispatchFixtures.h"
#include "Conversation.h"
#include "assistant/SearchIndex.h"

// Requests typed the way musicians type them, through the whole pipeline on factory sounds of
// different build with the real dispatcher: shorthand and fillers, the quality words players use,
// units glued to or after numbers, and opening a filter the sound does not have.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;

juce::var factorySound (const juce::String& stem)
{
    return changes::dispatch::factorySound ((stem + ".json").toRawUTF8());
}

juce::var paramOf (const juce::var& patch, const juce::String& id, const juce::String& name)
{
    return changes::dispatch::param (changes::dispatch::moduleById (patch, id), name);
}

// A parameter of the first module of that type, voice or effect; void when there is none.
juce::var paramOfType (const juce::var& patch, const juce::String& type, const juce::String& name)
{
    for (const char* list : { "modules", "fx" })
        if (const auto* modules = patch.getProperty (list, {}).getArray())
            for (const auto& m : *modules)
                if (m.getProperty ("type", {}).toString() == type)
                    return changes::dispatch::param (m, name);
    return {};
}

struct Typing : public test::Conversation
{
    SearchIndex index;
    Cascade withBank { &host, &index };

    Typing()
    {
        // The bank's direction phrases, read by words alone as without the search model.
        buildSearchIndex (index, {}, juce::File (MARLIN_BANK_DIR).getChildFile ("directions.json").loadFileAsString(), "");
        host.dispatch = [] (const juce::var& document, const commands::Change& change)
        { return changes::dispatchChange (document, change); };
    }

    void play (const juce::String& stem, const juce::StringArray& steps)
    {
        host.load (factorySound (stem), stem);
        host.changes.clear();
        for (const auto& s : steps)
        {
            host.calls.clear();
            host.moves.clear();
            answer = withBank.handleRequest (s);
        }
    }
};

// The quality (or removal) a musician's wording names, read without any typo correction.
TEST_F (Typing, PlayersWordsReachTheirQuality)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* quality; // the quality committed; empty: a removal of `removed`
        const char* removed;
    };
    const Case cases[] = {
        { "punch_kick", "make it hit harder", "punchier", "" },
        { "punch_kick", "more boom", "deeper", "" },
        { "punch_kick", "less click", "softer", "" },
        { "punch_kick", "more click", "punchier", "" },
        { "arp_pluck", "more pluck", "punchier", "" },
        { "fm_bell", "more metallic", "harsher", "" },
        { "tine_keys", "more bark", "harsher", "" },
        { "warm_pad", "make it evolve", "more_movement", "" },
        { "warm_pad", "can u make it brighter", "brighter", "" },
        { "acid_bass", "could u make it darker", "darker", "" },
        { "acid_bass", "more acid", "more_resonant", "" },
        { "arp_pluck", "stop the arp", "", "arp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        const auto& change = host.changes.back();
        EXPECT_FALSE (answer.reply.startsWith ("Understood")) << answer.reply;
        EXPECT_TRUE (answer.handled) << answer.reply;
        if (juce::String (c.quality).isNotEmpty())
        {
            EXPECT_TRUE (change.quality);
            EXPECT_EQ (change.target, c.quality);
        }
        else
        {
            EXPECT_EQ (change.kind, commands::ChangeKind::remove);
            EXPECT_EQ (countOfType (host.patch(), c.removed), countOfType (factorySound (c.sound), c.removed) - 1);
        }
    }
}

// Shorthand and interjections carry no change of their own: "abit" scales like "a bit", "nah" or
// "oops" before a history word leaves the history word.
TEST_F (Typing, ShorthandAndInterjections)
{
    play ("acid_bass", { "abit brighter pls" });
    ASSERT_FALSE (host.changes.empty());
    EXPECT_EQ (answer.reply, "");
    EXPECT_EQ (host.changes.back().target, "brighter");
    EXPECT_DOUBLE_EQ (host.changes.back().strength, 0.5);

    play ("acid_bass", { "reso up abit" });
    ASSERT_FALSE (host.changes.empty());
    EXPECT_EQ (answer.reply, "");
    EXPECT_EQ (host.changes.back().setting, "resonance");

    for (const char* back : { "nah go back", "oops undo that", "hmm undo" })
    {
        SCOPED_TRACE (back);
        play ("warm_pad", { "brighter", back });
        EXPECT_EQ (host.changes.size(), 1u) << answer.reply;
        EXPECT_DOUBLE_EQ ((double) paramOf (host.patch(), "filt", "cutoff"), (double) paramOf (factorySound ("warm_pad"), "filt", "cutoff"))
            << answer.reply;
    }
}

// A number's unit is read as a unit even where the same word is also French ("sec" is "dry"),
// typed apart from the number or glued to it; the French word alone still means dry.
TEST_F (Typing, UnitsAfterNumbers)
{
    struct Case
    {
        const char* request;
        const char* param;
        double value;
    };
    const Case cases[] = {
        { "attack 2 sec", "attack", 2000.0 },
        { "attack 2sec", "attack", 2000.0 },
        { "release 3 sec", "release", 3000.0 },
        { "attack to 1.5 sec", "attack", 1500.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("warm_pad", { c.request });
        EXPECT_DOUBLE_EQ ((double) paramOf (host.patch(), "aenv", c.param), c.value) << answer.reply;
    }
    play ("warm_pad", { "plus sec" });
    ASSERT_FALSE (host.changes.empty());
    EXPECT_EQ (host.changes.back().target, "drier");
}

// Without a filter nothing takes the highs away: raising a cutoff must not add a low-pass (it
// could only darken). The sound's own direction of that phrase runs where it has one;
// otherwise the request is refused with a way to get more highs. A filter that exists opens.
TEST_F (Typing, OpeningAFilterThatIsNotThere)
{
    const juce::String refusal = "There is no filter in this patch: nothing takes the highs away. For more of them, say \"brighter\".";
    struct Case
    {
        const char* sound;
        const char* request;
        const char* direction; // the sound's direction that moves; empty: refused
    };
    const Case cases[] = {
        { "pipe_flute", "cutoff up", "" },
        { "punch_kick", "open the filter", "" },
        { "fm_bell", "cutoff up 10 percent", "" },
        { "pipe_flute", "more cutoff", "" },
        { "tine_keys", "open the filter", "brighter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (countOfType (host.patch(), "filter"), 0);
        if (juce::String (c.direction).isEmpty())
        {
            EXPECT_EQ (answer.reply, refusal);
            EXPECT_EQ (answer.outcome, Outcome::refused);
            EXPECT_TRUE (host.moves.isEmpty());
        }
        else
        {
            EXPECT_EQ (host.moves, juce::StringArray ({ juce::String (c.direction) + " 1" })) << answer.reply;
        }
    }

    play ("acid_bass", { "open the filter" });
    EXPECT_GT ((double) paramOf (host.patch(), "filt", "cutoff"), (double) paramOf (factorySound ("acid_bass"), "filt", "cutoff"));
    // With a value said, the new filter is what was asked for.
    play ("pipe_flute", { "cutoff to 2k" });
    EXPECT_EQ (countOfType (host.patch(), "filter"), 1) << answer.reply;
}
// "The filter env" or "the amp envelope" is the envelope that moves that module, not the module
// (which has no decay); the module alone is still the module.
TEST_F (Typing, AnEnvelopeNamedByWhatItMoves)
{
    struct Case
    {
        const char* request;
        const char* module; // the one module of the three whose `param` went down
        const char* param;
    };
    const Case cases[] = {
        { "shorter decay on the filter env", "fenv", "decay" },
        { "filter envelope decay shorter", "fenv", "decay" },
        { "shorter decay on the amp envelope", "aenv", "decay" },
        { "less resonance on the filter", "filt", "resonance" },
    };
    const auto loaded = factorySound ("acid_bass");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("acid_bass", { c.request });
        for (const char* id : { "fenv", "aenv", "filt" })
        {
            const auto was = paramOf (loaded, id, c.param);
            const auto now = paramOf (host.patch(), id, c.param);
            if (juce::String (id) == c.module)
            {
                EXPECT_LT ((double) now, (double) was) << id << ": " << answer.reply;
            }
            else
            {
                EXPECT_EQ (juce::JSON::toString (now), juce::JSON::toString (was)) << id;
            }
        }
    }
}

// "Tune it down" with no amount is a semitone, on whatever sets the note (an oscillator's
// semitones, a pipe's tune); with an amount the amount holds.
TEST_F (Typing, TuningWithoutAnAmount)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module;
        const char* param;
        double value;
    };
    const Case cases[] = {
        { "punch_kick", "tune it lower", "body", "semi", -1.0 },
        { "punch_kick", "tune it down", "body", "semi", -1.0 },
        { "warm_pad", "tune it higher", "saw", "semi", 1.0 },
        { "pipe_flute", "tune it down", "pipe", "tune", -1.0 },
        { "punch_kick", "tune it down an octave", "body", "octave", -1.0 },
        { "punch_kick", "tune it up 2 semitones", "body", "semi", 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_DOUBLE_EQ ((double) paramOf (host.patch(), c.module, c.param), c.value) << answer.reply;
    }
}

// A kind of sound named in two words is read whole even when its first word is a setting ("pan");
// the setting alone is still a setting.
TEST_F (Typing, KindsOfSoundInTwoWords)
{
    const std::pair<const char*, const char*> kinds[] = {
        { "more like a pan flute", "\"pan flute\" names a kind of sound" },
        { "make it sound like a pan flute", "\"pan flute\" names a kind of sound" },
        { "more like an electric piano", "\"electric piano\" names a kind of sound" },
    };
    for (const auto& [request, reply] : kinds)
    {
        SCOPED_TRACE (request);
        play ("pipe_flute", { request });
        EXPECT_TRUE (answer.reply.startsWith (reply)) << answer.reply;
        EXPECT_TRUE (host.changes.empty());
    }
    play ("pipe_flute", { "more pan" });
    EXPECT_GT ((double) paramOf (host.patch(), "out", "pan"), 0.0) << answer.reply;
}

// On a physical sound "damping" is the string's or pipe's own tone; the reverb's damping is
// reached when it is named, or when it is the only one.
TEST_F (Typing, TheSourcesDampingBeforeTheReverbs)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module; // the one module whose damping went down
    };
    const Case cases[] = {
        { "pipe_flute", "less damping", "pipe" },
        { "solo_violin", "less damping", "str" },
        { "pipe_flute", "reverb damping down", "room_verb" },
        { "warm_pad", "less damping", "room_verb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = factorySound (c.sound);
        for (const char* id : { "pipe", "str", "room_verb", "hall" })
        {
            const auto was = paramOf (loaded, id, "damping");
            const auto now = paramOf (host.patch(), id, "damping");
            if (juce::String (id) == c.module)
            {
                ASSERT_FALSE (was.isVoid()) << id;
                EXPECT_LT ((double) now, (double) was) << id << ": " << answer.reply;
            }
            else
            {
                EXPECT_EQ (juce::JSON::toString (now), juce::JSON::toString (was)) << id;
            }
        }
    }
}

// A sound's own tremolo may pulse an amplifier of the voice rather than the output level: a
// request for more, less or none of it finds that one instead of adding a second or denying it.
// A sound without one still gets one added.
TEST_F (Typing, ASoundsOwnTremoloIsFound)
{
    const auto routeAmount = [this] (const juce::String& from)
    {
        const auto routes = host.patch().getProperty ("modulations", {});
        if (routes.isArray())
            for (const auto& r : *routes.getArray())
                if (r.getProperty ("from", {}).toString() == from)
                    return (double) r.getProperty ("amount", {});
        return 0.0;
    };
    const double before = -0.4; // tine_keys: its "trem" LFO pulses "trem_amp.gain"
    struct Case
    {
        const char* request;
        int way; // +1 deeper, -1 shallower, 0 removed
    };
    for (const auto& c : { Case { "more tremolo", 1 }, Case { "less tremolo", -1 }, Case { "no tremolo", 0 } })
    {
        SCOPED_TRACE (c.request);
        play ("tine_keys", { c.request });
        EXPECT_EQ (countOfType (host.patch(), "lfo"), c.way == 0 ? 0 : 1) << answer.reply;
        if (c.way > 0)
        {
            EXPECT_LT (routeAmount ("trem"), before);
        }
        if (c.way < 0)
        {
            EXPECT_GT (routeAmount ("trem"), before);
        }
    }
    play ("acid_bass", { "more tremolo" });
    EXPECT_EQ (countOfType (host.patch(), "lfo"), 1) << answer.reply;
}
// A value said right after an addition sets the added effect's main setting, as "with 1/4 time"
// would: a note length its division, a percent its mix.
TEST_F (Typing, AValueSaidWithAnAddition)
{
    struct Case
    {
        const char* request;
        const char* type;
        const char* param;
        juce::var value;
    };
    const Case cases[] = {
        { "add delay 1/4", "delay", "division", "1/4" },
        { "add a delay 1/2", "delay", "division", "1/2" },
        { "add delay 1/4 dotted", "delay", "division", "1/4 D" },
        { "add delay 1/4t", "delay", "division", "1/4 T" },
        { "add reverb 30%", "reverb", "mix", 0.3 },
        { "add chorus 15 percent", "chorus", "mix", 0.15 },
        // The chorus comes with this mix: nothing is left to refuse.
        { "add chorus 40%", "chorus", "mix", 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("fm_bass", { c.request });
        EXPECT_EQ (countOfType (host.patch(), c.type), 1) << answer.reply;
        EXPECT_EQ (answer.reply, "");
        const auto now = paramOfType (host.patch(), c.type, c.param);
        if (c.value.isString())
        {
            EXPECT_EQ (now.toString(), c.value.toString());
        }
        else
        {
            EXPECT_NEAR ((double) now, (double) c.value, 1.0e-9);
        }
    }
}

// Dotted and triplet note lengths in the ways players write them reach the delay's divisions;
// one the list lacks is refused and leaves the division alone.
TEST_F (Typing, DottedAndTripletNoteLengths)
{
    const std::pair<const char*, const char*> cases[] = {
        { "delay time 3/16", "1/8 D" },
        { "delay time 1/8 dotted", "1/8 D" },
        { "delay time 1/8d", "1/8 D" },
        { "delay time 1/8 d", "1/8 D" },
        { "delay time 1/4 t", "1/4 T" },
        { "delay time dotted eighth", "1/8 D" },
        { "delay time 3/8", "1/4 D" },
        { "delay time 1/8t", "1/8 T" },
        { "delay time 1/12", "1/8 T" },
        { "delay time 1/4 triplet", "1/4 T" },
        { "delay time 1/24", "1/16 T" },
    };
    for (const auto& [request, division] : cases)
    {
        SCOPED_TRACE (request);
        play ("fm_bass", { "add delay", "delay time 1/2", request });
        EXPECT_EQ (paramOfType (host.patch(), "delay", "division").toString(), division) << answer.reply;
    }
    play ("fm_bass", { "add delay", "delay time 1/2", "delay time 3/64" });
    EXPECT_EQ (answer.reply, "Division has no 1/32 D: its note lengths run from 1/32 to 16 bars.");
    EXPECT_EQ (paramOfType (host.patch(), "delay", "division").toString(), "1/2");
}

// A real word is not "corrected" into a vocabulary word one letter away: "sing" is not "swing"
// (which would add an arpeggiator), it asks for the resonant peak that makes a filter sing.
TEST_F (Typing, ARealWordIsNotCorrectedIntoAnother)
{
    for (const char* request : { "make it sing more", "make it sing" })
    {
        SCOPED_TRACE (request);
        play ("acid_bass", { request });
        EXPECT_FALSE (answer.reply.startsWith ("Understood")) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "arp"), 0);
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        EXPECT_EQ (host.changes.back().target, "more_resonant");
        EXPECT_GT ((double) paramOf (host.patch(), "filt", "resonance"), (double) paramOf (factorySound ("acid_bass"), "filt", "resonance"));
    }
    play ("acid_bass", { "more swing" });
    EXPECT_EQ (countOfType (host.patch(), "arp"), 1) << answer.reply;
}
// "X but not Y" never moves the sound toward Y: what X would move the way Y moves it stays
// as loaded, the rest of X (or another of its readings) stands and the card says what was kept;
// where all of X goes toward Y nothing changes and the reply says why.
TEST_F (Typing, ButNotKeepsAwayFromTheSecondQuality)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id; // a setting Y moves that X would move too: it stays as loaded
        const char* param;
        bool changed;
    };
    const Case cases[] = {
        { "acid_bass", "brighter but not harsher", "filt", "cutoff", true },
        { "warm_pad", "brighter but not harsher", "filt", "cutoff", true },
        { "warm_pad", "warmer but not darker", "filt", "cutoff", true },
        { "acid_bass", "harsher but not brighter", "filt", "cutoff", true },
        { "acid_bass", "more drive but not brighter", "filt", "cutoff", true },
        // Mud is the low mids: more bass on the low shelf keeps clear of it.
        { "fm_bass", "more bass but not muddy", "filt", "cutoff", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = factorySound (c.sound);
        EXPECT_EQ (juce::JSON::toString (paramOf (host.patch(), c.id, c.param)), juce::JSON::toString (paramOf (loaded, c.id, c.param)));
        if (c.changed)
        {
            EXPECT_EQ (answer.reply, "");
            EXPECT_NE (juce::JSON::toString (host.patch()), juce::JSON::toString (loaded));
            const auto y = juce::String (c.request).fromFirstOccurrenceOf ("but not ", false, false);
            EXPECT_TRUE (host.record.notes.joinIntoString ("|").contains ("Not " + y + ":")) << host.record.notes.joinIntoString ("|");
        }
        else
        {
            EXPECT_TRUE (answer.reply.endsWith ("so nothing changed.")) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loaded));
        }
    }
    // Brighter but not harsher reaches brighter through the EQ's highs rather than the filter.
    play ("acid_bass", { "brighter but not harsher" });
    EXPECT_GT ((double) paramOfType (host.patch(), "eq", "high_gain"), 0.0);
}
} // namespace
} // namespace kt
namespace kt
{
namespace
{
// A parametric EQ is the patch's EQ: less of it takes its band gains halfway back to flat, more of
// it takes them half as far again (bands that are off and cuts stay), rather than adding a second,
// empty EQ; a flat EQ is refused with a band to name.
TEST_F (Typing, LessOfAnEqTakesItsBandsTowardFlat)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;    // the EQ module
        const char* param; // a gain scaled by `factor`; empty: refused as flat
        double factor;
    };
    const Case cases[] = {
        { "solo_violin", "lower the eq", "eq", "gain4", 0.5 },
        { "solo_violin", "less eq", "eq", "gain4", 0.5 },
        { "solo_violin", "eq down", "eq", "gain4", 0.5 },
        { "punch_kick", "less eq", "lowcut", "", 0.5 },
        { "solo_violin", "more eq", "eq", "gain4", 1.5 },
        { "solo_violin", "boost the eq", "eq", "gain4", 1.5 },
        { "solo_violin", "eq up a bit", "eq", "gain4", 1.5 },
        { "punch_kick", "more eq", "lowcut", "", 1.5 },
        { "chip_lead", "more eq", "lowcut", "", 1.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = factorySound (c.sound);
        EXPECT_EQ (countOfType (host.patch(), "eq"), countOfType (loaded, "eq")) << answer.reply;
        if (juce::String (c.param).isEmpty())
        {
            EXPECT_EQ (answer.outcome, Outcome::refused);
            EXPECT_TRUE (answer.reply.contains ("is already flat: say which band")) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loaded));
            continue;
        }
        EXPECT_EQ (answer.reply, "");
        EXPECT_DOUBLE_EQ ((double) paramOf (host.patch(), c.id, c.param), c.factor * (double) paramOf (loaded, c.id, c.param));
        // The low cut of band 1 and the frequencies stay as loaded.
        for (const char* kept : { "type1", "freq1", "freq4", "on1" })
            EXPECT_EQ (juce::JSON::toString (paramOf (host.patch(), c.id, kept)), juce::JSON::toString (paramOf (loaded, c.id, kept)));
    }
}
// A ratio on a sound with FM is the modulator's frequency over its carrier's, not a compressor's to
// add, with a number or stepped without one; a sound without FM or with a compressor keeps the
// compressor's ratio.
TEST_F (Typing, ARatioOnAnFmSoundTunesItsModulator)
{
    const auto tuning = [] (const juce::var& patch, const char* id)
    {
        const auto value = [&] (const char* name)
        {
            const auto v = paramOf (patch, id, name);
            return v.isVoid() ? 0.0 : (double) v;
        };
        return 12.0 * value ("octave") + value ("semi") + value ("fine") / 100.0;
    };
    struct Case
    {
        const char* sound;
        const char* request;
        const char* modulator;
        const char* carrier;
        double ratio;       // the modulator over the carrier afterwards
        const char* reply;  // empty: an edit
    };
    const Case cases[] = {
        { "fm_bell", "ratio 2", "mod", "car", 2.0, "" },
        { "fm_bell", "set the ratio to 7", "mod", "car", 7.0, "" },
        { "fm_bell", "fm ratio 1.5", "mod", "car", 1.5, "" },
        { "tine_keys", "ratio 14", "tine", "body", 14.0, "" },
        // fm_bell's modulator sits at 3.5 already (21 semitones and 69 cents).
        { "fm_bell", "ratio 3.5", "mod", "car", 3.5, "The FM ratio is already 3.5." },
        { "fm_bell", "ratio 50", "mod", "car", 3.5, "An FM ratio runs from 0.1 to 32: the modulator's frequency over the note's." },
        // Without a number the modulator steps to the next whole ratio, by halves under 1.
        { "fm_bell", "higher ratio", "mod", "car", 4.0, "" },
        { "fm_bell", "lower ratio", "mod", "car", 3.0, "" },
        { "fm_bell", "raise the fm ratio", "mod", "car", 4.0, "" },
        { "tine_keys", "lower the ratio", "tine", "body", 0.5, "" },
        { "tine_keys", "ratio up", "tine", "body", 2.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (countOfType (host.patch(), "compressor"), 0);
        EXPECT_EQ (answer.reply, c.reply);
        EXPECT_NEAR (std::exp2 ((tuning (host.patch(), c.modulator) - tuning (host.patch(), c.carrier)) / 12.0), c.ratio, 0.002 * c.ratio);
    }
    play ("fm_bell", { "ratio 32", "higher ratio" });
    EXPECT_EQ (answer.reply, "The FM ratio is already as high as it goes: 32.");
    play ("fm_bass", { "ratio 4" });
    EXPECT_DOUBLE_EQ ((double) paramOf (host.patch(), "glue", "ratio"), 4.0) << answer.reply;
    play ("fm_bass", { "higher ratio" });
    EXPECT_GT ((double) paramOf (host.patch(), "glue", "ratio"), (double) paramOf (factorySound ("fm_bass"), "glue", "ratio")) << answer.reply;
    play ("acid_bass", { "ratio 3.5" });
    EXPECT_EQ (countOfType (host.patch(), "compressor"), 1) << answer.reply;
}
// "Less attack" on a sound whose notes fade in is a faster fade-in, the attack alone, as "shorter
// attack" is; on a pluck or a kick whose attack is already 0 it means a softer transient.
TEST_F (Typing, LessAttackIsTheAttackUntilThereIsNoneLeft)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* quality; // empty: the amp envelope's attack went down and nothing else moved
    };
    const Case cases[] = {
        { "warm_pad", "less attack", "" },
        { "warm_pad", "a bit less attack", "" },
        { "warm_pad", "shorter attack", "" },
        { "arp_pluck", "less attack", "softer" },
        { "punch_kick", "less attack", "softer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = factorySound (c.sound);
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        if (juce::String (c.quality).isNotEmpty())
        {
            EXPECT_EQ (host.changes.back().target, c.quality);
            continue;
        }
        EXPECT_LT ((double) paramOf (host.patch(), "aenv", "attack"), (double) paramOf (loaded, "aenv", "attack"));
        const auto unchanged = juce::JSON::parse (juce::JSON::toString (host.patch()));
        changes::dispatch::moduleById (unchanged, "aenv").getProperty ("params", {}).getDynamicObject()->setProperty ("attack", paramOf (loaded, "aenv", "attack"));
        EXPECT_EQ (juce::JSON::toString (unchanged), juce::JSON::toString (loaded)) << "only the attack moves";
    }
}
// A pulse is widest as a square: "wider" steps its width toward 0.5 and stops there, "narrower" away
// from it. Only oscillators playing a square have a pulse to shape; a sound without one is refused
// with the way to make one.
TEST_F (Typing, PulseWidthShapesOnlyAPulse)
{
    const juce::String noPulse = "No oscillator in this patch plays a pulse: the pulse width shapes only a square wave. Say \"make osc 1 a square\" first.";
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id; // the square oscillator
        double pw;      // its width afterwards
        juce::String reply;
    };
    const Case cases[] = {
        { "warm_pad", "pulse width wider", "pulse", 0.45, "" },
        { "warm_pad", "wider pulse", "pulse", 0.45, "" },
        { "warm_pad", "narrower pulse width", "pulse", 0.25, "" },
        { "chip_lead", "narrower pulse", "pulse", 0.15, "" },
        { "chip_lead", "pw wider", "pulse", 0.35, "" },
        { "square_lead", "wider pulse", "sq", 0.5, "The pulse is already a square, as wide as a pulse gets: \"narrower pulse\" thins it." },
        { "acid_bass", "wider pulse", "saw", 0.5, noPulse },
        { "acid_bass", "more pulse width", "saw", 0.5, noPulse },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (answer.reply, c.reply);
        const auto pw = paramOf (host.patch(), c.id, "pw");
        EXPECT_NEAR (pw.isVoid() ? 0.5 : (double) pw, c.pw, 1.0e-9);
        // A saw beside the pulse keeps its (unheard) width.
        EXPECT_TRUE (paramOf (host.patch(), "saw", "pw").isVoid()) << answer.reply;
    }
}

// PWM is the width moving: more or less of it scales the routes from modules into a pulse's width,
// not the width itself nor a macro's span; without such a route it says how to make one.
TEST_F (Typing, PwmScalesWhatMovesTheWidth)
{
    const auto amountOf = [this] (const juce::String& from, const juce::String& to)
    {
        const auto routes = host.patch().getProperty ("modulations", {});
        if (routes.isArray())
            for (const auto& r : *routes.getArray())
                if (r.getProperty ("from", {}).toString() == from && r.getProperty ("to", {}).toString() == to)
                    return (double) r.getProperty ("amount", {});
        return 0.0;
    };
    struct Case
    {
        const char* sound;
        const char* request;
        const char* from;
        const char* to;
        double amount;
    };
    const Case cases[] = {
        { "square_lead", "more pwm", "pwm", "sq.pw", 0.375 },
        { "square_lead", "less pwm", "pwm", "sq.pw", 0.25 / 1.5 },
        { "chip_lead", "more pwm", "flick", "pulse.pw", 0.18 },
        { "chip_lead", "more pwm", "macro1", "pulse.pw", -0.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (answer.reply, "");
        EXPECT_NEAR (amountOf (c.from, c.to), c.amount, 1.0e-9);
        const auto loaded = factorySound (c.sound);
        EXPECT_EQ (juce::JSON::toString (paramOf (host.patch(), juce::String (c.to).upToFirstOccurrenceOf (".", false, false), "pw")),
                   juce::JSON::toString (paramOf (loaded, juce::String (c.to).upToFirstOccurrenceOf (".", false, false), "pw")));
    }
    play ("warm_pad", { "more pwm" });
    EXPECT_EQ (answer.reply, "Nothing moves the pulse width in this patch: say \"lfo on the pulse width\" to make it move.");
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (factorySound ("warm_pad")));
}
// A breathy pipe is the air heard with its tone (its noise), not how hard the pipe is blown, nor a
// filter or the reverb; the breath given a number, or the blowing, is still the blowing. ("More
// breath" on this flute turns its Breath knob, which moves that noise: see
// PartsQuestionsAndAmountsTest.)
TEST_F (Typing, ABreathyPipeIsItsAir)
{
    struct Case
    {
        const char* request;
        const char* param; // the one pipe setting that moved
        int way;           // +1 up, -1 down
    };
    const Case cases[] = {
        { "less breathy", "noise", -1 },   { "bit less breathy pls", "noise", -1 }, { "breathier", "noise", 1 },
        { "too breathy", "noise", -1 },    { "make it more breathy", "noise", 1 },
        { "breath 0.5", "breath", 1 },     { "more blowing", "breath", 1 },
    };
    const auto loaded = factorySound ("pipe_flute");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("pipe_flute", { c.request });
        EXPECT_EQ (answer.reply, "");
        for (const char* name : { "noise", "breath", "damping" })
        {
            const double was = (double) paramOf (loaded, "pipe", name), now = (double) paramOf (host.patch(), "pipe", name);
            if (juce::String (name) == c.param)
            {
                EXPECT_EQ (now > was ? 1 : now < was ? -1 : 0, c.way) << name;
            }
            else
            {
                EXPECT_EQ (now, was) << name;
            }
        }
        EXPECT_EQ (countOfType (host.patch(), "filter"), 0);
        EXPECT_EQ (juce::JSON::toString (paramOf (host.patch(), "room_verb", "mix")), juce::JSON::toString (paramOf (loaded, "room_verb", "mix")));
    }
}
// A bowed string has no noise of its own: the scratch a violinist hears is the bow's pressure, so
// more or less bow noise presses harder or lighter rather than adding a noise source.
TEST_F (Typing, BowNoiseIsTheBowsPressure)
{
    const std::pair<const char*, int> cases[] = {
        { "more bow noise", 1 }, { "less bow noise", -1 }, { "more bow grit", 1 }, { "a bit less bow noise", -1 },
    };
    const auto loaded = factorySound ("solo_violin");
    for (const auto& [request, way] : cases)
    {
        SCOPED_TRACE (request);
        play ("solo_violin", { request });
        EXPECT_EQ (answer.reply, "");
        EXPECT_EQ (countOfType (host.patch(), "noise"), 0);
        const double was = (double) paramOf (loaded, "str", "pressure"), now = (double) paramOf (host.patch(), "str", "pressure");
        EXPECT_EQ (now > was ? 1 : now < was ? -1 : 0, way);
        for (const char* kept : { "bow", "position", "damping" })
            EXPECT_EQ (juce::JSON::toString (paramOf (host.patch(), "str", kept)), juce::JSON::toString (paramOf (loaded, "str", kept)));
    }
    play ("warm_pad", { "more bow noise" });
    EXPECT_EQ (answer.reply, "Nothing in this patch has a bow pressure.");
}
// A word that is the name of one of the patch's sources or resonators addresses that module: more or
// less of it is its level (in 3 dB steps, never down to silence) or a resonator's mix, before the
// part or value the word also is ("saw", "pulse", "bell"); a setting said with it is that module's.
// Where no module has the name the word keeps its usual reading.
TEST_F (Typing, AModulesOwnNameAddressesIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;
        const char* param; // the one setting that moved
        int way;
    };
    const Case cases[] = {
        { "church_bell", "less bell", "bell", "mix", -1 },
        { "lofi_keys", "less bell", "bell", "level", -1 },
        { "music_box", "bit more tine", "tine", "level", 1 },
        { "tine_keys", "turn down the ping", "ping", "level", -1 },
        { "tine_keys", "turn the ping up a bit", "ping", "level", 1 },
        { "warm_pad", "less saw", "saw", "level", -1 },
        { "warm_pad", "turn down the pulse", "pulse", "level", -1 },
        { "tine_keys", "ping octave up", "ping", "octave", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (answer.reply, "");
        const auto loaded = factorySound (c.sound);
        ASSERT_FALSE (paramOf (loaded, c.id, c.param).isVoid());
        const double was = (double) paramOf (loaded, c.id, c.param);
        const double now = (double) paramOf (host.patch(), c.id, c.param);
        EXPECT_EQ (now > was ? 1 : now < was ? -1 : 0, c.way) << was << " -> " << now;
        if (juce::String (c.param) == "level")
        {
            EXPECT_NEAR (now / was, std::pow (10.0, c.way * (juce::String (c.request).contains ("bit") ? 1.5 : 3.0) / 20.0), 0.01);
        }
        const auto unchanged = juce::JSON::parse (juce::JSON::toString (host.patch()));
        changes::dispatch::moduleById (unchanged, c.id).getProperty ("params", {}).getDynamicObject()->setProperty (c.param, paramOf (loaded, c.id, c.param));
        EXPECT_EQ (juce::JSON::toString (unchanged), juce::JSON::toString (loaded)) << "only " << c.param << " moves";
    }
    // Again is another step from where the level is, not the value the first step reached.
    play ("warm_pad", { "less saw", "again" });
    EXPECT_NEAR ((double) paramOf (host.patch(), "saw", "level"), 0.45 * std::pow (10.0, -6.0 / 20.0), 0.002) << answer.reply;
    // No module of the name: the part that rings like a bell (the ping over the tine piano's body).
    play ("tine_keys", { "less bell" });
    EXPECT_LT ((double) paramOf (host.patch(), "ping", "level"), (double) paramOf (factorySound ("tine_keys"), "ping", "level"))
        << answer.reply;
    play ("tine_keys", { "bit more tine" });
    EXPECT_EQ (answer.reply, "Tine is already at its full level.");
}
// Mud is the low mids: "less muddy", a bare "muddy" and its complaints cut an EQ bell around 300 Hz
// (an EQ is added where there is none, a flat bell of one is moved there) and leave the low end
// alone, unlike "thinner". An EQ whose bell already shapes other mids is not bent to it.
TEST_F (Typing, MuddyIsTheLowMids)
{
    const std::pair<const char*, const char*> cases[] = {
        { "warm_pad", "less muddy" }, { "warm_pad", "muddy" },          { "warm_pad", "too muddy" },
        { "warm_pad", "its muddy" },  { "fm_bass", "a bit less muddy" }, { "chip_lead", "less muddy" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        EXPECT_EQ (host.changes.back().target, "less_muddy");
        const auto loaded = factorySound (sound);
        bool cut = false;
        const auto effects = host.patch().getProperty ("fx", {});
        ASSERT_TRUE (effects.isArray());
        for (const auto& m : *effects.getArray())
        {
            if (m.getProperty ("type", {}).toString() != "eq")
                continue;
            const auto id = m.getProperty ("id", {}).toString();
            const auto param = [&] (const juce::var& patch, const char* name)
            {
                const auto v = paramOf (patch, id, name);
                return v.isVoid() ? juce::var() : v;
            };
            const auto freq = param (host.patch(), "mid_freq"), gain = param (host.patch(), "mid_gain");
            cut = cut || (! freq.isVoid() && ! gain.isVoid() && (double) freq <= 500.0 && (double) gain < 0.0);
            for (const char* low : { "low_gain", "lowcut" })
                EXPECT_EQ (juce::JSON::toString (param (host.patch(), low)), juce::JSON::toString (param (loaded, low))) << id << "." << low;
        }
        EXPECT_TRUE (cut) << answer.reply;
    }
    play ("music_box", { "less muddy" });
    EXPECT_EQ (answer.reply, "Nothing in this patch can cut the low mids: say \"add an EQ\", then \"less muddy\".");
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (factorySound ("music_box")));
}
} // namespace
} // namespace kt
