/*
 * Checks the look mostly through real components: a test attaches the look, sets bounds and state,
 * takes a snapshot and reads chosen pixels. Button and knob styles are selected by named
 * properties on the component, such as "primary", "tint", "chip", "segment" and "ring", which the
 * look reads when it paints. Menu items, tooltips and title bar buttons are instead tested by
 * calling the look's methods directly and checking pixels or returned sizes. Each test has its own
 * look, and components let go of it before it is destroyed.
 */
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kt::ui
{
namespace
{
// Bounds must be set first, since a component without area gives an empty image. At scale 1 the
// image's coordinates are the component's own.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// A point outside the image reads as 0, so a misplaced probe can satisfy an expectation of 0u
// without testing anything.
juce::uint32 pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }
} // namespace

TEST (LookAndFeel, FrameworkColourIdsTakeThePalette)
{
    LookAndFeel look;
    // Alpha is part of the comparison: the slider's text highlight is the accent yellow at 0x66,
    // which is 102 of 255 or 0.4, and the popup background is 0xfe, one step short of opaque.
    const struct
    {
        int id;
        juce::uint32 argb;
    } cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff0e0e0e },
        { juce::Label::textColourId, 0xfff2f2f2 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, 0x66ffd400 },
        { juce::Slider::rotarySliderOutlineColourId, 0xff2a2a2a },
        { juce::Slider::trackColourId, 0xffffd400 },
        { juce::ComboBox::arrowColourId, 0xff858585 },
        { juce::PopupMenu::backgroundColourId, 0xfe181818 },
        { juce::PopupMenu::highlightedTextColourId, 0xff121000 },
        { juce::TextButton::buttonColourId, 0xff1c1c1c },
        { juce::TextButton::textColourOnId, 0xff121000 },
        { juce::TextEditor::highlightColourId, 0x59ffd400 },
        { juce::TextEditor::focusedOutlineColourId, 0xb2ffd400 },
        { juce::CaretComponent::caretColourId, 0xffffd400 },
        { juce::ScrollBar::thumbColourId, palette::outline.brighter (0.25f).getARGB() },
        { juce::TooltipWindow::outlineColourId, 0xff3a3a3a },
        { juce::AlertWindow::backgroundColourId, 0xff151515 },
        { juce::AlertWindow::outlineColourId, 0xff2a2a2a },
    };
    // Ids are printed in hex on failure, the form in which the framework's headers define them.
    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
    // The rows above are only a sample of the table. Pinning its size makes this fail when an
    // entry is added or dropped, so the count has to change together with the table.
    EXPECT_EQ (LookAndFeel::colourTable().size(), 39u);
}

// One gallery of every control style: each is painted through the look and probed at a point of
// its fill that no label covers.
TEST (LookAndFeel, ControlStyleGallery)
{
    LookAndFeel look;
    const juce::uint32 tint = 0xff1f6bff;
    const auto primary = [] (juce::Button& b) { b.getProperties().set ("primary", true); };
    // The property holds a signed int, so the colour goes in as its bit pattern: 0xff1f6bff is
    // stored as -14717953 and must be turned back into an unsigned value to be used as a colour.
    const auto tinted = [=] (juce::Button& b) { b.getProperties().set ("tint", (int) tint); };
    // The combined rows fix which style wins. A tint that is off paints just the base, so tint
    // with primary must read 0xff1c1c1c; if primary won, the pixel would be yellow.
    const struct
    {
        const char* name;
        std::function<void (juce::TextButton&)> setUp;
        // Nothing lies behind the button, so a translucent fill keeps its alpha in the snapshot;
        // the disabled primary is therefore expected as the accent at 0.35 alpha, not as a blend.
        juce::uint32 expected;
    } cases[] = {
        { "default off", [] (auto&) {}, 0xff1c1c1c },
        { "default on", [] (auto& b) { b.setToggleState (true, juce::dontSendNotification); }, 0xffffd400 },
        { "default disabled keeps its fill", [] (auto& b) { b.setEnabled (false); }, 0xff1c1c1c },
        { "primary", primary, 0xffffd400 },
        { "primary disabled", [=] (auto& b) { primary (b); b.setEnabled (false); }, palette::accent.withMultipliedAlpha (0.35f).getARGB() },
        { "tint off shows only the base", tinted, 0xff1c1c1c },
        { "tint on", [=] (auto& b) { tinted (b); b.setToggleState (true, juce::dontSendNotification); }, tint },
        { "tint strong while off", [=] (auto& b) { tinted (b); b.getProperties().set ("strong", true); }, tint },
        { "tint wins over primary", [=] (auto& b) { tinted (b); primary (b); }, 0xff1c1c1c },
        { "chip", [] (auto& b) { b.getProperties().set ("chip", true); }, 0xff1c1c1c },
        { "chip wins over primary", [=] (auto& b) { b.getProperties().set ("chip", true); primary (b); }, 0xff1c1c1c },
        { "segment on", [] (auto& b) { b.getProperties().set ("segment", true); b.setToggleState (true, juce::dontSendNotification); }, 0xfff2f2f2 },
    };
    for (const auto& c : cases)
    {
        // A new button for each row keeps properties and toggle state from leaking into the next
        // one.
        juce::TextButton button ("");
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 100, 30);
        c.setUp (button);
        // Six pixels in at mid-height is clear of the outline and the rounded corners.
        EXPECT_EQ (pixel (snapshot (button), 6, 15), c.expected) << c.name;
        button.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, LabelsTakeTheirStyleColour)
{
    // A wide label of capitals: some pixel of it must be the label colour itself.
    LookAndFeel look;
    // Searches the whole snapshot for an exact match. Glyph edges are blended with the fill, so
    // only a pixel fully inside a letter can match, which is why the letters are wide and the
    // button is large.
    const auto hasColour = [&] (const std::function<void (juce::TextButton&)>& setUp, juce::uint32 argb) {
        juce::TextButton button ("MMMMMMMM");
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 200, 40);
        setUp (button);
        const auto image = snapshot (button);
        button.setLookAndFeel (nullptr);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (pixel (image, x, y) == argb)
                    return true;
        return false;
    };
    EXPECT_TRUE (hasColour ([] (auto&) {}, 0xfff2f2f2));
    EXPECT_TRUE (hasColour ([] (auto& b) { b.getProperties().set ("primary", true); }, 0xff121000));
    // Fill and label are decided separately: with both flags set the label takes primary's colour,
    // although the gallery above shows the fill staying the chip's.
    EXPECT_TRUE (hasColour ([] (auto& b) { b.getProperties().set ("chip", true); b.getProperties().set ("primary", true); }, 0xff121000));
    EXPECT_TRUE (hasColour ([] (auto& b) { b.getProperties().set ("chip", true); }, 0xffc6c6c6));
    EXPECT_TRUE (hasColour ([] (auto& b) { b.setEnabled (false); }, 0xff858585));
    EXPECT_TRUE (hasColour ([] (auto& b) { b.getProperties().set ("tint", (int) 0xff1f6bff); }, 0xff9a9a9a));
    EXPECT_TRUE (hasColour ([] (auto& b) { b.getProperties().set ("segment", true); }, 0xff858585));
    // 0xfff2f2f2 is both the ordinary label colour and the fill of a segment that is on, so this
    // rules out both for one that is off.
    EXPECT_FALSE (hasColour ([] (auto& b) { b.getProperties().set ("segment", true); }, 0xfff2f2f2));
}

TEST (LookAndFeel, SegmentsRoundTheCornersOnTheirSide)
{
    LookAndFeel look;
    juce::Component parent;
    parent.setBounds (0, 0, 200, 30);
    juce::TextButton left, right;
    // Both buttons get the same properties; only their place and order in the parent can tell the
    // look which side to round.
    for (auto* b : { &left, &right })
    {
        b->getProperties().set ("segment", true);
        b->setLookAndFeel (&look);
        parent.addAndMakeVisible (b);
    }
    left.setBounds (0, 0, 100, 30);
    right.setBounds (100, 0, 100, 30);
    const auto image = snapshot (parent);
    // The parent paints nothing, so a rounded corner shows as low alpha. The limits 40 and 200
    // leave room for antialiased edges.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 40);    // left button: rounded left corner
    EXPECT_GT (image.getPixelAt (99, 0).getAlpha(), 200);  // square right corner
    EXPECT_GT (image.getPixelAt (100, 0).getAlpha(), 200); // right button: square left corner
    EXPECT_LT (image.getPixelAt (199, 0).getAlpha(), 40);  // rounded right corner
    for (auto* b : { &left, &right })
        b->setLookAndFeel (nullptr);
}

TEST (LookAndFeel, OtherControlsGallery)
{
    LookAndFeel look;
    {
        juce::ToggleButton toggle ("Keys");
        toggle.setLookAndFeel (&look);
        toggle.setBounds (0, 0, 120, 30);
        const auto off = pixel (snapshot (toggle), 11, 15); // dim at alpha 0x66 over the card
        EXPECT_NE (off, 0xff1c1c1c);
        // One channel within 2 is enough here, as the renderer may round the blend differently
        // from overlaidWith.
        EXPECT_NEAR ((int) (off & 0xff), (int) palette::surface.overlaidWith (palette::dim.withAlpha ((juce::uint8) 0x66)).getBlue(), 2);
        toggle.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (pixel (snapshot (toggle), 11, 15), 0xffffd400);
        // Near the corner the card keeps its own colour: switching on changes the indicator, not
        // the background.
        EXPECT_EQ (pixel (snapshot (toggle), 4, 4), 0xff1c1c1c);
        toggle.setLookAndFeel (nullptr);
    }
    {
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setBounds (0, 0, 120, 26);
        const auto image = snapshot (box);
        EXPECT_EQ (pixel (image, 6, 13), 0xff1c1c1c);
        // Alpha is masked off, so an edge pixel that is only partly covered still passes on its
        // colour.
        EXPECT_EQ (pixel (image, 0, 13) & 0xffffff, 0x2a2a2au); // outline
        box.setLookAndFeel (nullptr);
    }
    {
        // A bipolar slider fills from its middle towards the thumb.
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (-1.0, 1.0);
        slider.setValue (0.5);
        slider.setBounds (0, 0, 200, 30);
        const auto image = snapshot (slider);
        slider.setLookAndFeel (nullptr);
        // On -1 to 1 the value 0.5 is three quarters of the way, so the thumb is near x 150. The
        // fill is probed halfway between it and the centre, and x 80, on the other side, must
        // still be bare track.
        const int centre = 100, thumb = juce::roundToInt (slider.getPositionOfValue (0.5));
        EXPECT_EQ (pixel (image, (centre + thumb) / 2, 15), 0xffffd400);
        EXPECT_EQ (pixel (image, centre - 20, 15), 0xff2a2a2a);
        // Six pixels above the middle line the probe is clear of the track and meets only the
        // thumb.
        EXPECT_EQ (pixel (image, thumb, 9), 0xfff2f2f2);
    }
    {
        // A ring knob at 0 still shows a sliver of value at the start of its sweep.
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&look);
        knob.getProperties().set ("ring", true);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.0);
        knob.setBounds (0, 0, 60, 60);
        const auto image = snapshot (knob);
        knob.setLookAndFeel (nullptr);
        // Middle of the ring's stroke: half of the 60 pixel box, less 1 and 1.5, gives 27.5.
        const float radius = 30.0f - 1.0f - 1.5f;
        // Angles run clockwise from the top, and the half pixel turns a position into a pixel
        // index. Angle 0 lands on (30, 2) and -2.33 on (10, 48), at the lower left.
        const auto at = [&] (float angle) {
            return image.getPixelAt (juce::roundToInt (30.0f + radius * std::sin (angle) - 0.5f),
                                     juce::roundToInt (30.0f - radius * std::cos (angle) - 0.5f));
        };
        // Only red is compared, because so short an arc may be blended at its edges; the
        // background ring would give 0x2a.
        EXPECT_EQ (at (-2.33f).getRed(), 0xff);  // accent sliver
        EXPECT_EQ (at (0.0f).getARGB(), 0xff2a2a2a); // background ring
    }
}

TEST (LookAndFeel, PopupMenuItems)
{
    const auto item = [] (LookAndFeel& look, bool active, bool highlighted, int width) {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        // The flags are separator, active, highlighted, ticked and submenu, in that order. Text is
        // empty so that the probes meet only the background and the bar.
        look.drawPopupMenuItem (g, { 0, 0, width, 24 }, false, active, highlighted, false, false, "", "", nullptr, nullptr);
        return image;
    };
    LookAndFeel plain;
    EXPECT_EQ (pixel (item (plain, true, true, 200), 1, 12), 0xffffd400);
    EXPECT_EQ (pixel (item (plain, true, true, 200), 50, 12), 0xff262626);
    EXPECT_EQ (pixel (item (plain, false, true, 200), 1, 12), 0u); // inactive: no highlight, no bar
    EXPECT_EQ (pixel (item (plain, true, false, 200), 50, 12), 0u);

    LookAndFeel tinted;
    // The flag switches the item over to menuAccent; the plain look above leaves it unset and
    // highlights in grey.
    tinted.hasMenuAccent = true;
    tinted.menuAccent = palette::accent;
    const auto fill = item (tinted, true, true, 200).getPixelAt (50, 12);
    EXPECT_EQ (fill.getAlpha(), 0x21);
    EXPECT_EQ (fill.getRed(), 0xff);
    // At alpha 0x21 (33) the image stores green as 212 * 33 / 255, about 27, and reading it back
    // gives about 208. One stored step is worth nearly 8, hence the tolerance; full red and zero
    // blue survive unchanged.
    EXPECT_NEAR (fill.getGreen(), 0xd4, 8);
    EXPECT_EQ (fill.getBlue(), 0);

    int w = 0, h = 0;
    // A separator is 9 high even though a standard height of 20 is passed in.
    plain.getIdealPopupMenuItemSize ("", true, 20, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);
    // A standard height of 0 leaves the choice to the look, which gives 24. As the text is empty,
    // 52 is the room an item takes besides its words.
    plain.getIdealPopupMenuItemSize ("", false, 0, w, h);
    EXPECT_EQ (w, 52);
    EXPECT_EQ (h, 24);
}

TEST (LookAndFeel, TooltipsStayInsideTheirArea)
{
    LookAndFeel look;
    const juce::Rectangle<int> area (0, 0, 800, 600);
    const juce::String tip = "Stop all sound: every note off, the echoes and reverb cut. For a stuck or runaway sound.";
    const auto lowerRight = look.getTooltipBounds (tip, { 790, 590 }, area);
    EXPECT_TRUE (area.contains (lowerRight));
    // Close to the lower right corner the tip must open to the left of and above the pointer, not
    // merely be pushed back inside, where it could cover it.
    EXPECT_LE (lowerRight.getRight(), 790);
    EXPECT_LE (lowerRight.getBottom(), 590);
    const auto upperLeft = look.getTooltipBounds ("Undo", { 10, 10 }, area);
    // With room to spare the tip sits 24 to the right of the pointer and 6 below it.
    EXPECT_EQ (upperLeft.getPosition(), juce::Point<int> (34, 16));
    // A long tip in a very small area: its size has to fit as well as its position, since contains
    // checks the whole rectangle.
    const auto tiny = look.getTooltipBounds (tip, { 5, 5 }, { 0, 0, 100, 40 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 100, 40).contains (tiny));
}

TEST (LookAndFeel, WindowButtonsAndSizes)
{
    LookAndFeel look;
    // The look hands over a new button that the caller owns.
    std::unique_ptr<juce::Button> close (look.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> minimise (look.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    EXPECT_EQ (close->getName(), "Close");
    EXPECT_EQ (minimise->getName(), "Minimise");
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    // Buttons are 40 wide and placed from the right edge: close at 400 - 40 = 360, minimise at
    // 320. The null maximise button is skipped and leaves no gap.
    look.positionDocumentWindowButtons (window, 0, 0, 400, 30, minimise.get(), nullptr, close.get(), false);
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (360, 0, 40, 30));
    EXPECT_EQ (minimise->getBounds(), juce::Rectangle<int> (320, 0, 40, 30));
    EXPECT_EQ (look.getPopupMenuBorderSize(), 4);
}
} // namespace kt::ui
