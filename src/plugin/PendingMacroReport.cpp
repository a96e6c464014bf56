#include "plugin/PendingMacroReport.h"

namespace kt
{
PendingMacroReport::PendingMacroReport (std::function<void()> tell)
    : juce::Thread ("MARLIN macro report"), tellBlocks (std::move (tell))
{
}

PendingMacroReport::~PendingMacroReport()
{
    stop();
}

void PendingMacroReport::arm (bool hostHeard)
{
    rendered.store (false, std::memory_order_release);
    heardSinceBlock.store (hostHeard, std::memory_order_release);
    // A host told on its own thread already holds the values (and has handed them to the
    // controller and the processor); a report through the blocks on top would be read now and
    // sent with a later block, over whatever the host sets in between.
    owedToBlocks.store (! hostHeard, std::memory_order_release);
    if (hostHeard)
    {
        notify();
        return;
    }
    if (! isThreadRunning())
        startThread();
    notify();
}

bool PendingMacroReport::cancel()
{
    owedToBlocks.store (false, std::memory_order_release);
    notify();
    return heardSinceBlock.exchange (false, std::memory_order_acq_rel);
}

void PendingMacroReport::stop()
{
    owedToBlocks.store (false, std::memory_order_release);
    signalThreadShouldExit();
    notify();
    stopThread (2000);
}

void PendingMacroReport::run()
{
    while (! threadShouldExit())
    {
        if (! owedToBlocks.load (std::memory_order_acquire))
        {
            wait (-1);
            continue;
        }
        // The audio thread cannot wake a waiting thread without a lock, so this looks every
        // few milliseconds while a report is owed (only then).
        if (! rendered.load (std::memory_order_acquire))
        {
            wait (2);
            continue;
        }

        // Gives up when asked to stop while waiting for the message thread.
        const juce::MessageManagerLock hold (this);
        if (! hold.lockWasGained())
            return;
        // A restore that came meanwhile cancelled the report (under the same hold).
        if (owedToBlocks.exchange (false, std::memory_order_acq_rel))
        {
            rendered.store (false, std::memory_order_release);
            tellBlocks();
        }
    }
}
} // namespace kt
