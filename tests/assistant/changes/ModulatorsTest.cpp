/*
 * These tests pin down how a request such as "lfo on cutoff" turns into a changed patch or a
 * refusal sentence. The usual path is to parse a small JSON patch, look up a vocabulary part with
 * findPart, build a Change, and check the patch or message that the edit function returns.
 * Choosing a target is tested by itself first, then adding, deepening, inverting, retargeting,
 * reducing and removing. Expected routes are written as text, "from>module.param=amount" with
 * spaces between, so order and amounts are compared together. JSON objects are shared by
 * reference, so a document that serves several calls is copied for each one.
 */
#include "StructureFixtures.h"

#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/changes/Modulators.h"
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kt::changes
{
namespace
{
using namespace structure;

// Builds a request that names what to move. A bare partRequest carries no such item and leaves the
// choice to the part's default target; several tests below depend on that difference.
Change on (const juce::String& part, ChangeItem target, ChangeKind kind = ChangeKind::add)
{
    auto c = partRequest (kind, part);
    c.placement = 5;
    c.items = { target };
    return c;
}

// Joins the keys in list order, so an expected "osc1.pitch osc2.pitch" also fixes which oscillator
// comes first. An empty list gives an empty string, which is what the refused cases expect.
juce::String targets (const std::vector<ParamRef>& list)
{
    juce::StringArray out;
    for (const auto& t : list)
        out.add (paramKey (t));
    return out.joinIntoString (" ");
}

// A saw and a square oscillator (the square with FM), a filter, a delay, an arpeggiator.
const char* const rich = R"({"modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "saw"}}, {"id": "osc2", "type": "osc", "params": {"wave": "square", "fm_depth": 1}},
    {"id": "filter1", "type": "filter"}, {"id": "arp1", "type": "arp"}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "osc2", "to": "filter1"}, {"from": "filter1", "to": "out"}],
  "fx": [{"id": "delay1", "type": "delay"}, {"id": "mb1", "type": "multiband"}]})";

// Has neither a filter nor FM, so a request for cutoff or timbre finds nothing to move here.
const char* const plainSaw = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"wave": "saw"}}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "out"}]})";

// Still no filter, but an oscillator with an FM depth of 2, which can stand in for a missing
// cutoff.
const char* const fmNoFilter = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"wave": "sine", "fm_depth": 2}}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "out"}]})";

TEST (ModulatorTargets, TheNamedPlaceOrTheDefaultDecides)
{
    const Installed installed;
    // Exactly one of the last two fields is filled in each case: targets when something is found,
    // refusal when nothing is. An empty refusal means the message must not be written at all.
    struct Case
    {
        const char* name;
        const char* document;
        Change change;
        const char* targets;
        const char* refusal;
    };
    // In the first case osc2 is a square and also has FM, and the pulse width wins over the FM
    // depth. The plain saw asked for osc 2 falls back to osc1, whose saw has no movable timbre, so
    // it gets the same sentence as the case before. Pitch reaches both oscillators, while detune
    // without an ordinal reaches osc1 alone. The last cases name no item and go through the part's
    // default target.
    const Case cases[] = {
        { "timbre of a square with FM: its pulse width", rich, on ("lfo", item ("osc", "timbre", 2)), "osc2.pw", "" },
        { "timbre of a plain saw", plainSaw, on ("lfo", item ({}, "timbre")), "",
          "Nothing here changes the timbre of the wave: it can move on a square (its pulse width), a wavetable, FM or unison copies. "
          "Try \"make osc 1 a square\" first, or \"lfo on cutoff\"." },
        { "timbre of a second oscillator that is not there falls back to the wired ones", plainSaw, on ("lfo", item ("osc", "timbre", 2)), "",
          "Nothing here changes the timbre of the wave: it can move on a square (its pulse width), a wavetable, FM or unison copies. "
          "Try \"make osc 1 a square\" first, or \"lfo on cutoff\"." },
        { "cutoff without a filter, with FM: the FM depth", fmNoFilter, on ("lfo", item ({}, "cutoff")), "osc1.fm_depth", "" },
        { "cutoff without a filter or FM", plainSaw, on ("lfo", item ({}, "cutoff")), "", "Nothing in this patch has a cutoff that can move." },
        { "the pitch of the oscillators reaches both", rich, on ("lfo", item ("osc", "pitch")), "osc1.pitch osc2.pitch", "" },
        { "any other setting of the oscillators only the first", rich, on ("lfo", item ("osc", "detune")), "osc1.detune", "" },
        { "a setting alone", rich, on ("lfo", item ({}, "resonance")), "filter1.resonance", "" },
        { "the pitch alone", rich, on ("lfo", item ({}, "pitch")), "osc1.pitch osc2.pitch", "" },
        { "an effect", rich, on ("lfo", named ("delay1")), "", "Only a macro can move an effect. Try \"make a macro for the delay 1 time\"." },
        { "a band bound of a multiband", rich, on ("lfo", item ("multiband", "low_split")), "",
          "The low split of Mb 1 is set on its screen, not with a knob: nothing can move it." },
        { "the arpeggiator", rich, on ("lfo", item ("arp", "gate")), "",
          "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there." },
        { "a voice module without that setting", rich, on ("lfo", item ("filter", "rate")), "", "Filter 1 has no rate that can move." },
        { "a kind that is not there", rich, on ("lfo", item ("wavetable")), "", "There is no wavetable in this patch." },
        { "the default target", rich, partRequest (ChangeKind::add, "lfo"), "filter1.cutoff", "" },
        { "the default target of the oscillators", rich, partRequest (ChangeKind::add, "vibrato"), "osc1.pitch osc2.pitch", "" },
        { "an LFO part without a filter", plainSaw, partRequest (ChangeKind::add, "lfo"), "",
          "This patch has no filter. Say what the LFO should move, for example \"add an LFO on the pitch\"." },
        { "another part without a filter", plainSaw, partRequest (ChangeKind::add, "wobble"), "",
          "Wobble moves the cutoff of a filter, and this patch has none: try \"add a filter\" first." },
        { "a part on the oscillators with none", R"({"modules": []})", partRequest (ChangeKind::add, "vibrato"), "",
          "Vibrato moves the pitch, and nothing in this patch follows the note." },
    };
    for (const auto& c : cases)
    {
        // A marker rather than an empty string, so the test can tell a message that was never
        // written from one that was cleared.
        juce::String refusal = "untouched";
        // The message comes back through the last argument, and the return value is the list of
        // targets, empty on a refusal.
        const auto found = chooseModulatorTarget (parse (c.document), findPart (c.change.target), c.change, refusal);
        EXPECT_EQ (targets (found), c.targets) << c.name;
        // Turns an empty expectation into the marker: with a target found, the string has to come
        // back as it went in.
        EXPECT_EQ (refusal, juce::String (c.refusal).isEmpty() ? juce::String ("untouched") : juce::String (c.refusal)) << c.name;
    }
}

TEST (ModulatorTargets, PitchPresetsRecogniseTheirOwnKindOfLfo)
{
    const Installed installed;
    // One set of LFO settings and the answer expected for each of the three pitch presets. The
    // answers are not exclusive: the slow random LFO is both a drift and a wow.
    struct Case
    {
        const char* lfo;
        bool human, wow, vibrato;
    };
    // A random shape is a drift ("human") and may be a wow; a slow free LFO is a wow; a fast or
    // synced one is a vibrato.
    const Case cases[] = {
        { R"({"shape": "random", "rate": 0.5})", true, true, false },
        { R"({"shape": "sine", "rate": 0.5})", false, true, false },
        { R"({"shape": "sine", "rate": 5})", false, false, true },
        { R"({"shape": "triangle", "rate": 0.5, "sync": true})", false, false, true },
    };
    // Makes three presets out of the vibrato part by changing nothing but the id, so any
    // difference in the answers comes from the id alone. The copy matters because setProperty
    // writes into the object itself, which the part returned by findPart would otherwise share.
    const auto preset = [] (const char* id)
    {
        auto part = copyDocument (findPart ("vibrato"));
        part.getDynamicObject()->setProperty ("id", id);
        return part;
    };
    for (const auto& c : cases)
    {
        // The text becomes valid JSON only once PARAMS is replaced by an object, so the
        // replacement has to come before the parse.
        const auto doc = juce::JSON::parse (juce::String (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo", "params": PARAMS}],
            "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.1}]})").replace ("PARAMS", c.lfo));
        EXPECT_EQ (matchesLfoPreset (doc, preset ("human"), 0), c.human) << c.lfo;
        EXPECT_EQ (matchesLfoPreset (doc, preset ("wow"), 0), c.wow) << c.lfo;
        EXPECT_EQ (matchesLfoPreset (doc, preset ("vibrato"), 0), c.vibrato) << c.lfo;
        // The plain LFO part has to match in each round, whatever the shape, rate or sync of the
        // LFO.
        EXPECT_TRUE (matchesLfoPreset (doc, findPart ("lfo"), 0)) << "parts that are no pitch preset take any route";
    }

    // An LFO that moves two default targets is listed once.
    const auto two = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "lfo1", "type": "lfo"}, {"id": "o", "type": "output"}],
        "connections": [{"from": "osc1", "to": "o"}, {"from": "osc2", "to": "o"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.1}, {"from": "lfo1", "to": "osc2.pitch", "amount": 0.1}]})");
    // There are two matching routes, to osc1.pitch and osc2.pitch, but the count is of modulators,
    // so it is 1 and not 2.
    EXPECT_EQ (findModulatorsOn (two, findPart ("vibrato")).size(), 1u);
    // The lambda fills in just the module and the parameter name. An envelope's attack is a
    // duration while its sustain is a level, so the two calls cover both answers for the same
    // module type.
    EXPECT_TRUE (isTimeParam ([&] { ParamRef r; r.module = parse (R"({"id": "e", "type": "env"})"); r.param = "attack"; return r; }()));
    EXPECT_FALSE (isTimeParam ([&] { ParamRef r; r.module = parse (R"({"id": "e", "type": "env"})"); r.param = "sustain"; return r; }()));
}

TEST (Modulators, ANewModulatorIsRoutedWithAnAmountForEachRange)
{
    const Installed installed;
    // The routes column checks the stored amount and lastWhy the wording shown for it, so a unit
    // or percentage that drifts away from the real amount shows up as a failure.
    struct Case
    {
        const char* name;
        const char* document;
        Change change;
        const char* routes;
        const char* title;
        const char* lastWhy;
    };
    // The cases go from the most specific source of an amount to the most general: the part's own
    // value, its settings for the target, the vocabulary's amount, and at last a quarter of the
    // span. For fine, 50 ct is that quarter, which makes the span 200 ct. A resonance amount of
    // 0.25 is worded as 25 %.
    const Case cases[] = {
        { "the default target takes the part's amount", rich, partRequest (ChangeKind::add, "lfo"), "lfo1>filter1.cutoff=1.5",
          "Added LFO on Filter 1 cutoff", "Opens and closes the filter." },
        { "the part's settings for that target", rich, on ("lfo", item ("osc", "pitch")), "lfo1>osc1.pitch=0.3 lfo1>osc2.pitch=0.3",
          "Added LFO on the pitch", "A gentle wobble." },
        { "the vocabulary's amount, shown in percent of the range", rich, on ("lfo", item ("filter", "resonance")),
          "lfo1>filter1.resonance=0.25", "Added LFO on Filter 1 resonance", "Moves Filter 1 resonance by 25 % of its range each way." },
        { "no amount anywhere: a quarter of the span, in its unit", rich, on ("lfo", item ("osc", "fine", 1)), "lfo1>osc1.fine=50",
          "Added LFO on Osc 1 fine", "Moves Osc 1 fine by 50 ct each way." },
        { "an envelope's amount from its own table", rich, on ("envelope", item ("osc", "pitch", 1)), "env1>osc1.pitch=12",
          "Added envelope on Osc 1 pitch", "Moves Osc 1 pitch by 12 st on each note." },
    };
    for (const auto& c : cases)
    {
        const auto r = addOrChangeModulator (copyDocument (parse (c.document)), findPart (c.change.target), c.change, installed.seams);
        // A refusal has to stop the test here: the lines below follow a pointer into the patch's
        // modulations, and a refused result may have no patch to look into.
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_EQ (routes (r.patch), c.routes) << c.name;
        EXPECT_EQ (r.title, c.title) << c.name;
        // New routes are appended, so the last entry belongs to this request. When two pitch
        // routes are added, this looks at the second one.
        EXPECT_EQ (r.patch["modulations"].getArray()->getLast()["why"].toString(), c.lastWhy) << c.name;
    }

    // An amount beyond the whole span becomes 0.3 of it; the strength scales what the rules give.
    auto twice = on ("lfo", item ("filter", "resonance"));
    // Doubles the 0.25 that the vocabulary gives for resonance, hence 0.5 below.
    twice.strength = 2;
    EXPECT_EQ (routes (addOrChangeModulator (copyDocument (parse (rich)), findPart ("lfo"), twice, installed.seams).patch), "lfo1>filter1.resonance=0.5");
    auto none = twice;
    // A strength of 0 counts as not given. The amount stays at 0.25 instead of being multiplied
    // down to a route that moves nothing.
    none.strength = 0;
    EXPECT_EQ (routes (addOrChangeModulator (copyDocument (parse (rich)), findPart ("lfo"), none, installed.seams).patch), "lfo1>filter1.resonance=0.25");
}

TEST (Modulators, ExistingRoutesDeepenUpToTheLimit)
{
    const Installed installed;
    // Factor 1.5, limit 3: 1 -> 1.5, -1 -> -1.5, 2.5 -> 3; 3 and 4 stay where they are.
    const juce::String json = R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": AMOUNT}]})";
    // The amount is kept as text since it is pasted into the JSON; expected is the depth after one
    // "more".
    struct Case
    {
        const char* amount;
        double expected;
    };
    // For 2.5 the factor alone would give 3.75, so the limit cuts it to 3. The negative case shows
    // that the size grows and the sign stays.
    for (const auto& c : { Case { "1", 1.5 }, Case { "-1", -1.5 }, Case { "2.5", 3.0 }, Case { "3", 3.0 }, Case { "4", 4.0 } })
    {
        const auto r = addOrChangeModulator (juce::JSON::parse (json.replace ("AMOUNT", c.amount)), findPart ("lfo"), partRequest (ChangeKind::more, "lfo"), installed.seams);
        // An expected value equal to the input marks a route at or past the limit. Such a route is
        // refused with a message, and 4 is not pulled back down to 3. The loop moves on because
        // there is no changed amount to read.
        if (c.expected == std::atof (c.amount))
        {
            EXPECT_EQ (r.message, "It already moves as far as it goes.") << c.amount;
            continue;
        }
        ASSERT_FALSE (r.refused()) << r.message;
        EXPECT_EQ ((double) r.patch["modulations"][0]["amount"], c.expected) << c.amount;
        EXPECT_EQ (r.title, "More LFO");
        EXPECT_EQ (r.explanation, "LFO 1 already moved it: it moves further now.");
    }
    // An envelope at its full depth says how its sweep goes on: longer, by its decay.
    const auto swept = parse (R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "penv", "type": "env"}],
        "modulations": [{"from": "penv", "to": "f1.cutoff", "amount": 9}]})");
    // The message names the envelope by its id, penv, so that the suggested sentence can be typed
    // as it stands.
    const auto r = addOrChangeModulator (copyDocument (swept), findPart ("envelope"), partRequest (ChangeKind::more, "envelope"), installed.seams);
    EXPECT_EQ (r.message, "It already moves as far as it goes: for a longer sweep, say \"longer penv\".");
}

TEST (Modulators, APartWithoutAMultiplierLeavesTheRoutesAlone)
{
    const Installed installed;
    // "wobble" has no factor and "tremolo" a factor of 0: "more" must not zero the routes.
    const Change more[] = { partRequest (ChangeKind::more, "wobble"), partRequest (ChangeKind::more, "tremolo") };
    // One route for each request: the cutoff is what wobble moves, and out.level is there for
    // tremolo. Multiplying by tremolo's factor would turn its 3 into 0 and silence the movement
    // under the name of "more".
    const auto doc = parse (R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "out", "type": "output"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 2}, {"from": "lfo1", "to": "out.level", "amount": 3}]})");
    for (const auto& request : more)
    {
        const auto r = addOrChangeModulator (copyDocument (doc), findPart (request.target), request, installed.seams);
        EXPECT_EQ (r.message, "It already moves as far as it goes.") << request.target;
        // A void patch is how a refusal shows that it has nothing to apply.
        EXPECT_TRUE (r.patch.isVoid());
    }
}

TEST (Modulators, PresetsAlreadyThereAreRefusedOrInverted)
{
    const Installed installed;
    // Here lfo1, at a rate of 5.5 on the pitch, counts as a vibrato that is already there. The
    // second LFO moves only the gain of vca1, which matters for the inversion further down.
    const auto withVibrato = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo", "params": {"rate": 5.5}},
        {"id": "lfo2", "type": "lfo", "params": {"rate": 0.5}}, {"id": "out", "type": "output"}, {"id": "vca1", "type": "vca"}, {"id": "f", "type": "filter"}],
        "connections": [{"from": "osc1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.2}, {"from": "lfo2", "to": "vca1.gain", "amount": 1}]})");
    EXPECT_EQ (addOrChangeModulator (copyDocument (withVibrato), findPart ("vibrato"), partRequest (ChangeKind::add, "vibrato"), installed.seams).message,
               "The oscillators already have a vibrato: say \"more vibrato\".");
    auto another = partRequest (ChangeKind::add, "vibrato");
    // Asks for one more on purpose, which lifts the refusal tested just above for the same patch.
    another.another = true;
    const auto second = addOrChangeModulator (copyDocument (withVibrato), findPart ("vibrato"), another, installed.seams);
    ASSERT_FALSE (second.refused()) << second.message;
    // The ids lfo1 and lfo2 are taken, so the new module becomes lfo3.
    EXPECT_TRUE (findModule (second.patch, "lfo3").isValid());
    // Keeps the text after the last space, which is the route added last; the two older routes are
    // not compared here.
    EXPECT_EQ (routes (second.patch).fromLastOccurrenceOf (" ", false, false), "lfo3>osc1.pitch=0.2");

    // Inverting with nothing named: the one LFO that moves something (a VCA gain does not count).
    auto invert = partRequest (ChangeKind::add, "wobble");
    // The kind stays "add", but with this flag the request flips a sign and adds no module: the
    // result below still has just the two routes it started with.
    invert.invert = true;
    const auto inverted = addOrChangeModulator (copyDocument (withVibrato), findPart ("wobble"), invert, installed.seams);
    ASSERT_FALSE (inverted.refused()) << inverted.message;
    // The inversion ignores the target of the wobble part, which is a cutoff: lfo1 is picked
    // because it is the one candidate. Its 0.2 becomes -0.2, and the gain route keeps its sign.
    EXPECT_EQ (routes (inverted.patch), "lfo1>osc1.pitch=-0.2 lfo2>vca1.gain=1");
    EXPECT_EQ (inverted.explanation, "LFO 1 now moves what it moves the other way, by the same amount: what went up goes down.");
}

TEST (Modulators, InvertingNeedsToKnowWhichOne)
{
    const Installed installed;
    // Both LFOs move something other than a gain, so there are two candidates and the request is
    // ambiguous without a number.
    const auto two = parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "lfo2", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "vca1", "type": "vca"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.2}, {"from": "lfo2", "to": "osc1.pw", "amount": 0.1}]})");
    auto invert = partRequest (ChangeKind::add, "lfo");
    invert.invert = true;
    EXPECT_EQ (addOrChangeModulator (copyDocument (two), findPart ("lfo"), invert, installed.seams).message, "Say which one to invert: for example \"invert lfo 1\".");
    // Ordinals count from 1, so 2 picks lfo2 and turns its 0.1 into -0.1 while lfo1 stays as it
    // was.
    invert.ordinal = 2;
    EXPECT_EQ (routes (addOrChangeModulator (copyDocument (two), findPart ("lfo"), invert, installed.seams).patch), "lfo1>osc1.pitch=0.2 lfo2>osc1.pw=-0.1");
    // Back to "no number given", because the same request is used again below.
    invert.ordinal = 0;
    // The patch does contain an LFO, but its one route opens an amplifier. That is no candidate,
    // so the answer is the same as if there were none to invert.
    const auto gainOnly = parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "vca1", "type": "vca"}],
        "modulations": [{"from": "lfo1", "to": "vca1.gain", "amount": 1}]})");
    EXPECT_EQ (addOrChangeModulator (copyDocument (gainOnly), findPart ("lfo"), invert, installed.seams).message, "There is no LFO to invert in this patch.");
}

TEST (Modulators, BrightnessWithoutAFilterAddsOneOrUsesTheFm)
{
    const Installed installed;
    // The request names the cutoff itself. chooseModulatorTarget alone refuses this same pair of
    // patch and request; addOrChangeModulator goes further and puts a filter in first, then routes
    // the LFO to it with the part's usual 1.5.
    const auto added = addOrChangeModulator (copyDocument (parse (plainSaw)), findPart ("lfo"), on ("lfo", item ({}, "cutoff")), installed.seams);
    ASSERT_FALSE (added.refused()) << added.message;
    EXPECT_EQ (added.notes[0], "No filter in this patch: one was added first.");
    EXPECT_EQ (added.changedPaths[0], "filter1.cutoff") << "the added filter's paths come first";
    EXPECT_EQ (routes (added.patch), "lfo1>filter1.cutoff=1.5");

    // With FM in the patch no filter is added: the route goes to the depth. The 2.5 is a quarter
    // of its range, which is therefore 10 wide.
    const auto fm = addOrChangeModulator (copyDocument (parse (fmNoFilter)), findPart ("lfo"), on ("lfo", item ({}, "cutoff")), installed.seams);
    ASSERT_FALSE (fm.refused()) << fm.message;
    EXPECT_EQ (fm.notes[0], "No filter in this patch: its brightness comes from the FM depth.");
    EXPECT_EQ (routes (fm.patch), "lfo1>osc1.fm_depth=2.5") << "a quarter of the depth's range";

    // The cutoff is wobble's default target and was not named in the request. In that case no
    // filter is added and the FM depth is not used as a substitute either, although this patch has
    // one.
    EXPECT_EQ (addOrChangeModulator (copyDocument (parse (fmNoFilter)), findPart ("wobble"), partRequest (ChangeKind::add, "wobble"), installed.seams).message,
               "Wobble moves the cutoff of a filter, and this patch has none: try \"add a filter\" first.");
}

TEST (Modulators, ShortNotesShapeANewEnvelope)
{
    const Installed installed;
    // The envelope env1 opens the amplifier, so its sustain decides whether notes die away or
    // hold. The other one, env9, has a sustain of 1 but moves nothing, and it must not influence
    // the result.
    const char* const json = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f", "type": "filter"}, {"id": "vca1", "type": "vca"},
        {"id": "env1", "type": "env", "params": {"sustain": SUSTAIN, "decay": 300}}, {"id": "env9", "type": "env", "params": {"sustain": 1}}],
        "connections": [{"from": "osc1", "to": "f"}, {"from": "f", "to": "vca1"}],
        "modulations": [{"from": "env1", "to": "vca1.gain", "amount": 1}]})";
    // With a sustain of 0 the notes are short and the new envelope gets a decay of its own. With
    // 0.5 they hold and no decay is written.
    for (const auto& [sustain, shortened] : { std::pair { "0", true }, std::pair { "0.5", false } })
    {
        // Parsed anew in each round, so the edit may write into it without a copy.
        const auto doc = juce::JSON::parse (juce::String (json).replace ("SUSTAIN", sustain));
        const auto r = addOrChangeModulator (doc, findPart ("envelope"), partRequest (ChangeKind::add, "envelope"), installed.seams);
        ASSERT_FALSE (r.refused()) << r.message;
        // The new envelope takes the lowest free number, env2, although env9 exists. The check is
        // that a decay was written, not which value it has.
        EXPECT_EQ (findModule (r.patch, "env2").module["params"].hasProperty ("decay"), shortened) << sustain;
    }
}

// A template with two gaps. EXTRA sits right behind the last route, so text put there has to begin
// with a comma, and an empty one leaves the array valid. The capitals keep the replacement away
// from the "gain" key.
const char* const lfoOnCutoff = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"},
    {"id": "vca1", "type": "vca", "params": {"gain": GAIN}}, {"id": "out", "type": "output"}],
    "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "vca1"}, {"from": "vca1", "to": "out"}],
    "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 1}, {"from": "lfo1", "to": "f1.resonance", "amount": 0.1} EXTRA]})";

// With no arguments the amplifier is fully open at 1 and nothing moves its gain, so taking lfo1
// elsewhere cannot silence the patch.
juce::var lfoPatch (const char* gain = "1", const char* extra = "")
{
    return juce::JSON::parse (juce::String (lfoOnCutoff).replace ("GAIN", gain).replace ("EXTRA", extra));
}

TEST (RetargetModulators, TheModulatorMovesTheNewTargetInsteadOrAsWell)
{
    const Installed installed;
    const auto doc = lfoPatch();
    // The module comes from doc while the edit goes into a copy, so the two cannot be matched by
    // object identity. The false asks for the new target instead of the old ones; true further
    // down keeps them as well.
    const auto instead = retargetModulator (copyDocument (doc), findModule (doc, "lfo1").module, named ("osc1", "pitch"), false, installed.seams);
    ASSERT_FALSE (instead.refused()) << instead.message;
    // Both old routes are gone, and the amount is the 0.3 that a new LFO on the pitch gets.
    EXPECT_EQ (routes (instead.patch), "lfo1>osc1.pitch=0.3");
    EXPECT_EQ (instead.title, "LFO 1 on Osc 1 pitch");
    EXPECT_EQ (instead.explanation, "LFO 1 now moves Osc 1 pitch instead of what it moved before.");
    EXPECT_EQ (instead.changedPaths, juce::StringArray ("mod.lfo1>osc1.pitch"));
    // The amount follows the rules for a new LFO, yet no second LFO may stay behind in the patch.
    EXPECT_FALSE (findModule (instead.patch, "lfo2").isValid());
    EXPECT_FALSE (findModule (instead.patch, "lfo1").module["params"].hasProperty ("rate")) << "the part's settings leave with the new module";

    const auto also = retargetModulator (copyDocument (doc), findModule (doc, "lfo1").module, named ("osc1", "pitch"), true, installed.seams);
    ASSERT_FALSE (also.refused()) << also.message;
    // The old routes keep their own amounts, 1 and 0.1, and the new one goes to the end.
    EXPECT_EQ (routes (also.patch), "lfo1>f1.cutoff=1 lfo1>f1.resonance=0.1 lfo1>osc1.pitch=0.3");
    EXPECT_EQ (also.explanation, "LFO 1 also moves Osc 1 pitch.");

    // Onto something it already moves: refused when keeping; when not keeping, it keeps only that.
    EXPECT_EQ (retargetModulator (copyDocument (doc), findModule (doc, "lfo1").module, named ("f1", "cutoff"), true, installed.seams).message, "LFO 1 already moves that.");
    const auto narrowed = retargetModulator (copyDocument (doc), findModule (doc, "lfo1").module, named ("f1", "cutoff"), false, installed.seams);
    ASSERT_FALSE (narrowed.refused()) << narrowed.message;
    // The cutoff route does not keep its old amount of 1: it is set again to the part's 1.5, and
    // the resonance route is dropped.
    EXPECT_EQ (routes (narrowed.patch), "lfo1>f1.cutoff=1.5");
}

TEST (RetargetModulators, WhatOpensTheVolumeStaysWhereItIs)
{
    const Installed installed;
    // The settings that decide whether moving lfo1 away would silence the patch: the amplifier's
    // own gain, and which routes reach it.
    struct Case
    {
        const char* gain;
        const char* extra;
        bool refused;
    };
    // Refused only when both conditions meet: the gain rests at 0, and lfo1 is the one thing that
    // opens it. A gain of 0.5 already lets sound through, and in the third case osc1 still moves
    // the gain.
    const Case cases[] = { { "0", R"(, {"from": "lfo1", "to": "vca1.gain", "amount": 1})", true },
                           { "0.5", R"(, {"from": "lfo1", "to": "vca1.gain", "amount": 1})", false },
                           { "0", R"(, {"from": "lfo1", "to": "vca1.gain", "amount": 1}, {"from": "osc1", "to": "vca1.gain", "amount": 1})", false } };
    for (const auto& c : cases)
    {
        const auto doc = lfoPatch (c.gain, c.extra);
        const auto r = retargetModulator (copyDocument (doc), findModule (doc, "lfo1").module, named ("osc1", "pitch"), false, installed.seams);
        EXPECT_EQ (r.refused(), c.refused) << c.gain << c.extra << ": " << r.message;
        if (c.refused)
        {
            EXPECT_EQ (r.message, "LFO 1 shapes the volume of each note: moved elsewhere, there would be nothing to hear.");
        }
    }

    // A shape sequencer gets twice what an LFO would.
    const auto shapes = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "shapes1", "type": "shapes", "params": {"steps": 3}}],
        "connections": [{"from": "osc1", "to": "x"}]})");
    const auto moved = retargetModulator (copyDocument (shapes), findModule (shapes, "shapes1").module, named ("osc1", "pitch"), false, installed.seams);
    ASSERT_FALSE (moved.refused()) << moved.message;
    // That is 2 x 0.3, the LFO's amount on a pitch.
    EXPECT_EQ (routes (moved.patch), "shapes1>osc1.pitch=0.6");
    // The sentence has no "instead of what it moved before", because this sequencer had no route
    // yet.
    EXPECT_EQ (moved.explanation, "Shapes 1 now moves Osc 1 pitch.");
    // The module's own settings survive the move.
    EXPECT_EQ ((int) findModule (moved.patch, "shapes1").module["params"]["steps"], 3);
}

TEST (LessModulation, ModulatorsShrinkByTheirFactorAndModulesByTheirPush)
{
    const Installed installed;
    const auto twoRoutes = parse (R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "f2", "type": "filter"}, {"id": "lfo1", "type": "lfo"}, {"id": "lfo2", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 1}, {"from": "lfo2", "to": "f1.cutoff", "amount": -0.4}, {"from": "lfo2", "to": "f2.cutoff", "amount": 5}]})");
    const auto r = lessModulation (copyDocument (twoRoutes), findPart ("lfo"), partRequest (ChangeKind::less, "lfo"));
    ASSERT_FALSE (r.refused()) << r.message;
    // "Less" divides by the factor 1.5: 1 becomes 0.666667 and -0.4 becomes -0.266667, still
    // negative. The route to f2.cutoff keeps its 5, since the default target is the first filter.
    EXPECT_EQ (routes (r.patch), "lfo1>f1.cutoff=0.666667 lfo2>f1.cutoff=-0.266667 lfo2>f2.cutoff=5");
    EXPECT_EQ (r.title, "Less LFO");
    EXPECT_EQ (r.explanation, "LFO 1 moves it less now.");

    struct Case
    {
        const char* name;
        const char* part;
        const char* document;
        const char* message;
    };
    // In the case of two kinds, the module called fenv has the type "lfo", and the type decides:
    // it does not count as an envelope. The macro1 route reaches the same cutoff, but the sentence
    // names only Fenv.
    const Case refusals[] = {
        { "amounts already at zero", "lfo", R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"}],
            "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 0}]})",
          "LFO 1 already moves it by nothing: it cannot move less. \"remove the LFO\" takes it out." },
        { "a part whose factor is zero writes nothing", "tremolo", R"({"modules": [{"id": "out", "type": "output"}, {"id": "lfo1", "type": "lfo"}],
            "modulations": [{"from": "lfo1", "to": "out.level", "amount": 3}]})",
          "Tremolo plays notes: its amount is not a depth. Change its steps instead." },
        { "a part without a factor writes nothing", "wobble", R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"}],
            "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 2}]})",
          "Wobble plays notes: its amount is not a depth. Change its steps instead." },
        { "no route", "lfo", R"({"modules": [{"id": "f1", "type": "filter"}]})", "There is no LFO in this patch." },
        // Envelopes that shape only the volume, an LFO that does the filter's per-step sweep: the
        // patch has envelopes, none of them on the filter, and the sentence names what moves it.
        { "its kind elsewhere, another kind on the target", "envelope", R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "aenv", "type": "env"},
            {"id": "amp", "type": "vca"}, {"id": "fenv", "type": "lfo"}],
            "modulations": [{"from": "aenv", "to": "amp.gain", "amount": 1}, {"from": "fenv", "to": "f1.cutoff", "amount": 1.5},
            {"from": "macro1", "to": "f1.cutoff", "amount": 1}]})",
          "No envelope moves F 1 cutoff in this patch: Fenv moves it." },
        { "its kind elsewhere, nothing on the target", "envelope", R"({"modules": [{"id": "f1", "type": "filter"}, {"id": "aenv", "type": "env"},
            {"id": "amp", "type": "vca"}], "modulations": [{"from": "aenv", "to": "amp.gain", "amount": 1}]})",
          "No envelope moves F 1 cutoff in this patch." },
        { "its kind elsewhere, no module it moves", "envelope", R"({"modules": [{"id": "penv", "type": "env"}, {"id": "body", "type": "osc"}],
            "modulations": [{"from": "penv", "to": "body.pitch", "amount": 14}]})",
          "There is no filter in this patch for an envelope to move." },
        { "a module without a push list", "ring", R"({"modules": [{"id": "ring1", "type": "ring"}]})",
          "Click Ring 1 in the graph and turn its knobs: \"less\" is not clear for a ring modulator." },
        { "a setting already at its minimum", "noise", R"({"modules": [{"id": "noise1", "type": "noise", "params": {"level": 0}}], "connections": [{"from": "noise1", "to": "x"}]})",
          "Noise 1 is already as low as it goes: \"remove the noise\" takes it out." },
    };
    for (const auto& c : refusals)
    {
        const auto refused = lessModulation (parse (c.document), findPart (c.part), partRequest (ChangeKind::less, c.part));
        EXPECT_EQ (refused.message, c.message) << c.name;
        EXPECT_TRUE (refused.patch.isVoid()) << c.name;
    }
}

// Covers modules that are turned down through their push list rather than through routes, and
// effects that sit on a send.
TEST (LessModulation, LevelsKeepSixtyPercentAndSendsComeDown)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        const char* part;
        const char* document;
        int ordinal;
        const char* path;
        double value;
    };
    // Dividing the level by 2 would give 0.5, but 60 % of it is kept, hence 0.6. The drive goes
    // down in steps of 3: 20 becomes 17, and 2 would become -1, so it stops at 0. Ordinal 5 with
    // two drives takes drive2, whereas removeModulator refuses a number past the count.
    const Case cases[] = {
        { "a level by a factor 2 keeps 60 %", "osc", R"({"modules": [{"id": "osc1", "type": "osc", "params": {"level": 1}}], "connections": [{"from": "osc1", "to": "x"}]})",
          0, "osc1.level", 0.6 },
        { "a step larger than the distance stops at the minimum", "drive", R"({"modules": [{"id": "drive1", "type": "drive", "params": {"drive": 2}}]})",
          0, "drive1.drive", 0.0 },
        { "an ordinal past the count takes the last", "drive", R"({"modules": [{"id": "drive1", "type": "drive", "params": {"drive": 20}}, {"id": "drive2", "type": "drive", "params": {"drive": 20}}]})",
          5, "drive2.drive", 17.0 },
    };
    for (const auto& c : cases)
    {
        auto less = partRequest (ChangeKind::less, c.part);
        less.ordinal = c.ordinal;
        const auto r = lessModulation (parse (c.document), findPart (c.part), less);
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        // One path in the list also shows that nothing else was touched, such as drive1 when
        // drive2 is meant.
        EXPECT_EQ (r.changedPaths, juce::StringArray (c.path)) << c.name;
        // Splits the path at its first dot: "osc1.level" gives the module osc1 here and the
        // setting level on the next line.
        const auto ref = findModule (r.patch, juce::String (c.path).upToFirstOccurrenceOf (".", false, false));
        EXPECT_NEAR (paramValue (ref, juce::String (c.path).fromFirstOccurrenceOf (".", false, false)), c.value, 1e-9) << c.name;
    }
    // A push divisor of 0 moves nothing (it would send the drive to the top of its range).
    const auto zero = parse (R"({"name": "drive", "label": "Drive", "kind": "insert", "type": "drive", "push": [{"name": "drive", "factor": 0}]})");
    EXPECT_EQ (lessModulation (parse (R"({"modules": [{"id": "drive1", "type": "drive", "params": {"drive": 10}}]})"), zero,
                               partRequest (ChangeKind::less, "drive")).message,
               "Drive 1 is already as low as it goes: \"remove the drive\" takes it out.");

    // On a send at -60 dB it still succeeds and lists the send level.
    const auto onSend = parse (R"({"sends": [{"id": "send1", "level_db": -60, "fx": [{"id": "chorus1", "type": "chorus", "params": {"depth": 0}}]}]})");
    const auto r = lessModulation (onSend, findPart ("chorus"), partRequest (ChangeKind::less, "chorus"));
    ASSERT_FALSE (r.refused()) << r.message;
    // The effect's own depth is already 0, which would be a refusal for a module such as the noise
    // above. On a send, the level of the send is what comes down, so the path names that and not
    // the depth.
    EXPECT_EQ (r.changedPaths, juce::StringArray ("send.send1.level_db"));
    EXPECT_EQ ((double) r.patch["sends"][0]["level_db"], -60.0);
}

TEST (RemoveModulators, WholeModulesRoutesAndThePump)
{
    const Installed installed;
    // The amplifier rests at a gain of 0 and is opened by both env1 and shapes1. The first LFO has
    // two routes and the second has one, so taking away a single target leaves lfo1 in use.
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}, {"id": "vca1", "type": "vca", "params": {"gain": 0}},
        {"id": "lfo1", "type": "lfo"}, {"id": "lfo2", "type": "lfo"}, {"id": "env1", "type": "env"}, {"id": "shapes1", "type": "shapes"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "vca1"}, {"from": "vca1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 1}, {"from": "lfo1", "to": "osc1.pitch", "amount": 0.1},
                        {"from": "lfo2", "to": "f1.resonance", "amount": 0.1}, {"from": "env1", "to": "vca1.gain", "amount": 1},
                        {"from": "shapes1", "to": "vca1.gain", "amount": 1}]})");
    // The result column holds the refusal message or the notes of a success, whichever the change
    // gives.
    struct Case
    {
        const char* name;
        Change change;
        const char* result;
    };
    auto third = partRequest (ChangeKind::remove, "lfo");
    third.ordinal = 3;
    auto last = partRequest (ChangeKind::remove, "lfo");
    // Negative ordinals count from the end, so -1 is lfo2 here.
    last.ordinal = -1;
    auto envelope = partRequest (ChangeKind::remove, "envelope");
    // The envelope is refused even though shapes1 also moves the gain, while the pump may go
    // because env1 still opens the amplifier. For the cutoff, lfo1 loses that route but the module
    // stays, as it also moves osc1.pitch. Nothing moves a drive, so that request is refused.
    const Case cases[] = {
        { "the third of two", third, "This patch has only 2 LFOs." },
        { "the last", last, "Removed LFO 2, with what it moved" },
        { "the volume envelope", envelope, "Env 1 shapes the volume of each note: without it there would be nothing to hear." },
        { "the routes to the cutoff", on ("lfo", item ({}, "cutoff"), ChangeKind::remove), "Kept LFO 1 (it moves other settings)" },
        { "the routes to a place nothing moves", on ("lfo", item ({}, "drive"), ChangeKind::remove), "There is no LFO in this patch that moves it." },
        { "the pump", partRequest (ChangeKind::remove, "pump"), "Removed Shapes 1, with what it moved" },
    };
    for (const auto& c : cases)
    {
        const auto r = removeModulator (copyDocument (doc), findPart (c.change.target), c.change);
        EXPECT_EQ (r.refused() ? r.message : r.notes.joinIntoString ("|"), c.result) << c.name;
        // Holds for refusals and successes alike: what was removed leaves no path to point at.
        EXPECT_TRUE (r.changedPaths.isEmpty()) << c.name;
    }
    // The pump's amplifier keeps its gain: the envelope still opens it.
    const auto pump = removeModulator (copyDocument (doc), findPart ("pump"), partRequest (ChangeKind::remove, "pump"));
    // Raising the gain to 1 would let sound through no matter what the envelope does.
    EXPECT_EQ ((double) findModule (pump.patch, "vca1").module["params"]["gain"], 0.0);
}

TEST (RemoveModulators, TheAmplifierOpensFullyWhenItsOnlyModulatorGoes)
{
    // Three situations for one sequencer: it alone opens vca1, it shares vca2 with env1, and its
    // last route leads to a module that does not exist and has to be passed over.
    const auto doc = parse (R"({"modules": [{"id": "vca1", "type": "vca", "params": {"gain": {"value": 0, "why": "Opened by the steps."}}},
        {"id": "vca2", "type": "vca", "params": {"gain": 0}}, {"id": "shapes1", "type": "shapes"}, {"id": "env1", "type": "env"}],
        "modulations": [{"from": "shapes1", "to": "vca1.gain", "amount": 1}, {"from": "shapes1", "to": "vca2.gain", "amount": 1},
                        {"from": "env1", "to": "vca2.gain", "amount": 1}, {"from": "shapes1", "to": "nothing.gain", "amount": 1}]})");
    // Edits the document in place. The const covers the variable, not the JSON object it refers
    // to, so the checks below read the changed state from doc itself.
    unrouteFromVcaGain (doc, "shapes1");
    // Compares the whole module as one line of text. The gain goes from 0 to 1 inside its
    // {"value", "why"} object, so the note about its origin must not be lost when the number is
    // written.
    EXPECT_EQ (juce::JSON::toString (doc["modules"][0], true), R"({"id": "vca1", "type": "vca", "params": {"gain": {"value": 1.0, "why": "Opened by the steps."}}})");
    EXPECT_EQ ((double) doc["modules"][1]["params"]["gain"], 0.0);
    EXPECT_FALSE (findModule (doc, "shapes1").isValid());
    // The three routes from shapes1 are gone, including the one to the absent module; the route
    // from env1 to vca2.gain remains.
    EXPECT_EQ (doc["modulations"].size(), 1);
}
} // namespace
} // namespace kt::changes
