#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kt::ui
{
// What the content's layout depends on besides its size.
struct ContentLayoutInput
{
    int width = 1440, height = 900; // logical units
    bool showPiano = true;
    bool showLeftPanel = true;
    bool showModules = true;
    bool tempoVisible = false;
    // Widths of the assistant's suggestion chips: each chip text's width in its font, rounded up.
    std::vector<int> chipTextWidths;
    // The assistant panel's hint height for a column width.
    std::function<int (int)> hintHeight;
    // The change card: shown, folded, and the height its content asks for when unfolded.
    bool cardVisible = false;
    bool cardFolded = false;
    int cardContentHeight = 0;
    // The macros row: the number of used knobs shown, and whether the "+ Add" knob shows.
    int usedMacroKnobs = 0;
    bool addKnobVisible = false;
};

// Every box of the content, in logical units; boxes never have a negative size.
struct ContentLayout
{
    juce::Rectangle<int> brand, patchSelector, openButton, saveButton, folderButton, dividerBounds;
    juce::Rectangle<int> undoButton, redoButton, historyButton, settingsButton, tempoBox;
    juce::Rectangle<int> statusTags, stopButton, meters;
    juce::Rectangle<int> keyboard, playingBar, middle;
    juce::Rectangle<int> assistantPanel, inspector, leftFoldTab, moduleBrowser, modulesFoldTab;
    juce::Rectangle<int> canvas, macrosRow, macrosCaption, addKnob, directionCard, cardArea;
    std::vector<juce::Rectangle<int>> usedKnobs;
    float keyWidth = 0.0f;
    int chipPartHeight = 0;
    // Separator lines (one unit high, whole width) and the card behind the left column.
    std::vector<int> lineYs;
    juce::Rectangle<int> leftCard;
};

ContentLayout layoutContent (const ContentLayoutInput& in);
} // namespace kt::ui
