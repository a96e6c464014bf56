#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace kt
{
// The macro values a program load on a host's thread still owes the host.
//
// A VST3 host that sets the program and then restores a project in the same breath (Ardour
// does, on reopening a session) must hear only the restored values: the plug-in's wrapper
// queues every value it is told off the message thread and sends the queue with the next
// block, and drops what it is told during a restore, so a program load that told the host at
// once would have its values sent after the restore, over the restored ones. Such a load sets
// the macros quietly and arms this instead; a restore cancels it. Otherwise the values are
// given in two ways, each once:
// - to the blocks: once a block has been rendered since (the host's call sequence is over by
//   then), a thread of its own tells the wrapper the macro values of that moment, with the
//   message thread held still, and they reach the host with the block after;
// - on the host's thread: the next time the host reads the instrument's state there (a host
//   built on the framework takes the blocks' reports only into its controller, not into the
//   values it shows, and one that never renders hears nothing from the blocks).
class PendingMacroReport : private juce::Thread
{
public:
    // tellBlocks: tells the wrapper the current macro values (called on this object's thread,
    // message thread held still).
    explicit PendingMacroReport (std::function<void()> tellBlocks);
    ~PendingMacroReport() override;

    // Host thread holding the message thread still: the values are owed.
    void arm();
    // Host thread holding the message thread still: a restore set the values; nothing is owed.
    void cancel();
    // Audio thread, after a rendered block: lock-free, no allocation.
    void blockRendered() noexcept
    {
        if (owedToBlocks.load (std::memory_order_acquire))
            rendered.store (true, std::memory_order_release);
    }

    // Any thread: whether the host's thread is still owed the values.
    bool isOwedOnHostThread() const noexcept { return owedOnHostThread.load (std::memory_order_acquire); }
    // Host thread holding the message thread still: takes the report to give it there; false
    // when none was owed. The blocks' report still follows: it is what tells the parameters'
    // own listeners (an editor's knobs).
    bool takeForHostThread() noexcept { return owedOnHostThread.exchange (false, std::memory_order_acq_rel); }
    // Stops the thread (message thread, before the processor's members go).
    void stop();

private:
    void run() override;

    std::function<void()> tellBlocks;
    std::atomic<bool> owedToBlocks { false };
    std::atomic<bool> owedOnHostThread { false };
    std::atomic<bool> rendered { false };
};
} // namespace kt
