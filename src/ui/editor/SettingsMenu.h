#pragma once

#include "ui/editor/KeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace kt::ui
{
// The settings button's menu as plain data, built fresh from the current values on every click,
// so that a test can read its items and choose one without opening a window. Message thread.
namespace settingsmenu
{
// What each item hands back to the content's handler.
enum Result : int
{
    dismissed = 0,
    fullScreen = 1,
    animateModulations = 2,
    keepProportions = 4,
    autoLayout = 10,
    firstLayout = 11, // + the layout's value
    reportProblem = 30,
    updateAvailable = 40,
    zoomBase = 1000,      // + the percentage
    frameRateBase = 2000, // + frames per second
};

inline constexpr int windowSizes[] = { 60, 75, 90, 100, 125, 150, 175, 200 };
inline constexpr int zooms[] = { 70, 80, 90, 100, 110 };
inline constexpr int frameRates[] = { 30, 60 };

struct Item
{
    enum class Kind
    {
        item,
        separator,
        header,
        submenu
    };
    Kind kind = Kind::item;
    juce::String text;
    int result = 0;
    bool enabled = true, ticked = false;
    std::vector<Item> items; // a submenu's own
};

// The values the menu reflects.
struct Input
{
    juce::String newerVersion; // empty: no newer version known
    float windowScale = 1.0f;
    bool fullScreen = false;
    bool offersFullScreen = false; // only the standalone window can go full screen
    float zoom = 1.0f, zoomLimit = 1.0f;
    bool fixedShape = false;
    int frameRate = 60;
    bool liveModulation = true;
    std::optional<keys::Layout> layoutChoice; // empty: Auto
    keys::Layout detectedLayout = keys::Layout::qwerty;
    juce::Rectangle<int> userArea; // the display's usable area; empty when none was found
};

std::vector<Item> build (const Input& in);
// Whether a window of this size (a percentage) fits the user area with its frame.
bool sizeFits (int percent, juce::Rectangle<int> userArea);

// The framework's menu for the items.
juce::PopupMenu toPopupMenu (const std::vector<Item>& items, juce::LookAndFeel* look);
// Finds an item by its result anywhere in the tree; nullptr when there is none.
const Item* find (const std::vector<Item>& items, int result);

// Shows the items and later calls back with the chosen result (0 when dismissed). The content's
// default opens the framework's pop-up menu asynchronously on the settings button.
using Presenter = std::function<void (std::vector<Item> items, std::function<void (int)> onResult)>;
} // namespace settingsmenu
} // namespace kt::ui
