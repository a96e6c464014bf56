#include "app/Vst3Runtime.h"

// The wrapper's message thread sets up the framework's windowing, whose declarations come with
// the X11 headers: this file alone sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

 #include <chrono>
 #include <condition_variable>
 #include <mutex>
 #include <pthread.h>
 #include <thread>
#endif

namespace kt
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
class Vst3Runtime
{
public:
    Vst3Runtime() : idleStopper ([this] { stopWhenIdle(); })
    {
        pthread_setname_np (idleStopper.native_handle(), "MARLIN runtime");
    }

    // When the module's statics go (unloading, or the host's exit), after the host has released
    // every instance: the stopper ends first, then the thread and the runtime go, in the order
    // the wrapper's own instances let go of them.
    ~Vst3Runtime()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        idleStopper.join();
    }

    void instanceMade()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++instances;
        // Called inside the wrapper's instance before it takes the message manager's lock.
        if (stoppedWhenIdle)
        {
            messageThread->start();
            stoppedWhenIdle = false;
        }
    }

    void instanceGone()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (--instances == 0)
                lastGone = std::chrono::steady_clock::now();
        }
        wake.notify_all();
    }

private:
    void stopWhenIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! quit)
        {
            if (instances > 0 || stoppedWhenIdle)
            {
                wake.wait (lock);
                continue;
            }
            const auto due = lastGone + std::chrono::seconds (Vst3RuntimeUse::idleSeconds);
            if (std::chrono::steady_clock::now() < due)
            {
                wake.wait_until (lock, due);
                continue;
            }
            // Only this share left: no instance, controller or editor of the wrapper's is alive
            // to need the loop (an editor attached to the host's loop holds a share too).
            if (messageThread.getReferenceCount() == 1 && messageThread->isRunning())
            {
                messageThread->stop();
                stoppedWhenIdle = true;
            }
            else
            {
                lastGone = std::chrono::steady_clock::now();
            }
        }
    }

    juce::ScopedJuceInitialiser_GUI library;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::mutex mutex;
    std::condition_variable wake;
    int instances = 0;
    bool stoppedWhenIdle = false;
    bool quit = false;
    std::chrono::steady_clock::time_point lastGone {};
    // Last: it starts once everything it reads is made.
    std::thread idleStopper;
};

Vst3Runtime& runtime()
{
    // Made by the first VST3 instance, inside the wrapper's own, whose shares have started the
    // runtime already.
    static Vst3Runtime shared;
    return shared;
}
} // namespace

Vst3RuntimeUse::Vst3RuntimeUse()
{
    runtime().instanceMade();
}

Vst3RuntimeUse::~Vst3RuntimeUse()
{
    runtime().instanceGone();
}
#else
Vst3RuntimeUse::Vst3RuntimeUse() = default;
Vst3RuntimeUse::~Vst3RuntimeUse() = default;
#endif
} // namespace kt
