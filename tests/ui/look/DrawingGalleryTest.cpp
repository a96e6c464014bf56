/*
 * Calls the look's drawing methods directly, without laying out or showing a window, and compares
 * single pixels with exact ARGB values. The table pairs a drawing call with one probe point, and a
 * loop runs the rows in order on the same look, editor, scroll bar, knob and window. After the
 * loop the editor and the knob are disabled, so anything added below that point sees them in that
 * state. The call-out box comes last because it needs a real box, a parent and a path to draw.
 */
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kt::ui
{
// The look's own drawing calls, each into a small image, probed where its fill and its outline are.
TEST (LookAndFeel, DrawingGallery)
{
    // Declared before the components that point to it, so it is destroyed after them.
    LookAndFeel look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&look);
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    // On a range of 0 to 1 the value 0.5 is also the proportion 0.5f handed to drawRotarySlider.
    knob.setRange (0.0, 1.0);
    // No buttons and not on the desktop: it only serves as the argument the title bar call needs.
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);

    const juce::uint32 thumb = palette::outline.brighter (0.25f).getARGB();
    const struct
    {
        const char* name;
        std::function<void (juce::Graphics&)> draw;
        // The scroll bar's thumb starts at 20 and is 40 long, so y 40 is its middle and y 90 lies
        // below it.
        int x, y;
        // 0u means untouched, as the image starts out transparent.
        juce::uint32 expected;
    } cases[] = {
        { "scroll bar thumb", [&] (auto& g) { look.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, false, false); }, 6, 40, thumb },
        { "scroll bar thumb under the mouse", [&] (auto& g) { look.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, true, false); }, 6, 40,
          palette::outline.brighter (0.25f).brighter (0.3f).getARGB() },
        { "scroll bar has no track", [&] (auto& g) { look.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, false, false); }, 6, 90, 0u },
        { "text editor fill", [&] (auto& g) { look.fillTextEditorBackground (g, 100, 30, editor); }, 50, 15, 0xff1c1c1c },
        { "text editor outline", [&] (auto& g) { look.drawTextEditorOutline (g, 100, 30, editor); }, 0, 15, 0xff2a2a2a },
        { "popup menu fill", [&] (auto& g) { look.drawPopupMenuBackground (g, 100, 30); }, 50, 15, 0xff181818 },
        { "popup menu outline", [&] (auto& g) { look.drawPopupMenuBackground (g, 100, 30); }, 0, 15, 0xff2e2e2e },
        { "tooltip fill", [&] (auto& g) { look.drawTooltip (g, "", 100, 30); }, 50, 15, 0xff1c1c1c },
        { "tooltip outline", [&] (auto& g) { look.drawTooltip (g, "", 100, 30); }, 0, 15, 0xff3a3a3a },
        { "window title bar", [&] (auto& g) { look.drawDocumentWindowTitleBar (window, g, 100, 30, 0, 100, nullptr, true); }, 50, 15, 0xff0e0e0e },
        { "knob body", [&] (auto& g) { knob.setValue (0.5); look.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, 0, 0, knob); }, 44, 36, 0xffffd400 },
        { "knob pointer is dark on a light body", [&] (auto& g) { look.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, 0, 0, knob); }, 30, 17, 0xff141414 },
        { "menu section header has no fill", [&] (auto& g) { look.drawPopupMenuSectionHeader (g, { 0, 0, 100, 20 }, "x"); }, 90, 10, 0u },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            // The inner scope ends the Graphics before the pixel is read, so pending drawing is
            // finished by then.
            juce::Graphics g (image);
            c.draw (g);
        }
        EXPECT_EQ (image.getPixelAt (c.x, c.y).getARGB(), c.expected) << c.name;
    }

    // A disabled editor has no outline; a disabled knob turns grey.
    editor.setEnabled (false);
    // Both drawings share this image without overlapping: the editor takes rows 0 to 30, the knob
    // starts at 40.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        look.drawTextEditorOutline (g, 100, 30, editor);
        knob.setEnabled (false);
        look.drawRotarySlider (g, 0, 40, 60, 60, 0.5f, 0, 0, knob);
    }
    EXPECT_EQ (image.getPixelAt (0, 15).getARGB(), 0u);
    // The gallery's knob body probe (44, 36) moved down by 40.
    const auto grey = image.getPixelAt (44, 76);
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_EQ (grey.getGreen(), grey.getBlue());
    EXPECT_LT (grey.getRed(), 0xc0);

    // The call-out box: fill inside, outline on the path, shadow 4 below it.
    juce::Path box;
    // The box spans y 10 to 50, so (40, 30) is its fill, while (40, 52) is past the bottom edge
    // and meets only the shadow, which reaches 54.
    box.addRoundedRectangle (10.0f, 10.0f, 60.0f, 40.0f, 4.0f);
    juce::Component parent, inner;
    parent.setSize (400, 400);
    inner.setSize (60, 40);
    // With a parent given, the box becomes its child instead of a desktop window.
    juce::CallOutBox owner (inner, { 150, 150, 10, 10 }, &parent);
    juce::Image callout (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (callout);
        look.drawCallOutBoxBackground (owner, g, box, callout);
    }
    EXPECT_EQ (callout.getPixelAt (40, 30).getARGB(), 0xff161616u);
    EXPECT_EQ (callout.getPixelAt (40, 52).getARGB(), 0xff050505u);
    EXPECT_EQ (look.getCallOutBoxBorderSize (owner), 14);
    EXPECT_FLOAT_EQ (look.getCallOutBoxCornerSize (owner), 4.0f);

    // The framework asserts if a look is destroyed while a component still refers to it.
    editor.setLookAndFeel (nullptr);
    bar.setLookAndFeel (nullptr);
    knob.setLookAndFeel (nullptr);
}
} // namespace kt::ui
