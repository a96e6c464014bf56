#include "ui/look/KeptImage.h"

#include "Drawn.h"

#include <gtest/gtest.h>

namespace kt::ui
{
namespace
{
struct Counted : juce::Component
{
    int paints = 0;
    juce::Colour colour = juce::Colours::orange;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.setColour (colour);
        g.fillEllipse (getLocalBounds().toFloat().reduced (2.0f));
    }
};
} // namespace

// At scale 1 a kept drawing is drawn again only after a repaint, and only the repainted part; at
// 2x the component draws directly each time. Either way the pixels are what a direct paint gives
// (a part redrawn alone may come out two levels lighter along the part's right edge, as any
// partial repaint does in the framework's renderer).
TEST (KeptImage, RedrawsOnlyWhatWasRepaintedAndOnlyAtScaleOne)
{
    juce::Component plainParent, keptParent;
    Counted plain, kept;
    for (auto [parent, c] : { std::pair { &plainParent, &plain }, std::pair { &keptParent, &kept } })
    {
        parent->setSize (60, 40);
        parent->addAndMakeVisible (*c);
        c->setBounds (5, 5, 40, 30);
    }
    KeptImage::keepDrawingOf (kept);
    const auto paintWith = [] (juce::Component& parent, float scale) {
        return drawn (juce::roundToInt (60 * scale), juce::roundToInt (40 * scale), [&] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (scale));
            parent.paintEntireComponent (g, false);
        });
    };

    const struct
    {
        const char* what;
        float scale;
        std::function<void()> before;
        int newPaints;
    } steps[] = {
        { "first paint", 1.0f, [] {}, 1 },
        { "nothing changed", 1.0f, [] {}, 0 },
        { "a part repainted", 1.0f, [&] { kept.repaint (0, 0, 10, 10); }, 1 },
        { "a change repaints all", 1.0f, [&] { plain.colour = kept.colour = juce::Colours::teal; kept.repaint(); }, 1 },
        { "at 2x it draws", 2.0f, [] {}, 1 },
        { "and draws again", 2.0f, [] {}, 1 },
        { "back at 1x the image still holds", 1.0f, [] {}, 0 },
    };
    for (const auto& step : steps)
    {
        step.before();
        const int paintsBefore = kept.paints;
        const auto ours = paintWith (keptParent, step.scale);
        EXPECT_EQ (kept.paints - paintsBefore, step.newPaints) << step.what;
        EXPECT_EQ (differingPixels (ours, paintWith (plainParent, step.scale), 2), 0) << step.what;
        EXPECT_FALSE (blank (ours)) << step.what;
    }
}
} // namespace kt::ui
