#pragma once

#include "ui/host/Selection.h"

#include "patch/Patch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kt::ui
{
// The canvas's model: the patch shown, its nodes with their cells, the effect lanes and chip
// knobs, the Expression node, and the view state that follows the editor (selection, marks,
// highlight). Built only by GraphCanvas::rebuildNodes; read by the painters, hit testing and
// the gestures. Message thread.
struct GraphModel
{
    struct Cell
    {
        int param = 0; // index in the kind's parameter list
        juce::Rectangle<float> bounds;
    };

    struct Node
    {
        Selection target;
        const PatchModule* module = nullptr;
        juce::Rectangle<float> bounds;
        uint32_t colour = 0; // filled by the painter from the kind's role
        bool voiceSide = false;
        bool isModulator = false;
        bool isArp = false;
        std::vector<Cell> cells;
        std::vector<juce::Point<float>> inputs;
        std::optional<juce::Point<float>> output;
        std::optional<juce::Rectangle<float>> displayArea, stepsArea, shapePaletteArea, eqBandRow, eqTypeRow,
            compressorArea, filterArea, sourceArea, previewArea, generateButton, recordButton;
        bool noteRows = false;
        int rowCount = 0;
        std::optional<juce::Rectangle<float>> bypassButton;
    };

    struct Lane
    {
        juce::Rectangle<float> bounds;
        juce::String label;
        uint32_t colour = 0xffffd400;
        int send = -1;
        juce::String prefix;
    };

    struct ChipKnob
    {
        int lane = 1;
        juce::String key, label, unit;
        double min = 0.0, max = 1.0;
        float value = 0.0f;
        float loadedValue = 0.0f;
        juce::Point<float> centre;
    };

    const Patch* patch = nullptr;
    Selection selection;
    Selection highlightedModule;
    std::map<juce::String, juce::String> changedValues;
    std::set<juce::String> addedModules, changedModules, changedCables;
    juce::Rectangle<int> cardArea;
    juce::String highlightKey;
    std::vector<Node> nodes;
    std::vector<Lane> lanes;
    std::vector<ChipKnob> chipKnobs;
    bool hasExpression = false;
    juce::Rectangle<float> expressionBounds;
    juce::StringArray expressionSources;
    std::vector<juce::Point<float>> expressionPorts;
    std::vector<int> highlightedRoutes;
    std::map<juce::String, float> seqHeights;
    bool storedOverlap = false;
    int expressionRingSeen = -1;
    std::vector<std::vector<std::vector<int>>> modsByParam;
    std::vector<std::vector<float>> liveValues;
    std::vector<int> lastShown;
    std::vector<juce::Rectangle<float>> sendRows;
    std::vector<juce::Rectangle<float>> addEffectButtons;
    juce::Rectangle<float> effectsArea;

    // Any node, voice or effect, by module id; -1 when none shows it.
    int nodeOfModule (const juce::String& id) const;
    // The indices of the patch modulations aimed at parameter param of the node (one of nodes),
    // in patch order; empty for another node or a parameter out of range.
    const std::vector<int>& modulationsOf (const Node& node, int param) const;
};
} // namespace kt::ui
