#include "ui/panels/Meters.h"

#include "ui/look/Palette.h"

#include <cmath>

namespace kt::editorparts
{
Meters::Meters()
{
    setName ("meters");
    setComponentID ("meters");
}

float Meters::barHeight (float peak)
{
    if (! (peak > 0.0f))
        return 0.0f;
    const float db = 20.0f * std::log10 (peak);
    if (db <= -60.0f)
        return 0.0f;
    return juce::jmin (1.0f, (db + 60.0f) / 60.0f);
}

void Meters::takePeaks (float leftPeak, float rightPeak)
{
    readings.left = juce::jmax (0.8f * readings.left, barHeight (leftPeak));
    readings.right = juce::jmax (0.8f * readings.right, barHeight (rightPeak));
}

void Meters::abandonCommit()
{
    stopTimer();
    pending = false;
    dragging = false;
}

void Meters::timerCallback()
{
    stopTimer();
    pending = false;
    if (onGainCommit)
        onGainCommit (readings.masterDb);
}

void Meters::paint (juce::Graphics& g)
{
    // The two output bars; the level control and its texts are not drawn yet.
    const auto area = getLocalBounds().toFloat().reduced (0.0f, 8.0f);
    const float barWidth = area.getWidth();
    const float rows[2] = { readings.left, readings.right };
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> track (area.getX(), area.getY() + (float) i * (area.getHeight() / 2.0f + 1.0f), barWidth,
                                            juce::jmax (0.0f, area.getHeight() / 2.0f - 1.0f));
        g.setColour (ui::palette::track);
        g.fillRect (track);
        g.setColour (ui::palette::accent);
        g.fillRect (track.withWidth (barWidth * juce::jlimit (0.0f, 1.0f, rows[i])));
    }
}
} // namespace kt::editorparts
