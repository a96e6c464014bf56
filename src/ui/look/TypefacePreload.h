#pragma once

#include "ui/look/Typefaces.h"

#include <memory>
#include <thread>

namespace kt::ui
{
// Loads the editor's faces on a thread of its own and keeps them loaded while it lives. Making
// the first face makes the framework read the name of every font installed on the system, which
// takes tens of milliseconds on a bare machine and far longer on a desktop with many fonts; an
// instrument starts this a moment after it is made, long before a host opens its editor, so the
// editor's first open does not pay for it, while a host's scan (which makes an instance and drops
// it at once) and the host's first block do not wait behind it. Whoever next takes the faces (the
// look and feel) waits until they are loaded; wait() may be called first so that no other font
// work of the framework runs while the thread does. Started, waited for and destroyed on one
// thread (the message thread).
class TypefacePreload
{
public:
    // Takes over the load startEarly began, when there is one not yet taken; else loads nothing
    // until start() or wait().
    TypefacePreload();
    ~TypefacePreload();

    // Starts the load when none has begun.
    void start();

    // Starts the load when none has begun, for a time nobody is waiting for it: its thread takes
    // the processor only when others leave it over (see yieldProcessorToOtherThreads), so that a
    // host playing at once, even on the same core, keeps its blocks' time and caches. A wait()
    // that comes before it is done waits for it at that priority.
    void startInBackground();

    // Returns once the faces are loaded, starting the load first when none has begun (at once
    // when they already are, or when no thread could be started: the faces then load where they
    // are first used, as they would without this).
    void wait();

    // Whether a load has begun (or was taken over).
    bool isStarted() const;

    // Whether the load begun runs (or ran) on a thread at the lowest priority.
    bool loadYields() const;

    // A program that makes its instrument itself (the standalone application) starts the load as
    // it starts, before the framework sets up its windowing, so that the two overlap; the first
    // preload made afterwards takes it over. Main thread, before anything else reads fonts.
    static void startEarly();

    TypefacePreload (const TypefacePreload&) = delete;
    TypefacePreload& operator= (const TypefacePreload&) = delete;

private:
    struct Load;
    static std::unique_ptr<Load> startLoad (bool yielding);
    static std::unique_ptr<Load>& earlyLoad();

    std::unique_ptr<Load> load;
};
} // namespace kt::ui
