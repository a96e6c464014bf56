#pragma once

#include "ui/panels/InspectorRows.h"

#include <array>
#include <set>

namespace kt::inspector
{
// One modulation target listed under a recipe line.
struct RecipeTarget
{
    juce::String name, param, note, source;
    juce::Colour colour;
    int modulation = -1;
};

// One module of the recipe: its dot, name, what it does and, for modulators, what it drives.
struct RecipeLine
{
    juce::String name, description;
    juce::Colour colour;
    bool bypassed = false;
    ui::Selection selection;
    juce::String moduleId;
    std::vector<RecipeTarget> targets;
    juce::String singleTarget;
    juce::Colour singleTargetColour;
    std::vector<int> modulations;
    bool bypassable = false;
};

// The four lists of the overview's recipe: 0 Source, 1 Shape, 2 Movement, 3 FX.
using RecipeLists = std::array<std::vector<RecipeLine>, 4>;

// Builds a voice module's line into its section.
void buildRecipeLines (const Patch& patch, RecipeLists& sections, const PatchModule& module, juce::Colour colour, int section,
                       const ui::Selection& selection);
// The line of the built-in sources (velocity, mod wheel ...).
RecipeLine expressionLine (const Patch& patch);

// The description column of a line; the marked form also gives where each target's text starts.
juce::AttributedString recipeLineText (const RecipeLine& line);
juce::AttributedString recipeLineTextMarked (const RecipeLine& line, std::vector<int>& starts);

// A titled section of recipe lines that previews a line under the mouse, opens it on a click
// and switches it on or off with its power button.
class RecipeSection final : public Item
{
public:
    RecipeSection (juce::String title, std::vector<RecipeLine> lines, float nameColumnWidth, const std::set<juce::String>* highlighted);

    int heightForWidth (int width) override;
    void mouseMove (const juce::MouseEvent& e) override { moduleAt (e.position); }
    void mouseExit (const juce::MouseEvent&) override { moduleAt ({ -1.0f, -1.0f }); }
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void moduleAt (juce::Point<float> p);

    juce::String title;
    std::vector<RecipeLine> lines;
    std::vector<juce::Rectangle<float>> lineRects;
    float nameColumnWidth = 0.0f;
    const std::set<juce::String>* highlighted = nullptr;
    int hoveredLine = -1, hoveredTarget = -1;
    bool hoverOnButton = false;
    std::function<void (const ui::Selection&, const std::vector<int>&)> onHover;
    std::function<void (const RecipeLine&)> onToggle;
    std::function<void (const ui::Selection&)> onSelect;

private:
    float descriptionWidth() const;
};
} // namespace kt::inspector
