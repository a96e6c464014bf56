#include "support/QualityMeasures.h"

#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"
#include "engine/Engine.h"
#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace kt::test
{
namespace
{
constexpr double rate = 32000.0;
constexpr int block = 256;
constexpr double chordHold = 3.0, chordTotal = 5.0;
constexpr double singleHold = 0.5, singleTotal = 4.0;

struct Audio
{
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
    float mid (int i) const { return 0.5f * (left[(size_t) i] + right[(size_t) i]); }
};

// Plays the notes (on at 0, off at `hold` seconds) and renders `total` seconds, whatever the tail.
Audio play (const Patch& patch, std::initializer_list<int> notes, float velocity, double hold, double total)
{
    auto engine = std::make_unique<Engine>();
    engine->load (patch);
    engine->prepare (block, rate);
    const double bpm = std::isfinite (patch.preview.bpm) && patch.preview.bpm > 0.0 ? patch.preview.bpm : 120.0;
    engine->tempo = std::clamp (bpm, 20.0, 999.0);
    const int length = (int) (total * rate) / block * block;
    const int off = (int) std::lround (hold * rate);
    Audio a;
    a.left.assign ((size_t) length, 0.0f);
    a.right.assign ((size_t) length, 0.0f);
    std::vector<EngineEvent> events;
    for (int pos = 0; pos < length; pos += block)
    {
        events.clear();
        for (const int n : notes)
        {
            if (pos == 0)
                events.push_back ({ 0, EngineEvent::noteOnEvent, (uint32_t) n, velocity });
            if (off >= pos && off < pos + block)
                events.push_back ({ off - pos, EngineEvent::noteOffEvent, (uint32_t) n, 0.0f });
        }
        engine->transportPlaying = true;
        engine->beatPosition = pos / rate * engine->tempo / 60.0;
        engine->render (a.left.data() + pos, a.right.data() + pos, block, events.data(), (int) events.size());
    }
    return a;
}

void fft (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / (double) len;
        const std::complex<double> w (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = x[i + k], v = x[i + k + len / 2] * wk;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Power spectrum (bins 0..size/2) of one Hann-windowed frame of the mid signal.
std::vector<double> framePower (const Audio& a, int start, int size)
{
    std::vector<std::complex<double>> x ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size);
        const int k = start + i;
        x[(size_t) i] = k < a.size() ? w * a.mid (k) : 0.0;
    }
    fft (x);
    std::vector<double> p ((size_t) size / 2 + 1);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm (x[i]);
    return p;
}

double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1.0e-12)); }

double bandSum (const std::vector<double>& p, double binHz, double lo, double hi)
{
    double sum = 0.0;
    for (size_t i = 1; i < p.size(); ++i)
        if (const double f = i * binHz; f >= lo && f < hi)
            sum += p[i];
    return sum;
}

void spectralMeasures (const Audio& chord, QualityMeasures& m)
{
    constexpr int size = 4096;
    const double binHz = rate / size;
    std::vector<double> total (size / 2 + 1, 0.0);
    const int end = (int) ((chordHold + 0.5) * rate);
    for (int start = 0; start + size <= end; start += size / 2)
    {
        const auto p = framePower (chord, start, size);
        for (size_t i = 0; i < p.size(); ++i)
            total[i] += p[i];
    }
    const double all = bandSum (total, binHz, 20.0, rate / 2) + 1.0e-20;
    const double highs = bandSum (total, binHz, 2000.0, rate / 2);
    m.values[(int) QualityMetric::highs] = db (highs / all);
    m.values[(int) QualityMetric::lows] = db (bandSum (total, binHz, 20.0, 250.0) / all);
    m.values[(int) QualityMetric::tilt] = db (bandSum (total, binHz, 20.0, 500.0) / (highs + 1.0e-20));

    double logSum = 0.0, linSum = 0.0;
    int count = 0;
    for (size_t i = 1; i < total.size(); ++i)
        if (const double f = i * binHz; f >= 100.0 && f < 10000.0)
        {
            logSum += std::log (total[i] + 1.0e-20);
            linSum += total[i];
            ++count;
        }
    const double flatness = count > 0 ? db (std::exp (logSum / count) / (linSum / count + 1.0e-30)) : -120.0;
    m.values[(int) QualityMetric::flatness] = flatness;
    m.values[(int) QualityMetric::fatness] = db (bandSum (total, binHz, 20.0, 300.0) / all) + flatness;

    // Third-octave bands from 50 Hz.
    std::vector<double> bands;
    std::vector<double> centres;
    for (double f = 50.0; f * std::pow (2.0, 1.0 / 6.0) < rate / 2; f *= std::pow (2.0, 1.0 / 3.0))
    {
        bands.push_back (db (bandSum (total, binHz, f / std::pow (2.0, 1.0 / 6.0), f * std::pow (2.0, 1.0 / 6.0)) / all));
        centres.push_back (f);
    }
    double peak = -120.0;
    for (size_t k = 3; k + 3 < bands.size(); ++k)
        if (centres[k] >= 150.0 && centres[k] <= 8000.0)
            peak = std::max (peak, bands[k] - 0.5 * (bands[k - 3] + bands[k + 3]));
    m.values[(int) QualityMetric::peak] = peak;
}

double energy (const Audio& a, int from, int to, bool side)
{
    double sum = 0.0;
    for (int i = std::max (0, from); i < std::min (to, a.size()); ++i)
    {
        const double v = side ? 0.5 * (a.left[(size_t) i] - a.right[(size_t) i]) : a.mid (i);
        sum += v * v;
    }
    return sum;
}

// Frame features of the held chord: spectral flux (mean), and the modulation rate of level and centroid.
void movementMeasures (const Audio& chord, QualityMeasures& m)
{
    constexpr int size = 1024, hop = 320;
    const double binHz = rate / size;
    const int from = (int) (0.5 * rate), to = (int) (chordHold * rate) - size;
    std::vector<double> previous, level, centre;
    double flux = 0.0;
    int fluxCount = 0;
    for (int start = from; start < to; start += hop)
    {
        auto p = framePower (chord, start, size);
        double sum = 0.0, weighted = 0.0;
        std::vector<double> mag;
        for (size_t i = 1; i < p.size(); ++i)
            if (const double f = i * binHz; f >= 40.0 && f < 10000.0)
            {
                const double v = std::sqrt (p[i]);
                mag.push_back (v);
                sum += v;
                weighted += v * f;
            }
        if (sum <= 1.0e-9)
        {
            previous.clear();
            continue;
        }
        for (auto& v : mag)
            v /= sum;
        if (! previous.empty() && (start - from) % (3 * hop) == 0)
        {
            double d = 0.0;
            for (size_t i = 0; i < mag.size(); ++i)
                d += std::abs (mag[i] - previous[i]);
            flux += d;
            ++fluxCount;
        }
        if ((start - from) % (3 * hop) == 0)
            previous = mag;
        level.push_back (db (bandSum (p, binHz, 20.0, rate / 2)));
        centre.push_back (12.0 * std::log2 (weighted / sum));
    }
    m.values[(int) QualityMetric::movement] = std::log (fluxCount > 0 ? flux / fluxCount + 1.0e-6 : 1.0e-6);

    // Smoothed over three frames, the straight-line trend removed; derivative power over deviation power.
    double derivative = 0.0, deviation = 0.0;
    for (auto* x : { &level, &centre })
    {
        const size_t n = x->size();
        if (n < 8)
            continue;
        std::vector<double> s (n);
        for (size_t i = 0; i < n; ++i)
            s[i] = ((*x)[i > 0 ? i - 1 : i] + (*x)[i] + (*x)[i + 1 < n ? i + 1 : i]) / 3.0;
        double mt = 0.0, ms = 0.0, stt = 0.0, sts = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            mt += (double) i;
            ms += s[i];
        }
        mt /= n;
        ms /= n;
        for (size_t i = 0; i < n; ++i)
        {
            stt += (i - mt) * (i - mt);
            sts += (i - mt) * (s[i] - ms);
        }
        const double slope = sts / stt;
        for (size_t i = 0; i < n; ++i)
        {
            const double r = s[i] - ms - slope * (i - mt);
            deviation += r * r / n;
            if (i > 0)
            {
                const double d = (s[i] - s[i - 1]) - slope;
                derivative += d * d / (n - 1);
            }
        }
    }
    const double hz = deviation > 1.0e-9 ? std::sqrt (derivative / deviation) * (rate / hop) / (2.0 * std::numbers::pi) : 0.0;
    m.values[(int) QualityMetric::rate] = std::log (hz + 0.01);
}

void noteMeasures (const Audio& single, QualityMeasures& m)
{
    constexpr int frame = 320; // 10 ms
    std::vector<double> rms;
    for (int start = 0; start + frame <= single.size(); start += frame / 10)
        rms.push_back (std::sqrt ((energy (single, start, start + frame, false) + energy (single, start, start + frame, true)) / frame));
    const double peak = rms.empty() ? 0.0 : *std::max_element (rms.begin(), rms.end());
    const double hopMs = 1.0;
    int onset = 0;
    while (onset < (int) rms.size() && rms[(size_t) onset] < peak * 0.01)
        ++onset;
    int top = onset;
    while (top < (int) rms.size() && rms[(size_t) top] < peak * 0.9)
        ++top;
    m.values[(int) QualityMetric::attack] = std::log ((top - onset) * hopMs + 1.0);

    auto at = [&] (double ms) { return std::min ((int) rms.size() - 1, onset + (int) (ms / hopMs)); };
    double front = 0.0;
    for (int i = onset; i <= at (60.0) && i >= 0; ++i)
        front = std::max (front, rms[(size_t) i]);
    double body = 0.0;
    int bodyCount = 0;
    for (int i = at (150.0); i <= at (400.0) && i >= 0; ++i, ++bodyCount)
        body += rms[(size_t) i] * rms[(size_t) i];
    m.values[(int) QualityMetric::punch] = db (front * front / (bodyCount > 0 ? body / bodyCount + 1.0e-12 : 1.0e-12));

    // From the onset to the first fall under the threshold, so that the echoes of a delay that
    // come back after a gap are not counted as the note.
    int sounding = 0;
    const double floor = peak * std::pow (10.0, -30.0 / 20.0);
    for (int i = onset; i < (int) rms.size() && rms[(size_t) i] >= floor; ++i)
        ++sounding;
    m.values[(int) QualityMetric::length] = std::log (sounding * hopMs / 1000.0 + 0.001);
}
} // namespace

const char* qualityMetricName (QualityMetric metric)
{
    static const char* const names[] = { "highs", "lows", "tilt", "flatness", "fatness", "peak", "width", "loudness",
                                         "attack", "punch", "edge", "length", "wet", "movement", "rate", "energy" };
    return names[(int) metric];
}

QualityMeasures measureQualities (const juce::var& document)
{
    QualityMeasures m;
    if (! document.isObject())
        return m;
    const auto patch = parsePatch (juce::JSON::toString (document));
    if (! patch.errors.isEmpty())
        return m;
    const int root = std::clamp (patch.preview.root, 24, 96);
    const auto chord = play (patch, { root, root + 4, root + 7 }, 0.8f, chordHold, chordTotal);
    const auto single = play (patch, { root }, 0.9f, singleHold, singleTotal);

    spectralMeasures (chord, m);
    const int held = (int) (chordHold * rate);
    m.values[(int) QualityMetric::width] = db (energy (chord, 0, chord.size(), true) / (energy (chord, 0, chord.size(), false) + 1.0e-20));
    m.values[(int) QualityMetric::wet] = db (energy (chord, held + (int) (0.1 * rate), chord.size(), false)
                                             / (energy (chord, 0, held, false) + 1.0e-20));
    OfflineRender render;
    render.sampleRate = rate;
    render.audio.setSize (2, held);
    render.audio.copyFrom (0, 0, chord.left.data(), held);
    render.audio.copyFrom (1, 0, chord.right.data(), held);
    m.values[(int) QualityMetric::loudness] = measureLoudness (render);
    movementMeasures (chord, m);
    noteMeasures (single, m);
    m.values[(int) QualityMetric::edge] = m[QualityMetric::punch] + m[QualityMetric::highs];
    m.values[(int) QualityMetric::energy] = m[QualityMetric::highs] + m[QualityMetric::loudness];
    m.valid = true;
    return m;
}

QualityJudge judgeFor (const juce::String& name)
{
    using M = QualityMetric;
    struct Row
    {
        const char* name;
        M metric;
        int sign;
    };
    static const Row rows[] = {
        { "brighter", M::highs, +1 },        { "darker", M::highs, -1 },
        { "warmer", M::tilt, +1 },           { "harsher", M::highs, +1 },
        { "softer", M::edge, -1 },           { "punchier", M::punch, +1 },
        { "faster_attack", M::attack, -1 },  { "slower_attack", M::attack, +1 },
        { "longer", M::length, +1 },         { "shorter", M::length, -1 },
        { "wetter", M::wet, +1 },            { "drier", M::wet, -1 },
        { "wider", M::width, +1 },           { "narrower", M::width, -1 },
        { "more_movement", M::movement, +1 }, { "less_movement", M::movement, -1 },
        { "static", M::movement, -1 },       { "faster_movement", M::rate, +1 },
        { "slower_movement", M::rate, -1 },  { "louder", M::loudness, +1 },
        { "quieter", M::loudness, -1 },      { "dirtier", M::flatness, +1 },
        { "cleaner", M::flatness, -1 },      { "more_resonant", M::peak, +1 },
        { "less_resonant", M::peak, -1 },    { "fatter", M::fatness, +1 },
        { "thinner", M::lows, -1 },          { "more_energy", M::energy, +1 },
        { "less_energy", M::energy, -1 },    { "more_aggressive", M::edge, +1 },
        { "deeper", M::lows, +1 },           { "lighter", M::lows, -1 },
    };
    for (const auto& row : rows)
        if (name == row.name)
            return { true, row.metric, row.sign };
    return {};
}

double metricTolerance (QualityMetric metric)
{
    switch (metric)
    {
        case QualityMetric::attack:
        case QualityMetric::length:
        case QualityMetric::movement:
        case QualityMetric::rate: return 0.01; // logarithms: about 1 %
        default: return 0.05;                 // dB
    }
}

const char* qualityOutcomeName (QualityOutcome outcome)
{
    static const char* const names[] = { "misparsed", "refused", "silent", "right", "unmoved", "wrong" };
    return names[(int) outcome];
}

QualityCase measureQualityRequest (const juce::var& document, const juce::String& request,
                                   const juce::String& qualityName, const QualityMeasures& before)
{
    QualityCase result;
    const auto change = commands::parseChange (request);
    if (! change.has_value() || ! change->quality || change->target != qualityName)
    {
        result.message = change.has_value() ? "read as " + change->target : "not understood";
        return result;
    }
    const auto applied = commands::applyChange (document, *change);
    if (applied.refused())
    {
        result.outcome = QualityOutcome::refused;
        result.message = applied.message;
        return result;
    }
    if (! applied.changed() || applied.changedPaths.isEmpty())
    {
        result.outcome = QualityOutcome::silent;
        return result;
    }
    result.message = applied.strategy + ": " + applied.changedPaths.joinIntoString (", ");
    const auto judge = judgeFor (qualityName);
    const auto start = before.valid ? before : measureQualities (document);
    const auto end = measureQualities (applied.patch);
    result.before = start[judge.metric];
    result.after = end[judge.metric];
    const double moved = (result.after - result.before) * judge.sign;
    result.outcome = moved > metricTolerance (judge.metric)    ? QualityOutcome::right
                     : moved < -metricTolerance (judge.metric) ? QualityOutcome::wrong
                                                               : QualityOutcome::unmoved;
    return result;
}
} // namespace kt::test
