/*
 * Checks two parts of the graph's drawing on plain data. The first test builds a small model from
 * a table row, asks busLinks for the lines between the lanes, effects and "+ Effect" buttons, and
 * compares ends, ports and stubs in order. The second paints drop feedback before and after a move
 * and compares the two pictures pixel by pixel, so that a changed pixel outside the reported
 * repaint areas fails. Both depend on fixed coordinates, so the geometry in chainModel and the
 * numbers in the table must change together.
 */
#include "ui/graph/DropPainter.h"
#include "ui/graph/EffectsPaint.h"
#include "ui/look/Typefaces.h"

#include <gtest/gtest.h>

#include <vector>

// The painters that draw from a model and a small read-only scene, checked without a canvas.
namespace kt::test
{
namespace
{
struct ChainCase
{
    const char* name;
    bool masterLane;
    int masterEffects;
    // The size is the number of sends: { 2, 0 } makes two sends, the first with two effects and
    // the second with none.
    std::vector<int> sendEffects; // effects on each send, in order
    bool voiceNodeInChain;        // a voice-side node claiming the master chain, never linked
    struct Link
    {
        // Heights are left out because the links are expected to run level. A stub starts and ends
        // at the same x.
        float fromX, toX;
        bool fromPort, toPort, stub;
    };
    std::vector<Link> links;
};

// Voices at x 0..100 and the master box at 500..600 on the top row; the effects of chain row r
// at 150 + 100 i, 60 wide; each send's row at y = 100 (k + 1), its "+ Effect" at 150..210.
ui::GraphModel chainModel (const ChainCase& c)
{
    ui::GraphModel m;
    m.lanes.push_back ({ { 0.0f, 0.0f, 100.0f, 40.0f }, "Voices" });
    if (c.masterLane)
        m.lanes.push_back ({ { 500.0f, 0.0f, 100.0f, 40.0f }, "Master" });
    // Master effects carry chain 1 and send effects chain 2 with the send's index. For i = 1 the
    // box runs from 150 + 100 = 250 to 310.
    auto effect = [&m] (int chain, int send, int i, float y, bool voiceSide) {
        ui::GraphModel::Node n;
        n.target.kind = 1;
        n.target.target.chain = chain;
        n.target.target.send = send;
        n.voiceSide = voiceSide;
        n.bounds = { 150.0f + 100.0f * (float) i, y, 60.0f, 40.0f };
        m.nodes.push_back (n);
    };
    // It goes in ahead of the real effects and sits at x = 850, past the master box, so counting
    // it as an effect would add a link and shift the others.
    if (c.voiceNodeInChain)
        effect (1, 0, 7, 0.0f, true);
    for (int i = 0; i < c.masterEffects; ++i)
        effect (1, 0, i, 0.0f, false);
    for (int k = 0; k < (int) c.sendEffects.size(); ++k)
    {
        const float y = 100.0f * (float) (k + 1);
        m.lanes.push_back ({ { 0.0f, y, 100.0f, 40.0f }, "Send", 0xffffd400, k });
        // Every send gets its button, even one that has effects, so it is up to busLinks to pass
        // over it when the row is not empty.
        m.addEffectButtons.push_back ({ 150.0f, y, 60.0f, 40.0f });
        for (int i = 0; i < c.sendEffects[(size_t) k]; ++i)
            effect (2, k, i, y, false);
    }
    return m;
}

TEST (GraphPainters, BusLinksFollowTheChainsOfTheModel)
{
    // Two master effects cover 150..210 and 250..310, so the line goes 100 to 150, 210 to 250 and
    // 310 to 500. The master's links come first, then those of each send in order.
    const ChainCase cases[] = {
        { "voices only", false, 0, {}, false, {} },
        { "empty master chain", true, 0, {}, false, { { 100, 500, false, false, false } } },
        { "two master effects", true, 2, {}, false,
          { { 100, 150, false, true, false }, { 210, 250, true, true, false }, { 310, 500, true, false, false } } },
        { "a voice node is no effect", true, 1, {}, true, { { 100, 150, false, true, false }, { 210, 500, true, false, false } } },
        { "an empty send leads through its + Effect", true, 0, { 0 }, false,
          { { 100, 500, false, false, false }, { 100, 150, false, true, false }, { 210, 210, true, false, true } } },
        { "a send with effects skips its + Effect", true, 0, { 2, 0 }, false,
          { { 100, 500, false, false, false },
            { 100, 150, false, true, false },
            { 210, 250, true, true, false },
            { 310, 310, true, false, true },
            { 100, 150, false, true, false },
            { 210, 210, true, false, true } } },
    };
    for (const auto& c : cases)
    {
        const auto links = ui::busLinks (chainModel (c));
        // This has to stop the test on a mismatch, since the loop below indexes the expected links
        // by the number returned.
        ASSERT_EQ (links.size(), c.links.size()) << c.name;
        for (size_t i = 0; i < links.size(); ++i)
        {
            const auto& want = c.links[i];
            const auto& got = links[i];
            EXPECT_EQ (got.from.x, want.fromX) << c.name << ", link " << i;
            EXPECT_EQ (got.to.x, want.toX) << c.name << ", link " << i;
            EXPECT_EQ (got.fromPort, want.fromPort) << c.name << ", link " << i;
            EXPECT_EQ (got.toPort, want.toPort) << c.name << ", link " << i;
            EXPECT_EQ (got.stub, want.stub) << c.name << ", link " << i;
            // Every row's middle is at the same height here, so each link runs level.
            EXPECT_EQ (got.from.y, got.to.y) << c.name << ", link " << i;
        }
    }
}

// The drop feedback painted alone on a transparent picture.
juce::Image paintDrop (const ui::DropFeedback& drop, const ui::GraphViewTransform& view)
{
    // The picture starts cleared, so a pixel with any alpha was put there by the painters.
    juce::Image image (juce::Image::ARGB, 480, 360, true);
    juce::Graphics g (image);
    ui::drawDropZones (g, drop, view);
    ui::drawDraggedOutline (g, drop, view);
    return image;
}

// The repaint of a drag move covers the feedback's area before and after the move; anything
// the painter draws outside both would stay behind on screen.
TEST (GraphPainters, TheDropFeedbackAreaHoldsAllThatMoves)
{
    // Keeps the shared typefaces alive for the whole test, across all the separate paint calls.
    juce::SharedResourcePointer<ui::Typefaces> faces;
    const auto* effect = findModuleDesc ("reverb", 1);
    const auto* voice = findModuleDesc ("osc", 0);
    ASSERT_NE (effect, nullptr);
    ASSERT_NE (voice, nullptr);
    ui::GraphViewTransform view;
    view.zoom = 0.8f;
    view.pan = { 20.0f, 10.0f };
    // Both zones are named locals because the feedbacks take their addresses. The labels differ
    // much in length, so a move between them also changes how much text there is to cover.
    const ui::GraphDropZone longZone { -1, 0, { 120.0f, 60.0f }, { 120.0f, 150.0f },
                                       juce::String (juce::CharPointer_UTF8 ("Delay \xe2\x86\x92 [Reverb] \xe2\x86\x92 Master")) };
    const ui::GraphDropZone shortZone { 0, 1, { 330.0f, 60.0f }, { 330.0f, 150.0f }, "[Reverb]" };
    auto feedback = [&] (const ModuleDesc* desc, const ui::GraphDropZone* zone, juce::Point<float> point) {
        return ui::DropFeedback { true, desc, point, zone, { 40.0f, 200.0f, 300.0f, 120.0f }, {}, { 60.0f, 40.0f, 400.0f, 130.0f },
                                  { 0.0f, 0.0f, 480.0f, 360.0f } };
    };
    struct Move
    {
        const char* name;
        ui::DropFeedback before, after;
    };
    // With a zone the feedback is a marker, without one it is an outline at the pointer. The last
    // row has no module description either, which the painters and the area must both cope with.
    const Move moves[] = {
        { "marker to marker", feedback (effect, &longZone, { 100, 60 }), feedback (effect, &shortZone, { 270, 60 }) },
        { "marker to outline", feedback (effect, &shortZone, { 270, 60 }), feedback (effect, nullptr, { 300, 300 }) },
        { "outline to outline", feedback (voice, nullptr, { 100, 250 }), feedback (voice, nullptr, { 380, 200 }) },
        { "outline of an unknown kind", feedback (nullptr, nullptr, { 60, 60 }), feedback (nullptr, nullptr, { 200, 120 }) },
    };
    for (const auto& m : moves)
    {
        const auto a = paintDrop (m.before, view), b = paintDrop (m.after, view);
        // The areas are in the picture's own pixels, so they can be tested against x and y
        // directly.
        juce::RectangleList<int> covered (ui::dropFeedbackArea (m.before, view));
        covered.add (ui::dropFeedbackArea (m.after, view));
        // The count of changed pixels guards the other one: a painter that drew nothing would
        // leave nothing outside and pass.
        int changed = 0, outside = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    ++changed;
                    if (! covered.containsPoint ({ x, y }))
                        ++outside;
                }
        EXPECT_GT (changed, 0) << m.name;
        EXPECT_EQ (outside, 0) << m.name;
    }

    // No drag over the canvas: nothing drawn, nothing to repaint.
    auto idle = feedback (effect, &longZone, { 100, 60 });
    // The rest of the feedback stays drawable, so this flag alone must suppress both the painting
    // and the area.
    idle.over = false;
    const auto blank = paintDrop (idle, view);
    EXPECT_TRUE (ui::dropFeedbackArea (idle, view).isEmpty());
    int inked = 0;
    for (int y = 0; y < blank.getHeight(); ++y)
        for (int x = 0; x < blank.getWidth(); ++x)
            inked += blank.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ (inked, 0);
}
} // namespace
} // namespace kt::test
