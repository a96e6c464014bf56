#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace kt
{
// A host call that changes the patch, arriving on a thread of the host's own. Hosts read back
// what they set as soon as the call returns (a JUCE-hosted VST3 reads the parameters straight
// after setState, and may render the next block right after a program change), so the work is
// done before the call returns, on the calling thread, with the message thread held still
// meanwhile: everything the message thread owns is safe to touch. On the message thread itself,
// or in a process without a message loop, it is the plain call.
class HostThreadWork
{
public:
    HostThreadWork()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && ! mm->currentThreadHasLockedMessageManager())
            hold.emplace();
    }

    // Whether the work may tell the host about itself (program changed, parameters moved). A
    // VST3 host expects those calls on its own thread, which the plug-in's message thread is
    // not unless the host drives it; and a host that asked for the change reads the result
    // itself. So only work started on the message thread (the editor, the file watch) tells.
    static bool mayTellHost()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm == nullptr || mm->isThisTheMessageThread();
    }

private:
    std::optional<juce::MessageManagerLock> hold;
};
} // namespace kt
