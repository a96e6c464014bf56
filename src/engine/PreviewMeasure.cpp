/*
 * Turns a preview render into loudness and limiter figures, on a worker thread where one can be
 * started. The constructor first asks a process-wide cache; a hit fills the result at once, a miss
 * starts the worker. The worker renders, measures, stores the measure and then reports the end
 * under a mutex, and it may report earlier that the render already ran hot. get() joins the
 * worker, or renders on the calling thread when none was started, while waitUntilHotter() can
 * return with the render still going.
 */
#include "engine/PreviewMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace kt
{
namespace
{
bool playsFiles (const std::vector<PatchModule>& modules)
{
    for (const auto& m : modules)
        if (m.file.isNotEmpty())
            return true;
    return false;
}

bool playsFiles (const Patch& patch)
{
    if (playsFiles (patch.modules) || playsFiles (patch.fx))
        return true;
    for (const auto& send : patch.sends)
        if (playsFiles (send.fx))
            return true;
    return false;
}

// Writes the exact bit pattern, so two tempos or rates that differ in the last bit get different
// keys instead of being rounded to the same text.
juce::String bitsOf (double value)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return juce::String::toHexString ((juce::int64) bits);
}

// Everything a preview render depends on, in one string.
juce::String cacheKeyOf (const PreviewMeasureRequest& request)
{
    const auto& p = request.preview;
    return juce::String (p.style) + " " + juce::String (p.root) + " " + bitsOf (p.bpm) + " " + juce::String (p.bars) + " "
           + bitsOf (request.sampleRate) + "\n" + request.text;
}

// The last measures made, least recently used dropped first. Shared by every thread that measures.
class MeasureCache
{
public:
    std::optional<PreviewMeasure> find (const juce::String& key)
    {
        // Hashed before the lock is taken, to keep the locked part short. The hash just filters
        // cheaply; the full key comparison decides, so colliding hashes cannot return another
        // patch's measure.
        const auto hash = key.hashCode64();
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& e : entries)
            if (e.hash == hash && e.key == key)
            {
                e.used = ++clock;
                return e.measure;
            }
        return std::nullopt;
    }

    void store (const juce::String& key, const PreviewMeasure& measure)
    {
        const auto hash = key.hashCode64();
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& e : entries)
            if (e.hash == hash && e.key == key)
            {
                // Two workers may have rendered the same request at once: the second one just
                // renews the entry, leaving no duplicate.
                e.used = ++clock;
                return;
            }
        if (entries.size() < capacity)
        {
            entries.push_back ({ key, hash, measure, ++clock });
            return;
        }
        // Stamps come from a clock raised under the lock, so no two are equal. With 16 entries
        // stamped 1 to 16, a find of the first restamps it 17, and the next new key replaces the
        // entry stamped 2.
        auto* oldest = &entries.front();
        for (auto& e : entries)
            if (e.used < oldest->used)
                oldest = &e;
        *oldest = { key, hash, measure, ++clock };
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries.clear();
    }

private:
    // A level check reads at most three renders; a few requests' worth stay.
    static constexpr size_t capacity = 16;

    struct Entry
    {
        juce::String key;
        juce::int64 hash = 0;
        PreviewMeasure measure;
        uint64_t used = 0;
    };

    std::mutex mutex;
    std::vector<Entry> entries;
    uint64_t clock = 0;
};

MeasureCache& measureCache()
{
    static MeasureCache cache;
    return cache;
}
} // namespace

PreviewMeasure measurePreview (const OfflineRender& render)
{
    PreviewMeasure m;
    m.measured = true;
    m.level = measureRenderLevel (render);
    m.loudestShortWindow = (double) analyseRender (render).getProperty ("max_rms_dbfs", -120.0);
    m.maxReduction = render.maxReduction;
    return m;
}

double limiterNearness (const PreviewMeasure& measure)
{
    return measure.level.peak + measure.maxReduction;
}

void clearPreviewMeasureCache()
{
    measureCache().clear();
}

PendingPreviewMeasure::PendingPreviewMeasure (PreviewMeasureRequest r)
    : request (std::move (r))
{
    if (! playsFiles (request.patch))
        if (const auto found = measureCache().find (cacheKeyOf (request)))
        {
            result = *found;
            cached = true;
            ended = true;
            return;
        }
    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the render is made on this thread when it is asked for.
    }
}

PendingPreviewMeasure::~PendingPreviewMeasure()
{
    // Relaxed order is enough, as the flag carries no other data. The join must follow, because
    // the worker uses this object's members until it ends.
    stop.store (true, std::memory_order_relaxed);
    if (worker.joinable())
        worker.join();
}

const PreviewMeasure& PendingPreviewMeasure::get()
{
    // Asked again (waitUntilHotter() asks too), the measure stands as it came the first time.
    if (worker.joinable())
        worker.join();
    else if (! cached && ! settled)
        run();
    settled = true;
    return result;
}

bool PendingPreviewMeasure::waitUntilHotter()
{
    // With no worker to wait for, get() makes sure the result is there and `ended` is set, so the
    // wait below returns at once.
    if (! worker.joinable())
        get();
    std::unique_lock<std::mutex> lock (progressMutex);
    progressChanged.wait (lock, [this] { return ranHot || ended; });
    // The order matters: while `ranHot` is set the worker may still be writing `result`, which is
    // read here only once `ended` is set. A cached measure never sets `ranHot`, so it is judged by
    // this comparison.
    return ranHot || (result.measured && limiterNearness (result) > request.hotterThanDb);
}

void PendingPreviewMeasure::tell (bool renderEnded)
{
    {
        const std::lock_guard<std::mutex> lock (progressMutex);
        if (renderEnded)
            ended = true;
        else
            ranHot = true;
    }
    progressChanged.notify_all();
}

// `result` is complete before tell() takes the mutex, so a waiter that sees `ended` under it can
// read the measure without joining.
void PendingPreviewMeasure::run() noexcept
{
    runRender();
    tell (true);
}

void PendingPreviewMeasure::runRender() noexcept
{
    try
    {
        // The same nearness as limiterNearness() of the finished measure, on the figures so far.
        RenderProgress progress;
        // An infinite threshold can't be exceeded, so the render then gets an empty callback.
        if (std::isfinite (request.hotterThanDb))
            progress = [this, told = false] (float peak, float reduction) mutable
            {
                // The floor keeps log10 away from zero: silence reads as -140 dB. A peak of 0.5 is
                // about -6 dB, and with 4 dB of reduction the nearness is about -2.
                const double peakDb = 20.0 * std::log10 (std::max ((double) peak, 1.0e-7));
                if (! told && peakDb + reduction > request.hotterThanDb)
                {
                    told = true;
                    tell (false);
                }
            };
        const auto render = renderPreviewPhrase (request.patch, request.preview, request.sampleRate, &stop, progress);
        // A stopped render is neither measured nor cached; `measured` stays false.
        if (render.stopped)
            return;
        result = measurePreview (render);
        if (! playsFiles (request.patch))
            measureCache().store (cacheKeyOf (request), result);
    }
    catch (...)
    {
        // Out of memory or the like: the measure stays unmade, and the level check says nothing.
        result = {};
    }
}
} // namespace kt
