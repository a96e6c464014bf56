#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace kt
{
// The macro values a program load on a host's thread still owes the blocks.
//
// A VST3 host that sets the program and then restores a project in the same breath (Ardour
// does, on reopening a session) must end with the restored values. The plug-in's wrapper
// queues every value it is told off the message thread and sends the queue with the next
// block, and drops what it is told during a restore, so a program load that told the wrapper
// at once would have its values sent after the restore, over the restored ones, with nothing
// able to take them back. Such a load sets the macros quietly, tells the host directly on its
// own thread (where a restore can tell it again) and arms this; a restore cancels it.
// A host told on its thread is owed nothing more: the wrapper would send a report read now
// with a later block, after (and over) any value the host sets in between. Only a host without
// a component handler is owed the blocks' report: once a block has been rendered since (the
// host's call sequence is over by then), a thread of its own tells the wrapper the macro
// values of that moment, with the message thread held still.
class PendingMacroReport : private juce::Thread
{
public:
    // tellBlocks: tells the wrapper the current macro values (called on this object's thread,
    // message thread held still).
    explicit PendingMacroReport (std::function<void()> tellBlocks);
    ~PendingMacroReport() override;

    // Host thread holding the message thread still: a program load set the values; hostHeard
    // says the host was told them on its thread (the blocks are then owed nothing).
    void arm (bool hostHeard);
    // Host thread holding the message thread still: a restore set the values; the blocks are
    // owed nothing. True when the host heard a program load's values since the last block
    // (it is to be told the restored ones).
    bool cancel();
    // Audio thread, after a rendered block: lock-free, no allocation.
    void blockRendered() noexcept
    {
        if (owedToBlocks.load (std::memory_order_acquire))
            rendered.store (true, std::memory_order_release);
        if (heardSinceBlock.load (std::memory_order_acquire))
            heardSinceBlock.store (false, std::memory_order_release);
    }
    // Stops the thread (message thread, before the processor's members go).
    void stop();

private:
    void run() override;

    std::function<void()> tellBlocks;
    std::atomic<bool> owedToBlocks { false };
    std::atomic<bool> heardSinceBlock { false };
    std::atomic<bool> rendered { false };
};
} // namespace kt
