#include "assistant/changes/QualityMeasures.h"
#include "assistant/commands/DocumentQueries.h"

#include "engine/Engine.h"
#include "engine/OfflineRender.h"
#include "engine/RenderCost.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <system_error>
#include <utility>

namespace kt::changes
{
namespace
{
constexpr int block = 256;

struct Audio
{
    double rate = 0.0;
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
    float mid (int i) const { return 0.5f * (left[(size_t) i] + right[(size_t) i]); }
};

// Plays the notes (on at 0, off at `hold` seconds) and renders `total` seconds, whatever the tail.
Audio play (const Patch& patch, std::initializer_list<int> notes, float velocity, double hold, double total, double rate)
{
    auto engine = std::make_unique<Engine>();
    engine->load (patch);
    engine->prepare (block, rate);
    const double bpm = std::isfinite (patch.preview.bpm) && patch.preview.bpm > 0.0 ? patch.preview.bpm : 120.0;
    engine->setHostTransport (bpm, false, 0.0);
    const int length = (int) (total * rate) / block * block;
    const int off = (int) std::lround (hold * rate);
    Audio a;
    a.rate = rate;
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
        engine->setHostTransport (bpm, true, pos / rate * engine->transport().tempo / 60.0);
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

void spectralMeasures (const Audio& chord, double chordHold, double rootHz, const std::vector<double>& cutoffs,
                       QualityMeasures& m)
{
    constexpr int size = 4096;
    const double rate = chord.rate;
    const double binHz = rate / size;
    std::vector<double> total (size / 2 + 1, 0.0);
    const int end = (int) ((chordHold + 0.5) * rate);
    for (int start = 0; start + size <= end; start += size / 2)
    {
        const auto p = framePower (chord, start, size);
        for (size_t i = 0; i < p.size(); ++i)
            total[i] += p[i];
    }
    auto band = [&] (double lo, double hi) { return bandSum (total, binHz, lo, hi) + 1.0e-20; };
    const double nyquist = rate / 2;
    m.values[(int) QualityMetric::highs] = db (band (2000.0, nyquist) / band (20.0, 2000.0));
    m.values[(int) QualityMetric::lows] = db (band (20.0, 250.0) / band (250.0, nyquist));
    m.values[(int) QualityMetric::tilt] = db (band (20.0, 500.0) / band (2000.0, nyquist));
    m.values[(int) QualityMetric::weight] = db (band (20.0, 300.0) / band (300.0, nyquist));
    m.values[(int) QualityMetric::mud] = db (band (200.0, 500.0) / (band (20.0, 200.0) + band (500.0, nyquist)));
    m.values[(int) QualityMetric::nasal] = db (band (700.0, 1800.0) / (band (20.0, 700.0) + band (1800.0, nyquist)));
    m.values[(int) QualityMetric::partials] = db (band (3.2 * rootHz, nyquist) / band (20.0, 3.2 * rootHz));

    // A resonant peak: the level around each low- or band-pass cutoff over the level an octave
    // or two below it; without such a filter, the strongest third-octave bump over its neighbours.
    double peak = -120.0;
    for (const double fc : cutoffs)
        if (fc > 120.0 && fc * 1.19 < nyquist)
            peak = std::max (peak, db (band (fc / 1.19, fc * 1.19) / 0.42 / band (fc / 4.0, fc / 2.0)));
    if (cutoffs.empty())
    {
        std::vector<double> bands, centres;
        for (double f = 50.0; f * std::pow (2.0, 1.0 / 6.0) < nyquist; f *= std::pow (2.0, 1.0 / 3.0))
        {
            bands.push_back (db (band (f / std::pow (2.0, 1.0 / 6.0), f * std::pow (2.0, 1.0 / 6.0))));
            centres.push_back (f);
        }
        for (size_t k = 3; k + 3 < bands.size(); ++k)
            if (centres[k] >= 150.0 && centres[k] <= 8000.0)
                peak = std::max (peak, bands[k] - 0.5 * (bands[k - 3] + bands[k + 3]));
    }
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

// The mid signal of the held chord from 0.5 s (past the onset) to `until` seconds.
std::vector<float> heldMid (const Audio& chord, double until)
{
    std::vector<float> mid;
    for (int i = (int) (0.5 * chord.rate); i < std::min ((int) (until * chord.rate), chord.size()); ++i)
        mid.push_back (chord.mid (i));
    return mid;
}

constexpr int fluxFrame = 2048; // 64 ms at the measures' rate, 32 ms apart

// The normalised magnitude spectra (40 Hz to 10 kHz, each summing to 1) of Hann frames of
// `fluxFrame` samples half a frame apart; an empty row for a silent frame.
std::vector<std::vector<double>> normalisedSpectra (const std::vector<float>& x, double rate)
{
    constexpr int size = fluxFrame, hop = size / 2;
    const double binHz = rate / size;
    std::vector<std::vector<double>> rows;
    std::vector<std::complex<double>> frame ((size_t) size);
    for (size_t start = 0; start + (size_t) size < x.size(); start += (size_t) hop)
    {
        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size)) * x[start + (size_t) i];
        fft (frame);
        std::vector<double> mag;
        double sum = 0.0;
        for (int i = 1; i <= size / 2; ++i)
            if (const double f = i * binHz; f >= 40.0 && f < 10000.0)
            {
                mag.push_back (std::sqrt (std::norm (frame[(size_t) i])));
                sum += mag.back();
            }
        if (sum <= 1.0e-9)
            mag.clear();
        for (auto& v : mag)
            v /= sum;
        rows.push_back (std::move (mag));
    }
    return rows;
}

// The mean difference between spectra `lag` frames apart (pairs with a silent frame left out).
double spectraApart (const std::vector<std::vector<double>>& rows, size_t lag)
{
    double sum = 0.0;
    int count = 0;
    for (size_t t = 0; t + lag < rows.size(); ++t)
    {
        const auto &a = rows[t], &b = rows[t + lag];
        if (a.empty() || b.empty())
            continue;
        double d = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            d += std::abs (a[i] - b[i]);
        sum += d;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// The mean of those differences over the lags between `from` and `to` seconds.
double spectraApartOver (const std::vector<std::vector<double>>& rows, double rate, double from, double to)
{
    const double hop = fluxFrame / 2 / rate;
    const auto first = (size_t) std::max (1L, std::lround (from / hop)), last = (size_t) std::max ((long) first, std::lround (to / hop));
    double sum = 0.0;
    for (size_t lag = first; lag <= last; ++lag)
        sum += spectraApart (rows, lag);
    return sum / (double) (last - first + 1);
}

// Spectral flux of the held chord from 0.5 s to the release: the mean difference between the normalised
// magnitude spectra of 64 ms frames 32 ms apart. Vibrato, chorus, a wobbling filter or level all
// show; more depth and a faster rate both raise it.
double spectralFlux (const Audio& chord, double hold)
{
    return std::log (spectraApart (normalisedSpectra (heldMid (chord, hold), chord.rate), 1) + 1.0e-6);
}

// A 5 ms RMS envelope of both channels, every half millisecond.
std::vector<double> envelope (const Audio& a, int to)
{
    const int frame = (int) std::lround (0.005 * a.rate), step = (int) std::lround (0.0005 * a.rate);
    std::vector<double> rms;
    for (int start = 0; start + frame <= std::min (to, a.size()); start += step)
        rms.push_back (std::sqrt ((energy (a, start, start + frame, false) + energy (a, start, start + frame, true)) / frame));
    return rms;
}

constexpr double envelopeStepMs = 0.5;

// Attack and punch on the held chord; the rise on `voices`, the same chord without the sends.
void attackMeasures (const Audio& chord, const Audio& voices, double chordHold, QualityMeasures& m)
{
    const double rate = chord.rate;
    const auto rms = envelope (chord, (int) (chordHold * rate));
    const double peak = rms.empty() ? 0.0 : *std::max_element (rms.begin(), rms.end());
    int onset = 0;
    while (onset < (int) rms.size() && rms[(size_t) onset] < peak * 0.01)
        ++onset;
    // The rise from 40 dB to 10 dB under the peak of the sample peaks (held 8 ms, every 0.25 ms):
    // a later swell of the filter or the beating of detuned copies moves the peak itself, not
    // these crossings, and a rise of a millisecond or two still shows. The sends are left out: a
    // hall on a send builds up over half a second or more and ends louder than the dry voices, so
    // its build-up, which no attack setting moves, would set both crossings.
    {
        const int to = std::min ((int) (chordHold * rate), voices.size());
        const int every = (int) std::lround (0.00025 * rate), span = (int) std::lround (0.008 * rate);
        std::vector<float> held;
        for (int i = every - 1; i < to; i += every)
        {
            float v = 0.0f;
            for (int j = std::max (0, i - span + 1); j <= i; ++j)
                v = std::max ({ v, std::abs (voices.left[(size_t) j]), std::abs (voices.right[(size_t) j]) });
            held.push_back (v);
        }
        const float most = held.empty() ? 0.0f : *std::max_element (held.begin(), held.end());
        size_t start = 0;
        while (start < held.size() && held[start] < most * 0.01f)
            ++start;
        size_t rise = start;
        while (rise < held.size() && held[rise] < most * 0.316f)
            ++rise;
        m.values[(int) QualityMetric::attack] = std::log ((double) (rise - start) * 0.25 + 0.25);
    }

    auto at = [&] (double ms) { return std::min ((int) rms.size() - 1, onset + (int) (ms / envelopeStepMs)); };
    double front = 0.0, body = 0.0;
    int bodyCount = 0;
    for (int i = onset; i <= at (60.0) && i >= 0; ++i)
        front = std::max (front, rms[(size_t) i]);
    for (int i = at (150.0); i <= at (400.0) && i >= 0; ++i, ++bodyCount)
        body += rms[(size_t) i] * rms[(size_t) i];
    m.values[(int) QualityMetric::punch] = db (front * front / (bodyCount > 0 ? body / bodyCount + 1.0e-12 : 1.0e-12));
}

// Length and wetness on the single note.
void noteMeasures (const Audio& single, double singleHold, QualityMeasures& m)
{
    const double rate = single.rate;
    const auto rms = envelope (single, single.size());
    const auto top = std::max_element (rms.begin(), rms.end());
    const double peak = rms.empty() ? 0.0 : *top;
    int onset = 0;
    while (onset < (int) rms.size() && rms[(size_t) onset] < peak * 0.01)
        ++onset;
    // Until the first fall under the threshold after the peak, so that the echoes of a delay that
    // come back after a gap are not counted as the note.
    const double floor = peak * std::pow (10.0, -30.0 / 20.0);
    auto last = rms.empty() ? 0 : (int) (top - rms.begin());
    while (last < (int) rms.size() && rms[(size_t) last] >= floor)
        ++last;
    m.values[(int) QualityMetric::length] = std::log (std::max (0, last - onset) * envelopeStepMs / 1000.0 + 0.001);

    const int off = (int) (singleHold * rate);
    m.values[(int) QualityMetric::wet] = db (energy (single, off + (int) (0.25 * rate), single.size(), false)
                                             / (energy (single, 0, off, false) + 1.0e-20));
}

// The level (dB) and the highs (energy above 2 kHz over energy below, dB) of a note while held,
// its first `held` samples.
std::pair<double, double> heldLevelAndHighs (const Audio& note, int held)
{
    constexpr int size = 4096;
    const double binHz = note.rate / size;
    std::vector<double> total (size / 2 + 1, 0.0);
    for (int start = 0; start == 0 || start + size <= held; start += size / 2)
    {
        const auto p = framePower (note, start, size);
        for (size_t i = 0; i < p.size(); ++i)
            total[i] += p[i];
    }
    const double level = db ((energy (note, 0, held, false) + energy (note, 0, held, true)) / std::max (1, held));
    const double highs = db ((bandSum (total, binHz, 2000.0, note.rate / 2) + 1.0e-20) / (bandSum (total, binHz, 20.0, 2000.0) + 1.0e-20));
    return { level, highs };
}

// The touch: how much louder and brighter the note played hard is than the same note played
// soft, both while held. A velocity on the amplitude shows in the level alone; a velocity route
// to a filter's cutoff in the highs, and in the level the filter takes away. The highs count for
// half: a note twice as bright is less of a difference to the hand than one twice as loud.
double touchOf (const Audio& hard, const Audio& soft, double singleHold)
{
    const int held = std::min ({ (int) (singleHold * hard.rate), hard.size(), soft.size() });
    const auto [hardLevel, hardHighs] = heldLevelAndHighs (hard, held);
    const auto [softLevel, softHighs] = heldLevelAndHighs (soft, held);
    return hardLevel - softLevel + 0.5 * (hardHighs - softHighs);
}

// A macro holds its cutoff routes open at its stored value all the time: a filter stored at
// 3.2 kHz under a macro at 0.4 that sweeps it two octaves sits at 5.6 kHz, and its resonance
// peak is there. The factor (2 to the octaves) the macros move `target` by.
double macroOctaves (const juce::var& document, const juce::String& target)
{
    return std::exp2 (commands::macroOffset (document, target));
}
} // namespace

double movementSpeedOf (const std::vector<float>& held, double sampleRate)
{
    const auto rows = normalisedSpectra (held, sampleRate);
    // The spectra 1 s and 2 s apart, each against those 64 to 256 ms apart, which share no
    // sample. Noise, or a sample's grain, is new in every frame and as far apart at every lag: it
    // cancels. So does a vibrato, which comes round many times within each span of lags. A sweep
    // of a tenth of a hertz has moved on further at 1 s and further still at 2 s, the more so the
    // faster it is; a swing of about a second's period has come back by 2 s, and the lesser of the
    // two keeps it from reading faster as it slows towards that.
    const double near = spectraApartOver (rows, sampleRate, 0.064, 0.256);
    const double far = std::min (spectraApartOver (rows, sampleRate, 0.75, 1.25), spectraApartOver (rows, sampleRate, 1.75, 2.25));
    // Half of it: the frame-to-frame flux still leads where it hears the movement at all.
    return std::log (spectraApart (rows, 1) + 0.5 * std::max (0.0, far - near) + 1.0e-6);
}

namespace
{
constexpr int lagFrame = 2048, lagHop = 256; // 64 ms frames every 8 ms at the measures' rate
constexpr double longestLag = 4.0;          // s: the render's 9.5 s hold still gives 5.5 s of pairs
constexpr int firstFittedLag = 12;          // 96 ms: past the frames' overlap, where a noise has settled
constexpr double widestFactor = 2.2;        // a note length up or down is twice or half the speed
constexpr double levelWeight = 0.05;        // per dB: a swell of 6 dB counts as a clear change of shape

// Each frame: the square roots of its shares of energy in the 48 sixth-octave bands from 40 Hz,
// then its level. Square roots make the squared distance of two shapes small for small changes of
// either a weak or a strong band; the level's floor, 60 dB under the loudest frame, keeps a gap of
// silence from counting as a vast change.
std::vector<std::vector<double>> shapeRows (const std::vector<float>& x, double rate)
{
    const double binHz = rate / lagFrame;
    std::vector<int> bandOf (lagFrame / 2 + 1, -1);
    int bands = 0;
    for (int k = 0; k < 48; ++k)
    {
        const double lo = 40.0 * std::exp2 (k / 6.0), hi = 40.0 * std::exp2 ((k + 1) / 6.0);
        bool any = false;
        for (int i = 0; i <= lagFrame / 2; ++i)
            if (const double f = i * binHz; f >= lo && f < hi)
            {
                bandOf[(size_t) i] = bands;
                any = true;
            }
        bands += any ? 1 : 0;
    }
    std::vector<std::vector<double>> rows;
    std::vector<double> totals;
    std::vector<std::complex<double>> frame ((size_t) lagFrame);
    for (size_t start = 0; start + (size_t) lagFrame <= x.size(); start += (size_t) lagHop)
    {
        for (int i = 0; i < lagFrame; ++i)
            frame[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / lagFrame)) * x[start + (size_t) i];
        fft (frame);
        std::vector<double> row ((size_t) bands + 1, 0.0);
        double total = 0.0;
        for (int i = 0; i <= lagFrame / 2; ++i)
            if (const int b = bandOf[(size_t) i]; b >= 0)
            {
                row[(size_t) b] += std::norm (frame[(size_t) i]);
                total += std::norm (frame[(size_t) i]);
            }
        for (int b = 0; b < bands; ++b)
            row[(size_t) b] = total > 0.0 ? std::sqrt (row[(size_t) b] / total) : 0.0;
        rows.push_back (std::move (row));
        totals.push_back (total);
    }
    const double loudest = totals.empty() ? 0.0 : *std::max_element (totals.begin(), totals.end());
    for (size_t t = 0; t < rows.size(); ++t)
        rows[t].back() = levelWeight * db (totals[t] + loudest * 1.0e-6 + 1.0e-30);
    return rows;
}

// The curve of `before` at `lag` frames, between its entries.
double lagAt (const std::vector<double>& curve, double lag)
{
    const auto i = std::min ((size_t) lag, curve.size() - 2);
    const double f = lag - (double) i;
    return curve[i] + f * (curve[i + 1] - curve[i]);
}

// The logarithm of the factor of time k that lays `before` best onto `after`: after(L) against
// before(k L), with a rise and an offset fitted by least squares, the best share of `after`'s
// spread explained. The factors run from the slowest to the fastest, the first best kept. None
// (0) where the best fit is poor (under 30 % explained: the curves are not of one movement) or
// leaves no less than two thirds of what no factor at all leaves unexplained (a movement that
// did not change, or changed under another that did not, fits nearly as well where it is).
double timeFactor (const std::vector<double>& before, const std::vector<double>& after)
{
    const size_t n = std::min (before.size(), after.size());
    if (n < (size_t) firstFittedLag + 8)
        return 0.0;
    constexpr int steps = 200;
    double best = -1.0e300, bestLog = 0.0, unchanged = -1.0e300;
    for (int s = 0; s <= steps; ++s)
    {
        const double logK = std::log (widestFactor) * (2.0 * s / steps - 1.0), k = std::exp (logK);
        const auto top = (size_t) std::min ((double) (n - 1), (double) (n - 1) / k);
        if (top < (size_t) firstFittedLag + 7)
            continue;
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
        const double count = (double) (top - (size_t) firstFittedLag + 1);
        for (size_t lag = (size_t) firstFittedLag; lag <= top; ++lag)
        {
            const double x = lagAt (before, std::min ((double) (n - 1), k * (double) lag)), y = after[lag];
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
        }
        const double vx = sxx - sx * sx / count, vy = syy - sy * sy / count, cxy = sxy - sx * sy / count;
        if (vx <= 0.0 || cxy <= 0.0)
            continue; // a curve laid upside down is no match
        // The share of after's spread that the fitted line leaves unexplained.
        const double explained = 1.0 - (vy - cxy * cxy / vx) / (vy + 1.0e-30);
        if (s == steps / 2)
            unchanged = explained;
        if (explained > best)
        {
            best = explained;
            bestLog = logK;
        }
    }
    if (best < 0.3 || 1.0 - unchanged < 1.5 * (1.0 - best))
        return 0.0;
    return bestLog;
}
} // namespace

std::vector<double> movementLagsOf (const std::vector<float>& held, double sampleRate)
{
    const auto rows = shapeRows (held, sampleRate);
    const auto lags = std::min (rows.size(), (size_t) (longestLag * sampleRate / lagHop) + 1);
    std::vector<double> curve (lags, 0.0);
    for (size_t lag = 1; lag < lags; ++lag)
    {
        double sum = 0.0;
        for (size_t t = 0; t + lag < rows.size(); ++t)
            for (size_t b = 0; b < rows[t].size(); ++b)
            {
                const double d = rows[t + lag][b] - rows[t][b];
                sum += d * d;
            }
        curve[lag] = sum / (double) (rows.size() - lag);
    }
    return curve;
}

double speedChangeOf (const std::vector<double>& lagsBefore, double speedBefore, const std::vector<double>& lagsAfter,
                      double speedAfter)
{
    const double factor = timeFactor (lagsBefore, lagsAfter);
    return std::abs (factor) >= std::log (1.05) ? factor : speedAfter - speedBefore;
}

double speedChange (const QualityMeasures& before, const QualityMeasures& after)
{
    const double b = before[QualityMetric::rate], a = after[QualityMetric::rate];
    if (! before.hasRate || ! after.hasRate)
        return a - b;
    return speedChangeOf (before.movementLags, b, after.movementLags, a);
}

double gritOf (const std::vector<float>& sound, const std::vector<float>& clean, double sampleRate)
{
    constexpr int size = 4096;
    const double binHz = sampleRate / size;
    auto spectrum = [&] (const std::vector<float>& x)
    {
        std::vector<double> total (size / 2 + 1, 0.0);
        std::vector<std::complex<double>> frame ((size_t) size);
        for (size_t start = 0; start + size <= x.size(); start += size / 2)
        {
            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size)) * x[start + (size_t) i];
            fft (frame);
            for (size_t i = 0; i < total.size(); ++i)
                total[i] += std::norm (frame[i]);
        }
        // As shares of the whole, so that a stage's output level does not count.
        double sum = 0.0;
        for (size_t i = 0; i < total.size(); ++i)
            sum += (total[i] = (double) i * binHz >= 30.0 ? total[i] : 0.0);
        for (auto& v : total)
            v = sum > 0.0 ? v / sum : 0.0;
        return total;
    };
    const auto a = spectrum (sound), b = spectrum (clean);
    double added = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        added += std::max (0.0, a[i] - b[i]);
    return db (added);
}

juce::var withoutDrive (const juce::var& document)
{
    auto copy = juce::JSON::parse (juce::JSON::toString (document));
    juce::StringArray driven; // the settings whose routes would bring the drive back
    auto quieten = [&] (const juce::var& list)
    {
        if (const auto* items = list.getArray())
            for (const auto& item : *items)
            {
                const auto type = item.getProperty ("type", {}).toString();
                auto* params = item.getProperty ("params", {}).getDynamicObject();
                const auto id = item.getProperty ("id", {}).toString();
                if (params == nullptr)
                    continue;
                if (type == "drive")
                {
                    params->setProperty ("mix", 0.0);
                    driven.add (id + ".mix");
                }
                else if (type == "filter")
                {
                    params->setProperty ("drive", 0.0);
                    driven.add (id + ".drive");
                }
            }
    };
    quieten (copy.getProperty ("modules", {}));
    quieten (copy.getProperty ("fx", {}));
    if (const auto* sends = copy.getProperty ("sends", {}).getArray())
        for (const auto& send : *sends)
            quieten (send.getProperty ("fx", {}));
    if (auto* routes = copy.getProperty ("modulations", {}).getArray())
        routes->removeIf ([&] (const juce::var& r) { return driven.contains (r.getProperty ("to", {}).toString()); });
    return copy;
}

const char* qualityMetricName (QualityMetric metric)
{
    static const char* const names[] = { "highs", "lows", "tilt", "dirt", "weight", "peak", "width", "loudness",
                                         "attack", "punch", "edge", "length", "wet", "movement", "rate", "energy", "mud", "nasal",
                                         "partials", "touch" };
    return names[(int) metric];
}

namespace
{
// The low- and band-pass cutoffs of the document's filters, where its macros hold them.
std::vector<double> cutoffsOf (const juce::var& document)
{
    std::vector<double> cutoffs;
    if (const auto* modules = document.getProperty ("modules", {}).getArray())
        for (const auto& module : *modules)
        {
            const auto params = module.getProperty ("params", {});
            const auto mode = params.getProperty ("mode", "lp24").toString();
            const auto cutoff = params.getProperty ("cutoff", {});
            if (module.getProperty ("type", {}).toString() == "filter" && (mode.startsWith ("lp") || mode.startsWith ("bp"))
                && (cutoff.isDouble() || cutoff.isInt()))
                cutoffs.push_back ((double) cutoff * macroOctaves (document, module.getProperty ("id", {}).toString() + ".cutoff"));
        }
    return cutoffs;
}

QualityMeasures measurePatch (const Patch& patch, const Patch* clean, const std::vector<double>& cutoffs, const QualityRenders& plan)
{
    QualityMeasures m;
    const int root = std::clamp (patch.preview.root, 24, 96);
    const double rate = plan.rate;
    if (plan.chord)
    {
        const auto chord = play (patch, { root, root + 4, root + 7 }, 0.8f, plan.chordHold, plan.chordTotal, rate);
        spectralMeasures (chord, plan.chordHold, 440.0 * std::exp2 ((root - 69) / 12.0), cutoffs, m);
        const int held = std::min ((int) (plan.chordHold * rate), chord.size());
        m.values[(int) QualityMetric::width] = db (energy (chord, 0, chord.size(), true) / (energy (chord, 0, chord.size(), false) + 1.0e-20));
        OfflineRender render;
        render.sampleRate = rate;
        render.audio.setSize (2, held);
        render.audio.copyFrom (0, 0, chord.left.data(), held);
        render.audio.copyFrom (1, 0, chord.right.data(), held);
        m.values[(int) QualityMetric::loudness] = measureLoudness (render);
        m.values[(int) QualityMetric::movement] = spectralFlux (chord, plan.chordHold);
        if (plan.grit)
        {
            // Grit against the same chord with the drive stages taken out; a sound without any
            // reads as clean as it goes.
            if (clean == nullptr)
                m.values[(int) QualityMetric::dirt] = db (0.0);
            else
            {
                const auto cleanChord = play (*clean, { root, root + 4, root + 7 }, 0.8f, plan.chordHold, plan.chordTotal, rate);
                const int n = std::min (chord.size(), cleanChord.size());
                std::vector<float> sound ((size_t) n), without ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    sound[(size_t) i] = chord.mid (i);
                    without[(size_t) i] = cleanChord.mid (i);
                }
                m.values[(int) QualityMetric::dirt] = gritOf (sound, without, rate);
            }
        }
        if (! plan.dryAttack || patch.sends.empty())
            attackMeasures (chord, chord, plan.chordHold, m);
        else
        {
            Patch voices = patch;
            voices.sends.clear();
            attackMeasures (chord, play (voices, { root, root + 4, root + 7 }, 0.8f, plan.chordHold, plan.chordHold, rate), plan.chordHold, m);
        }
        m.values[(int) QualityMetric::edge] = m[QualityMetric::punch] + m[QualityMetric::highs];
        m.values[(int) QualityMetric::energy] = m[QualityMetric::highs] + m[QualityMetric::loudness];
    }
    if (plan.single)
    {
        const auto note = play (patch, { root }, 0.9f, plan.singleHold, plan.singleTotal, rate);
        noteMeasures (note, plan.singleHold, m);
        // The soft note only while held: that is all the touch reads of it.
        if (plan.soft)
            m.values[(int) QualityMetric::touch] = touchOf (note, play (patch, { root }, 0.3f, plan.singleHold, plan.singleHold, rate), plan.singleHold);
        m.hasTouch = plan.soft;
    }
    // The speed over a chord held 10 s: a sweep of 0.15 Hz shows a third of a cycle in 2.5 s,
    // and which third depends on where the free-running LFO happens to be.
    constexpr double longHold = 10.0;
    if (plan.withRate)
    {
        const auto held = heldMid (play (patch, { root, root + 4, root + 7 }, 0.8f, longHold, longHold, rate), longHold);
        m.values[(int) QualityMetric::rate] = movementSpeedOf (held, rate);
        m.movementLags = movementLagsOf (held, rate);
    }
    else
        m.values[(int) QualityMetric::rate] = m[QualityMetric::movement];
    m.hasRate = plan.withRate;
    m.valid = true;
    return m;
}
} // namespace

QualityMeasures measureQualities (const juce::var& document, const juce::var& reference, const QualityRenders& plan)
{
    if (! document.isObject())
        return {};
    const auto patch = parsePatch (juce::JSON::toString (document));
    if (! patch.errors.isEmpty())
        return {};
    std::optional<PatchParse> clean;
    if (plan.chord && plan.grit)
    {
        const auto cleanDocument = withoutDrive (document);
        if (juce::JSON::toString (cleanDocument) != juce::JSON::toString (document))
            if (auto parsed = parsePatch (juce::JSON::toString (cleanDocument)); parsed.errors.isEmpty())
                clean = std::move (parsed);
    }
    return measurePatch (patch, clean ? &*clean : nullptr, cutoffsOf (reference.isObject() ? reference : document), plan);
}

QualityMeasures measureQualities (const juce::var& document, const juce::var& reference, bool withRate)
{
    QualityRenders plan;
    plan.withRate = withRate;
    return measureQualities (document, reference, plan);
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
        { "quieter", M::loudness, -1 },      { "dirtier", M::dirt, +1 },
        { "cleaner", M::dirt, -1 },      { "more_resonant", M::peak, +1 },
        { "less_resonant", M::peak, -1 },    { "fatter", M::weight, +1 },
        { "thinner", M::lows, -1 },          { "more_energy", M::energy, +1 },
        { "less_energy", M::energy, -1 },    { "more_aggressive", M::edge, +1 },
        { "deeper", M::lows, +1 },           { "lighter", M::lows, -1 },
        { "less_muddy", M::mud, -1 },
        { "glassier", M::highs, +1 },        { "scratchier", M::highs, +1 },
        { "less_nasal", M::nasal, -1 },      { "more_nasal", M::nasal, +1 },
        { "lofi", M::dirt, +1 },
        { "more_bell", M::partials, +1 },    { "less_bell", M::partials, -1 },
        { "more_expressive", M::touch, +1 },
        // Styles made of other qualities are judged by the move that makes each of them.
        { "trancier", M::highs, +1 },        { "lower_voices", M::lows, +1 },
        { "higher_voices", M::lows, -1 },    { "more_natural", M::attack, +1 },
        { "more_80s", M::highs, +1 },        { "jazzier", M::tilt, +1 },
        { "pizzicato", M::length, -1 },      { "cut_through", M::highs, +1 },
        { "sits_in", M::highs, -1 },
        { "lows_through", M::lows, +1 },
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
        case QualityMetric::touch: return 0.5;  // dB between two notes: less is not felt under the hand
        default: return 0.05;                 // dB
    }
}

QualityVerdict verdictOf (const QualityJudge& judge, double before, double after)
{
    if (! std::isfinite (before) || ! std::isfinite (after))
        return QualityVerdict::unjudged;
    const double moved = (after - before) * judge.sign;
    return moved > metricTolerance (judge.metric)    ? QualityVerdict::right
           : moved < -metricTolerance (judge.metric) ? QualityVerdict::wrong
                                                     : QualityVerdict::unmoved;
}

namespace
{
// Short enough that the patch before and a result render side by side in a few tens of
// milliseconds, long enough for the measure to show: the front of the note and the body after
// it, a chord long enough for a slow movement to be seen to move, a note's tail. At the full
// measure's rate: the highs it reads reach up to 16 kHz, where opening a bright filter shows.
QualityRenders quickRendersFor (QualityMetric metric)
{
    QualityRenders r;
    const bool touch = metric == QualityMetric::touch;
    const bool ofTheNote = metric == QualityMetric::length || metric == QualityMetric::wet || touch;
    r.chord = ! ofTheNote;
    r.single = ofTheNote;
    r.singleHold = 0.5;
    r.singleTotal = touch ? r.singleHold : 3.0; // the touch reads the notes while held only
    r.soft = touch;
    r.chordHold = metric == QualityMetric::movement ? 2.5 : 1.5;
    // Their extra renders only where they judge.
    r.grit = metric == QualityMetric::dirt;
    r.dryAttack = metric == QualityMetric::attack;
    r.chordTotal = r.chordHold + 0.5;
    return r;
}

class RenderedQualityCheck : public QualityCheck
{
public:
    RenderedQualityCheck (const juce::var& b, QualityJudge j)
        : before (b), judgement (j), renders (quickRendersFor (j.metric))
    {
    }

    QualityVerdict judge (const juce::var& after) override
    {
        // A resonance is looked for at the result's cutoffs (a strategy may add the filter), so
        // the patch before is measured there too; other measures of it stand for every result.
        const bool atCutoffs = judgement.metric == QualityMetric::peak;
        const auto reference = atCutoffs ? after : juce::var();
        const auto cutoffs = cutoffsOf (atCutoffs ? after : before);
        std::future<QualityMeasures> pending;
        if (! beforeMeasure.valid || cutoffs != beforeCutoffs)
        {
            beforeCutoffs = cutoffs;
            try
            {
                pending = std::async (std::launch::async, [this, reference] { return measureQualities (before, reference, renders); });
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the patch before is measured here, after the result.
                pending = std::async (std::launch::deferred, [this, reference] { return measureQualities (before, reference, renders); });
            }
        }
        QualityMeasures end;
        try
        {
            end = measureQualities (after, {}, renders);
            if (pending.valid())
                beforeMeasure = pending.get();
        }
        catch (...)
        {
            // Out of memory or the like: nothing can be said of this result, and it is taken.
            return QualityVerdict::unjudged;
        }
        if (! beforeMeasure.valid || ! end.valid)
            return QualityVerdict::unjudged;
        return verdictOf (judgement, beforeMeasure[judgement.metric], end[judgement.metric]);
    }

private:
    juce::var before;
    QualityJudge judgement;
    QualityRenders renders;
    QualityMeasures beforeMeasure;
    std::vector<double> beforeCutoffs;
};
} // namespace

std::unique_ptr<QualityCheck> renderedQualityCheck (const juce::var& before, const juce::String& qualityName)
{
    const auto judge = judgeFor (qualityName);
    if (! judge.known || judge.metric == QualityMetric::rate || ! before.isObject())
        return nullptr;
    return std::make_unique<RenderedQualityCheck> (before, judge);
}

double foreseenCheckSeconds (const juce::var& document, const juce::String& qualityName)
{
    const auto judge = judgeFor (qualityName);
    if (! judge.known || judge.metric == QualityMetric::rate || ! document.isObject())
        return 0.0;
    const auto patch = parsePatch (juce::JSON::toString (document));
    if (! patch.errors.isEmpty())
        return 0.0;
    const auto plan = quickRendersFor (judge.metric);
    const auto cost = foreseeRenderCost (patch, plan.rate);
    const double effects = std::max (0.0, cost.coreShare - cost.voiceShare * cost.voices);
    // The voices the notes sound (no more than the patch has) and the effects, for so long, and
    // what every second of a render costs beyond the patch's own parts: the engine's frame and the
    // measures' analysis of it (measured beside the patches' figures on the bank's sounds).
    constexpr double framePerSecond = 0.006;
    const auto playing = [&cost, effects] (int notes, double seconds)
    { return (cost.voiceShare * std::min (notes, cost.voices) + effects + framePerSecond) * seconds; };
    double seconds = 0.0;
    if (plan.chord)
    {
        seconds += playing (3, plan.chordTotal);
        if (plan.grit)
            seconds += playing (3, plan.chordTotal);
        if (plan.dryAttack && ! patch.sends.empty())
            seconds += playing (3, plan.chordHold);
    }
    if (plan.single)
    {
        seconds += playing (1, plan.singleTotal);
        if (plan.soft)
            seconds += playing (1, plan.singleHold);
    }
    return seconds;
}
} // namespace kt::changes
