/*
 * Drives UndoHistory through pushes and one undo, and reads back its undo, redo and trimmed steps
 * and its position. One test covers a repeated push, the other the size limits.
 */
#include "plugin/UndoHistory.h"

#include <gtest/gtest.h>

namespace kt::test
{
namespace
{
TEST (UndoHistory, PushingTheSameTextTwiceKeepsOneEntryAndTheRedoStack)
{
    UndoHistory history;
    history.push ("a");
    history.push ("b");
    ASSERT_TRUE (history.takeUndo ("c").has_value()); // undo: a; redo: c
    // The undo step on top is already "a", so this push adds nothing and "c" can still be redone.
    history.push ("a");
    EXPECT_EQ (history.undoSteps().size(), 1u);
    EXPECT_EQ (history.redoSteps().size(), 1u);
    EXPECT_EQ (history.position(), 2);

    history.push ("d");
    EXPECT_TRUE (history.redoSteps().empty()) << "a new step drops the redo steps";
    EXPECT_EQ (history.position(), 3);
}

TEST (UndoHistory, TheUndoStackKeepsAHundredEntriesAndTheLastEightTrimmed)
{
    UndoHistory history;
    std::vector<juce::String> pushed;
    for (int i = 1; i <= 110; ++i)
    {
        pushed.push_back ("Step " + juce::String (i));
        history.push (pushed.back());
        // The 101st push moves "Step 1" from the undo stack to the trimmed steps.
        if (i == 101)
        {
            EXPECT_EQ (history.undoSteps().size(), 100u);
            ASSERT_EQ (history.trimmedSteps().size(), 1u);
            EXPECT_EQ (history.trimmedSteps()[0].text, pushed[0]);
        }
    }
    EXPECT_EQ (history.undoSteps().size(), 100u);
    EXPECT_EQ (history.undoSteps().front().text, pushed[10]);
    ASSERT_EQ (history.trimmedSteps().size(), 8u);
    // Steps 1 to 10 have left the stack and eight are kept, so "Step 3", pushed[2], comes first.
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (history.trimmedSteps()[k].text, pushed[k + 2]) << "entries 3 to 10, oldest first";
    // The position still counts the steps that were dropped.
    EXPECT_EQ (history.position(), 110);
}
} // namespace
} // namespace kt::test
