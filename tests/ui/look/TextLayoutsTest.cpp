#include "ui/look/LookAndFeel.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include "Drawn.h"

#include <gtest/gtest.h>

namespace kt::ui
{
// Each line drawn from a kept layout is the framework's drawText to the pixel. The cases run in
// order, so a layout kept for one case that another case wrongly reused (same text in another
// font, box or placement) shows as a difference.
TEST (TextLayouts, KeptLinesDrawWhatTheFrameworkDraws)
{
    LookAndFeel look;
    const auto inter = uiFontOfWeight (500, 13.0f).toFont(), mono = monoFont (11.0f).toFont();
    const struct
    {
        const char* text;
        juce::Font font;
        juce::Rectangle<float> box;
        juce::Justification justification;
        bool ellipses;
    } cases[] = {
        { "Supersaw Lead", inter, { 4.0f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredLeft, true },
        { "Supersaw Lead", inter, { 4.0f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredLeft, true }, // kept
        { "Supersaw Lead", mono, { 4.0f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredLeft, true },  // other font
        { "Supersaw Lead", inter, { 4.5f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredLeft, true }, // moved
        { "Supersaw Lead", inter, { 4.0f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredRight, true },
        { "Supersaw Lead", inter, { 4.0f, 2.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, true },  // cut, with ...
        { "Supersaw Lead", inter, { 4.0f, 2.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, false }, // cut, no ...
        { "Supersaw Leads", inter, { 4.0f, 2.0f, 150.0f, 20.0f }, juce::Justification::centredLeft, true },
    };
    for (const auto& c : cases)
    {
        const auto ours = drawn (160, 24, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (c.font);
            drawText (g, c.text, c.box, c.justification, c.ellipses);
        });
        const auto theirs = drawn (160, 24, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (c.font);
            g.drawText (c.text, c.box, c.justification, c.ellipses);
        });
        EXPECT_FALSE (blank (ours)) << c.text;
        EXPECT_EQ (differingPixels (ours, theirs), 0) << c.text << " in " << c.font.getTypefaceName() << " at " << c.box.toString();
    }
}

// The fitted form (one or more lines, squeezed to fit) keeps its layout the same way.
TEST (TextLayouts, KeptFittedTextDrawsWhatTheFrameworkDraws)
{
    LookAndFeel look;
    const auto font = regularFont (12.0f).toFont();
    const struct
    {
        const char* text;
        juce::Rectangle<int> box;
        int lines;
        float squeeze;
    } cases[] = {
        { "Slow attack, long release", { 2, 2, 90, 30 }, 2, 0.8f },
        { "Slow attack, long release", { 2, 2, 90, 30 }, 1, 0.8f }, // one line: squeezed instead
        { "Slow attack, long release", { 2, 2, 90, 30 }, 1, 1.0f }, // no squeezing: cut
        { "Slow attack, long release", { 2, 2, 150, 30 }, 2, 0.8f },
    };
    for (const auto& c : cases)
    {
        const auto ours = drawn (160, 40, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            drawFittedText (g, c.text, font, c.box, juce::Justification::centredLeft, c.lines, c.squeeze);
        });
        const auto theirs = drawn (160, 40, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawFittedText (c.text, c.box, juce::Justification::centredLeft, c.lines, c.squeeze);
        });
        EXPECT_FALSE (blank (ours));
        EXPECT_EQ (differingPixels (ours, theirs), 0) << c.box.toString() << " " << c.lines << " " << c.squeeze;
    }
}

// A repaint lays nothing out again; a new box or text does, and a full store starts again.
TEST (TextLayouts, ARepaintLaysOutNothingAgain)
{
    LookAndFeel look;
    TextLayouts layouts;
    const auto font = regularFont (12.0f).toFont();
    const auto paint = [&] (float x) {
        for (const char* text : { "OUT", "TEMPO", "BPM" })
            layouts.line (font, text, { x, 0.0f, 40.0f, 12.0f }, juce::Justification::centred, false);
    };
    paint (0.0f);
    EXPECT_EQ (layouts.layoutsMade(), 3u);
    paint (0.0f);
    EXPECT_EQ (layouts.layoutsMade(), 3u);
    paint (10.0f);
    EXPECT_EQ (layouts.layoutsMade(), 6u);
    EXPECT_EQ (layouts.layoutsKept(), 6u);

    for (int i = 0; layouts.layoutsKept() < TextLayouts::keptLayouts; ++i)
        layouts.line (font, juce::String (i), {}, juce::Justification::left, false);
    layouts.line (font, "one more", {}, juce::Justification::left, false);
    EXPECT_EQ (layouts.layoutsKept(), 1u);
}
} // namespace kt::ui
