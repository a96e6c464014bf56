#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kt
{
// The positions of the bank directions ("brighter" two steps up ...), by direction name.
using DirectionSteps = std::map<juce::String, int>;

// One snapshot of the undo or redo history.
struct UndoEntry
{
    juce::String text;
    DirectionSteps directionSteps;
};

// The undo and redo steps of the patch being edited, each with the direction positions of its
// moment, and the direction positions now. Message thread only.
class UndoHistory
{
public:
    static constexpr size_t undoLimit = 100;
    // Entries pushed out at the bottom, kept so that a multi-step request folded into one step
    // can give them back.
    static constexpr size_t trimmedLimit = 8;

    // Records the patch text from before an edit and drops the redo steps; the same text as the
    // newest entry records nothing.
    void push (juce::String text);
    // Takes the newest undo (redo) step; the present, text and positions, becomes the newest redo
    // (undo) step. Empty when there is none.
    std::optional<UndoEntry> takeUndo (const juce::String& presentText);
    std::optional<UndoEntry> takeRedo (const juce::String& presentText);
    // A new sound: no steps, no positions.
    void clear();
    // Folds the newest `pushed` entries into one (the first of them), giving back the entries they
    // pushed out at the bottom.
    void foldNewest (int64_t pushed);

    // The count of entries ever pushed: a position that tells how many steps an operation made.
    int64_t position() const { return pushCount; }
    const std::vector<UndoEntry>& undoSteps() const { return undoStack; }
    const std::vector<UndoEntry>& redoSteps() const { return redoStack; }
    const std::vector<UndoEntry>& trimmedSteps() const { return trimmedUndo; }

    // Direction positions now.
    const DirectionSteps& directionSteps() const { return directions; }
    int directionPosition (const juce::String& name) const;
    void setDirectionPosition (const juce::String& name, int position) { directions[name] = position; }
    void restoreDirections (const DirectionSteps& steps) { directions = steps; }
    void clearDirections() { directions.clear(); }

private:
    std::vector<UndoEntry> undoStack, redoStack, trimmedUndo;
    int64_t pushCount = 0;
    DirectionSteps directions;
};
} // namespace kt
