/*
 * Checks the embedded fonts from the bytes of their files up to drawn text: tables in the files,
 * the face picked for a weight, the size it comes out at, and the pixels of tags and symbols. The
 * loading tests share one running counter, Typefaces::loadCount(), so they note its value first
 * and compare differences. Those differences hold only while nothing else owns the faces: a holder
 * left alive by an earlier test would let the next user share them, and the count would not rise.
 */
#include "ui/look/FontTables.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/TypefacePreload.h"
#include "ui/look/Typefaces.h"

#include "Drawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kt::ui
{
// Two separate readings must agree with the table: the name and style the loaded typeface reports,
// and name record 5, the version string, read straight from the font's bytes. The version is
// compared as a prefix, so more digits or a build note after it do not fail the case.
TEST (EmbeddedFonts, EachSlotHoldsItsPublishedFaceAndVersion)
{
    const struct
    {
        Typefaces::Slot slot;
        const char* family;
        const char* style;
        const char* versionPrefix;
    } cases[] = {
        { Typefaces::interRegular, "Inter", "Regular", "Version 4.001" },
        { Typefaces::interMedium, "Inter", "Medium", "Version 4.001" },
        { Typefaces::interSemiBold, "Inter", "SemiBold", "Version 4.001" },
        { Typefaces::interBold, "Inter", "Bold", "Version 4.001" },
        { Typefaces::plexMonoRegular, "IBM Plex Mono", "Regular", "Version 2.3" },
        { Typefaces::plexMonoMedium, "IBM Plex Mono", "Medium", "Version 2.3" },
        { Typefaces::chakraPetchMedium, "Chakra Petch", "Medium", "Version 1.000" },
        { Typefaces::baiJamjureeSemiBold, "Bai Jamjuree", "SemiBold", "Version 1.000" },
        { Typefaces::jostMedium, "Jost", "Medium", "Version 3.710" },
        { Typefaces::jostSemiBold, "Jost", "SemiBold", "Version 3.710" },
    };
    // Held for the whole loop, so the faces are not released and loaded again between slots.
    juce::SharedResourcePointer<Typefaces> faces;
    for (const auto& c : cases)
    {
        const auto r = Typefaces::resource (c.slot);
        SCOPED_TRACE (r.fileName);
        ASSERT_NE (faces->face (c.slot), nullptr);
        EXPECT_EQ (faces->face (c.slot)->getName(), c.family);
        EXPECT_EQ (faces->face (c.slot)->getStyle(), c.style);
        EXPECT_TRUE (fontTables::nameRecord (r.data, r.size, 5).startsWith (c.versionPrefix))
            << fontTables::nameRecord (r.data, r.size, 5);
    }
}

// The five symbols that the Chakra Petch face lacks here are the ones symbolGlyph must supply as
// paths in the DrawnSymbols test below. Should a newer font file gain one of them, both tests need
// another look. The last case lies above 0xffff, so it also asks about a character that does not
// fit in 16 bits.
TEST (EmbeddedFonts, CharacterMapsAreReadFromTheFiles)
{
    const auto chakra = Typefaces::resource (Typefaces::chakraPetchMedium);
    const auto inter = Typefaces::resource (Typefaces::interRegular);
    const struct
    {
        Typefaces::Resource font;
        juce::juce_wchar c;
        bool covered;
    } cases[] = {
        { chakra, 'A', true },     { chakra, 0x2713, false }, { chakra, 0x2717, false }, { chakra, 0x21b3, false },
        { chakra, 0x25be, false }, { chakra, 0x25b4, false }, { inter, 0x00b7, true },   { inter, 0x2192, true },
        { inter, 0x1f600, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fontTables::coversCharacter (c.font.data, c.font.size, c.c), c.covered) << (int) c.c;

    // Bytes that are no font must give "not covered" and an empty name, without reading past the
    // size passed in.
    const char notAFont[] = "not a font file at all";
    EXPECT_FALSE (fontTables::coversCharacter (notAFont, sizeof (notAFont), 'A'));
    EXPECT_TRUE (fontTables::nameRecord (notAFont, sizeof (notAFont), 1).isEmpty());
    // Forty bytes hold the 12-byte header and the first 16-byte table record, then end inside the
    // second (28 + 16 = 44), so the table directory itself is incomplete.
    EXPECT_FALSE (fontTables::coversCharacter (chakra.data, 40, 'A')); // cut short
}

// The cases pin steps at 500 and 600 by testing 499 and 599 too. Bold belongs to 700, while 800
// and 900 go back to SemiBold, so a plain "700 and above is Bold" rule would fail here.
TEST (FontOperations, WeightsPickTheirInterFace)
{
    const struct
    {
        int weight;
        const char* style;
    } cases[] = { { 400, "Regular" }, { 499, "Regular" }, { 500, "Medium" }, { 599, "Medium" }, { 600, "SemiBold" },
                  { 700, "Bold" },    { 800, "SemiBold" }, { 900, "SemiBold" }, { 0, "Regular" } };
    for (const auto& c : cases)
    {
        const auto options = uiFontOfWeight (c.weight, 12.0f);
        EXPECT_EQ (options.getName(), "Inter") << c.weight;
        EXPECT_EQ (options.getStyle(), c.style) << c.weight;
        // The same typeface object, not just one of the same name: the font must use the face
        // carried in the options and not look one up again.
        EXPECT_EQ (options.toFont().getTypefacePtr(), options.getTypeface()) << c.weight;
    }
    EXPECT_EQ (regularFont (10).getStyle(), "Regular");
    EXPECT_EQ (mediumFont (10).getStyle(), "Medium");
    EXPECT_EQ (semiBoldFont (10).getStyle(), "SemiBold");
}

// The plain functions take a height in points, and those in the fontHeight namespace take the
// framework's own font height. The two differ for these faces, so swapping one family of calls for
// the other changes the size of the text.
TEST (FontOperations, SizesArePointHeightsOrFontHeightsAsAsked)
{
    const FontOptions cases[] = { uiFontOfWeight (600, 12.5f), displayFont (12.5f, 0.06f), captionFont (12.5f),
                                  uiFont (12.5f), monoFont (12.5f), monoRegularFont (12.5f) };
    for (const auto& options : cases)
    {
        const auto font = options.toFont();
        EXPECT_NEAR (font.getHeightInPoints(), 12.5f, 1.0e-3f) << options.getName();
        // The em size is not the framework's ascent-plus-descent height for these faces.
        EXPECT_GT (std::abs (font.getHeight() - 12.5f), 0.5f) << options.getName();
    }
    EXPECT_NEAR (fontHeight::regularFont (12.5f).toFont().getHeight(), 12.5f, 1.0e-4f);
    EXPECT_NEAR (fontHeight::displayFont (10.0f, 0.2f).toFont().getHeight(), 10.0f, 1.0e-4f);
    // The second argument of displayFont reaches the font unchanged as its extra kerning, a
    // proportion of the font's height.
    EXPECT_FLOAT_EQ (displayFont (13.0f, 0.06f).toFont().getExtraKerningFactor(), 0.06f);
    EXPECT_EQ (displayFont (13, 0).getName(), "Chakra Petch");
    EXPECT_EQ (captionFont (13).getName(), "Bai Jamjuree");
    EXPECT_EQ (uiFont (13).getStyle(), "Medium");
    EXPECT_EQ (monoFont (13).getName(), "IBM Plex Mono");
    EXPECT_EQ (monoFont (13).getStyle(), "Regular");
}

TEST (FontOperations, AnEmptySlotGivesTheDefaultFace)
{
    // With no face the options stay without name, style and typeface, and the font made from them
    // falls back to the framework's default sans serif. The size is still taken as points.
    const auto options = optionsForFace (nullptr, 13.0f);
    EXPECT_TRUE (options.getName().isEmpty());
    EXPECT_TRUE (options.getStyle().isEmpty());
    EXPECT_EQ (options.getTypeface(), nullptr);
    const auto font = options.toFont();
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_NEAR (font.getHeightInPoints(), 13.0f, 1.0e-3f);
}

TEST (FontOperations, FacesLoadOncePerLookAndFeelLifetime)
{
    const int before = Typefaces::loadCount();
    {
        LookAndFeel first;
        (void) uiFontOfWeight (400, 12);
        (void) displayFont (12, 0.1f);
        // One load in all: the two font calls above borrow the faces that the look and feel holds.
        EXPECT_EQ (Typefaces::loadCount(), before + 1);
        LookAndFeel second; // shares the faces of the first
        EXPECT_EQ (Typefaces::loadCount(), before + 1);
    }
    // Nothing holds the faces any more: the next user loads them again, and a font operation run
    // alone releases them before it returns.
    (void) uiFontOfWeight (400, 12);
    EXPECT_EQ (Typefaces::loadCount(), before + 2);
    (void) uiFontOfWeight (400, 12);
    EXPECT_EQ (Typefaces::loadCount(), before + 3);
}

// The count is traced through four blocks, each of which lets go of its faces at the closing
// brace: before + 1 after the first, before + 2 after the second, no change for the unused
// preload, and one more for the preload that is started and dropped.
TEST (FontOperations, APreloadLoadsTheFacesOnceForEveryLaterUser)
{
    const int before = Typefaces::loadCount();
    {
        TypefacePreload preload;
        // start() has not been called, so wait() must bring the load about itself and not merely
        // wait for one that never began.
        preload.wait();
        EXPECT_EQ (Typefaces::loadCount(), before + 1) << "loaded by the preload's thread";
        preload.wait(); // a second wait returns at once
        LookAndFeel look;
        (void) uiFontOfWeight (400, 12);
        EXPECT_EQ (Typefaces::loadCount(), before + 1) << "the look and feel takes the preloaded faces";
        EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f))->getName(), "Inter");
    }
    // A look and feel made while the thread may still load (or before it has begun) waits for
    // the faces or loads them itself; either way they are loaded once and shared.
    {
        TypefacePreload preload;
        LookAndFeel look;
        EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f))->getName(), "Inter");
        preload.wait();
        // The first block left the count at before + 1 and released the faces, so one shared load
        // here makes before + 2. If the preload and the look and feel each loaded their own, it
        // would be before + 3.
        EXPECT_EQ (Typefaces::loadCount(), before + 2);
    }
    // Released with the last holder. A preload never started loads nothing (an instance a host
    // makes and drops at once pays for no fonts); one started and gone before it was waited for
    // waits for its thread, which loads the faces and lets them go.
    const int released = Typefaces::loadCount();
    {
        TypefacePreload unused;
        EXPECT_FALSE (unused.isStarted());
    }
    EXPECT_EQ (Typefaces::loadCount(), released) << "nothing loaded without a start";
    {
        TypefacePreload gone;
        gone.start();
        gone.start(); // one load, however often it is asked for
        EXPECT_TRUE (gone.isStarted());
    }
    // Read straight after the closing brace with no wait of its own, so the preload's destructor
    // must not return until its thread has finished loading.
    EXPECT_EQ (Typefaces::loadCount(), released + 1);
    (void) uiFontOfWeight (400, 12);
    // The count rises again, which shows that the dropped preload's thread kept no hold on the
    // faces.
    EXPECT_EQ (Typefaces::loadCount(), released + 2);
}

TEST (FontOperations, ALoadStartedEarlyIsTakenOverByTheNextPreloadOnly)
{
    const int before = Typefaces::loadCount();
    TypefacePreload::startEarly();
    TypefacePreload::startEarly(); // the load already started is kept: one thread, one load
    // Polls for at most about ten seconds (1000 times 10 ms) and stops as soon as the count moves.
    // Nothing has been made yet that could be waited on.
    for (int i = 0; i < 1000 && Typefaces::loadCount() == before; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (Typefaces::loadCount(), before + 1) << "loading before any preload is made";
    {
        TypefacePreload first;
        first.wait();
        EXPECT_EQ (Typefaces::loadCount(), before + 1) << "the early load, not one of its own";
        TypefacePreload second; // nothing early is left: it loads for itself (the first holds them)
        second.wait();
        EXPECT_EQ (Typefaces::loadCount(), before + 1) << "shared while the first holds them";
        LookAndFeel look;
        EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f))->getName(), "Inter");
    }
    // Taken over, the early load went with its preload: a later one starts afresh.
    {
        TypefacePreload later;
        later.wait();
    }
    // One early load and one by the last preload. Had the early load kept its hold after its
    // preload was gone, the faces would have been shared and the count would still be before + 1.
    EXPECT_EQ (Typefaces::loadCount(), before + 2);
}

// Fonts made without a typeface name go through the look and feel's lookup, which must give an
// Inter face and honour the bold flag with the real Bold style.
TEST (FontOperations, TheDefaultSansSerifFaceIsInter)
{
    LookAndFeel look;
    juce::Font plain (12.0f), bold (12.0f, juce::Font::bold);
    EXPECT_EQ (look.getTypefaceForFont (plain)->getStyle(), "Regular");
    EXPECT_EQ (look.getTypefaceForFont (plain)->getName(), "Inter");
    EXPECT_EQ (look.getTypefaceForFont (bold)->getStyle(), "Bold");
}

TEST (TextWidth, MeasuresOneLineWithTrailingSpaces)
{
    const juce::Font font = uiFontOfWeight (400, 13.0f);
    EXPECT_EQ (textWidth (font, {}), 0.0f);
    const float word = textWidth (font, "Macros");
    EXPECT_GT (word, 20.0f);
    // Two trailing spaces must add more than four pixels, so a measurement that trims the end of
    // the line fails.
    EXPECT_GT (textWidth (font, "Macros  "), word + 4.0f);
    EXPECT_GT (textWidth (displayFont (13.0f, 0.2f), "TAG"), textWidth (displayFont (13.0f, 0.0f), "TAG"));
}

namespace
{
// Counts the pixels with any alpha in columns x0 up to but not including x1, and rows y0 up to but
// not including y1. A negative y1 means down to the bottom of the image.
int inkInColumns (const juce::Image& image, int x0, int x1, int y0 = 0, int y1 = -1)
{
    int ink = 0;
    for (int y = y0; y < (y1 < 0 ? image.getHeight() : y1); ++y)
        for (int x = x0; x < x1; ++x)
            ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return ink;
}
} // namespace

TEST (DrawTag, NarrowAreaKeepsItsOutlineButDrawsNoText)
{
    const auto wide = drawn (80, 24, [] (auto& g) { drawTag (g, "SAVED", juce::Colours::white, { 0, 0, 80, 24 }); });
    const auto narrow = drawn (80, 24, [] (auto& g) { drawTag (g, "SAVED", juce::Colours::white, { 0, 0, 16, 24 }); });
    EXPECT_GT (wide.getPixelAt (0, 12).getAlpha(), 200);
    EXPECT_GT (wide.getPixelAt (79, 12).getAlpha(), 200);
    EXPECT_GT (inkInColumns (wide, 10, 70), 20);        // text inside
    EXPECT_GT (narrow.getPixelAt (0, 12).getAlpha(), 200);
    EXPECT_GT (narrow.getPixelAt (15, 12).getAlpha(), 200);
    // Leaves a border of three pixels on each side of the 16 by 24 area for the outline. One pixel
    // of text in the remaining columns 3 to 12 would fail.
    EXPECT_EQ (inkInColumns (narrow, 3, 13, 3, 21), 0); // only the outline
}

TEST (DrawnSymbols, MissingSymbolsAreDrawnNotBoxed)
{
    // The display face lacks the check mark: it is drawn as a path, so it differs from the
    // missing-glyph box that the face itself would draw.
    const juce::Font font = displayFont (20.0f, 0.0f);
    const auto check = drawn (60, 30, [&] (auto& g) {
        g.setColour (juce::Colours::white);
        drawFittedText (g, juce::String::charToString (0x2713), font, { 0, 0, 60, 30 }, juce::Justification::centred, 1, 1.0f);
    });
    const auto boxed = drawn (60, 30, [&] (auto& g) {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawFittedText (juce::String::charToString (0x2713), { 0, 0, 60, 30 }, juce::Justification::centred, 1, 1.0f);
    });
    EXPECT_GT (inkInColumns (check, 0, 60), 10);
    // Compares alpha pixel by pixel, so ink of the same amount but another shape still counts as a
    // difference.
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            differing += check.getPixelAt (x, y).getAlpha() != boxed.getPixelAt (x, y).getAlpha() ? 1 : 0;
    EXPECT_GT (differing, 10);
    for (juce::juce_wchar c : { 0x2713, 0x2717, 0x21b3, 0x25be, 0x25b4 })
        EXPECT_FALSE (symbolGlyph (c).path.isEmpty()) << (int) c;
    // A letter the fonts can draw has no path, and the empty path is how symbolGlyph says so.
    EXPECT_TRUE (symbolGlyph ('A').path.isEmpty());
}
} // namespace kt::ui
