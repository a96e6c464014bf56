/*
 * Tests the module browser's list, search, adding hooks, subtitles and icons. The helpers reduce
 * the list to strings, a type for each visible entry and # for a heading, so grouping and
 * filtering can be checked as plain sequences. Searches go through the real text field and need
 * the message loop to run before the list is read. Adding is tested by calling the entries' mouse
 * and menu handlers directly and collecting what the hooks receive.
 */
#include "ui/panels/ModuleBrowser.h"

#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
// What the list shows, top to bottom: headings by name, entries by type.
juce::StringArray shownRows (ModuleBrowser& browser)
{
    // Sorted by vertical position, so the result is the order on screen and not that of the row
    // container. Only a row's own visible flag is looked at, so rows scrolled out of view still
    // count. A heading's name is lost: callers see where a group starts, not which one it is.
    juce::StringArray out;
    std::vector<juce::Component*> shown;
    for (const auto& row : browser.listRows())
        if (row->isVisible())
            shown.push_back (row.get());
    std::stable_sort (shown.begin(), shown.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    for (auto* row : shown)
        if (auto* entry = dynamic_cast<ModuleBrowser::Entry*> (row))
            out.add (entry->desc.type);
        else
            out.add ("#");
    return out;
}

// Finds entries that the filter has hidden as well, and returns null for a type that is not
// listed. The browser keeps ownership of the entry.
ModuleBrowser::Entry* entryOf (ModuleBrowser& browser, const juce::String& type)
{
    for (const auto& row : browser.listRows())
        if (auto* entry = dynamic_cast<ModuleBrowser::Entry*> (row.get()); entry != nullptr && entry->desc.type == type)
            return entry;
    return nullptr;
}

// The field tells of a change through a posted message, as typing does.
void type (ModuleBrowser& browser, const juce::String& text)
{
    // The list is filtered only once that message is delivered, so without the short dispatch loop
    // a test would read the rows of the previous search.
    browser.search().setText (text, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

int headingsShown (const juce::StringArray& rows) { return rows.indexOf ("#") < 0 ? 0 : (int) std::count (rows.begin(), rows.end(), "#"); }
} // namespace

TEST (ModuleBrowser, FiveGroupsInCatalogueOrder)
{
    ModuleBrowser browser;
    browser.setSize (260, 2000);
    const auto rows = shownRows (browser);
    EXPECT_EQ (headingsShown (rows), 5);
    EXPECT_EQ (rows[0], "#");
    EXPECT_TRUE (rows.contains ("osc"));
    EXPECT_TRUE (rows.contains ("reverb"));
    EXPECT_FALSE (rows.contains ("output"));
    EXPECT_FALSE (rows.contains ("arp"));
    // The modulators end with the note's own sources, before the Tools heading.
    const int expression = rows.indexOf ("expression");
    // Row 0 is a heading, so a found entry has to come later; -1 would mean it is missing. Reading
    // one row past the end is harmless, as StringArray then returns an empty string and the check
    // simply fails.
    ASSERT_GT (expression, 0);
    EXPECT_EQ (rows[expression + 1], "#");
    // Rows stack without gaps: 30 for a heading, 40 for an entry, 4 below the last.
    int height = 4;
    // Five headings and, say, 20 entries would give 4 + 150 + 800 = 954.
    for (const auto& r : rows)
        height += r == "#" ? 30 : 40;
    EXPECT_EQ (browser.listArea().getHeight(), height);
}

TEST (ModuleBrowser, FilterIgnoresCaseAndHidesEmptyGroups)
{
    ModuleBrowser browser;
    browser.setSize (260, 2000);
    const struct
    {
        const char* text;
        bool anything;
    } cases[] = { { "lfo", true }, { "LFO", true }, { "  Reverb ", true }, { "zzqx", false }, { "\x01\x02\x1b\x7f", false } };
    // Holds the rows found for "lfo" so that "LFO" can be compared with them. The lower-case row
    // must therefore stay ahead of the upper-case one in the table.
    juce::StringArray lower;
    for (const auto& c : cases)
    {
        type (browser, c.text);
        const auto rows = shownRows (browser);
        EXPECT_EQ (! rows.isEmpty(), c.anything) << c.text << " field [" << browser.search().getText().toStdString() << "]";
        // Every shown group heading is followed by one of its entries.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] == "#")
                EXPECT_TRUE (i + 1 < rows.size() && rows[i + 1] != "#") << c.text;
        // Checks one direction only: what is shown must match, not that all matches are shown.
        // Inside this loop the name type means the row's string and hides the helper function.
        for (const auto& type : rows)
            if (type != "#")
                EXPECT_TRUE (moduleMatches (entryOf (browser, type)->desc, browser.search().getText())) << type;
        if (juce::String (c.text) == "lfo")
            lower = rows;
        if (juce::String (c.text) == "LFO")
            EXPECT_EQ (rows, lower);
        // With no rows left, only the 4 px below the list remain.
        if (! c.anything)
            EXPECT_EQ (browser.listArea().getHeight(), 4);
    }
    EXPECT_TRUE (lower.contains ("lfo"));
    EXPECT_FALSE (lower.contains ("osc"));

    // Escape empties the field and shows everything again.
    type (browser, "lfo");
    ASSERT_TRUE (browser.search().onEscapeKey != nullptr);
    // No message loop runs after this call, so the handler itself has to bring the list up to date
    // before it returns. The assertion above guards against calling an empty std::function, which
    // would throw.
    browser.search().onEscapeKey();
    EXPECT_TRUE (browser.search().getText().isEmpty());
    EXPECT_EQ (headingsShown (shownRows (browser)), 5);
}

TEST (ModuleBrowser, AddsThroughItsHooks)
{
    ModuleBrowser browser;
    browser.setSize (260, 2000);
    juce::StringArray wired, only;
    browser.onAddAndWire = [&] (const ModuleDesc& d) { wired.add (d.type); };
    browser.onAddOnly = [&] (const ModuleDesc& d) { only.add (d.type); };
    auto* osc = entryOf (browser, "osc");
    auto* reverb = entryOf (browser, "reverb");
    ASSERT_NE (osc, nullptr);
    ASSERT_NE (reverb, nullptr);
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    const juce::MouseEvent e (*source, { 20.0f, 20.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, osc, osc,
                              juce::Time(), { 20.0f, 20.0f }, juce::Time(), 2, false);
    // A double-click and menu item 1 both add with wiring, while item 2 adds the module alone.
    // That is why osc is collected twice and reverb once, and answer 0 reaches neither hook.
    osc->mouseDoubleClick (e);
    reverb->menuChosen (2);
    reverb->menuChosen (0); // dismissed
    osc->menuChosen (1);
    EXPECT_EQ (wired, juce::StringArray ("osc", "osc"));
    EXPECT_EQ (only, juce::StringArray ("reverb"));

    // A small move starts no drag (there is no container here either way, and nothing breaks).
    const juce::MouseEvent drag (*source, { 22.0f, 21.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, osc, osc,
                                 juce::Time(), { 20.0f, 20.0f }, juce::Time(), 1, true);
    // From (20, 20) to (22, 21) is a little over 2 px.
    osc->mouseDrag (drag);

    EXPECT_EQ (moduleDragDescription (osc->desc), "module:voice:osc");
    EXPECT_EQ (moduleDragDescription (reverb->desc), "module:fx:reverb");
    EXPECT_EQ (moduleDragDescription (expressionModuleDesc()), "module:voice:expression");
}

TEST (ModuleBrowser, SubtitlesTakeTheFirstPhrase)
{
    // The osc entry has a subtitle of its own, and its help text is ignored. Otherwise the help is
    // cut at the first colon, bracket, comma or full stop, while the hyphen in Low-pass does not
    // cut. Trailing dots are dropped. A comma at the very start is passed over, because cutting
    // there would leave an empty subtitle.
    const struct
    {
        const char* type;
        const char* help;
        const char* subtitle;
    } cases[] = {
        { "osc", "anything", "The basic waves, in tune" },
        { "x", "Echo: repeats of the sound. More", "Echo" },
        { "x", "Low-pass (dark), then more.", "Low-pass" },
        { "x", "Warm, round and soft", "Warm" },
        { "x", "One phrase only...", "One phrase only" },
        { "x", ", leading comma. Then", ", leading comma" },
    };
    for (const auto& c : cases)
    {
        ModuleDesc d;
        d.type = c.type;
        d.help = c.help;
        EXPECT_EQ (moduleSubtitle (d), juce::String (c.subtitle)) << c.help;
    }
}

TEST (ModuleBrowser, EntryCirclesTakeTheRoleColour)
{
    ModuleBrowser browser;
    browser.setSize (260, 2000);
    // Sources and modulators take their colour from the palette by role; expression and reverb are
    // expected in fixed greys.
    const struct
    {
        const char* type;
        juce::Colour colour;
    } cases[] = { { "osc", ui::roleColour ("source") }, { "lfo", ui::roleColour ("modulator") },
                  { "expression", juce::Colour (0xffcfcfcf) }, { "reverb", juce::Colour (0xfff2f2f2) } };
    for (const auto& c : cases)
    {
        auto* entry = entryOf (browser, c.type);
        ASSERT_NE (entry, nullptr) << c.type;
        // An entry is 40 px high, so y = 20 is the circle's middle row, and x = 9 puts its left
        // edge at 6. The alpha is forced to full below so that only the colour itself is compared.
        const auto image = entry->createComponentSnapshot (entry->getLocalBounds(), true, 1.0f);
        // Inside the circle, clear of the icon's strokes: 3 px in from its left edge.
        EXPECT_EQ (image.getPixelAt (9, 20).withAlpha (1.0f), c.colour) << c.type;
    }
}
} // namespace kt
