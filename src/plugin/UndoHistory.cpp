/*
 * Keeps three stacks, each with its newest entry at the back. Undo and redo move one entry out to
 * the caller and put the present text, with the current directions, on the opposite stack. Neither
 * applies the returned entry's directions; restoreDirections does that.
 */
#include "plugin/UndoHistory.h"

namespace kt
{
void UndoHistory::push (juce::String text)
{
    // A repeat also leaves the redo steps and pushCount as they were.
    if (! undoStack.empty() && undoStack.back().text == text)
        return;
    undoStack.push_back ({ std::move (text), directions });
    ++pushCount;
    if (undoStack.size() > undoLimit)
    {
        trimmedUndo.push_back (std::move (undoStack.front()));
        undoStack.erase (undoStack.begin());
        if (trimmedUndo.size() > trimmedLimit)
            trimmedUndo.erase (trimmedUndo.begin());
    }
    redoStack.clear();
}

std::optional<UndoEntry> UndoHistory::takeUndo (const juce::String& presentText)
{
    if (undoStack.empty())
        return std::nullopt;
    auto entry = std::move (undoStack.back());
    undoStack.pop_back();
    redoStack.push_back ({ presentText, directions });
    return entry;
}

std::optional<UndoEntry> UndoHistory::takeRedo (const juce::String& presentText)
{
    if (redoStack.empty())
        return std::nullopt;
    auto entry = std::move (redoStack.back());
    redoStack.pop_back();
    undoStack.push_back ({ presentText, directions });
    return entry;
}

void UndoHistory::clear()
{
    // pushCount is kept, so position() never goes backwards.
    undoStack.clear();
    redoStack.clear();
    trimmedUndo.clear();
    directions.clear();
}

void UndoHistory::foldNewest (int64_t pushed)
{
    if (pushed < 2 || undoStack.empty())
        return;
    // Stopping at size - 1 leaves at least one entry. With 3 pushed and 100 held, the last 2 go
    // and the first of the three stays.
    const auto drop = (size_t) juce::jmin ((int64_t) pushed - 1, (int64_t) undoStack.size() - 1);
    undoStack.erase (undoStack.end() - (std::ptrdiff_t) drop, undoStack.end());
    // Entries the steps pushed out at the bottom come back.
    for (size_t i = 0; i < drop && ! trimmedUndo.empty(); ++i)
    {
        // Newest trimmed entry first, each put in front of the last, which restores the original
        // order.
        undoStack.insert (undoStack.begin(), std::move (trimmedUndo.back()));
        trimmedUndo.pop_back();
    }
}

int UndoHistory::directionPosition (const juce::String& name) const
{
    const auto found = directions.find (name);
    return found != directions.end() ? found->second : 0;
}
} // namespace kt
