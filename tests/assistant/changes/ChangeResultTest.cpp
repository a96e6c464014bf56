/*
 * Pins down what a change hands back and the small helpers that read and write patch JSON under
 * it. The result tests follow a refusal, a move and the list of changed paths. The edit tests
 * write settings through shared handles, so a helper given one module alters the document that
 * module came from. The cable tests query one hand-made patch by index and id. A recursive helper
 * drives the nesting guard to its limit and then checks that its per-request state is clear again.
 */
#include "ChangeFixtures.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/ModuleEdits.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;
using fixtures::text;

TEST (ChangeResult, RefusalKeepsItsSentenceAndCarriesNothing)
{
    // The empty sentence is the edge case: refuse ("") must still give the user something to read,
    // so a general sentence takes its place, while any other text passes through untouched.
    for (const auto& [said, expected] : { std::pair<const char*, const char*> { "", "Not a change MARLIN can make." },
                                          { "There is no LFO in this patch.", "There is no LFO in this patch." } })
    {
        const auto r = refuse (said);
        EXPECT_EQ (r.message, expected);
        EXPECT_TRUE (r.refused());
        EXPECT_FALSE (r.changed());
        EXPECT_TRUE (r.patch.isVoid());
        EXPECT_TRUE (r.changedPaths.isEmpty() && r.notes.isEmpty());
    }
}

TEST (ChangeResult, MoveEmptiesTheSourceAndPathsAreListedOnce)
{
    ChangeResult a;
    a.patch = parse (R"({"modules": []})");
    a.title = "Brighter";
    a.addPath ("f1.cutoff");
    // Paths keep the order in which they first appear. With "f1.cutoff" already listed, these
    // three entries add just "voice.glide_ms", which leaves two.
    a.addPaths ({ "f1.cutoff", "voice.glide_ms", "f1.cutoff" });
    a.notes.add ("On Filter 1");
    EXPECT_EQ (a.changedPaths, juce::StringArray ({ "f1.cutoff", "voice.glide_ms" }));

    ChangeResult b;
    // The target starts with a title of its own, so an assignment that merely swapped the two
    // results would leave "old" in a and fail the checks below.
    b.title = "old";
    b = std::move (a);
    EXPECT_EQ (b.title, "Brighter");
    EXPECT_TRUE (b.patch.isObject());
    EXPECT_TRUE (a.patch.isVoid());
    EXPECT_TRUE (a.title.isEmpty() && a.changedPaths.isEmpty() && a.notes.isEmpty());

    const ChangeResult c (std::move (b));
    // The move constructor has to empty its source just as the move assignment does. c still holds
    // both paths that were collected in a.
    EXPECT_TRUE (b.patch.isVoid() && b.title.isEmpty());
    EXPECT_EQ (c.changedPaths.size(), 2);
}

TEST (ChangeResult, CopyDocumentSharesNothing)
{
    const auto original = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 800}}]})");
    const auto copy = copyDocument (original);
    // A juce::var refers to its object by reference count, so this write reaches whatever shares
    // the module. The original staying at 800 proves that copyDocument cloned the nested params
    // too, not just the outer object.
    setModuleParam (copy["modules"][0], "cutoff", 1200.0, "brighter");
    EXPECT_EQ ((double) original["modules"][0]["params"]["cutoff"], 800.0);

    // Being const protects the handle itself but not the object it refers to, so the write of 1200
    // shows up in the original.
    const juce::var handle (original); // what a plain copy of the value does
    setModuleParam (handle["modules"][0], "cutoff", 1200.0, {});
    EXPECT_EQ ((double) original["modules"][0]["params"]["cutoff"], 1200.0);
}

// A recursive application, as an instead-for quality that names itself would be.
ChangeResult nest (int& levels)
{
    // The guard counts one level for as long as it lives, so it must be constructed before
    // tooDeep() is asked and must stay alive across the recursive call.
    const ChangeDepthGuard guard;
    if (guard.tooDeep())
        return refuse (cannotApplySentence);
    ++levels;
    auto inner = nest (levels);
    // The overflow mark outlasts the level that hit the limit, so each outer level also refuses
    // instead of passing on a half-finished result. It is read while this level's guard still
    // stands.
    return ChangeDepthGuard::overflowed() ? refuse (cannotApplySentence) : inner;
}

TEST (ChangeResult, NestingDeeperThanSixteenRefusesAndTheNextRequestStartsAfresh)
{
    int levels = 0;
    EXPECT_EQ (nest (levels).message, cannotApplySentence);
    // Guards 1 to 16 pass and each raises the counter; the seventeenth finds itself too deep and
    // returns before counting.
    EXPECT_EQ (levels, 16);
    EXPECT_EQ (ChangeDepthGuard::depth(), 0);
    EXPECT_FALSE (ChangeDepthGuard::overflowed());

    const ChangeDepthGuard fresh;
    EXPECT_FALSE (fresh.tooDeep());
    EXPECT_EQ (ChangeDepthGuard::depth(), 1);
}

TEST (ModuleEdits, ReasonIsKeptWhenAValueIsWrittenWithoutOne)
{
    // The module starts without "params", so the first write has to create the object as well as
    // the setting.
    const auto module = parse (R"({"id": "f1", "type": "filter"})");
    setModuleParam (module, "cutoff", 800.0, "darker");
    EXPECT_EQ (text (module["params"]), text (parse (R"({"cutoff":{"value":800.0,"why":"darker"}})")));
    setModuleParam (module, "cutoff", 900.0, {});
    EXPECT_EQ (text (module["params"]), text (parse (R"({"cutoff":{"value":900.0,"why":"darker"}})")));
    setModuleParam (module, "cutoff", 1000.0, "brighter");
    EXPECT_EQ (text (module["params"]), text (parse (R"({"cutoff":{"value":1000.0,"why":"brighter"}})")));
    // With no reason given and none stored before, the value is written as a plain number, not as
    // a value and why pair.
    setModuleParam (module, "resonance", 0.3, {});
    EXPECT_EQ ((double) module["params"]["resonance"], 0.3);

    // A "params" that is not an object cannot hold settings, so the 5 is replaced by a fresh
    // object.
    const auto odd = parse (R"({"id": "x", "params": 5})");
    setModuleParam (odd, "level", 1, {});
    EXPECT_EQ ((int) odd["params"]["level"], 1);
}

TEST (ModuleEdits, SettingsListThenSpokenValues)
{
    const auto module = makeModuleVar ("lfo1", "lfo");
    EXPECT_EQ (text (module), text (parse (R"({"id":"lfo1","type":"lfo","params":{}})")));
    // The list is applied first and the spoken values over it. Rate goes from 5 to 7 and keeps the
    // listed reason, since a different number still serves it. The spoken "why" is not taken as a
    // setting, so no parameter of that name appears.
    ChangeResult result;
    applyModuleSettings (result, module,
                         parse (R"([{"name": "rate", "value": 5, "why": "a vibrato"}, {"name": "shape", "value": "sine"}])"),
                         parse (R"({"rate": 7, "phase": 0.25, "why": "said so"})"));
    EXPECT_EQ (text (module["params"]), text (parse (R"({"rate":{"value":7,"why":"a vibrato"},"shape":"sine","phase":0.25})")));
    // The silent settings entry changes the module without being listed.
    EXPECT_EQ (result.changedPaths, juce::StringArray ({ "lfo1.rate", "lfo1.phase" }));

    // A spoken choice other than the listed one does not take the listed choice's reason.
    const auto drive = makeModuleVar ("drive1", "drive");
    ChangeResult crushed;
    applyModuleSettings (crushed, drive,
                         parse (R"([{"name": "mode", "value": "soft", "why": "soft clipping"}, {"name": "drive", "value": 9, "why": "grit"}])"),
                         parse (R"({"mode": "crush"})"));
    EXPECT_EQ (text (drive["params"]), text (parse (R"({"mode":"crush","drive":{"value":9,"why":"grit"}})")));
    // "mode" is listed because it was spoken and "drive" because its entry gives a reason.
    EXPECT_EQ (crushed.changedPaths, juce::StringArray ({ "drive1.mode", "drive1.drive" }));

    ChangeResult untouched;
    applyModuleSettings (untouched, module, juce::var ("not a list"), juce::var (3));
    EXPECT_TRUE (untouched.changedPaths.isEmpty());
}

TEST (ModuleEdits, AmountOnlyOnObjects)
{
    const auto routes = parse (R"([{"from": "lfo1", "to": "f1.cutoff", "amount": 1}, 3])");
    setAmount (routes[0], 0.5);
    setAmount (routes[1], 0.5);
    EXPECT_EQ ((double) routes[0]["amount"], 0.5);
    EXPECT_EQ ((int) routes[1], 3);
}

TEST (Cables, NamedInputsAreNoOutputsButCountAsFm)
{
    // osc1 has a cable into its FM input, osc2 is modulated on its level alone, and osc3 and osc4
    // have no cables and differ just in FM depth. The LFO's one cable ends at a named input.
    const auto doc = parse (R"({"modules": [
        {"id": "osc1", "type": "osc", "params": {"fm_depth": 0}}, {"id": "osc2", "type": "osc"},
        {"id": "osc3", "type": "osc", "params": {"fm_depth": 0.05}}, {"id": "osc4", "type": "osc", "params": {"fm_depth": 0.06}},
        {"id": "lfo1", "type": "lfo"}, {"id": "env1", "type": "env"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "lfo1", "to": "osc1.fm"}, {"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"}],
        "modulations": [{"from": "env1", "to": "osc2.level", "amount": 1}]})");
    // The results are positions in the "connections" array: 0 is the LFO's cable, 1 and 2 are the
    // two oscillators going to the output.
    EXPECT_EQ (connectionsInto (doc, "osc1.fm"), std::vector<int> { 0 });
    EXPECT_EQ (connectionsInto (doc, "out"), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (connectionsFrom (doc, "lfo1").empty());
    EXPECT_TRUE (hasNoOutput (doc, doc["modules"][4]));
    EXPECT_FALSE (hasConnectedModule (doc, "lfo"));
    EXPECT_EQ (findConnectedModules (doc, "osc").size(), 2u);
    // Unlike connectionsFrom, this counts a cable into a named input, and a modulation route as
    // well. A module can therefore have no output and still be in use.
    EXPECT_TRUE (isUsedAsSource (doc, "lfo1"));
    EXPECT_TRUE (isUsedAsSource (doc, "env1"));
    EXPECT_FALSE (isUsedAsSource (doc, "osc3"));

    // osc1 counts through its cable although its depth is 0. Without a cable the depth decides:
    // 0.05 is too little, 0.06 is enough.
    const std::pair<int, bool> fm[] = { { 0, true }, { 1, false }, { 2, false }, { 3, true } };
    for (const auto& [index, expected] : fm)
        EXPECT_EQ (hasFm (doc, doc["modules"][index]), expected) << index;
}

TEST (Cables, QueriesLeaveADocumentWithoutCablesAlone)
{
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}]})");
    EXPECT_TRUE (hasNoOutput (doc, doc["modules"][0]));
    EXPECT_FALSE (isUsedAsSource (doc, "osc1"));
    // Looking up the missing "connections" and "modulations" must not create them as empty arrays,
    // which would alter a document that was only read.
    EXPECT_EQ (text (doc), text (parse (R"({"modules":[{"id":"osc1","type":"osc"}]})")));
}
} // namespace
} // namespace kt::changes
