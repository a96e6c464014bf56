/*
 * Drives edits through the graph canvas and checks what they write into the patch document. The
 * canvas passes a change to its onEdit hook. Some tests replace that hook with one that applies
 * the change to a parsed copy, so the processor keeps the loaded patch, while the undo test calls
 * wireEdits and lets its edits reach the processor. The helpers that add modules and modulations
 * are also called directly on small JSON documents, with no canvas. A fixture test has to load its
 * patch before it looks up nodes and set the hook before the edit it wants to see.
 */
#include "GraphTestSupport.h"

namespace kt::test
{
namespace
{
using EditsTest = GraphFixture;

// Side 0 finds the voice modules used in these tests, side 1 the effects: reverb, delay and
// chorus.
const ModuleDesc& kind (const char* type, int side = 0)
{
    const auto* desc = findModuleDesc (type, side);
    EXPECT_NE (desc, nullptr) << type;
    return *desc;
}

// Only out comes with a place, so the places of osc1 and filt have to come from the canvas layout.
// The effects, one in the master chain and one in a send, show which entries get no place.
const juce::String routedPatch = patchText (
    R"({"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "out", "type": "output", "pos": [900, 33]})",
    R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})", R"({"from": "velocity", "to": "filt.cutoff", "amount": 1})",
    R"("fx": [{"id": "rev", "type": "reverb"}], "sends": [{"id": "send1", "fx": [{"id": "dly", "type": "delay"}]}])");

TEST_F (EditsTest, EveryEditWritesTheVoiceLayoutFirst)
{
    load (routedPatch);
    juce::var seen;
    // Going through JSON text makes a deep copy. A plain juce::var copy shares its objects, so the
    // change would alter the processor's own document as well.
    canvas->onEdit = [&seen, this] (ui::PatchChange change) {
        seen = juce::JSON::parse (toJsonText (processor->currentPatch().document));
        change (seen);
    };
    canvas->edit ([] (juce::var& document) {
        // A module the change adds has no node: it keeps the place the change gives it.
        getOrCreateArray (document, "modules")->add (juce::JSON::parse (R"({"id": "lfo9", "type": "lfo", "pos": [7, 8]})"));
        return juce::String();
    });
    for (auto* id : { "osc1", "filt", "out" })
    {
        // The document stores whole numbers while node bounds are floats, so the bounds are
        // rounded before they are compared.
        const auto pos = findById (seen.getProperty ("modules", {}), id).getProperty ("pos", {});
        const auto at = node (id).bounds.getPosition();
        ASSERT_TRUE (pos.isArray()) << id;
        EXPECT_EQ ((int) pos[0], juce::roundToInt (at.x)) << id;
        EXPECT_EQ ((int) pos[1], juce::roundToInt (at.y)) << id;
    }
    EXPECT_EQ (toJsonText (findById (seen.getProperty ("modules", {}), "lfo9").getProperty ("pos", {})), toJsonText (juce::JSON::parse ("[7, 8]")));
    EXPECT_FALSE (findById (seen.getProperty ("fx", {}), "rev").hasProperty ("pos"));
    EXPECT_FALSE (findById (seen["sends"][0].getProperty ("fx", {}), "dly").hasProperty ("pos"));
    const auto expression = seen.getProperty ("expression", {});
    ASSERT_TRUE (expression.isObject());
    // A single property means that the edit wrote the chip's place and no expression values along
    // with it.
    EXPECT_EQ (expression.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ ((int) expression["pos"][0], juce::roundToInt (canvas->expressionBounds.getX()));

    // No hook: the change is dropped.
    canvas->onEdit = nullptr;
    bool ran = false;
    canvas->edit ([&ran] (juce::var&) { ran = true; return juce::String(); });
    EXPECT_FALSE (ran);
}

TEST (AddModuleToPatchTest, IdsListsAndParameters)
{
    // The number cannot follow this type directly: osc2x4 and 1 would read as osc2x41, so an
    // underscore is expected between them.
    ModuleDesc digitType = kind ("osc");
    digitType.type = "osc2x4";
    struct Case
    {
        const char* what;
        const char* document;
        const ModuleDesc* desc;
        // -1 means no send is asked for; other values index the sends list from 0.
        int send;
        const char* id;
        const char* list; // where it lands, as a path
    };
    // The lowest free number wins: with osc1 and osc3 taken the new id is osc2, not osc4. Ids are
    // shared between lists, so reverb1 in fx and reverb2 in macros lead to reverb3. Send b has no
    // fx list yet and gets one, while a send index that leads nowhere falls back to the master
    // chain.
    const Case cases[] = {
        { "first free number", R"({"modules": [{"id": "osc1"}, {"id": "osc3"}]})", &kind ("osc"), -1, "osc2", "modules" },
        { "type ending in a digit", R"({"modules": []})", &digitType, -1, "osc2x4_1", "modules" },
        { "ids of effects and macros count", R"({"fx": [{"id": "reverb1"}], "macros": [{"id": "reverb2"}]})", &kind ("reverb", 1), -1, "reverb3", "fx" },
        { "an existing send", R"({"sends": [{"id": "a", "fx": []}, {"id": "b"}]})", &kind ("delay", 1), 1, "delay1", "sends.1.fx" },
        { "send 5 of 2 goes to the master chain", R"({"sends": [{"id": "a"}, {"id": "b"}]})", &kind ("delay", 1), 5, "delay1", "fx" },
        { "sends that are not a list", R"({"sends": 3})", &kind ("chorus", 1), 0, "chorus1", "fx" },
    };
    for (const auto& c : cases)
    {
        auto document = juce::JSON::parse (c.document);
        const auto id = ui::addModuleToPatch (document, *c.desc, false, c.send, {});
        EXPECT_EQ (id, juce::String (c.id)) << c.what;
        juce::var list = document;
        // A part made of digits indexes an array, any other part names a property: sends.1.fx
        // takes sends, then its second entry, then that entry's fx list.
        for (auto& part : juce::StringArray::fromTokens (c.list, ".", ""))
            list = part.containsOnly ("0123456789") ? list[part.getIntValue()] : list.getProperty (part, {});
        ASSERT_TRUE (list.isArray()) << c.what;
        // The new module is appended, so it is looked for at the end of the list.
        EXPECT_EQ (list[list.size() - 1].getProperty ("id", {}).toString(), juce::String (c.id)) << c.what;
    }

    auto document = juce::JSON::parse ("{}");
    // The point is rounded to whole numbers, 10.4 to 10 and -3.6 to -4. The call with false below
    // expects no pos at all, although it passes a point too.
    ui::addModuleToPatch (document, kind ("seq"), true, -1, { 10.4f, -3.6f });
    ui::addModuleToPatch (document, kind ("lfo"), false, -1, { 1, 1 });
    EXPECT_EQ (toJsonText (document["modules"][0]),
               toJsonText (juce::JSON::parse (R"({"id": "seq1", "type": "seq", "params": {"quantize": true}, "pos": [10, -4]})")));
    EXPECT_EQ (toJsonText (document["modules"][1]), toJsonText (juce::JSON::parse (R"({"id": "lfo1", "type": "lfo", "params": {}})")));
}

TEST (SetModulationTest, RoundsNewAmountsAndKeepsExistingPairs)
{
    auto document = juce::JSON::parse (R"({"modulations": [{"from": "lfo1", "to": "filt.cutoff", "amount": 2}]})");
    // This pair already exists with amount 2, so the call must neither change it to 0.5 nor add a
    // second entry.
    ui::setModulation (document, "lfo1", "filt", "cutoff", 0.5f);
    ui::setModulation (document, "env1", "filt", "cutoff", 0.1234f);
    // Amounts are kept to three decimals: 0.1234 becomes 0.123, and -0.0005 goes away from zero to
    // -0.001 instead of vanishing to 0.
    ui::setModulation (document, "env1", "filt", "resonance", -0.0005f);
    const auto list = document["modulations"];
    ASSERT_EQ (list.size(), 3);
    EXPECT_DOUBLE_EQ ((double) list[0]["amount"], 2.0);
    EXPECT_DOUBLE_EQ ((double) list[1]["amount"], 0.123);
    EXPECT_EQ (list[1]["to"].toString(), "filt.cutoff");
    EXPECT_DOUBLE_EQ ((double) list[2]["amount"], -0.001);

    auto toggled = juce::JSON::parse (toJsonText (document));
    // Index 7 is past the three entries, so nothing is removed or added. Index 0 then takes out
    // the lfo1 entry, and the first env1 entry moves to the front.
    ui::changes::toggleMacroLink (7, "macro1", "filt", "cutoff", 1.0f) (toggled);
    EXPECT_EQ (toggled["modulations"].size(), 3);
    ui::changes::toggleMacroLink (0, "macro1", "filt", "cutoff", 1.0f) (toggled);
    EXPECT_EQ (toggled["modulations"][0]["from"].toString(), "env1");
}

TEST_F (EditsTest, AnEditIsOneUndoStepAndARefusalLeavesNone)
{
    load (routedPatch);
    wireEdits();
    // This size makes (500, 300) the middle of the view, which the module added without a point
    // relies on further down.
    canvas->setSize (1000, 600);
    const auto undoBefore = processor->history().undoSteps().size();

    canvas->addModule (kind ("lfo"), juce::Point<float> (500, 300), -1);
    EXPECT_TRUE (lastError.isEmpty()) << lastError;
    EXPECT_EQ (lastResult, "lfo1");
    EXPECT_EQ (processor->history().undoSteps().size(), undoBefore + 1);
    // The view point is converted to canvas units first. The node's corner then lies 70 units left
    // of it and 12 above, rounded to whole units.
    const auto expected = canvas->toCanvas ({ 500, 300 }) - juce::Point<float> (70, 12);
    EXPECT_EQ (node ("lfo1").bounds.getPosition(), juce::Point<float> (std::round (expected.x), std::round (expected.y)));
    // Every voice module now carries its place.
    for (auto& m : processor->currentPatch().patch.modules)
        EXPECT_TRUE (m.hasPos) << m.id;

    // The text is taken before the refused edit, so that a change which was half applied and left
    // behind would show up as a difference.
    const auto text = toJsonText (processor->currentPatch().document);
    canvas->edit (ui::changes::removeModuleById ("out")); // a voice needs its output: refused
    EXPECT_TRUE (lastError.isNotEmpty());
    EXPECT_EQ (processor->history().undoSteps().size(), undoBefore + 1);
    EXPECT_EQ (toJsonText (processor->currentPatch().document), text);
    EXPECT_GE (nodeIndex ("out"), 0);

    // An effect gets no place; added without a point on the menu, a voice module lands in the middle.
    canvas->addModule (kind ("chorus", 1), std::nullopt, 0);
    EXPECT_FALSE (findById (processor->currentPatch().document["sends"][0].getProperty ("fx", {}), "chorus1").hasProperty ("pos"));
    canvas->addModule (kind ("noise"), std::nullopt, -1);
    const auto middle = canvas->toCanvas ({ 500, 300 }) - juce::Point<float> (70, 12);
    EXPECT_EQ (node ("noise1").bounds.getPosition(), juce::Point<float> (std::round (middle.x), std::round (middle.y)));
    // Three steps for the lfo, the chorus and the noise module; the refused removal adds none.
    EXPECT_EQ (processor->history().undoSteps().size(), undoBefore + 3);
}

TEST_F (EditsTest, ExpressionChipKnobsAndSendNames)
{
    load (routedPatch);
    juce::var seen;
    // Nothing reaches the processor here, so each commit below starts from the loaded patch again
    // and seen holds the result of the latest one only.
    canvas->onEdit = [&seen, this] (ui::PatchChange change) {
        seen = juce::JSON::parse (toJsonText (processor->currentPatch().document));
        change (seen);
    };
    ModuleDesc expression;
    expression.type = "expression";
    canvas->addModule (expression, std::nullopt, -1);
    ASSERT_TRUE (seen["expression"].isObject());
    EXPECT_EQ (seen["expression"].getDynamicObject()->getProperties().size(), 0);

    struct Case
    {
        const char* key;
        int lane;
        float value;
        double stored;
    };
    // The mono_below_hz knob value is not stored as it stands: 2.5 gives 120, while 3.5 and 7 both
    // give 200. Gains and levels keep two decimals, with -7.125 going to -7.13, and the release
    // time is stored as a whole number.
    const Case cases[] = {
        { "mono_below_hz", 1, 2.5f, 120.0 }, { "mono_below_hz", 1, 7.0f, 200.0 }, { "mono_below_hz", 1, 3.5f, 200.0 },
        { "master_gain_db", 1, -3.456f, -3.46 }, { "duck_release_ms", 2, 123.6f, 124.0 }, { "level_db", 2, -7.125f, -7.13 },
    };
    for (const auto& c : cases)
    {
        ui::GraphCanvas::ChipKnob knob;
        knob.key = c.key;
        knob.lane = c.lane;
        knob.value = c.value;
        canvas->commitChipKnob (knob);
        // Lane 1 writes to the top level of the document, lane 2 to the first send.
        const auto holder = c.lane == 1 ? seen : seen["sends"][0];
        EXPECT_NEAR ((double) holder.getProperty (c.key, {}), c.stored, 1e-9) << c.key << " " << c.value;
    }

    // Renaming a send: an unchanged name makes no edit, a new one renames it.
    int renames = 0;
    canvas->onEdit = [&renames, this] (ui::PatchChange change) {
        ++renames;
        auto document = juce::JSON::parse (toJsonText (processor->currentPatch().document));
        change (document);
        lastResult = document["sends"][0]["id"].toString();
    };
    // The counts run on across the rounds. Send1 differs from send1 only in case and counts as
    // unchanged, and the empty name leaves the count at 1.
    for (auto [typed, edits] : { std::pair { "Send1", 0 }, std::pair { "  Shimmer ", 1 }, std::pair { "", 1 } })
    {
        // Closing destroys the editor and resets the index, so both are set up afresh for each
        // name.
        canvas->sendNameEditor = std::make_unique<juce::TextEditor>();
        canvas->sendNameIndex = 0;
        canvas->sendNameEditor->setText (typed);
        canvas->closeSendName (true);
        EXPECT_EQ (canvas->sendNameEditor, nullptr);
        EXPECT_EQ (canvas->sendNameIndex, -1);
        EXPECT_EQ (renames, edits) << typed;
    }
    EXPECT_EQ (lastResult, "shimmer");
}

TEST_F (EditsTest, SelectingTheArpeggiatorClearsTheSelection)
{
    load (patchText (R"({"id": "arp", "type": "arp"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "out"})"));
    int repaints = 0;
    canvas->onRepaint = [&repaints] (juce::Rectangle<int>) { ++repaints; };
    ui::Selection osc;
    osc.kind = 1;
    osc.target = { 0, 0, nodeIndex ("osc1") };
    ui::Selection arp = osc;
    arp.target.module = nodeIndex ("arp");
    // A cable is selected beforehand to show that selecting a node drops it.
    canvas->cableSelection = { ui::GraphCanvas::HitKind::cable, -1, 0 };

    canvas->setSelection (osc);
    EXPECT_EQ (canvas->selection, osc);
    EXPECT_EQ (canvas->cableSelection, ui::GraphCanvas::Hit {});
    EXPECT_EQ (repaints, 1);
    canvas->setSelection (osc);
    EXPECT_EQ (repaints, 1);
    // The arpeggiator cannot stay selected, so asking for it clears the oscillator and repaints
    // once. Asking again finds nothing selected and repaints nothing.
    canvas->setSelection (arp);
    EXPECT_EQ (canvas->selection.kind, 0);
    EXPECT_EQ (repaints, 2);
    canvas->setSelection (arp);
    EXPECT_EQ (repaints, 2);
    // The arpeggiator keeps its entry among the nodes, so indices still match the modules, but it
    // has no area and no cells.
    EXPECT_TRUE (node ("arp").bounds.isEmpty());
    EXPECT_TRUE (node ("arp").cells.empty());
}
} // namespace
} // namespace kt::test
