#include "PaintTestSupport.h"

namespace kt::test
{
namespace
{
class GraphPaint : public PaintFixture
{
};

TEST_F (GraphPaint, GalleryInFullAndOverviewForm)
{
    load (galleryPatchText());
    fillSnapshot (processor->displaySnapshot());
    // The whole gallery at half size on one large canvas.
    const auto content = canvas->contentBounds();
    canvas->setSize ((int) (content.getWidth() * 0.5f) + 40, (int) (content.getHeight() * 0.5f) + 40);
    canvas->userMovedView = true;
    canvas->zoom = 0.5f;
    canvas->pan = juce::Point<float> (20.0f, 20.0f) - content.getTopLeft() * 0.5f;
    // The kinds' colours by role: sources yellow, processors red, modulators blue, effects white.
    struct Kind
    {
        const char* id;
        juce::uint32 colour;
    };
    for (const auto& k : { Kind { "osc_v", 0xffffd400 }, Kind { "filter_v", 0xffff2a1f }, Kind { "lfo_v", 0xff1f6bff },
                           Kind { "reverb_fx", 0xfff2f2f2 } })
        EXPECT_EQ (ui::nodeColour (node (k.id)).getARGB(), k.colour) << k.id;
    for (bool overview : { false, true })
    {
        canvas->overview = overview;
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = snapshotOf (*canvas, scale);
            const auto form = juce::String (overview ? "overview" : "full") + " x" + juce::String ((int) scale);
            saveArtefact (image, juce::String ("gallery-") + (overview ? "overview" : "full") + "-x" + juce::String ((int) scale));
            EXPECT_EQ (image.getWidth(), (int) ((float) canvas->getWidth() * scale));
            // Every node shows its kind's colour: in full form on the dot of its header over a
            // plain body, in overview form as the tint of its whole body (the colour at 0x2e
            // over the body's grey).
            for (const auto& n : canvas->nodes)
            {
                if (n.isArp || n.module == nullptr)
                    continue;
                const auto colour = ui::nodeColour (n);
                const auto tint = juce::Colour (0xff161616).overlaidWith (colour.withAlpha ((juce::uint8) 0x2e));
                const auto inner = n.bounds.reduced (8.0f);
                const auto from = pixel (inner.getTopLeft(), scale), to = pixel (inner.getBottomRight(), scale);
                const auto area = juce::Rectangle<int>::leftTopRightBottom (from.x, from.y, to.x, to.y);
                const int tinted = countColour (image, area, tint.getARGB(), 3);
                const auto dot = pixel ({ n.bounds.getX() + 12.5f, n.bounds.getY() + 13.0f }, scale);
                const bool dotInColour = countColour (image, { dot.x - 1, dot.y - 1, 3, 3 }, colour.getARGB(), 24) > 0;
                const int pixels = area.getWidth() * area.getHeight();
                if (overview)
                {
                    EXPECT_GT (tinted, pixels / 2) << n.module->id << ", " << form;
                }
                else
                {
                    EXPECT_TRUE (dotInColour) << n.module->id << ", " << form;
                    EXPECT_LT (tinted, pixels / 10) << n.module->id << ", " << form;
                }
            }
        }
    }
}
// Every node on its own, at twice the display scale, for looking at (not compared).
TEST_F (GraphPaint, GalleryNodesOneByOne)
{
    load (galleryPatchText());
    fillSnapshot (processor->displaySnapshot());
    canvas->zoom = 1.0f;
    int drawn = 0;
    for (const auto& node : canvas->nodes)
    {
        if (node.isArp || node.module == nullptr || node.bounds.isEmpty())
            continue;
        const auto area = node.bounds.expanded (40.0f, 60.0f);
        canvas->setSize ((int) area.getWidth(), (int) area.getHeight());
        canvas->zoom = 1.0f;
        canvas->pan = -area.getTopLeft();
        const auto image = snapshotOf (*canvas, 2.0f);
        saveArtefact (image, "node-" + node.module->id);
        // Something of the node's own body colour is on the picture.
        EXPECT_GT (countColour (image, image.getBounds(), 0xff161616), 100) << node.module->id;
        ++drawn;
    }
    EXPECT_GT (drawn, 30);
}
} // namespace
} // namespace kt::test
