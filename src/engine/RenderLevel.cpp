#include "engine/RenderLevel.h"

#include "engine/PreviewMeasure.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kt
{
namespace
{
constexpr double measureRate = 24000.0;
constexpr double fullRate = 48000.0;

// A document as the reader sees it after our writer has written it, with that text.
struct ReadDocument
{
    PatchParse parse;
    juce::String text;

    PreviewMeasureRequest render (const PreviewSettings& preview, double sampleRate) const
    {
        return { parse, text, preview, sampleRate };
    }
};

// None when the document has errors.
std::optional<ReadDocument> readDocument (const juce::var& document)
{
    ReadDocument read;
    read.text = toJsonText (document);
    read.parse = parsePatch (read.text);
    if (! read.parse.errors.isEmpty())
        return std::nullopt;
    return read;
}

PreviewSettings limitBars (PreviewSettings preview, int maxBars)
{
    preview.bars = std::min (preview.bars, maxBars);
    return preview;
}
} // namespace

namespace
{
// One biquad section in direct form I, coefficients normalised by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double step (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Mean squares of the windows 20 dB or less under the loudest one, in dB.
double gatedLevelDb (const std::vector<double>& meanSquares)
{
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
    return 10.0 * std::log10 (std::max (average, 1.0e-14));
}

// Two Butterworth low-pass sections at 12 kHz (bilinear, prewarped); a rate too low to hold them
// passes everything.
std::pair<Biquad, Biquad> heardBand (double rate)
{
    const auto section = [rate] (double q)
    {
        Biquad b;
        const double f0 = 12000.0;
        if (rate <= 2.0 * f0 * 1.05)
            return b;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        b.b0 = k * k / a0;
        b.b1 = 2.0 * b.b0;
        b.b2 = b.b0;
        b.a1 = 2.0 * (k * k - 1.0) / a0;
        b.a2 = (1.0 - k / q + k * k) / a0;
        return b;
    };
    return { section (0.5411961001461970), section (1.3065629648763766) };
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

    // The heard level leaves out what lies above the ear's keen band: a fourth-order low-pass at
    // 12 kHz. White noise opened up to 20 kHz doubles its power up there, and a level held on it
    // would turn the band a hi-hat is heard in down by twice what anyone hears it come up.
    auto [heardLeft, heardLeftSecond] = heardBand (render.sampleRate);
    auto heardRight = heardLeft;
    auto heardRightSecond = heardLeftSecond;

    std::vector<double> meanSquares, heardSquares;
    meanSquares.reserve ((size_t) (total / window + 1));
    heardSquares.reserve ((size_t) (total / window + 1));
    float peak = 0.0f;
    for (int start = 0; start < total; start += window)
    {
        const int end = std::min (total, start + window);
        double sum = 0.0, heardSum = 0.0;
        for (int i = start; i < end; ++i)
        {
            sum += (double) left[i] * left[i] + (double) right[i] * right[i];
            peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
            const double l = heardLeftSecond.step (heardLeft.step ((double) left[i]));
            const double r = heardRightSecond.step (heardRight.step ((double) right[i]));
            heardSum += l * l + r * r;
        }
        meanSquares.push_back (sum / (2.0 * (end - start)));
        heardSquares.push_back (heardSum / (2.0 * (end - start)));
    }

    RenderLevel result;
    result.level = gatedLevelDb (meanSquares);
    result.heard = gatedLevelDb (heardSquares);
    result.peak = 20.0 * std::log10 (std::max ((double) peak, 1.0e-7));
    return result;
}

namespace
{
// The two K-weighting stages, bilinear designs from their analogue prototypes so that any
// sample rate gets the same curve.
std::pair<Biquad, Biquad> kWeighting (double rate)
{
    Biquad shelf;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    Biquad highPass;
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    return { shelf, highPass };
}
} // namespace

double measureLoudness (const OfflineRender& render)
{
    const int total = render.audio.getNumSamples();
    if (total <= 0 || render.audio.getNumChannels() < 2 || render.sampleRate <= 0.0)
        return -70.0;

    // Squares of the K-weighted signal, both channels summed, per 100 ms step.
    const int step = std::max (1, (int) std::lround (0.1 * render.sampleRate));
    std::vector<double> stepSums ((size_t) ((total + step - 1) / step), 0.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto [shelf, highPass] = kWeighting (render.sampleRate);
        const float* x = render.audio.getReadPointer (ch);
        for (int i = 0; i < total; ++i)
        {
            const double y = highPass.step (shelf.step ((double) x[i]));
            stepSums[(size_t) (i / step)] += y * y;
        }
    }

    // 400 ms blocks overlapping by three quarters; a render shorter than one block is one block.
    std::vector<double> blocks;
    const int stepsPerBlock = 4;
    const int lastStart = std::max (0, (int) stepSums.size() - stepsPerBlock);
    for (int b = 0; b <= lastStart; ++b)
    {
        double sum = 0.0;
        int samples = 0;
        for (int k = b; k < std::min ((int) stepSums.size(), b + stepsPerBlock); ++k)
        {
            sum += stepSums[(size_t) k];
            samples += std::min (step, total - k * step);
        }
        blocks.push_back (sum / std::max (samples, 1));
    }

    const auto toLufs = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)); };
    const auto gatedMean = [&] (double threshold)
    {
        double sum = 0.0;
        int count = 0;
        for (const double z : blocks)
            if (toLufs (z) > threshold)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    const double absolute = gatedMean (-70.0);
    if (absolute <= 0.0)
        return -70.0;
    const double relative = gatedMean (toLufs (absolute) - 10.0);
    return relative > 0.0 ? toLufs (relative) : -70.0;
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

    // The three renders run side by side. The levels are compared at the host's rate: at half of
    // it the top octave is missing, and a sound that lives there (a hi-hat high-passed at 7 kHz)
    // would be held to a level nobody hears. The two-bar render is only read when the proposal
    // may come up; when it may not, it is stopped unread.
    const auto preview = limitBars (a->parse.preview, allowanceDb > 0.0 ? 2 : 1);
    PendingPreviewMeasure pendingA (a->render (preview, fullRate));
    PendingPreviewMeasure pendingB (b->render (preview, fullRate));
    PendingPreviewMeasure pendingFull (b->render (limitBars (a->parse.preview, 2), fullRate));

    const auto& measureA = pendingA.get();
    const auto& measureB = pendingB.get();
    if (! measureA.measured || ! measureB.measured)
        return 0.0;
    const auto& levelA = measureA.level;
    const auto& levelB = measureB.level;
    if (levelA.level < -100.0 || levelB.level < -100.0)
        return 0.0;

    // Held on the heard level: energy above 12 kHz is real to a meter but barely to a listener.
    double d = levelA.heard - levelB.heard;
    const double peakCap = std::max (levelA.peak, -1.0);
    const double reductionB = measureB.maxReduction;

    if (allowanceDb > 0.0)
    {
        if (d < 0.0)
            d = std::min (0.0, d + allowanceDb);
        d = std::min (d, std::max (measureA.loudestShortWindow, -4.5) - measureB.loudestShortWindow - reductionB);
    }

    d = std::min (d, peakCap - levelB.peak - reductionB);

    if (d > 0.3)
    {
        const auto& full = pendingFull.get();
        if (! full.measured)
            return 0.0;
        const double t = peakCap - full.level.peak - full.maxReduction;
        d = t > 0.0 ? std::min (d, t) : 0.0;
    }
    return d;
}

double measureLevelDrop (const juce::var& current, const juce::var& proposed)
{
    const auto b = readDocument (proposed);
    if (! b)
        return 0.0;

    // The current patch's render is only read when the proposal comes near the limiter: it is
    // asked for the moment the proposal's render gets there (most often it is cached from the
    // request before), so a proposal that stays clear costs one render. The current patch is
    // read while the proposal renders, so that its render can start at once.
    auto requestB = b->render (limitBars (b->parse.preview, 1), measureRate);
    requestB.hotterThanDb = -3.0;
    PendingPreviewMeasure pendingB (std::move (requestB));
    const auto a = readDocument (current);
    if (! pendingB.waitUntilHotter())
        return 0.0;

    std::optional<PendingPreviewMeasure> pendingA;
    if (a)
        pendingA.emplace (a->render (limitBars (a->parse.preview, 1), measureRate));

    const auto& measureB = pendingB.get();
    if (! measureB.measured)
        return 0.0;
    const double x = limiterNearness (measureB);
    if (x <= -3.0)
        return 0.0;

    if (! pendingA)
        return 0.0;
    const auto& measureA = pendingA->get();
    if (! measureA.measured)
        return 0.0;
    const double y = std::max (limiterNearness (measureA), -3.0);

    const double drop = y - x;
    return drop < 0.0 ? drop : 0.0;
}
} // namespace kt
