#include "ui/look/TypefacePreload.h"
#include "ui/look/YieldingThread.h"

#include <atomic>
#include <mutex>
#include <system_error>

namespace kt::ui
{
// The faces and the thread that loads them; on the heap, so that a load started early can be
// handed to the preload that takes it over while its thread still writes into it.
struct TypefacePreload::Load
{
    std::unique_ptr<juce::SharedResourcePointer<Typefaces>> faces;
    std::thread loader;
    // Whether the loading thread runs at the lowest priority (set by it before it loads).
    std::atomic<bool> yielding { false };

    ~Load() { wait(); }

    void wait()
    {
        if (loader.joinable())
            loader.join();
    }
};

namespace
{
std::mutex earlyLock;
}

std::unique_ptr<TypefacePreload::Load>& TypefacePreload::earlyLoad()
{
    static std::unique_ptr<Load> early;
    return early;
}

std::unique_ptr<TypefacePreload::Load> TypefacePreload::startLoad (bool yielding)
{
    auto started = std::make_unique<Load>();
    try
    {
        started->loader = std::thread ([into = started.get(), yielding] {
            if (yielding)
                into->yielding.store (yieldProcessorToOtherThreads(), std::memory_order_release);
            into->faces = std::make_unique<juce::SharedResourcePointer<Typefaces>>();
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: nothing is preloaded.
    }
    return started;
}

void TypefacePreload::startEarly()
{
    const std::lock_guard<std::mutex> lock (earlyLock);
    if (earlyLoad() == nullptr)
        earlyLoad() = startLoad (false);
}

TypefacePreload::TypefacePreload()
{
    {
        const std::lock_guard<std::mutex> lock (earlyLock);
        load = std::move (earlyLoad());
    }
}

TypefacePreload::~TypefacePreload()
{
    // A load that never began has nothing to join; one under way must end before its faces go.
    if (load != nullptr)
        load->wait();
}

void TypefacePreload::start()
{
    if (load == nullptr)
        load = startLoad (false);
}

void TypefacePreload::startInBackground()
{
    if (load == nullptr)
        load = startLoad (true);
}

void TypefacePreload::wait()
{
    start();
    load->wait();
}

bool TypefacePreload::isStarted() const
{
    return load != nullptr;
}

bool TypefacePreload::loadYields() const
{
    return load != nullptr && load->yielding.load (std::memory_order_acquire);
}
} // namespace kt::ui
