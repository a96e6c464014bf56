#include "PointerTestSupport.h"

#include <optional>

namespace kt::test
{
namespace
{
// A cable or a modulation clicked on the canvas is what the Delete key removes: exactly that
// one, as one undoable edit, and the selection is gone with it.
TEST_F (PointerFixture, ClickedCableOrModulationIsTheOneRemoved)
{
    const auto text = patchText (R"({"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"},
                                   {"id": "out", "type": "output"})",
                                 R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                                 R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1})");
    struct Case
    {
        const char* what;
        bool modulation;
        int index;
        size_t cablesLeft, modulationsLeft;
        const char* remainingCableFrom; // the first cable left
    };
    const Case cases[] = {
        { "the first cable", false, 0, 1, 1, "filt" },
        { "the second cable", false, 1, 1, 1, "osc1" },
        { "the modulation", true, 0, 2, 0, "osc1" },
    };
    for (const auto& c : cases)
    {
        load (text);
        // A point along the path where the canvas finds that cable (nodes cover parts of it).
        const auto kind = c.modulation ? ui::GraphCanvas::HitKind::modulationCable : ui::GraphCanvas::HitKind::cable;
        const auto path = c.modulation ? canvas->modulationPath (c.index) : canvas->cablePath (c.index);
        std::optional<juce::Point<float>> on;
        for (float t = 0.5f; t < 1.0f && ! on; t += 0.05f)
            for (const float f : { t, 1.0f - t })
                if (! on && canvas->findHit (view (path.getPointAlongPath (path.getLength() * f))) == ui::GraphCanvas::Hit { kind, -1, c.index })
                    on = path.getPointAlongPath (path.getLength() * f);
        ASSERT_TRUE (on.has_value()) << c.what;
        gesture (*on, {});
        ASSERT_EQ (canvas->cableSelection, (ui::GraphCanvas::Hit { kind, -1, c.index })) << c.what;
        const int depth = undoDepth();
        EXPECT_TRUE (canvas->removeCable()) << c.what;
        const auto& patch = processor->currentPatch().patch;
        EXPECT_EQ (patch.connections.size(), c.cablesLeft) << c.what;
        EXPECT_EQ (patch.modulations.size(), c.modulationsLeft) << c.what;
        ASSERT_FALSE (patch.connections.empty());
        EXPECT_EQ (patch.connections[0].from, c.remainingCableFrom) << c.what;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what;
        EXPECT_EQ (canvas->cableSelection, ui::GraphCanvas::Hit {}) << c.what;
        // Nothing selected any more: a second Delete removes nothing.
        EXPECT_FALSE (canvas->removeCable()) << c.what;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what;
    }
}
} // namespace
} // namespace kt::test
