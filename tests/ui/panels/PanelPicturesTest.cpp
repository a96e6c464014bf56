// Pictures of the inspector's pages and the module browser as a musician sees them, at 1x and
// 2x, saved as build artefacts; each is also probed where its drawing must show.
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/panels/Inspector.h"
#include "ui/panels/ModuleBrowser.h"
#include "ui/panels/SequencePanel.h"
#include "ui/panels/ShapesPanel.h"

#include "support/FakeEditorHost.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
// Fills the whole image with the panel colour before scaling, so see-through parts of the
// component blend with that colour and not with empty pixels. The component then paints in its own
// units: a 320 x 900 panel at scale 2 gives 640 x 1800 pixels. The image is returned for probing
// even when the file could not be opened.
juce::Image picture (juce::Component& c, float scale, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale), true);
    {
        // The inner block ends the Graphics before the image is encoded or probed, so its drawing
        // is complete by then.
        juce::Graphics g (image);
        g.fillAll (ui::palette::panel);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }
    const auto folder = juce::File (MARLIN_PANEL_ARTEFACTS);
    folder.createDirectory();
    // The cast drops any fraction, so a scale of 1.5 would share its file name with 1.0.
    const auto file = folder.getChildFile (name + "@" + juce::String ((int) scale) + "x.png");
    // FileOutputStream writes at the end of an existing file, so the picture of an earlier run has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

// True as soon as one pixel is within 11 of the colour in red, green and blue alike, which leaves
// room for smoothed edges. For a green of 107, 96 to 118 pass. Alpha is not compared, and an empty
// area gives false.
bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // Outside the image getPixelAt gives transparent black, so an area past the edge can
            // only match a nearly black colour.
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                && std::abs (p.getBlue() - colour.getBlue()) < 12)
                return true;
        }
    return false;
}
} // namespace

TEST (PanelPictures, InspectorPages)
{
    ui::LookAndFeel look;
    test::FakeEditorHost host;
    host.load (juce::File (MARLIN_BANK_DIR).getChildFile ("evolving_pad.json").loadFileAsString());
    const auto& patch = host.state.patch;
    Inspector panel (host);
    panel.setLookAndFeel (&look);
    panel.setSize (320, 900);

    ui::Selection filter;
    filter.kind = 1;
    // There is no break, so the last filter in the patch is the one selected.
    for (size_t i = 0; i < patch.modules.size(); ++i)
        if (patch.modules[i].type == "filter")
            filter.target.module = (int) i;
    ui::Selection macro;
    macro.kind = 2;
    macro.macro = 0;

    const struct
    {
        ui::Selection selection;
        const char* name;
        juce::Colour dot; // the heading's dot, transparent for none
    } pages[] = { { {}, "inspector-overview", juce::Colours::transparentBlack },
                  { filter, "inspector-module", ui::roleColour ("processor") },
                  { macro, "inspector-macro", juce::Colour (0xffe8402f) } };
    for (const auto& page : pages)
    {
        panel.setSelection (page.selection);
        // Stops the test on an empty page, because the heading is taken from this list by index
        // below.
        ASSERT_FALSE (panel.items().empty()) << page.name;
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = picture (panel, scale, page.name);
            // The heading: a module or macro heading sits under the back link; its pill's dot
            // is 8 px into the pill, vertically centred on it.
            const auto* heading = page.selection.kind == 0 ? panel.items()[0].get() : panel.items()[1].get();
            // The point is in the heading's own units and is converted to the panel's, because the
            // picture shows the whole panel. A dot at (20, 60) is searched for in the 5 x 5 box
            // from (18, 58), which at 2x becomes 10 x 10 pixels from (36, 116).
            const auto at = panel.getLocalPoint (heading, juce::Point<int> (11, 34 + 6 + 9));
            const auto area = juce::Rectangle<int> (at.x - 2, at.y - 2, 5, 5) * scale;
            // With no dot to look for, the page is checked for the absence of the processor
            // colour, the one the module page shows in its heading.
            if (page.dot.isTransparent())
                EXPECT_FALSE (anyPixelNear (image, area, ui::roleColour ("processor"))) << page.name;
            else
                EXPECT_TRUE (anyPixelNear (image, area, page.dot)) << page.name << " at " << scale;
            // Text was drawn: the bright text colour appears in the top 100 px.
            EXPECT_TRUE (anyPixelNear (image, juce::Rectangle<int> (0, 0, 320, 100) * scale, ui::palette::text)) << page.name;
        }
    }
    panel.setLookAndFeel (nullptr);
}

TEST (PanelPictures, BrowserFiltered)
{
    ui::LookAndFeel look;
    ModuleBrowser browser;
    browser.setLookAndFeel (&look);
    browser.setSize (240, 500);
    browser.search().setText ("lfo", true);
    // Lets the message loop run for 10 ms, so that work posted by the text change can be done
    // before the rows are read and drawn.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = picture (browser, scale, "browser-filtered");
        // The first shown entry's circle in its role colour, below the field and a heading.
        for (const auto& row : browser.listRows())
            if (auto* entry = dynamic_cast<ModuleBrowser::Entry*> (row.get()); entry != nullptr && entry->isVisible())
            {
                // Only the first visible entry is probed; the cast passes over rows of other
                // types, and entries hidden by the filter are skipped.
                const auto at = browser.getLocalPoint (entry, juce::Point<int> (9, 20));
                const auto colour = entry->desc.side == 1 ? juce::Colour (0xfff2f2f2) : ui::roleColour (entry->desc.role);
                EXPECT_TRUE (anyPixelNear (image, juce::Rectangle<int> (at.x, at.y, 2, 2) * scale, colour)) << entry->desc.type;
                break;
            }
    }
    browser.setLookAndFeel (nullptr);
}
TEST (PanelPictures, GeneratePanels)
{
    ui::LookAndFeel look;
    // Neither panel is given a size here, so the pictures rely on the size each panel has by
    // itself. The probes below need at least 202 x 32 units.
    ui::SequencePanel sequence ("seq1", 0);
    ui::ShapesPanel shapes ("sh", 0.33f);
    const std::pair<juce::Component*, const char*> panels[] = { { &sequence, "generate-sequence" }, { &shapes, "generate-rhythm" } };
    for (const auto& [panel, name] : panels)
    {
        panel->setLookAndFeel (&look);
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = picture (*panel, scale, name);
            // The blue dot before the title and the rule under it.
            EXPECT_TRUE (anyPixelNear (image, juce::Rectangle<int> (13, 14, 2, 2) * scale, juce::Colour (0xff1f6bff))) << name;
            EXPECT_TRUE (anyPixelNear (image, juce::Rectangle<int> (200, 30, 2, 2) * scale, juce::Colour (0xff1f6bff))) << name;
        }
        panel->setLookAndFeel (nullptr);
    }
}
} // namespace kt
