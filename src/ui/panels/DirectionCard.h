#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kt
{
class MarlinProcessor;
struct CommandRecord;

// The change card over the graph: what the last assistant change did, one line per setting that
// moved with its old and new value, and buttons to go a step further or back, undo, fold or
// close. It only shows and lays out; its owner acts on the buttons. Message thread only.
class DirectionCard : public juce::Component
{
public:
    explicit DirectionCard (MarlinProcessor& processor);

    std::function<void (int)> onStep; // +1 further, -1 a little less
    std::function<void()> onUndo, onClose;
    std::function<void (bool)> onFold;

    struct ChangeLine
    {
        juce::String text, from, to;
        bool indented = false;
    };

    void showChange (const CommandRecord& record);
    void setFolded (bool shouldFold);
    void updateButtons();
    // An edit made elsewhere after this change was shown: the steps and Undo no longer apply.
    void markChangedSince();
    // The card's own wish for its height when unfolded at a width.
    int contentHeight (int width) const;
    int titleHeight (int width) const;
    // How many lines fit in a height at a width; when not all do, room is left for the line that
    // counts the rest (moreText).
    int linesThatFit (int space, int width) const;
    static juce::String moreText (int hidden);

    juce::String title, summary;
    std::vector<ChangeLine> lines;
    std::map<juce::String, juce::String> changedValues;
    std::set<int> changedMacros;
    std::set<juce::String> touchedModules, addedModules, addedLinks;
    bool folded = false;
    // The patch history moved after this change was shown.
    bool stale = false;
    bool canStep = false;
    juce::TextButton lessButton { "-" }, furtherButton { "+" }, undoButton { "Undo" }, foldButton, closeButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int lineHeight (const ChangeLine& line, int width) const;
    juce::TextLayout layoutSummary (int width) const;
    juce::TextLayout layoutChangeLine (const ChangeLine& line, int width) const;
    bool stepsShown() const;
    void addMacroConsequences (const juce::String& macroId, const juce::var& before, const juce::var& after);

    MarlinProcessor& processor;
};
} // namespace kt
