#pragma once

#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace kt
{
// What the level rules read from one render of a patch's preview phrase.
struct PreviewMeasure
{
    bool measured = false;              // false when the render could not be made
    RenderLevel level;                  // measureRenderLevel
    double loudestShortWindow = -120.0; // analyseRender's "max_rms_dbfs"
    double maxReduction = 0.0;          // the limiter's largest gain reduction, dB
};

// One render to measure: the patch as read from `text`, the phrase and the rate.
struct PreviewMeasureRequest
{
    Patch patch;
    juce::String text; // the patch text `patch` was read from; with the phrase and rate, the cache key
    PreviewSettings preview;
    double sampleRate = 0.0;
    // The level (the peak in dBFS plus the limiter's reduction in dB) that waitUntilHotter() waits
    // for; not part of what is measured.
    double hotterThanDb = std::numeric_limits<double>::infinity();
};

// The peak in dBFS plus the limiter's deepest reduction in dB: how near the limiter a render ran.
double limiterNearness (const PreviewMeasure& measure);

// The measure of one preview render, made on a worker thread so that several renders of one level
// check run side by side while the caller goes on. Renders are pure functions of the patch text,
// the phrase and the rate, so a result is also kept in a small process-wide cache and the next
// check of the same patch (typically the "before" of the following request) takes it from there.
// Patches that play sample files are not cached: the file may change between two requests.
//
// Owned by the thread that made it; get() waits for the worker. Destroying one whose result was
// never asked for stops its render early and waits for the worker to end.
class PendingPreviewMeasure
{
public:
    explicit PendingPreviewMeasure (PreviewMeasureRequest request);
    ~PendingPreviewMeasure();

    PendingPreviewMeasure (const PendingPreviewMeasure&) = delete;
    PendingPreviewMeasure& operator= (const PendingPreviewMeasure&) = delete;

    // Waits for the render and gives its measure (`measured` false when it failed).
    const PreviewMeasure& get();

    // Waits until the render has run hotter than the request's `hotterThanDb` (true: its
    // finished measure will be too, since neither the peak nor the reduction ever falls) or has
    // ended without (false; also when it failed). Lets a caller start a render that is only
    // needed for a hot one the moment that is known, instead of beside it on the chance.
    bool waitUntilHotter();

    // True when the measure came from the cache, without a render.
    bool fromCache() const noexcept { return cached; }

private:
    void run() noexcept;
    void runRender() noexcept;
    void tell (bool renderEnded);

    PreviewMeasureRequest request;
    PreviewMeasure result;
    std::atomic<bool> stop { false };
    std::mutex progressMutex;
    std::condition_variable progressChanged;
    bool ranHot = false;   // under progressMutex
    bool ended = false;    // under progressMutex; `result` is final once set
    std::thread worker;
    bool cached = false;
    bool settled = false; // get() has the final measure: the worker was joined or the render made here
};

// Measures a finished render (on any thread).
PreviewMeasure measurePreview (const OfflineRender& render);

// Forgets every cached measure, so that the next checks render afresh (a fresh processor in the
// evaluation program, tests).
void clearPreviewMeasureCache();
} // namespace kt
