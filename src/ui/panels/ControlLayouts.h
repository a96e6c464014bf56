#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Pure layouts of the top bar's meters, the tempo box and the playing bar: each takes the
// widget's bounds and returns the boxes its paint and mouse handling both read.
namespace kt::editorparts
{
// The meters: the gain area is the right part of width g = min(W, 112) from gx; the text column
// ends at textRight; two 15 px text lines centred on the middle; the level bars (and the master
// level scale -24..+12 dB) from barX over barWidth; gestures count in the rightmost min(W, 116).
struct MetersLayout
{
    float gx = 0, g = 0, textRight = 0;
    juce::Rectangle<float> line1, line2;
    float barX = 0, barWidth = 0, leftBarY = 0, rightBarY = 0;
    juce::Rectangle<float> sensitive;
    float dbPerPixel = 0; // of a drag without Shift
    // The x of a level on the scale.
    float xOfDb (float db) const { return barX + (24.0f + db) * barWidth / 36.0f; }
};
MetersLayout metersLayout (juce::Rectangle<float> bounds);

// The tempo box: the TAP button in the right column of min(w, 40), then from the left a margin,
// the caption, the value and the unit, all 24 high on the vertical middle.
struct TempoBoxLayout
{
    juce::Rectangle<int> band, tap, caption, value, unit;
};
TempoBoxLayout tempoBoxLayout (int width, int height);

// The playing bar: the left group (caption, voice mode, five voice knobs, divider, arp switch,
// arp order, four arp knobs) and, independently, the right group (octave, piano, keyboard, hold,
// caption, divider). Each knob is its dial and the text area right of it.
struct PlayingBarLayout
{
    juce::Rectangle<int> caption, voiceMode, voiceDivider, arpOn, arpMode;
    std::array<juce::Rectangle<int>, 9> dials, texts;
    juce::Rectangle<int> octaveArea, octaveDown, octaveUp, piano, keys, hold, keysCaption, keysDivider;
};
PlayingBarLayout playingBarLayout (juce::Rectangle<int> bounds);
} // namespace kt::editorparts
