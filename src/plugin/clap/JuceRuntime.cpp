#include "plugin/clap/JuceRuntime.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace juce
{
// Defined by the framework's Linux message loop: dispatches the next message or file-descriptor
// callback, waiting for one unless told to return when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kt::clap
{
namespace
{
class MessageLoopThread : public juce::Thread
{
public:
    MessageLoopThread() : juce::Thread ("MARLIN message thread")
    {
        startThread();
        started.wait (-1);
    }

    ~MessageLoopThread() override
    {
        signalThreadShouldExit();
        // Wake the loop, which waits for the next message.
        juce::MessageManager::callAsync ([] {});
        stopThread (-1);
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

private:
    juce::WaitableEvent started;
};

std::mutex& runtimeMutex()
{
    static std::mutex m;
    return m;
}

std::weak_ptr<JuceRuntime>& runtimeRef()
{
    static std::weak_ptr<JuceRuntime> ref;
    return ref;
}
} // namespace

struct JuceRuntime::Impl
{
    // Declaration order matters: the loop stops before the library shuts down.
    juce::ScopedJuceInitialiser_GUI library;
    MessageLoopThread loop;
};

JuceRuntime::JuceRuntime() : impl (std::make_unique<Impl>()) {}

JuceRuntime::~JuceRuntime() = default;

std::shared_ptr<JuceRuntime> JuceRuntime::acquire()
{
    const std::lock_guard<std::mutex> lock (runtimeMutex());
    if (auto existing = runtimeRef().lock())
        return existing;
    std::shared_ptr<JuceRuntime> created (new JuceRuntime());
    runtimeRef() = created;
    return created;
}

bool JuceRuntime::isMessageThread() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void JuceRuntime::callSync (const std::function<void()>& fn)
{
    if (isMessageThread())
    {
        fn();
        return;
    }
    auto done = std::make_shared<juce::WaitableEvent>();
    // fn stays valid: this call does not return before the message thread has run it.
    juce::MessageManager::callAsync ([&fn, done]
    {
        fn();
        done->signal();
    });
    done->wait (-1);
}
} // namespace kt::clap
