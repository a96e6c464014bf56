/*
 * Checks how a macro knob is made for a setting and how it is taken away again. Making one has to
 * keep three values in step: the setting moves to the low end of a range, a new route gets the
 * range's width as its amount, and the knob stands where the two together give the old value.
 * Removing one goes the other way and folds the knob's contribution back into the setting. The
 * requests run on small JSON documents whose order matters, because results are read by index: the
 * template has two routes, so a new one is modulations[2]. Every test first creates an Installed
 * object that lives until the test ends.
 */
#include "StructureFixtures.h"

#include "assistant/changes/Macros.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/ModuleDesc.h"
#include "patch/PatchEdits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes
{
namespace
{
using namespace structure;

// Either name may be empty: without a setting the module's default is used, and without a module
// the setting has to be found in the patch.
Change macroFor (const juce::String& module, const juce::String& setting, ChangeKind kind = ChangeKind::add)
{
    auto c = partRequest (kind, "macro");
    c.items = { item (module, setting) };
    return c;
}

// Not valid JSON until OCT and LEVEL are replaced. The replacement is case-sensitive, so the
// "level" key is left alone. There are two envelopes on purpose: env1 moves the cutoff and env2
// the amplifier's gain, which decides where a request for "attack" goes.
const char* const patch = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"octave": OCT, "level": LEVEL}},
    {"id": "filter1", "type": "filter", "params": {"cutoff": 800}}, {"id": "vca1", "type": "vca"},
    {"id": "env1", "type": "env"}, {"id": "env2", "type": "env"}, {"id": "arp1", "type": "arp"}, {"id": "out", "type": "output"}],
    "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "vca1"}, {"from": "vca1", "to": "out"}],
    "modulations": [{"from": "env1", "to": "filter1.cutoff", "amount": 2}, {"from": "env2", "to": "vca1.gain", "amount": 1}],
    "fx": [{"id": "reverb1", "type": "reverb", "params": {"mix": 0.3}}]})";

// Parses a new tree on every call, so a caller may hand the result straight to makeMacro without
// copying it.
juce::var document (const char* octave = "0", const char* level = "0.7")
{
    return juce::JSON::parse (juce::String (patch).replace ("OCT", octave).replace ("LEVEL", level));
}

TEST (Macros, ALogarithmicRangeIsCentredInOctaves)
{
    const Installed installed;
    const auto r = makeMacro (document(), macroFor ("filter", "cutoff"));
    ASSERT_FALSE (r.refused()) << r.message;
    const auto macro = r.patch["macros"][0];
    EXPECT_EQ (macro["id"].toString(), "cutoff_macro");
    EXPECT_EQ (macro["name"].toString(), "Cutoff");
    EXPECT_NEAR ((double) macro["value"], 0.5, 1e-12);
    // The range is three octaves wide with 800 Hz in its middle: 800 / 2^1.5 is about 282.8 Hz at
    // the bottom, and the top is about 2262.7 Hz. A route amount on this setting counts octaves,
    // hence the 3 below.
    const double low = 800.0 / std::exp2 (1.5);
    EXPECT_NEAR ((double) r.patch["modules"][1]["params"]["cutoff"], low, 1e-9);
    const auto route = r.patch["modulations"][2];
    EXPECT_EQ (route["from"].toString(), "cutoff_macro");
    EXPECT_EQ (route["to"].toString(), "filter1.cutoff");
    EXPECT_NEAR ((double) route["amount"], 3.0, 1e-12);
    EXPECT_EQ (r.notes[1], "At 50 %, the sound is as before");
    const auto* d = findParamDesc ("filter", "cutoff", 0);
    EXPECT_EQ (r.notes[0], "New knob under the graph: " + formatValue (*d, (float) low) + " to " + formatValue (*d, (float) (800.0 * std::exp2 (1.5))));
    EXPECT_EQ (r.changedPaths, juce::StringArray ("mod.cutoff_macro>filter1.cutoff"));
    EXPECT_EQ (r.title, "Macro: Cutoff");
    EXPECT_EQ (r.explanation, "A knob under the graph.");
    // With the knob where the macro put it, the route gives the value the setting had.
    EXPECT_NEAR (d->shifted (low, 0.5 * 3.0), 800.0, 1e-6);
}

TEST (Macros, RangesStayInsideTheParameter)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        const char* octave;
        const char* level;
        const char* setting;
        // The position is the old value's place in the range, (value - low) / (high - low). For
        // octave 1 in -1 to 3 that is 2 / 4 = 0.5. A range that would cross a limit slides inside
        // and keeps its width: level 0 gives 0 to 0.5 with the knob at 0, not -0.25 to 0.25.
        double low, high, position;
    };
    // Level (0..1, no table entry): half the range wide. Octave (-4..4, whole): 4 wide, whole ends.
    const Case cases[] = {
        { "linear in the middle", "0", "0.5", "level", 0.25, 0.75, 0.5 },
        { "linear at the bottom", "0", "0", "level", 0.0, 0.5, 0.0 },
        { "linear at the top", "0", "1", "level", 0.5, 1.0, 1.0 },
        { "whole numbers", "1", "0.7", "octave", -1.0, 3.0, 0.5 },
        { "whole numbers at the top", "4", "0.7", "octave", 0.0, 4.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto r = makeMacro (document (c.octave, c.level), macroFor ("osc", c.setting));
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        // After the change the parameter itself holds the low end, and the route's amount is the
        // width, so their sum is the high end.
        const double low = r.patch["modules"][0]["params"][juce::Identifier (c.setting)];
        const double width = r.patch["modulations"][2]["amount"];
        EXPECT_NEAR (low, c.low, 1e-9) << c.name;
        EXPECT_NEAR (low + width, c.high, 1e-9) << c.name;
        EXPECT_NEAR ((double) r.patch["macros"][0]["value"], c.position, 1e-9) << c.name;
        EXPECT_EQ (r.patch["macros"][0]["name"].toString(), juce::String (c.setting) == "level" ? "Osc 1 level" : "Octave") << c.name;
    }

    // The vocabulary's span for the reverb mix, and the strength, set the width.
    auto stronger = macroFor ("reverb", "mix");
    // Half strength gives a width of 0.25, and centring that on the mix of 0.3 puts the low end at
    // 0.3 - 0.125 = 0.175.
    stronger.strength = 0.5;
    const auto r = makeMacro (document(), stronger);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_NEAR ((double) r.patch["modulations"][2]["amount"], 0.25, 1e-12);
    EXPECT_NEAR ((double) r.patch["fx"][0]["params"]["mix"], 0.175, 1e-12);
}

TEST (Macros, RequestsAMacroCannotServeAreRefused)
{
    const Installed installed;
    auto eight = document();
    for (int i = 0; i < 8; ++i)
        getOrCreateArray (eight, "macros")->add (parse ((R"({"id": "m)" + juce::String (i) + R"(", "name": "M", "value": 0.5})").toRawUTF8()));
    // A deep copy is needed here: removing a macro through a plain copy would take it out of the
    // shared array and leave both documents with seven.
    auto seven = copyDocument (eight);
    getOrCreateArray (seven, "macros")->remove (0);

    struct Case
    {
        const char* name;
        juce::var document;
        Change change;
        const char* message;
    };
    // The first two cases fix the order of the checks: with all eight macros used, asking for more
    // of one is still answered with how to turn the knob, not with the limit.
    const Case cases[] = {
        { "more of a macro, even with eight", eight, macroFor ("filter", "cutoff", ChangeKind::more),
          "The macro is a knob under the graph: turn it to hear more or less of what it does." },
        { "eight already", eight, macroFor ("filter", "cutoff"), "All 8 macros are used: remove one first." },
        { "nothing named", document(), partRequest (ChangeKind::add, "macro"),
          "Say what the macro should move, for example \"make a macro for the cutoff\"." },
        { "a module without a default setting", document(), macroFor ("vca", {}), "Say which setting, for example \"a macro for the reverb mix\"." },
        { "an arpeggiator setting", document(), macroFor ("arp", "gate"),
          "The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there." },
        { "a choice", document(), macroFor ("osc", "wave"), "A macro moves the settings of a module that turn: not wave." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeMacro (copyDocument (c.document), c.change).message, c.message) << c.name;
    // With seven macros there is room for one more, so the limit is exactly eight.
    EXPECT_FALSE (makeMacro (seven, macroFor ("filter", "cutoff")).refused());
}

TEST (Macros, IdsCountUpAndTheVolumeEnvelopeWins)
{
    const Installed installed;
    auto doc = document();
    for (const char* id : { "cutoff_macro", "cutoff_macro2", "cutoff_macro3" })
    {
        const auto r = makeMacro (doc, macroFor ("filter", "cutoff"));
        ASSERT_FALSE (r.refused()) << r.message;
        // The result feeds the next round, so each new id has to avoid those already there. The
        // first has no number and the next starts at 2.
        doc = r.patch;
        EXPECT_EQ (doc["macros"].getArray()->getLast()["id"].toString(), id);
    }

    // The default setting of the named kind, and the envelope that drives a level.
    auto byDefault = macroFor ("filter", {});
    // A filter named without a setting gets its cutoff.
    EXPECT_EQ (makeMacro (document(), byDefault).patch["macros"][0]["id"].toString(), "cutoff_macro");
    // Both envelopes have an attack and env1 comes first in the document, but env2 is chosen
    // because its route ends at vca1.gain.
    const auto attack = makeMacro (document(), macroFor ({}, "attack"));
    ASSERT_FALSE (attack.refused()) << attack.message;
    EXPECT_EQ (attack.patch["modulations"][2]["to"].toString(), "env2.attack");
}

TEST (Macros, RemovingAMacroKeepsWhatItGave)
{
    const Installed installed;
    // The second macro has no stored value, and the last route leads to a module that does not
    // exist. Removal has to cope with both.
    const auto doc = parse (R"({"modules": [{"id": "filter1", "type": "filter", "params": {"cutoff": 400}}, {"id": "osc1", "type": "osc", "params": {"octave": 0}}],
        "macros": [{"id": "cutoff_macro", "name": "Cutoff", "value": 0.5}, {"id": "oct_macro", "name": "Osc 1 octave"}],
        "modulations": [{"from": "cutoff_macro", "to": "filter1.cutoff", "amount": 2}, {"from": "oct_macro", "to": "osc1.octave", "amount": 3},
                        {"from": "cutoff_macro", "to": "gone.cutoff", "amount": 1}]})");
    struct Case
    {
        const char* name;
        ChangeItem item;
        const char* removed;
    };
    ChangeItem byNumber;
    // Ordinals count from 1, so 2 means the octave macro. In the last case words come with an
    // ordinal of 1, and the words decide: going by the number alone would remove the cutoff macro
    // instead.
    byNumber.ordinal = 2;
    const Case cases[] = { { "by words", named ("cutoff"), "Cutoff" }, { "by setting", item ({}, "octave"), "Osc 1 octave" },
                           { "by number", byNumber, "Osc 1 octave" }, { "by words with the ordinal", [] { auto i = named ("osc octave"); i.ordinal = 1; return i; }(), "Osc 1 octave" } };
    for (const auto& c : cases)
    {
        auto remove = partRequest (ChangeKind::remove, "macro");
        remove.items = { c.item };
        const auto r = removeMacro (copyDocument (doc), remove);
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_EQ (r.title, juce::String ("Removed macro ") + c.removed) << c.name;
        EXPECT_EQ (r.patch["macros"].size(), 1) << c.name;
    }

    auto remove = partRequest (ChangeKind::remove, "macro");
    remove.items = { named ("cutoff") };
    const auto cutoff = removeMacro (copyDocument (doc), remove);
    // The knob at 0.5 on an amount of 2 adds one octave, and 400 Hz becomes 800 Hz.
    EXPECT_NEAR ((double) cutoff.patch["modules"][0]["params"]["cutoff"], 800.0, 1e-9) << "half-way on 2 octaves";
    // The route to the missing module changes no setting, so it does not appear among the paths.
    EXPECT_EQ (cutoff.changedPaths, juce::StringArray ("filter1.cutoff"));
    EXPECT_EQ (cutoff.explanation, "What it moved keeps the value it gave it.");
    // Both of the macro's routes go, including the one that led nowhere, and the octave macro's
    // route stays.
    EXPECT_EQ (cutoff.patch["modulations"].size(), 1);

    // Without a stored value the knob counts as half-way; a whole-number setting is rounded.
    remove.items = { named ("osc 1 octave") };
    // Half of 3 on top of octave 0 is 1.5, which is rounded to 2.
    EXPECT_EQ ((double) removeMacro (copyDocument (doc), remove).patch["modules"][1]["params"]["octave"], 2.0);

    // With no item, the answer offers the macros that are there by name; with an empty list of
    // macros it says so instead.
    remove.items = {};
    EXPECT_EQ (removeMacro (copyDocument (doc), remove).message, "Say which macro: \"remove the cutoff macro\", \"remove the osc 1 octave macro\".");
    EXPECT_EQ (removeMacro (parse (R"({"macros": []})"), remove).message, "This patch has no macro.");
}

TEST (Macros, OrphanedModulatorsAndMacrosGoWithANote)
{
    const Installed installed;
    ChangeResult r;
    r.patch = parse (R"({"modules": [{"id": "env1", "type": "env"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "x.cutoff", "amount": 1}],
        "macros": [{"id": "m1", "name": "Drive"}, {"id": "m2", "name": "Idle"}]})");
    // env1 drives nothing and goes. lfo1 still has a route and stays, though it was passed in as
    // well, and the unknown id "missing" passes without a note.
    removeMacros (r, { "env1", "lfo1", "missing" }, { "m1" }, "which only moved what was removed");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Removed Env 1, which only moved what was removed|Removed the Drive macro, which only moved what was removed");
    EXPECT_EQ (r.patch["modules"].size(), 1);
    // m2 has no route either, but it was not in the list of macros to remove, so it stays.
    EXPECT_EQ (r.patch["macros"][0]["id"].toString(), "m2");
    // A macro counts as used when a route starts from it, which leaves out "a".
    EXPECT_EQ (usedMacros (parse (R"({"macros": [{"id": "a"}, {"id": "b"}], "modulations": [{"from": "b", "to": "x.y"}]})")), juce::StringArray ("b"));
}
} // namespace
} // namespace kt::changes
