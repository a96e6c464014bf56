/*
 * Exercises the functions that edit a patch in place as a JSON document held in a juce::var. Most
 * tests parse a small document, run edits on it and read the document back, so the edits of one
 * test build on each other and their order matters. The tests of module positions and of module
 * lookup start from a PatchState instead, filled by readPatchState, because there the parsed patch
 * and its JSON document have to agree. Several calls aim at an index or a place that does not
 * exist and must leave the document as it was.
 */
#include "PatchTestUtil.h"
#include "patch/JsonWriter.h"
#include "patch/PatchEdits.h"
#include "patch/PatchReader.h"

using namespace kt;
using kt::test::parseJson;

namespace
{
// Collects the ids in list order, so that a whole chain can be compared as one string such as
// "b,a,c". A value that is not an array gives an empty list.
juce::StringArray ids (const juce::var& list)
{
    juce::StringArray out;
    if (auto* a = list.getArray())
        for (auto& e : *a)
            out.add (e["id"].toString());
    return out;
}
} // namespace

TEST (PatchEdits, UniqueIds)
{
    auto doc = parseJson (R"({"modules": [{"id": "osc1"}, {"id": "osc3"}]})");
    // The number counts up from 1 and stops at the first free id: osc1 is taken and osc2 is free,
    // so the osc3 behind the gap plays no part.
    EXPECT_EQ (uniqueId (doc, "osc"), "osc2");
    EXPECT_EQ (uniqueId (doc, "macro"), "macro1");
    // A base that ends in a digit gets an underscore before its number, even though lfo2 itself is
    // free here. Without it the result would be lfo21, which reads as another number altogether.
    EXPECT_EQ (uniqueId (doc, "lfo2"), "lfo2_1");
    EXPECT_EQ (uniqueId (doc, ""), "1");
    // Missing module lists are created on the way.
    EXPECT_TRUE (doc["fx"].isArray());
    EXPECT_TRUE (toJsonText (doc).contains ("\"fx\": []"));

    auto withNoIds = parseJson (R"({"macros": [{"name": "x"}]})");
    // An entry without an id reads as the empty string, so the empty id counts as taken. The name
    // "x" is no id and does not count.
    EXPECT_TRUE (idExists (withNoIds, ""));
    EXPECT_FALSE (idExists (withNoIds, "x"));
}

TEST (PatchEdits, MacrosAndSends)
{
    auto doc = parseJson (R"({"macros": []})");
    EXPECT_EQ (addMacro (doc, 0.25f), "macro1");
    EXPECT_EQ (addMacro (doc, 0.5f), "macro2");
    // Removing the first entry frees macro1 while macro2 stays, so the next id fills the gap. The
    // visible name goes by the place in the list instead: the new macro is second, hence "Macro 2"
    // with the id macro1.
    removeMacro (doc, 0);
    EXPECT_EQ (addMacro (doc, 0.75f), "macro1");
    EXPECT_EQ (doc["macros"][1]["name"].toString(), "Macro 2");
    EXPECT_TRUE (doc["macros"][1]["value"].isDouble());

    EXPECT_EQ (addSend (doc), "send1");
    // The level is stored as an integer, unlike the macro value above, which has to be a double.
    EXPECT_TRUE (doc["sends"][0]["level_db"].isInt());
    EXPECT_EQ (static_cast<int> (doc["sends"][0]["level_db"]), -6);
    EXPECT_TRUE (doc["sends"][0]["fx"].isArray());

    // An array root cannot hold a "macros" or "sends" key. Nothing can be added, and the empty id
    // tells the caller so.
    juce::var notAnObject = parseJson ("[1]");
    EXPECT_EQ (addMacro (notAnObject, 0.5f), "");
    EXPECT_EQ (addSend (notAnObject), "");
}

TEST (PatchEdits, RemoveMacroDropsItsModulations)
{
    auto doc = parseJson (R"({"macros": [{"id": "m1"}, {"id": "m2"}],
        "modulations": [{"from": "m1", "to": "a.b"}, {"from": "m2", "to": "a.b"}, {"from": "m1", "to": "c.d"}]})");
    // Both routes of m1 go with it, whatever they target and although the route of m2 stands
    // between them.
    removeMacro (doc, 0);
    EXPECT_EQ (doc["modulations"].size(), 1);
    EXPECT_EQ (doc["modulations"][0]["from"].toString(), "m2");
    // One macro is left, so 5 lies past the end and -1 before the start. Neither may remove it.
    removeMacro (doc, 5);
    removeMacro (doc, -1);
    EXPECT_EQ (doc["macros"].size(), 1);
}

TEST (PatchEdits, RenameSend)
{
    // The result is the message for the user, empty on success. The id is what the send must carry
    // afterwards, which is still s1 after a refusal.
    struct Case { const char* name; const char* result; const char* id; };
    // The id is made from the name: outer spaces and "!" go, letters become lower case, also
    // outside ASCII, and an inner space becomes an underscore. "!!!" leaves nothing to use.
    // "Velocity" and " Osc1 " are refused because their lower-case forms are taken, and the
    // message quotes the name trimmed but in its own case. "S1" gives the id the send already has,
    // which is no clash with itself.
    const Case cases[] = {
        { "  Big Hall! ", "", "big_hall" },
        { "Reverb 2", "", "reverb_2" },
        { "ÉCHO Ärger", "", "écho_ärger" },
        { "Σ Bus", "", "σ_bus" },
        { "!!!", "A send bus needs a name.", "s1" },
        { "Velocity", "\"Velocity\" is already the name of something in this patch.", "s1" },
        { " Osc1 ", "\"Osc1\" is already the name of something in this patch.", "s1" },
        { "S1", "", "s1" },
    };
    for (auto& c : cases)
    {
        // Each case needs a fresh document, as a successful rename would change the id the next
        // case starts from.
        auto doc = parseJson (R"({"modules": [{"id": "osc1"}], "sends": [{"id": "s1", "fx": []}]})");
        // The names hold UTF-8 text, which the plain juce::String constructor does not decode, so
        // fromUTF8 is needed here and for the ids.
        EXPECT_EQ (renameSend (doc, 0, juce::String::fromUTF8 (c.name)).toStdString(), c.result) << c.name;
        EXPECT_EQ (doc["sends"][0]["id"].toString(), juce::String::fromUTF8 (c.id)) << c.name;
    }

    auto doc = parseJson (R"({"sends": [{"id": "s1"}]})");
    EXPECT_EQ (renameSend (doc, -1, "x"), "No such send bus.");
    EXPECT_EQ (renameSend (doc, 1, "x"), "No such send bus.");
}

TEST (PatchEdits, AddConnection)
{
    auto doc = parseJson ("{}");
    addConnection (doc, "osc1", "filter1", "in");
    // The same cable twice is kept once. Its target is written as the bare module id, without the
    // port "in".
    addConnection (doc, "osc1", "filter1", "in");
    ASSERT_EQ (doc["connections"].size(), 1);
    EXPECT_EQ (doc["connections"][0]["to"].toString(), "filter1");

    auto doc2 = parseJson (R"({"connections": [{"from": "osc1", "to": "filter1.in"}]})");
    // A cable that spells out "filter1.in" is the same cable as one to "filter1", so nothing is
    // added. Another port makes it another cable, and that port is written into the target.
    addConnection (doc2, "osc1", "filter1", "in");
    EXPECT_EQ (doc2["connections"].size(), 1);
    addConnection (doc2, "osc1", "filter1", "fm");
    ASSERT_EQ (doc2["connections"].size(), 2);
    EXPECT_EQ (doc2["connections"][1]["to"].toString(), "filter1.fm");
}

TEST (PatchEdits, RemoveModuleEverywhere)
{
    // lfo1 stands in the voice modules, the fx chain and the chain of a send, and on both ends of
    // cables and routes, and it must vanish from all of them. lfo10 only begins with the same
    // letters: a match on the start of the text would wrongly take its route as well.
    auto doc = parseJson (R"({"modules": [{"id": "lfo1"}, {"id": "f1"}], "fx": [{"id": "lfo1"}],
        "sends": [{"id": "s", "fx": [{"id": "lfo1"}]}],
        "connections": [{"from": "lfo1", "to": "f1"}, {"from": "f1", "to": "lfo1.in"}, {"from": "f1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff"}, {"from": "lfo10", "to": "f1.cutoff"}, {"from": "m", "to": "lfo1.rate"}]})");
    removeModule (doc, "lfo1");
    EXPECT_EQ (ids (doc["modules"]).joinIntoString (","), "f1");
    EXPECT_EQ (doc["fx"].size(), 0);
    EXPECT_EQ (doc["sends"][0]["fx"].size(), 0);
    ASSERT_EQ (doc["connections"].size(), 1);
    EXPECT_EQ (doc["connections"][0]["to"].toString(), "out");
    ASSERT_EQ (doc["modulations"].size(), 1);
    EXPECT_EQ (doc["modulations"][0]["from"].toString(), "lfo10");
}

TEST (PatchEdits, MoveModule)
{
    auto doc = parseJson (R"({"modules": [], "fx": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})");
    // c is last and a is first, so both moves would leave the chain and do nothing.
    moveModule (doc, "c", 1);
    moveModule (doc, "a", -1);
    EXPECT_EQ (ids (doc["fx"]).joinIntoString (","), "a,b,c");
    moveModule (doc, "a", 1);
    EXPECT_EQ (ids (doc["fx"]).joinIntoString (","), "b,a,c");
    // A move swaps two places. From b,a,c the first and third change over to give c,a,b, whereas
    // taking b out and inserting it at the end would give a,c,b.
    moveModule (doc, "b", 2);
    EXPECT_EQ (ids (doc["fx"]).joinIntoString (","), "c,a,b");
    // a is at index 1, and adding the largest int to that overflows, so the offset must be checked
    // without forming the sum in an int. The chain stays as it is: a far move is not clamped to
    // the last place.
    moveModule (doc, "a", std::numeric_limits<int>::max());
    EXPECT_EQ (ids (doc["fx"]).joinIntoString (","), "c,a,b");
}

TEST (PatchEdits, PositionsRoundHalfToEven)
{
    struct Case { float x, y; int rx, ry; };
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -0.5 gives 0 but -1.5
    // gives -2. Other fractions go to the nearest integer, such as 10.4 to 10 and 0.6 to 1.
    for (auto c : { Case { 2.5f, 3.5f, 2, 4 }, Case { -0.5f, 10.4f, 0, 10 }, Case { -1.5f, 0.6f, -2, 1 } })
    {
        const auto v = posVar ({ c.x, c.y });
        EXPECT_TRUE (v[0].isInt());
        EXPECT_EQ (static_cast<int> (v[0]), c.rx);
        EXPECT_EQ (static_cast<int> (v[1]), c.ry);
    }
}

TEST (PatchEdits, SetModulePos)
{
    PatchState state;
    juce::StringArray errors, warnings;
    ASSERT_TRUE (readPatchState (state, R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}], "expression": {"pos": [1, 1], "old": true}})", errors, warnings));

    // The parsed patch keeps the exact 10.5, while the document gets whole numbers, here 10
    // because the half goes to the even side.
    setModulePos (state, "osc1", { 10.5f, 20.0f });
    EXPECT_TRUE (state.patch.modules[0].hasPos);
    EXPECT_FLOAT_EQ (state.patch.modules[0].pos[0], 10.5f);
    EXPECT_EQ (toJsonLine (state.document["modules"][0]["pos"]), "[10, 20]");

    // "@expression" addresses the expression block instead of a module id. The block is written
    // anew with only its position, so the key "old" is gone.
    setModulePos (state, "@expression", { 3.0f, 4.0f });
    EXPECT_TRUE (state.patch.hasExpression);
    EXPECT_EQ (toJsonLine (state.document["expression"]), "{\"pos\": [3, 4]}");

    // With false the position is dropped, but the block itself stays as an empty object.
    setExpressionPos (state.document, false, {});
    EXPECT_EQ (toJsonLine (state.document["expression"]), "{}");
}

TEST (PatchEdits, FindModuleAndChainVar)
{
    PatchState state;
    juce::StringArray errors, warnings;
    ASSERT_TRUE (readPatchState (state, R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}], "fx": [{"id": "ch", "type": "chorus"}],
        "sends": [{"id": "s1", "fx": [{"id": "dl", "type": "delay"}]}]})", errors, warnings));

    // The first number of a target picks the chain: 0 the voice modules, 1 the fx, 2 the fx of a
    // send. The second is the index of the send and the third the index within the chain. A null
    // id marks a target that leads nowhere, through an unknown chain, a missing send or an index
    // out of range.
    struct Case { ParamTarget target; const char* id; };
    const Case cases[] = {
        { { 0, 0, 1 }, "out" }, { { 1, 0, 0 }, "ch" }, { { 2, 0, 0 }, "dl" }, { { 2, 1, 0 }, nullptr },
        { { 2, -1, 0 }, nullptr }, { { 3, 0, 0 }, nullptr }, { { 0, 0, 2 }, nullptr }, { { 1, 0, -1 }, nullptr },
    };
    for (auto& c : cases)
    {
        // The two lookups run over different data, the parsed modules and the JSON document, and
        // must find the same module or both find nothing.
        const auto* m = findModule (state, c.target);
        const auto v = chainVar (state.document, c.target);
        if (c.id == nullptr)
        {
            EXPECT_EQ (m, nullptr);
            EXPECT_TRUE (v.isVoid());
        }
        else
        {
            ASSERT_NE (m, nullptr);
            EXPECT_EQ (m->id, c.id);
            EXPECT_EQ (v["id"].toString(), c.id);
        }
    }

    // chainVar shares the object with the document.
    chainVar (state.document, { 1, 0, 0 }).getDynamicObject()->setProperty ("bypass", true);
    EXPECT_TRUE (static_cast<bool> (state.document["fx"][0]["bypass"]));
}

TEST (PatchEdits, SmallSetters)
{
    auto doc = parseJson (R"({"voice": 3, "sends": [{"id": "s"}, 4], "modules": [{"id": "smp", "file": "a.wav"}],
        "expression": {}, "modulations": [{"from": "gate"}, {"from": "lfo1"}, {"from": "velocity"}, {"from": "bend"}]})");
    // "voice" is the number 3 here, which cannot hold a key, so it gives way to an object with the
    // new value.
    setVoiceValue (doc, "glide_ms", 20);
    EXPECT_EQ (static_cast<int> (doc["voice"]["glide_ms"]), 20);
    // Only the first call finds a send to write to: index 1 is the plain number 4 and index 2 is
    // past the end. The list keeps its two entries.
    setSendValue (doc, 0, "duck", 0.5);
    setSendValue (doc, 1, "duck", 0.5);
    setSendValue (doc, 2, "duck", 0.5);
    EXPECT_EQ (static_cast<double> (doc["sends"][0]["duck"]), 0.5);
    EXPECT_EQ (doc["sends"].size(), 2);
    setTopLevelValue (doc, "master_gain_db", -3);
    EXPECT_EQ (static_cast<int> (doc["master_gain_db"]), -3);
    // An empty file name removes the key rather than storing an empty string.
    setModuleFile (doc, "smp", "");
    EXPECT_FALSE (doc["modules"][0].hasProperty ("file"));
    setModuleFile (doc, "smp", "b.wav");
    EXPECT_EQ (doc["modules"][0]["file"].toString(), "b.wav");
    // This takes out the route of lfo1. Index 9 does not exist, so the routes from gate, velocity
    // and bend remain.
    removeModulation (doc, 1);
    removeModulation (doc, 9);
    EXPECT_EQ (doc["modulations"].size(), 3);
    // Those three routes go together with the expression block, which leaves the list empty.
    removeExpression (doc);
    EXPECT_FALSE (doc.hasProperty ("expression"));
    EXPECT_EQ (doc["modulations"].size(), 0);
}
