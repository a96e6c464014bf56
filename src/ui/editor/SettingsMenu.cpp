/*
 * Builds the settings menu as a tree of plain items from one snapshot of values, then converts
 * that tree to the framework's menu or searches it by result. Each choice is told apart by its
 * number alone: a window size is its own percentage, 60 to 200, while zooms start from 1000 and
 * frame rates from 2000. The fixed results must therefore stay clear of those ranges.
 */
#include "ui/editor/SettingsMenu.h"

#include "ui/editor/KeyboardLayouts.h"

#include <cmath>

namespace kt::ui::settingsmenu
{
namespace
{
Item entry (const juce::String& text, int result, bool ticked = false, bool enabled = true)
{
    Item item;
    item.text = text;
    item.result = result;
    item.ticked = ticked;
    item.enabled = enabled;
    return item;
}

Item separator()
{
    Item item;
    item.kind = Item::Kind::separator;
    return item;
}

Item header (const juce::String& text)
{
    Item item;
    item.kind = Item::Kind::header;
    item.text = text;
    return item;
}

Item submenu (const juce::String& text, std::vector<Item> items)
{
    Item item;
    item.kind = Item::Kind::submenu;
    item.text = text;
    item.items = std::move (items);
    return item;
}

juce::String percent (int value)
{
    return juce::String (value) + " %";
}
} // namespace

// An empty area means no display was found, and then no size is ruled out. On 1920 x 1080, 100 %
// needs 1447 x 933 and fits; 125 % needs 1807 x 1158 and is too high. The comparison is strict, so
// an exact match does not fit.
bool sizeFits (int percent, juce::Rectangle<int> userArea)
{
    const int w = userArea.getWidth(), h = userArea.getHeight();
    if (w <= 0 || h <= 0)
        return true;
    return juce::roundToInt (1440.0 * percent / 100.0) + 7 < w && juce::roundToInt (900.0 * percent / 100.0) + 33 < h;
}

std::vector<Item> build (const Input& in)
{
    std::vector<Item> menu;
    if (in.newerVersion.isNotEmpty())
    {
        menu.push_back (entry (juce::String::fromUTF8 ("Update available… ") + in.newerVersion, updateAvailable));
        menu.push_back (separator());
    }
    menu.push_back (header ("Display"));

    const float scale100 = 100.0f * in.windowScale;
    std::vector<Item> sizes;
    // The tolerance absorbs float error, as 0.9 has no exact float, and the sizes lie at least 10
    // apart, so two are never ticked together. At 93 % none is ticked, but the submenu's title
    // still shows the value.
    for (const int n : windowSizes)
        sizes.push_back (entry (percent (n), n, ! in.fullScreen && std::abs (scale100 - (float) n) < 1.0f, sizeFits (n, in.userArea)));
    if (in.offersFullScreen)
    {
        sizes.push_back (separator());
        sizes.push_back (entry ("Full screen (F11)", fullScreen, in.fullScreen));
    }
    menu.push_back (submenu ("Window size: " + (in.fullScreen ? juce::String ("Full screen") : percent (juce::roundToInt (scale100))),
                             std::move (sizes)));

    // Shows the zoom in effect, not the one asked for: a zoom of 1.1 under a limit of 0.95 reads
    // "95 %", with 100 and 110 disabled.
    const float zoom100 = 100.0f * juce::jmin (in.zoom, in.zoomLimit);
    std::vector<Item> zoomItems;
    // The small margin keeps a zoom equal to the limit enabled despite rounding.
    for (const int n : zooms)
        zoomItems.push_back (entry (percent (n), zoomBase + n, std::abs (zoom100 - (float) n) < 1.0f,
                                    (float) n / 100.0f <= in.zoomLimit + 0.0001f));
    menu.push_back (submenu ("Zoom: " + percent (juce::roundToInt (zoom100)), std::move (zoomItems)));

    std::vector<Item> rates;
    for (const int f : frameRates)
        rates.push_back (entry (juce::String (f) + " fps", frameRateBase + f, f == in.frameRate));
    menu.push_back (submenu ("Frame rate: " + juce::String (in.frameRate) + " fps", std::move (rates)));

    menu.push_back (entry ("Keep 16:10 proportions", keepProportions, in.fixedShape));
    menu.push_back (entry ("Animate modulations", animateModulations, in.liveModulation));

    menu.push_back (header ("Computer keys"));
    menu.push_back (entry ("Auto (" + keys::layoutName (in.detectedLayout) + ")", autoLayout, ! in.layoutChoice.has_value()));
    // An empty choice equals no layout, so Auto is then the only one ticked.
    for (const auto layout : { keys::Layout::qwerty, keys::Layout::azerty, keys::Layout::qwertz })
        menu.push_back (entry (keys::layoutName (layout), firstLayout + (int) layout, in.layoutChoice == layout));

    menu.push_back (separator());
    menu.push_back (entry (juce::String::fromUTF8 ("Report a problem…"), reportProblem));
    return menu;
}

// Each submenu is a menu of its own, so the look is passed down through the recursion. The menu
// does not own the look, which must outlive its use.
juce::PopupMenu toPopupMenu (const std::vector<Item>& items, juce::LookAndFeel* look)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (look);
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case Item::Kind::separator: menu.addSeparator(); break;
            case Item::Kind::header: menu.addSectionHeader (item.text); break;
            case Item::Kind::submenu: menu.addSubMenu (item.text, toPopupMenu (item.items, look)); break;
            case Item::Kind::item: menu.addItem (item.result, item.text, item.enabled, item.ticked); break;
        }
    }
    return menu;
}

// Searches depth first and returns the first match, disabled items included, so the caller has to
// check enabled. The pointer leads into the given list and is valid only while that list is
// unchanged.
const Item* find (const std::vector<Item>& items, int result)
{
    for (const auto& item : items)
    {
        // Separators, headers and submenus keep the default result 0, so the kind is tested as
        // well.
        if (item.kind == Item::Kind::item && item.result == result)
            return &item;
        if (const auto* inner = find (item.items, result))
            return inner;
    }
    return nullptr;
}
} // namespace kt::ui::settingsmenu
