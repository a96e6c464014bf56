#pragma once

#include <functional>
#include <memory>

namespace kt::clap
{
// The framework's process-wide services for the CLAP plug-in: the library initialised for GUI
// use and a message thread of our own that runs its message loop.
//
// A CLAP host calls the plug-in's main-thread functions on its own UI thread and offers, at
// best, timers and file-descriptor callbacks to run anything else there. The processor relies
// on a running message loop (its timer, the calls it posts, the parameter tree's timer), and a
// host that offers neither extension, or that stalls its UI thread, would stop it. So the loop
// runs on a thread of ours for as long as one instance holds the runtime, whatever the host
// offers, and the host's main-thread calls that the processor expects on its message thread
// (construction, preparation, state, destruction) are handed to it and waited for, which also
// makes them take effect before they return. The message thread never waits for the host's
// main thread, so the hand-over cannot deadlock.
class JuceRuntime
{
public:
    // The shared runtime; the first holder starts it and the last one to let go stops it.
    static std::shared_ptr<JuceRuntime> acquire();

    ~JuceRuntime();

    bool isMessageThread() const;

    // Runs fn on the message thread and returns when it has finished (at once when the caller
    // is the message thread).
    void callSync (const std::function<void()>& fn);

    JuceRuntime (const JuceRuntime&) = delete;
    JuceRuntime& operator= (const JuceRuntime&) = delete;

private:
    JuceRuntime();

    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace kt::clap
