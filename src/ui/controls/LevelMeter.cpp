/*
 * Keeps a level between 0 and 1 and draws it as a share of the width, repainting on a change.
 */
#include "ui/controls/LevelMeter.h"

#include "ui/look/Palette.h"

#include <cmath>

namespace kt::ui
{
void LevelMeter::setLevel (float level)
{
    // 1.7 becomes 1, but NaN and infinity become 0.
    const float clamped = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    if (clamped == shown)
        return;
    shown = clamped;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (palette::track);
    g.fillRect (area);
    g.setColour (fill);
    g.fillRect (area.withWidth (area.getWidth() * shown));
}
} // namespace kt::ui
