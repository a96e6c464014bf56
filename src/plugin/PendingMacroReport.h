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
// the macros quietly and arms this instead; a restore cancels it; otherwise, once a block has
// been rendered since (the host's call sequence is over by then), a thread of its own tells the
// host the macro values of that moment, with the message thread held still, and they reach the
// host with the block after.
class PendingMacroReport : private juce::Thread
{
public:
    // tell: reports the current macro values (called on this object's thread, message thread
    // held still).
    explicit PendingMacroReport (std::function<void()> tell);
    ~PendingMacroReport() override;

    // Host thread holding the message thread still: the values are owed.
    void arm();
    // Host thread holding the message thread still: a restore set the values; nothing is owed.
    void cancel();
    // Audio thread, after a rendered block: lock-free, no allocation.
    void blockRendered() noexcept
    {
        if (owed.load (std::memory_order_acquire))
            rendered.store (true, std::memory_order_release);
    }

    // Host thread holding the message thread still: takes the report to give it there; false
    // when none was owed.
    bool take() noexcept { return owed.exchange (false, std::memory_order_acq_rel); }
    // Any thread: whether a report is owed and not sent yet.
    bool isOwed() const noexcept { return owed.load (std::memory_order_acquire); }
    // Stops the thread (message thread, before the processor's members go).
    void stop();

private:
    void run() override;

    std::function<void()> tell;
    std::atomic<bool> owed { false };
    std::atomic<bool> rendered { false };
};
} // namespace kt
