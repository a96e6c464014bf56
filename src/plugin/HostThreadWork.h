#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kt
{
// A host call that changes the patch, arriving on a thread of the host's own. Hosts read back
// what they set as soon as the call returns (a JUCE-hosted VST3 reads the parameters straight
// after setState, and may render the next block right after a program change), so the work is
// done before the call returns, on the calling thread, with the message thread held still
// meanwhile: everything the message thread owns is safe to touch. On the message thread itself,
// or in a process without a message loop, it is the plain call.
//
// The message thread may itself be inside a call to the host that waits for the very thread
// asking here (Ardour's restartComponent, which the framework calls from our message thread
// while the host's main thread sets a program): waiting for it without end would hang both. So
// the wait is bounded; past it the message thread is not held, and the caller hands its work to
// the message thread instead, to run once it is free.
class HostThreadWork
{
public:
    // How long a host thread waits for the message thread to be held still.
    static constexpr int maxWaitMilliseconds = 1000;

    HostThreadWork()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
            return;
        lock.emplace();
        std::mutex m;
        std::condition_variable done;
        bool finished = false;
        std::thread watchdog;
        try
        {
            watchdog = std::thread ([&]
            {
                std::unique_lock<std::mutex> waiting (m);
                if (! done.wait_for (waiting, std::chrono::milliseconds (maxWaitMilliseconds), [&] { return finished; }))
                    lock->abort();
            });
        }
        catch (const std::system_error&)
        {
            // No thread to bound the wait with: the wait is not bounded.
        }
        locked = lock->tryEnter();
        {
            const std::lock_guard<std::mutex> end (m);
            finished = true;
        }
        done.notify_one();
        if (watchdog.joinable())
            watchdog.join();
        held = locked;
    }

    ~HostThreadWork()
    {
        if (locked)
            lock->exit();
    }

    HostThreadWork (const HostThreadWork&) = delete;
    HostThreadWork& operator= (const HostThreadWork&) = delete;

    // False when the message thread could not be held still in time: the work must then be
    // posted to the message thread rather than done here.
    bool isHeld() const noexcept { return held; }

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
    std::optional<juce::MessageManager::Lock> lock;
    bool locked = false;
    bool held = true;
};
} // namespace kt
