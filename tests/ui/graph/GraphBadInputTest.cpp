/*
 * Feeds the graph canvas input it must survive: positions that are not finite, unknown kinds, a
 * cable cycle, no patch, a patch replaced before the canvas is told, and malformed drag
 * descriptions. exercise runs one sequence of canvas calls on whatever patch is set, and several
 * of those calls pass simply by returning. Some tests hand the canvas their own Patch, which goes
 * round the loader, while others load through the processor. The canvas keeps a pointer to the
 * patch it is given, so that patch has to live as long as the canvas uses it.
 */
#include "GraphTestSupport.h"

#include <cmath>
#include <limits>

namespace kt::test
{
namespace
{
struct BadInputTest : GraphFixture
{
    // Everything a frame, a fit, hit testing and an edit do with the shown patch.
    void exercise (const char* what)
    {
        canvas->setSize (900, 600);
        canvas->fitView();
        EXPECT_TRUE (std::isfinite (canvas->zoom)) << what;
        EXPECT_TRUE (std::isfinite (canvas->pan.x) && std::isfinite (canvas->pan.y)) << what;
        // The grid runs past the 900 by 600 canvas on all sides, from -200 to 1061 across and to
        // 779 down, so points outside it are tried as well.
        for (float x = -200; x < 1100; x += 97)
            for (float y = -200; y < 800; y += 89)
                (void) canvas->hitAt ({ x, y });
        processor->displaySnapshot().voiceActive.store (1);
        // With the last time back at zero, onFrame gets the same step of 1000 each time exercise
        // runs.
        canvas->lastFrameTime = 0.0;
        canvas->onFrame (1000.0);
        canvas->pollLiveDisplays();
        for (auto& n : canvas->nodes)
        {
            EXPECT_TRUE (std::isfinite (n.bounds.getX()) && std::isfinite (n.bounds.getY())) << what;
            (void) ui::GraphCanvas::bandHandlePoint (n, 3);
        }
        // Indices 0 to 3 are asked for whether or not the patch has that many modulations; without
        // a patch there are none.
        for (int r = 0; r < 4; ++r)
            (void) canvas->modulationPath (r);
        juce::var seen;
        // The hook runs the change on an empty object, so the edit path is walked without touching
        // the processor's patch. It refers to the local seen and is therefore cleared before the
        // function returns.
        canvas->onEdit = [&seen] (ui::PatchChange change) {
            seen = juce::JSON::parse ("{}");
            change (seen);
        };
        canvas->edit ([] (juce::var&) { return juce::String(); });
        canvas->onEdit = nullptr;
        for (auto& [id, at] : canvas->nodePositions())
            EXPECT_TRUE (at.isFinite()) << what << " " << id;
    }
};

TEST_F (BadInputTest, NonsensePositions)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "lfo1", "type": "lfo"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                     R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1}, {"from": "key", "to": "osc1.pitch", "amount": 1})"));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1.0e9 and 3.0e38 are finite themselves, but 3.0e38 is close to the float limit of about
    // 3.4e38, so doubling it already overflows to infinity.
    const std::pair<float, float> positions[] = { { nan, 0 }, { 1.0e9f, -1.0e9f }, { inf, -inf }, { 3.0e38f, 1.0f } };
    for (auto [x, y] : positions)
    {
        // The copy is altered after loading, so the values reach the canvas without passing the
        // loader.
        Patch copy = processor->currentPatch().patch;
        for (auto& m : copy.modules)
        {
            m.pos[0] = x;
            m.pos[1] = y;
            m.hasPos = true;
        }
        // Swapping the pair puts the bad number in the other coordinate: the first case has NaN in
        // x for the modules and in y here.
        copy.expressionPos = std::array<float, 2> { y, x };
        canvas->setPatch (&copy, true);
        exercise (juce::String (x).toRawUTF8());
        canvas->pushNodesApart (0);
        canvas->setPatch (&copy, false);
        // The copy ends with this pass of the loop, so the canvas has to let go of its address
        // first.
        canvas->setPatch (nullptr, false);
    }
}

TEST_F (BadInputTest, ManyModulesAndUnknownKinds)
{
    Patch big;
    const auto* vca = findVoiceModuleDesc ("vca");
    const auto* lfo = findVoiceModuleDesc ("lfo");
    ASSERT_NE (vca, nullptr);
    // Builds a chain from m0 to m89 in which each tenth module (m9, m19 and so on) is an LFO that
    // modulates the gain of the module before it.
    for (int i = 0; i < 90; ++i)
    {
        PatchModule m;
        m.id = "m" + juce::String (i);
        m.type = i % 10 == 9 ? "lfo" : "vca";
        m.desc = i % 10 == 9 ? lfo : vca;
        big.modules.push_back (m);
        if (i > 0)
            big.connections.push_back ({ "m" + juce::String (i - 1), m.id, "in", {} });
        if (i % 10 == 9)
            big.modulations.push_back ({ m.id, "m" + juce::String (i - 1), "gain", {}, 0.5f });
    }
    // Kinds the catalogue does not know, cabled and modulated.
    PatchModule unknown;
    unknown.id = "mystery";
    unknown.type = "theremin";
    big.modules.push_back (unknown);
    big.connections.push_back ({ "mystery", "m0", "in", {} });
    big.connections.push_back ({ "m3", "mystery", "in", {} });
    big.modulations.push_back ({ "mystery", "m1", "gain", {}, 1.0f });
    big.modulations.push_back ({ "m9", "mystery", "pitch", {}, 1.0f });
    PatchModule unknownFx = unknown;
    unknownFx.id = "odd";
    big.fx.push_back (unknownFx);
    // A cycle: the layout must still end.
    big.connections.push_back ({ "m50", "m10", "in", {} });

    canvas->setPatch (&big, true);
    // 90 from the loop, one unknown voice module and one unknown effect: unknown kinds get a node
    // too.
    ASSERT_EQ (canvas->nodes.size(), 92u);
    exercise ("90 modules");
    EXPECT_EQ (canvas->indexOfModule ("m70"), 70);
    // Node 8 is m8, whose one modulation comes from m9; the index 999 below matches no parameter
    // and gives an empty list.
    EXPECT_EQ (canvas->modulationsOf (canvas->nodes[8], 0).size(), 1u);
    EXPECT_TRUE (canvas->modulationsOf (canvas->nodes[8], 999).empty());
    ui::GraphCanvas::Node stranger;
    EXPECT_TRUE (canvas->modulationsOf (stranger, 0).empty());
    EXPECT_EQ (canvas->linkedModulation (canvas->nodes[8], 0), -1);
    canvas->setPatch (&big, false);
}

TEST_F (BadInputTest, NoPatchAtAll)
{
    canvas->setPatch (nullptr, true);
    EXPECT_TRUE (canvas->nodes.empty());
    EXPECT_FALSE (canvas->storedLayoutOverlaps());
    exercise ("no patch");
    canvas->setLinkingMacro (0);
    // Without a patch there is no macro 0 to link, so the index stays at -1.
    EXPECT_EQ (canvas->linkingMacro, -1);
    ui::GraphCanvas::ChipKnob knob;
    knob.key = "duck";
    knob.lane = 1;
    knob.value = std::numeric_limits<float>::quiet_NaN();
    juce::var stored;
    canvas->onEdit = [&stored] (ui::PatchChange change) {
        stored = juce::JSON::parse ("{}");
        change (stored);
    };
    canvas->commitChipKnob (knob);
    canvas->onEdit = nullptr;
    EXPECT_TRUE (std::isfinite ((double) stored.getProperty ("duck", -1.0))) << toJsonText (stored);
    canvas->recordStep (3, false, 1.0f);
    canvas->stopStepEntry();
    EXPECT_TRUE (canvas->contentBounds().getWidth() >= 0.0f);
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
// A host that installs another patch (a restore, a program change) while the editor's
// notification is still on its way: the canvas must not read the nodes of the replaced patch,
// whether it paints or ticks first.
TEST_F (BadInputTest, APatchReplacedBeforeTheNotificationArrives)
{
    canvas->setSize (900, 600);
    for (const bool paintFirst : { true, false })
    {
        load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})"));
        ASSERT_GE (nodeIndex ("osc1"), 0);
        // No messages are pumped after this load, so the canvas has not been told of it when it
        // paints or ticks below.
        ASSERT_TRUE (processor->loadPatchText (
            patchText (R"({"id": "noise1", "type": "noise"}, {"id": "flt1", "type": "filter"}, {"id": "out", "type": "output"})"), {},
            false));
        if (paintFirst)
            canvas->createComponentSnapshot (canvas->getLocalBounds());
        else
            canvas->onFrame (1.0);
        EXPECT_LT (nodeIndex ("osc1"), 0) << (paintFirst ? "paint" : "frame");
        EXPECT_GE (nodeIndex ("noise1"), 0) << (paintFirst ? "paint" : "frame");
        EXPECT_GE (nodeIndex ("flt1"), 0) << (paintFirst ? "paint" : "frame");
    }
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
// What the module browser drags: "module:<side>:<kind>". Only that form of a kind of that side
// adds a module; the patch takes it as one edit.
TEST_F (BadInputTest, DroppedDescriptionsAddOnlyAKindOfTheirSide)
{
    canvas->setSize (900, 600);
    wireEdits();
    juce::Component source;
    // osc is a voice kind and reverb an effect, so each is refused on the other's side; a missing
    // side, a fourth field and a missing prefix are refused as well.
    const struct
    {
        const char* description;
        const char* added; // the kind of the new module, or nothing
    } cases[] = {
        { "module:voice:osc", "osc" },      { "module:fx:reverb", "reverb" }, { "module:osc", nullptr },
        { "module:fx:osc", nullptr },        { "module:voice:reverb", nullptr }, { "module:voice:nonsense", nullptr },
        { "module:voice:osc:extra", nullptr }, { "voice:osc", nullptr },        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        // The patch starts with just an output, so a kind found in the text afterwards comes from
        // the drop.
        load (patchText (R"({"id": "out", "type": "output"})"));
        const auto before = toJsonText (processor->currentPatch().document);
        const int editsBefore = edits;
        canvas->itemDropped ({ c.description, &source, { 300, 200 } });
        const auto after = toJsonText (processor->currentPatch().document);
        if (c.added == nullptr)
        {
            EXPECT_EQ (after, before) << c.description;
            EXPECT_EQ (edits, editsBefore) << c.description;
        }
        else
        {
            EXPECT_EQ (edits, editsBefore + 1) << c.description;
            EXPECT_TRUE (after.contains (juce::String ("\"type\": \"") + c.added + "\"")) << c.description << "\n" << after;
        }
    }
}
} // namespace
} // namespace kt::test
