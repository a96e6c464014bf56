#include "ui/graph/CablePainter.h"

#include <algorithm>

namespace kt::ui
{
void drawCable (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool dashed, float alpha, float width)
{
    const juce::PathStrokeType shadowStroke (width + 2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType coreStroke (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto down = juce::AffineTransform::translation (1.0f, 3.0f);
    if (! dashed)
    {
        g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.6f)));
        g.strokePath (path, shadowStroke, down);
        g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.strokePath (path, coreStroke);
        return;
    }
    static const float dashes[2] = { 7.0f, 4.0f };
    juce::Path shadow, core;
    if (width + 2.6f > 0.0f)
        shadowStroke.createDashedStroke (shadow, path, dashes, 2);
    if (width > 0.0f)
        coreStroke.createDashedStroke (core, path, dashes, 2);
    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.5f)));
    g.fillPath (shadow, down);
    g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    g.fillPath (core);
}

void drawPlug (juce::Graphics& g, juce::Colour colour, juce::Point<float> p, float alpha)
{
    const auto fillAlpha = (juce::uint8) std::min (255, juce::roundToInt (colour.getFloatAlpha() * std::max (alpha, 0.0f) * 255.0f));
    g.setColour (colour.withAlpha (fillAlpha));
    const auto r = juce::Rectangle<float> (9.0f, 9.0f).withCentre (p);
    g.fillEllipse (r);
    const auto ringAlpha = (juce::uint8) (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f)));
    g.setColour (juce::Colours::black.withAlpha (ringAlpha));
    g.drawEllipse (r, 1.0f);
}
} // namespace kt::ui
