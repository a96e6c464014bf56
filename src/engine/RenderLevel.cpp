#include "engine/RenderLevel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kt
{
namespace
{
constexpr double measureRate = 24000.0;
constexpr double fullRate = 48000.0;

// The document as the reader sees it after our writer has written it; none when it has errors.
std::optional<PatchParse> readDocument (const juce::var& document)
{
    auto parse = parsePatch (toJsonText (document));
    if (! parse.errors.isEmpty())
        return std::nullopt;
    return parse;
}

PreviewSettings limitBars (PreviewSettings preview, int maxBars)
{
    preview.bars = std::min (preview.bars, maxBars);
    return preview;
}

double maxShortWindowLevel (const OfflineRender& render)
{
    return (double) analyseRender (render).getProperty ("max_rms_dbfs", -120.0);
}
} // namespace

RenderLevel measureRenderLevel (const OfflineRender& render)
{
    const int total = render.audio.getNumSamples();
    if (total <= 0 || render.audio.getNumChannels() < 2)
        return {};

    const float* left = render.audio.getReadPointer (0);
    const float* right = render.audio.getReadPointer (1);
    const int window = std::max (1, (int) std::floor (0.4 * render.sampleRate));

    std::vector<double> meanSquares;
    meanSquares.reserve ((size_t) (total / window + 1));
    float peak = 0.0f;
    for (int start = 0; start < total; start += window)
    {
        const int end = std::min (total, start + window);
        double sum = 0.0;
        for (int i = start; i < end; ++i)
        {
            sum += (double) left[i] * left[i] + (double) right[i] * right[i];
            peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
        }
        meanSquares.push_back (sum / (2.0 * (end - start)));
    }

    const double loudest = *std::max_element (meanSquares.begin(), meanSquares.end());
    double gatedSum = 0.0;
    int gatedCount = 0;
    for (double ms : meanSquares)
        if (ms >= 0.01 * loudest)
        {
            gatedSum += ms;
            ++gatedCount;
        }
    const double average = gatedCount > 0 ? gatedSum / gatedCount : 0.0;

    RenderLevel result;
    result.level = 10.0 * std::log10 (std::max (average, 1.0e-14));
    result.peak = 20.0 * std::log10 (std::max ((double) peak, 1.0e-7));
    return result;
}

juce::var analyseRender (const OfflineRender& render)
{
    const int total = render.audio.getNumChannels() >= 2 ? render.audio.getNumSamples() : 0;
    const int hop = std::max (1, (int) std::floor (0.01 * render.sampleRate));
    const int window = std::max ({ (int) std::floor (0.02 * render.sampleRate), hop, 1 });

    double loudest = -120.0;
    if (total > 0)
    {
        const float* left = render.audio.getReadPointer (0);
        const float* right = render.audio.getReadPointer (1);
        for (int start = 0; start < total; start += hop)
        {
            const int end = std::min (total, start + window);
            double sum = 0.0;
            for (int i = start; i < end; ++i)
                sum += (double) left[i] * left[i] + (double) right[i] * right[i];
            const double mean = sum / (end - start);
            const double level = mean > 1.0e-12 ? 10.0 * std::log10 (mean) : -120.0;
            loudest = std::max (loudest, level);
        }
    }

    auto* report = new juce::DynamicObject();
    report->setProperty ("max_rms_dbfs", std::round (loudest * 10.0) / 10.0);
    return juce::var (report);
}

double measureLevelHeadroom (const juce::var& current, const juce::var& proposed, double allowanceDb)
{
    const auto a = readDocument (current);
    const auto b = readDocument (proposed);
    if (! a || ! b)
        return 0.0;

    const auto preview = limitBars (a->preview, allowanceDb > 0.0 ? 2 : 1);
    const auto renderA = renderPreviewPhrase (*a, preview, measureRate);
    const auto renderB = renderPreviewPhrase (*b, preview, measureRate);
    const auto levelA = measureRenderLevel (renderA);
    const auto levelB = measureRenderLevel (renderB);
    if (levelA.level < -100.0 || levelB.level < -100.0)
        return 0.0;

    double d = levelA.level - levelB.level;
    const double peakCap = std::max (levelA.peak, -1.0);
    const double reductionB = renderB.maxReduction;

    if (allowanceDb > 0.0)
    {
        if (d < 0.0)
            d = std::min (0.0, d + allowanceDb);
        const double rmsA = maxShortWindowLevel (renderA);
        const double rmsB = maxShortWindowLevel (renderB);
        d = std::min (d, std::max (rmsA, -4.5) - rmsB - reductionB);
    }

    d = std::min (d, peakCap - levelB.peak - reductionB);

    if (d > 0.3)
    {
        const auto full = renderPreviewPhrase (*b, limitBars (a->preview, 2), fullRate);
        const double t = peakCap - measureRenderLevel (full).peak - full.maxReduction;
        d = t > 0.0 ? std::min (d, t) : 0.0;
    }
    return d;
}

double measureLevelDrop (const juce::var& current, const juce::var& proposed)
{
    const auto b = readDocument (proposed);
    if (! b)
        return 0.0;
    const auto renderB = renderPreviewPhrase (*b, limitBars (b->preview, 1), measureRate);
    const double x = measureRenderLevel (renderB).peak + renderB.maxReduction;
    if (x <= -3.0)
        return 0.0;

    const auto a = readDocument (current);
    if (! a)
        return 0.0;
    const auto renderA = renderPreviewPhrase (*a, limitBars (a->preview, 1), measureRate);
    const double y = std::max (measureRenderLevel (renderA).peak + renderA.maxReduction, -3.0);

    const double drop = y - x;
    return drop < 0.0 ? drop : 0.0;
}
} // namespace kt
