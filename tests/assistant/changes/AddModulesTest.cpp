/*
 * Checks how a patch, held as JSON, changes when a module, an effect or a sound source is added to
 * it, or when one already there is turned up instead. The usual path parses a small patch, builds
 * a Change, looks up its part with findPart and hands them to addModule or addSource; one test
 * calls pushExistingModule directly. The ChangeResult then gives either a refusal message or a new
 * patch with its title, notes and changed paths. Cables and ids are compared as flat strings in
 * document order, so the places where entries are rewritten or appended are part of what is fixed
 * here. Messages are compared word for word, so new wording needs new expectations.
 */
#include "StructureFixtures.h"

#include "assistant/changes/AddModules.h"
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using namespace structure;

// osc1 and osc2 into filter1, filter1 into vca1 and a scope, vca1 into out; lfo1 into osc2.fm.
const char* const voice = R"({"modules": [
    {"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
    {"id": "filter1", "type": "filter"}, {"id": "vca1", "type": "vca"}, {"id": "scope1", "type": "scope"},
    {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "osc2", "to": "filter1"}, {"from": "lfo1", "to": "osc2.fm"},
                  {"from": "filter1", "to": "vca1"}, {"from": "filter1", "to": "scope1"}, {"from": "vca1", "to": "out"},
                  {"from": "osc1", "to": "osc2.fm"}],
  "fx": [{"id": "chorus1", "type": "chorus"}, {"id": "reverb1", "type": "reverb"}],
  "sends": [{"id": "send1", "level_db": -6, "fx": [{"id": "delay1", "type": "delay"}]}]})";

// Builds an "add" request. The placement numbers used here are 0 for no place given, 1 for after,
// 2 for before and 3 for between, which takes two items. With another left at true the request
// asks for a new module even if that kind exists; false lets an existing one be turned up instead.
Change placed (const juce::String& part, int placement, std::vector<ChangeItem> items, bool another = true)
{
    auto c = partRequest (ChangeKind::add, part);
    c.placement = placement;
    c.items = std::move (items);
    c.another = another;
    return c;
}

// Splicing rewrites one end of the existing cables where they stand in the list, then appends one
// new cable at the end. Adding after filter1 turns filter1>vca1 and filter1>scope1 into
// drive1>vca1 and drive1>scope1, and filter1>drive1 comes last.
TEST (AddModules, VoiceModulesAreSplicedIntoTheCablesAroundTheirNeighbours)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        Change change;
        // Notes joined with "|". A row with an empty note expects a refusal and never reaches the
        // cable check.
        const char* note;
        // The whole connection list as from>to pairs, in document order, so a correct set of
        // cables in another order would fail.
        const char* cables;
    };
    // Only cables into a main input or out to one take part. Osc 2 receives just osc1>osc2.fm and
    // lfo1>osc2.fm, both into a named input, so there is nothing to splice before it. In the last
    // row osc1 and vca1 share no cable: osc1>filter1 is the one that moves, and osc1>osc2.fm
    // stays.
    const Case cases[] = {
        { "after a module that feeds two: both cables move", placed ("drive", 1, { named ("filter1") }),
          "After Filter 1, before VCA 1, Scope 1",
          "osc1>filter1 osc2>filter1 lfo1>osc2.fm drive1>vca1 drive1>scope1 vca1>out osc1>osc2.fm filter1>drive1" },
        { "before a module: every cable into its main input moves, named inputs stay", placed ("drive", 2, { named ("osc2") }),
          "", "" },
        { "before the filter", placed ("drive", 2, { named ("filter1") }), "After Osc 1, Osc 2, before Filter 1",
          "osc1>drive1 osc2>drive1 lfo1>osc2.fm filter1>vca1 filter1>scope1 vca1>out osc1>osc2.fm drive1>filter1" },
        { "between two modules joined by a cable", placed ("drive", 3, { named ("filter1"), named ("vca1") }),
          "Between Filter 1 and VCA 1",
          "osc1>filter1 osc2>filter1 lfo1>osc2.fm filter1>drive1 filter1>scope1 vca1>out osc1>osc2.fm drive1>vca1" },
        { "between two modules without a cable behaves as after the first", placed ("drive", 3, { named ("osc1"), named ("vca1") }),
          "After Osc 1, before Filter 1",
          "drive1>filter1 osc2>filter1 lfo1>osc2.fm filter1>vca1 filter1>scope1 vca1>out osc1>osc2.fm osc1>drive1" },
    };
    for (const auto& c : cases)
    {
        // Parsing again for each row keeps drive1 free and the cables in their starting state,
        // whatever the row before did.
        const auto doc = copyDocument (parse (voice));
        const auto r = addModule (doc, findPart (c.change.target), c.change);
        if (juce::String (c.note).isEmpty())
        {
            // The message is spelled out for Osc 2, so a second refused row in this table would
            // need a message field of its own.
            EXPECT_EQ (r.message, "Nothing goes into Osc 2: say \"after\" it instead.") << c.name;
            continue;
        }
        // ASSERT leaves the whole test, so a refused row also hides the rows after it; the EXPECT
        // checks below let the loop go on.
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_EQ (r.notes.joinIntoString ("|"), c.note) << c.name;
        EXPECT_EQ (cables (r.patch), c.cables) << c.name;
        EXPECT_EQ (r.title, "Added drive") << c.name;
    }
}

// A breath noise through its own gain into the main amplifier: a new drive goes on the main path,
// before the amplifier nearest the output, not into the side branch listed first.
TEST (AddModules, BeforeAKindMeansTheOneOnTheMainPath)
{
    const Installed installed;
    const auto doc = copyDocument (parse (R"({"modules": [{"id": "breath", "type": "noise"}, {"id": "gain", "type": "vca"},
        {"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
      "connections": [{"from": "breath", "to": "gain"}, {"from": "osc1", "to": "amp"}, {"from": "gain", "to": "amp"},
                      {"from": "amp", "to": "out"}]})"));
    // No neighbour is given, so the drive's own default place decides.
    const auto r = addModule (doc, findPart ("drive"), placed ("drive", 0, {}));
    ASSERT_FALSE (r.refused()) << r.message;
    // Both cables into amp now end at drive1 and drive1>amp is appended, while breath>gain is
    // untouched. Taking the first vca in the list would have given breath>drive1 and drive1>gain.
    EXPECT_EQ (cables (r.patch), "breath>gain osc1>drive1 gain>drive1 amp>out drive1>amp");
}

// Each row reaches a different reason to refuse, and the message must name the module or kind at
// fault in the words a user sees.
TEST (AddModules, RefusalsNameWhatIsMissing)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        const char* document;
        Change change;
        const char* message;
    };
    // item ("ring") asks for a kind of module, while named ("lfo1") gives the id of one. The last
    // row passes another = false, which leads to turning up the existing amplifier; that kind has
    // nothing to push, so the request is refused rather than answered with a second amplifier.
    const Case cases[] = {
        { "a neighbour that is not there", voice, placed ("drive", 1, { item ("ring") }), "There is no ring modulator in this patch." },
        { "a modulator as neighbour", voice, placed ("drive", 1, { named ("lfo1") }),
          "LFO 1 moves settings: the sound does not go through it. Say which module to put the drive after." },
        { "a voice-only kind next to an effect", voice, placed ("filter", 1, { named ("reverb1") }),
          "The filter works inside each voice, before the effects: it cannot go next to Reverb 1." },
        { "after a module whose only cable goes into an FM input", R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"},
            {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "osc2.fm"}, {"from": "osc2", "to": "out"}]})",
          placed ("drive", 1, { named ("osc1") }), "Nothing comes out of Osc 1 into another module: there is nothing to put after it." },
        { "no source at all", R"({"modules": [{"id": "out", "type": "output"}]})", placed ("drive", 0, {}),
          "Nothing makes a sound in this patch yet: add an oscillator first, then the drive." },
        { "a source without cables", R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}]})",
          placed ("drive", 0, {}), "The oscillator is not plugged in yet: draw a cable from it to the output, then add the drive." },
        { "no place fits", R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f", "type": "filter"}], "connections": [{"from": "osc1", "to": "f"}]})",
          placed ("comb", 0, {}), "Could not find where to put a comb filter in this patch." },
        { "an existing kind without a push list", R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "vca1", "type": "vca"}, {"id": "out", "type": "output"}],
            "connections": [{"from": "osc1", "to": "vca1"}, {"from": "vca1", "to": "out"}]})", placed ("vca", 0, {}, false),
          "This patch already has an amplifier (VCA 1): its gain is opened by what moves it. For one more, say where (\"after ...\") or ask for another." },
    };
    for (const auto& c : cases)
    {
        const auto r = addModule (copyDocument (parse (c.document)), findPart (c.change.target), c.change);
        EXPECT_EQ (r.message, c.message) << c.name;
        // A refusal carries no patch at all, not an unchanged copy, so a caller has to test
        // refused() before it uses the patch.
        EXPECT_TRUE (r.patch.isVoid()) << c.name;
    }
}

// Effects are placed in an ordered list rather than by cables. Without a usable neighbour their
// rank picks the position; a named effect picks both the position and the list, main or send.
TEST (AddModules, EffectsGoWhereTheirRankOrTheirNeighbourSays)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        Change change;
        const char* fx;
        // Checked on each row as well, so an effect that lands in the wrong list is caught even
        // when the main list looks right.
        const char* sendFx;
        const char* note;
    };
    // The new delay is delay2 because delay1 on the send already holds the first number. The id
    // comes from the module type, so master_drive makes drive1. A second reverb has the same rank
    // as reverb1 and goes behind it. The last row yields two notes: one says why the named
    // neighbour was not followed, the other where the effect went.
    const Case cases[] = {
        { "by rank, between chorus and reverb", placed ("delay", 0, {}), "chorus1 delay2 reverb1", "delay1", "In the effects, after Chorus 1" },
        { "by rank, first", placed ("eq", 0, {}), "eq1 chorus1 reverb1", "delay1", "First in the effects" },
        { "before a named effect", placed ("master_drive", 2, { named ("chorus1") }), "drive1 chorus1 reverb1", "delay1", "First in the effects" },
        { "after an effect on a send stays on that send", placed ("master_drive", 1, { named ("delay1") }), "chorus1 reverb1", "delay1 drive1",
          "In the effects, after Delay 1" },
        { "an effect-only kind named next to a voice module goes by rank, with a note", placed ("reverb", 1, { named ("filter1") }),
          "chorus1 reverb1 reverb2", "delay1", "Reverb works on the whole sound: it goes in the effects, after the voices|In the effects, after Reverb 1" },
    };
    for (const auto& c : cases)
    {
        const auto r = addModule (copyDocument (parse (voice)), findPart (c.change.target), c.change);
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_EQ (ids (r.patch["fx"]), c.fx) << c.name;
        EXPECT_EQ (ids (r.patch["sends"][0]["fx"]), c.sendFx) << c.name;
        EXPECT_EQ (r.notes.joinIntoString ("|"), c.note) << c.name;
        EXPECT_EQ (cables (r.patch), cables (parse (voice))) << c.name << ": effects get no cables";
    }
}

// A number counts as free only if no id in the document uses it, whatever the type or section of
// its holder.
TEST (AddModules, NewIdsTakeTheFirstFreeNumber)
{
    const Installed installed;
    auto doc = copyDocument (parse (voice));
    for (const char* expected : { "drive1", "drive2" })
    {
        const auto r = addModule (doc, findPart ("drive"), placed ("drive", 1, { named ("filter1") }));
        ASSERT_FALSE (r.refused()) << r.message;
        // The second pass must see the first drive; starting again from the original patch would
        // give drive1 twice and fail on drive2.
        doc = r.patch;
        EXPECT_TRUE (findModule (doc, expected).isValid()) << expected;
    }
    const auto taken = copyDocument (parse (R"({"modules": [{"id": "filter1", "type": "osc"}], "macros": [{"id": "filter2"}]})"));
    // filter1 is the id of an oscillator and filter2 that of a macro, yet both block their
    // numbers, which leaves filter3.
    EXPECT_EQ (freeModuleId (taken, "filter"), "filter3");
}

// With another = false an existing module of the kind is pushed along its push list instead of
// being doubled, unless the request names a variant that the patch does not have.
TEST (AddModules, AnExistingModuleIsTurnedUpInsteadOfDoubled)
{
    const Installed installed;
    // The filter push closes it by a factor 0.9 per step (0.81 x), never under 40 Hz.
    const auto doc = copyDocument (parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "filter1", "type": "filter", "params": {"cutoff": 1000}},
        {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"}]})"));
    const auto r = addModule (doc, findPart ("filter"), placed ("filter", 0, {}, false));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (r.title, "More filter");
    EXPECT_EQ (r.explanation, "This patch already has a filter (Filter 1): it is turned up.");
    // Two steps: 1000 x 0.9 x 0.9 = 810, well above the lower limit.
    EXPECT_NEAR ((double) r.patch["modules"][1]["params"]["cutoff"], 810.0, 1e-9);
    EXPECT_EQ (r.changedPaths, juce::StringArray ("filter1.cutoff"));

    // A variant whose mode no filter has adds a second filter right after the last one.
    auto variant = placed ("filter", 0, {}, false);
    // filter1 has no mode set, so it does not count as a high pass, and a new filter is added
    // although another is still false.
    variant.variant = "high pass";
    const auto second = addModule (copyDocument (doc), findPart ("filter"), variant);
    ASSERT_FALSE (second.refused()) << second.message;
    EXPECT_EQ (second.title, "Added high pass filter");
    EXPECT_EQ (cables (second.patch), "osc1>filter1 filter2>out filter1>filter2");
    // Index 3 is the new filter, appended behind the three modules of the document. Its mode is
    // read as a plain value here, unlike the settings of added sources, which are objects with
    // "value" and "why".
    EXPECT_EQ (second.patch["modules"][3]["params"]["mode"].toString(), "hp12");
}

// A chorus on a send is a parallel effect, so a plain request for chorus does not find it and adds
// one to the main effects.
TEST (AddModules, EffectsOnSendsCountOnlyWhenTheRequestIsForASend)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [], "sends": [{"id": "send1", "level_db": -6, "fx": [{"id": "chorus1", "type": "chorus", "params": {"depth": 1.0}}]}]})");
    auto request = placed ("chorus", 0, {}, false);
    const auto added = addModule (copyDocument (doc), findPart ("chorus"), request);
    ASSERT_FALSE (added.refused()) << added.message;
    EXPECT_EQ (added.title, "Added chorus");
    // The document had no "fx" list, so it is created on the way. The id still skips chorus1,
    // which is taken on the send.
    EXPECT_EQ (ids (added.patch["fx"]), "chorus2");

    // Already at its limit: the send still rises by 3 dB, and at 0 dB nothing is left to do.
    request.parallel = true;
    // With parallel set, the chorus on send1 is the one to push. Its depth cannot rise further, so
    // the send level goes from -6 to -3 dB.
    const auto pushed = addModule (copyDocument (doc), findPart ("chorus"), request);
    ASSERT_FALSE (pushed.refused()) << pushed.message;
    EXPECT_EQ ((double) pushed.patch["sends"][0]["level_db"], -3.0);
    EXPECT_EQ (pushed.changedPaths, juce::StringArray ("send.send1.level_db"));
    // A plain copy of a juce::var shares the object beneath it, so the write on the next line
    // would also reach doc; copyDocument keeps the two apart.
    auto atZero = copyDocument (doc);
    atZero["sends"][0].getDynamicObject()->setProperty ("level_db", 0);
    EXPECT_EQ (addModule (atZero, findPart ("chorus"), request).message, "Chorus 1 is already as far as it goes.");
}

// Calls pushExistingModule directly with hand-written parts, so the arithmetic is checked apart
// from the push lists of the real parts.
TEST (AddModules, PushStepsStopAtTheLimitOrTheRangeEnd)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        const char* part;
        const char* module;
        const char* param;
        double expected;
    };
    // Factor 1.2 on 0.5 with limit 1 gives 0.5 + 0.44 x 0.5; "by" 3 on 10 with limit 12 gives 12;
    // a push without a limit moves up to the range end (noise level 1).
    const Case cases[] = {
        { "factor", R"({"name": "p", "label": "Osc", "push": [{"name": "level", "factor": 1.2, "limit": 1}]})",
          R"({"id": "osc1", "type": "osc", "params": {"level": 0.5}})", "level", 0.72 },
        { "by, limited", R"({"name": "p", "label": "Drive", "push": [{"name": "drive", "by": 3, "limit": 12}]})",
          R"({"id": "drive1", "type": "drive", "params": {"drive": 10}})", "drive", 12.0 },
        { "no limit moves up", R"({"name": "p", "label": "Noise", "push": [{"name": "level", "by": 0.05}]})",
          R"({"id": "noise1", "type": "noise", "params": {"level": 0.4}})", "level", 0.5 },
        { "no limit stops at the range end", R"({"name": "p", "label": "Noise", "push": [{"name": "level", "by": 0.3}]})",
          R"({"id": "noise1", "type": "noise", "params": {"level": 0.7}})", "level", 1.0 },
        { "no limit moves down to the range start", R"({"name": "p", "label": "Filter", "push": [{"name": "cutoff", "by": -50}]})",
          R"({"id": "f1", "type": "filter", "params": {"cutoff": 60}})", "cutoff", 20.0 },
    };
    for (const auto& c : cases)
    {
        ChangeResult start;
        // The row's module becomes the only one in a minimal document, which is why index 0 is
        // used below.
        start.patch = juce::JSON::parse (juce::String (R"({"modules": [)") + c.module + "]}");
        const auto module = findModule (start.patch, start.patch["modules"][0]["id"].toString());
        // A strength of 1.0 makes two steps: 0.5 x 1.2 x 1.2 = 0.72, and 0.4 + 2 x 0.05 = 0.5.
        // Results beyond the end are held there: 10 + 6 stops at 12, 0.7 + 0.6 at 1, and 60 - 100
        // at 20.
        const auto r = pushExistingModule (start, parse (c.part), module, 1.0);
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_NEAR ((double) r.patch["modules"][0]["params"][juce::Identifier (c.param)], c.expected, 1e-9) << c.name;
    }
}

// OCT1 and OCT2 must be replaced by numbers before parsing, as the text is not valid JSON until
// then. osc1 feeds both f and osc2.fm, so a test can tell which of its cables a new source copies.
const char* const wired = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"octave": OCT1}}, {"id": "osc2", "type": "osc", "params": {"octave": OCT2}},
    {"id": "f", "type": "filter"}, {"id": "out", "type": "output"}],
    "connections": [{"from": "osc1", "to": "f"}, {"from": "osc2", "to": "f"}, {"from": "osc1", "to": "osc2.fm"}, {"from": "f", "to": "out"}]})";

TEST (AddSources, TheSubOscillatorGoesAnOctaveBelowTheLowestOscillator)
{
    const Installed installed;
    struct Case
    {
        const char* octaves[2];
        int expected;
    };
    // The lowest octave minus one, held between -4 and -1. For -2 and 1 that is -3; for -4 and 0
    // it would be -5 and stays at -4; for 2 and 1 it would be 0 and becomes -1.
    const Case cases[] = { { { "0", "0" }, -1 }, { { "-2", "1" }, -3 }, { { "-4", "0" }, -4 }, { { "2", "1" }, -1 } };
    for (const auto& c : cases)
    {
        const auto json = juce::String (wired).replace ("OCT1", c.octaves[0]).replace ("OCT2", c.octaves[1]);
        const auto r = addSource (juce::JSON::parse (json), findPart ("sub"), partRequest (ChangeKind::add, "sub"));
        ASSERT_FALSE (r.refused()) << r.message;
        // The sub is an ordinary module of type osc, so it takes the next osc number.
        const auto sub = findModule (r.patch, "osc3").module;
        EXPECT_EQ ((int) sub["params"]["octave"]["value"], c.expected) << c.octaves[0] << " " << c.octaves[1];
        EXPECT_EQ (sub["params"]["octave"]["why"].toString(), "One octave below the lowest oscillator.");
        EXPECT_TRUE (r.changedPaths.contains ("osc3.octave"));
        // It copies the first source's cable into a main input, not its FM cable.
        EXPECT_EQ (r.notes.joinIntoString ("|"), "Into F, with Osc 1");
    }

    // With no oscillator to go below, the octave is -1 relative to the note played and the reason
    // text changes to match. Both cables of noise1 enter main inputs, so both are copied, in
    // connection order.
    const auto noiseOnly = parse (R"({"modules": [{"id": "noise1", "type": "noise"}, {"id": "out", "type": "output"}, {"id": "f", "type": "filter"}],
        "connections": [{"from": "noise1", "to": "out"}, {"from": "noise1", "to": "f"}]})");
    const auto r = addSource (noiseOnly, findPart ("sub"), partRequest (ChangeKind::add, "sub"));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ ((int) findModule (r.patch, "osc1").module["params"]["octave"]["value"], -1);
    EXPECT_EQ (findModule (r.patch, "osc1").module["params"]["octave"]["why"].toString(), "One octave below the note played.");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Into Out, with Noise 1|Into F, with Noise 1");
}

// A patch with nothing but an output would let a bare source sound without end, so the first
// source brings an amplifier and an envelope that opens it on each note.
TEST (AddSources, TheFirstSourceComesWithAnAmplifierAndItsEnvelope)
{
    const Installed installed;
    const auto r = addSource (parse (R"({"modules": [{"id": "out", "type": "output"}]})"), findPart ("osc"), partRequest (ChangeKind::add, "osc"));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (ids (r.patch["modules"]), "out osc1 vca1 env1");
    EXPECT_EQ (cables (r.patch), "vca1>out osc1>vca1");
    // The JSON text itself is compared, so the key order and the amount written as 1.0 matter too.
    EXPECT_EQ (juce::JSON::toString (r.patch["modulations"], true), R"([{"from": "env1", "to": "vca1.gain", "amount": 1.0}])");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "With VCA 1, opened by Env 1 on each note|Into VCA 1, then Out");
    EXPECT_EQ (r.patch["modules"][1]["params"]["wave"]["why"].toString(), "A saw: bright and full.") << "the template's settings";
    // Index 3 is env1, by the module order checked above.
    EXPECT_EQ ((int) r.patch["modules"][3]["params"]["release"]["value"], 250);

    // An amplifier already there takes the source; no second one is made.
    const auto withVca = addSource (parse (R"({"modules": [{"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}], "connections": [{"from": "amp", "to": "out"}]})"),
                                    findPart ("osc"), partRequest (ChangeKind::add, "osc"));
    ASSERT_FALSE (withVca.refused()) << withVca.message;
    // The existing amp>out stays as it is and only the source's cable is appended.
    EXPECT_EQ (cables (withVca.patch), "amp>out osc1>amp");

    EXPECT_EQ (addSource (parse (R"({"modules": []})"), findPart ("osc"), partRequest (ChangeKind::add, "osc")).message,
               "This patch has no output for the sound to go to.");
    // The same empty patch has no output either, yet the answer is about the file: the check for a
    // sample comes before the one for an output.
    EXPECT_EQ (addSource (parse (R"({"modules": []})"), findPart ("sample"), partRequest (ChangeKind::add, "sample")).message,
               "Pick a sample file in the graph first.");
}

// Both "more" and a plain "add" of a wired source push its level; the ordinal picks which module
// when several share the kind.
TEST (AddSources, MoreOfAWiredSourceTurnsUpTheOneTheOrdinalNames)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "wavetable1", "type": "wavetable", "params": {"level": 0.5}},
        {"id": "wavetable2", "type": "wavetable", "params": {"level": 0.5}}, {"id": "noise1", "type": "noise", "params": {"level": 0.4}},
        {"id": "out", "type": "output"}],
        "connections": [{"from": "wavetable1", "to": "out"}, {"from": "wavetable2", "to": "out"}, {"from": "noise1", "to": "out"}]})");
    struct Case
    {
        const char* part;
        int ordinal;
        const char* path;
    };
    // Ordinals count from 1 in module order. 0 means none was given and takes the first, -1 means
    // the last, and a number past the end, such as 5 with two wavetables, falls back to the last.
    const Case cases[] = { { "wavetable", 2, "wavetable2.level" }, { "wavetable", 5, "wavetable2.level" }, { "wavetable", 0, "wavetable1.level" },
                           { "wavetable", -1, "wavetable2.level" }, { "noise", 2, "noise1.level" } };
    for (const auto& c : cases)
    {
        auto more = partRequest (ChangeKind::more, c.part);
        more.ordinal = c.ordinal;
        // doc is shared by the rows and the requests below, so each call gets its own copy and
        // levels do not add up from row to row.
        const auto r = addSource (copyDocument (doc), findPart (c.part), more);
        ASSERT_FALSE (r.refused()) << r.message;
        EXPECT_EQ (r.changedPaths, juce::StringArray (c.path)) << c.part << " " << c.ordinal;
        EXPECT_TRUE (r.title.startsWith ("More ")) << r.title;
    }

    // "add" of a wired kind that is not always new turns the first up; with "another" it adds one.
    auto add = partRequest (ChangeKind::add, "noise");
    EXPECT_EQ (addSource (copyDocument (doc), findPart ("noise"), add).title, "More noise");
    add.another = true;
    const auto added = addSource (copyDocument (doc), findPart ("noise"), add);
    EXPECT_EQ (added.title, "Added noise");
    EXPECT_TRUE (findModule (added.patch, "noise2").isValid());
}

// A value word can hold settings for several kinds of source; the added module must receive only
// those that fit its own kind.
TEST (AddSources, AValueWordWritesOnlyTheEntriesOfTheAddedKind)
{
    const Installed installed;
    auto add = partRequest (ChangeKind::add, "noise");
    add.another = true;
    add.valueKind = ValueKind::named;
    add.value = "bright";
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}]})");
    const auto r = addSource (doc, findPart ("noise"), add);
    ASSERT_FALSE (r.refused()) << r.message;
    const auto noise = findModule (r.patch, "noise1").module;
    EXPECT_EQ (noise["params"]["color"]["value"].toString(), "white");
    EXPECT_EQ (noise["params"]["color"]["why"].toString(), "The colour of the noise.");
    // wave is an oscillator setting, so finding it here would mean the word's entries were written
    // without regard to the kind.
    EXPECT_FALSE (noise["params"].hasProperty ("wave"));
    EXPECT_TRUE (r.changedPaths.contains ("noise1.color"));

    auto into = partRequest (ChangeKind::add, "noise");
    // Placement 4 means into the named module. An oscillator makes sound and does not take it in,
    // so the request is refused rather than wired to some other input.
    into.placement = 4;
    into.items = { named ("osc1") };
    EXPECT_EQ (addSource (doc, findPart ("noise"), into).message, "Sound cannot go into Osc 1.");
}
} // namespace
} // namespace kt::changes
