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
    for (bool overview : { false, true })
    {
        canvas->overview = overview;
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = snapshotOf (*canvas, scale);
            saveArtefact (image, juce::String ("gallery-") + (overview ? "overview" : "full") + "-x" + juce::String ((int) scale));
            EXPECT_EQ (image.getWidth(), (int) ((float) canvas->getWidth() * scale));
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
