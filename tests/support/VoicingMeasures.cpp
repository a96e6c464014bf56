/*
 * Puts numbers on how a rendered sound behaves: stereo compatibility, peak, spectrum over time,
 * duration, level, modulation speed and pitch. The note builders supply material to render, and
 * the measures then read the finished audio without altering it. Spectra are compared in two
 * steps, first turning each render into frames of band levels and then averaging the differences.
 * Pitch and modulation share one autocorrelation search, which works on the summed channels and
 * needs a rough frequency to start from. Most of the measures read channels 0 and 1 directly, so
 * renders must be stereo.
 */
#include "support/VoicingMeasures.h"

#include "dsp/blocks/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kt::test
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int oversampling = 4, tapsPerPhase = 12;

// The interpolator's taps, phase by phase: a sinc cut at the original Nyquist under a Blackman
// window, each phase scaled to unit gain at DC.
std::array<std::array<double, tapsPerPhase>, oversampling> interpolatorTaps()
{
    std::array<std::array<double, tapsPerPhase>, oversampling> taps {};
    constexpr int length = oversampling * tapsPerPhase;
    // With 48 taps the centre falls at 23.5, between two taps, so t comes no closer to zero than
    // 0.125 and no phase lands exactly on an input sample.
    const double centre = 0.5 * (length - 1);
    for (int p = 0; p < oversampling; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const int n = p + oversampling * k;
            const double t = (n - centre) / oversampling;
            const double sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double w = 0.42 - 0.5 * std::cos (2.0 * pi * (n + 0.5) / length) + 0.08 * std::cos (4.0 * pi * (n + 0.5) / length);
            taps[(size_t) p][(size_t) k] = sinc * w;
            sum += sinc * w;
        }
        // Without this scaling the four phases would have slightly different gains, and a constant
        // input would come out with a ripple that raises the peak.
        for (auto& t : taps[(size_t) p])
            t /= sum;
    }
    return taps;
}

std::vector<PreviewNote> triadOrNote (const PatchParse& parse, std::initializer_list<int> steps, double seconds)
{
    // Lengths are given in seconds but notes are timed in beats: at 120 bpm a beat is 0.5 s, so 3
    // s becomes 6 beats.
    const double beat = 60.0 / parse.preview.bpm;
    std::vector<PreviewNote> notes;
    for (const int step : steps)
        notes.push_back ({ 0.0, seconds / beat, parse.preview.root + step, 0.8f });
    return notes;
}
} // namespace

std::vector<PreviewNote> heldChord (const PatchParse& parse)
{
    return triadOrNote (parse, { 0, 4, 7 }, 3.0);
}

std::vector<PreviewNote> heldNote (const PatchParse& parse)
{
    auto notes = triadOrNote (parse, { 0 }, 2.0);
    const double beat = 60.0 / parse.preview.bpm;
    // A very short, very quiet extra note on the first whole beat at or after 5 s. At 100 bpm a
    // beat is 0.6 s, so 8.33 rounds up to beat 9, which is 5.4 s.
    notes.push_back ({ std::ceil (5.0 / beat), 0.01, 0, 0.01f });
    return notes;
}

// Compares the power of (l + r) / 2 with the mean power of the two channels. Identical channels
// give 0 dB, equally loud uncorrelated ones about -3 dB, and opposite ones a very large loss
// limited only by the floor. Silence gives 0 dB because both floors are equal.
double monoLossDb (const OfflineRender& render)
{
    double mono = 0.0, stereo = 0.0;
    const float* l = render.audio.getReadPointer (0);
    const float* r = render.audio.getReadPointer (1);
    for (int i = 0; i < render.audio.getNumSamples(); ++i)
    {
        mono += 0.25 * ((double) l[i] + r[i]) * ((double) l[i] + r[i]);
        stereo += 0.5 * ((double) l[i] * l[i] + (double) r[i] * r[i]);
    }
    return 10.0 * std::log10 (std::max (mono, 1.0e-20) / std::max (stereo, 1.0e-20));
}

double truePeakDbtp (const OfflineRender& render)
{
    static const auto taps = interpolatorTaps();
    const int n = render.audio.getNumSamples();
    double peak = 0.0;
    for (int ch = 0; ch < std::min (2, render.audio.getNumChannels()); ++ch)
    {
        const float* x = render.audio.getReadPointer (ch);
        // Runs past the last sample so that the filter's tail is evaluated as well; inputs outside
        // the render count as zero. A silent render ends at the -240 dB floor.
        for (int i = 0; i < n + tapsPerPhase; ++i)
            for (const auto& phase : taps)
            {
                double y = 0.0;
                for (int k = 0; k < tapsPerPhase; ++k)
                    if (const int j = i - k; j >= 0 && j < n)
                        y += phase[(size_t) k] * x[j];
                peak = std::max (peak, std::abs (y));
            }
    }
    return 20.0 * std::log10 (std::max (peak, 1.0e-12));
}

Spectrogram spectrogramOf (const OfflineRender& render)
{
    Spectrogram s;
    // 1024 samples at 44.1 and 48 kHz, 2048 at 96 kHz, 512 at 24 kHz.
    const int frameSize = 1 << std::clamp (10 + (int) std::lround (std::log2 (render.sampleRate / 48000.0)), 8, 14);
    const int hop = frameSize / 2;
    s.secondsPerFrame = hop / render.sampleRate;
    const dsp::Fft fft (frameSize);
    std::vector<std::complex<double>> data ((size_t) frameSize);
    std::array<int, Spectrogram::bands + 1> edges {};
    for (int b = 0; b <= Spectrogram::bands; ++b)
    {
        // Band edges are spaced evenly in pitch from 40 Hz to 10 kHz (40 * 250). The lower limit
        // of 1 on the bin keeps DC out of the lowest band.
        const double hz = 40.0 * std::pow (250.0, (double) b / Spectrogram::bands);
        edges[(size_t) b] = std::max (1, (int) std::lround (hz * frameSize / render.sampleRate));
    }
    const float* l = render.audio.getReadPointer (0);
    const float* r = render.audio.getReadPointer (1);
    // Frames overlap by half and only whole ones are taken, so a render shorter than one frame
    // yields an empty spectrogram.
    for (int start = 0; start + frameSize <= render.audio.getNumSamples(); start += hop)
    {
        std::array<double, 2 * Spectrogram::bands> frame {};
        // The first half of a frame holds the bands of the sum l + r, the second half those of the
        // difference l - r, so a change of stereo width shows even when the sum stays the same.
        for (int part = 0; part < 2; ++part)
        {
            for (int i = 0; i < frameSize; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / frameSize);
                const double x = part == 0 ? (double) l[start + i] + r[start + i] : (double) l[start + i] - r[start + i];
                data[(size_t) i] = w * x;
            }
            fft.forward (data.data());
            for (int b = 0; b < Spectrogram::bands; ++b)
            {
                double sum = 0.0;
                // Low bands can be narrower than a bin, making both edges equal; each still reads
                // one bin, so neighbouring bands may repeat the same value instead of being empty.
                for (int k = edges[(size_t) b]; k < std::max (edges[(size_t) b + 1], edges[(size_t) b] + 1); ++k)
                    sum += std::norm (data[(size_t) k]);
                frame[(size_t) (part * Spectrogram::bands + b)] = 10.0 * std::log10 (sum + 1.0e-20);
            }
        }
        s.frames.push_back (frame);
    }
    return s;
}

Spectrogram firstSeconds (const Spectrogram& s, double seconds)
{
    Spectrogram onset;
    onset.secondsPerFrame = s.secondsPerFrame;
    // A frame belongs by its start time, so the last one kept can reach past the limit. With
    // 512-sample hops at 48 kHz, 0.1 s keeps 10 frames, the last starting at 0.096 s.
    for (size_t k = 0; k < s.frames.size() && (double) k * s.secondsPerFrame < seconds; ++k)
        onset.frames.push_back (s.frames[k]);
    return onset;
}

// Mean absolute difference in dB over the cells where at least one side is above a shared floor,
// 70 dB under the loudest cell of both. Frames are paired by index, so both spectrograms must have
// the same secondsPerFrame. Overall level is not evened out and counts as difference.
double spectrogramDistance (const Spectrogram& a, const Spectrogram& b)
{
    double loudest = -400.0;
    for (const auto* s : { &a, &b })
        for (const auto& f : s->frames)
            for (const double v : f)
                loudest = std::max (loudest, v);
    const double floor = loudest - 70.0;
    double sum = 0.0;
    int cells = 0;
    const size_t frames = std::max (a.frames.size(), b.frames.size());
    for (size_t k = 0; k < frames; ++k)
        for (size_t c = 0; c < 2 * Spectrogram::bands; ++c)
        {
            // A frame that one side lacks counts as floor level, so a longer tail costs distance.
            // With the floor at -70, -20 against -90 contributes 50, not 70.
            const double x = std::max (floor, k < a.frames.size() ? a.frames[k][c] : floor);
            const double y = std::max (floor, k < b.frames.size() ? b.frames[k][c] : floor);
            if (x > floor || y > floor)
            {
                sum += std::abs (x - y);
                ++cells;
            }
        }
    return cells > 0 ? sum / cells : 0.0;
}

// Finds the end of the last 10 ms window whose energy is within 60 dB of the loudest one, so
// pauses in between do not end the sound. A silent or empty render still reports one window, about
// 0.01 s.
double soundingSeconds (const OfflineRender& render, double untilSeconds)
{
    const int window = (int) (0.01 * render.sampleRate);
    std::vector<double> energy;
    const int end = std::min (render.audio.getNumSamples(), (int) (untilSeconds * render.sampleRate));
    for (int start = 0; start + window <= end; start += window)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + window; ++i)
                sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
        energy.push_back (sum);
    }
    const double loudest = energy.empty() ? 0.0 : *std::max_element (energy.begin(), energy.end());
    size_t last = 0;
    for (size_t k = 0; k < energy.size(); ++k)
        if (energy[k] > loudest * 1.0e-6)
            last = k;
    return (double) (last + 1) * window / render.sampleRate;
}

// The energy is summed, not averaged over time: doubling the span of a steady sound adds 3 dB, so
// only spans of equal length compare. An empty or silent span gives -200.
double levelDb (const OfflineRender& render, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    const int end = std::min (render.audio.getNumSamples(), (int) (toSeconds * render.sampleRate));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = std::max (0, (int) (fromSeconds * render.sampleRate)); i < end; ++i)
            sum += (double) render.audio.getSample (ch, i) * render.audio.getSample (ch, i);
    return 10.0 * std::log10 (sum + 1.0e-20);
}

namespace
{
// The mid signal's repetition over a span of samples, lag by lag.
struct Repetition
{
    // Held by reference, so the signal must outlive this object. It must also extend past from +
    // length by the largest lag tried, as nothing here checks the range.
    const std::vector<double>& x;
    int from, length;

    double at (int lag) const
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            xy += x[(size_t) i] * x[(size_t) (i + lag)];
            xx += x[(size_t) i] * x[(size_t) i];
            yy += x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        // Dividing by both energies keeps the result between -1 and 1, so a decaying note still
        // scores close to 1 at its period. Silence gives 0.
        return xy / std::sqrt (std::max (xx * yy, 1.0e-30));
    }

    // The refined lag of the strongest repetition between two lags.
    double peakBetween (double low, double high) const
    {
        int best = (int) std::floor (low);
        double bestValue = -2.0;
        for (int lag = std::max (2, (int) std::floor (low)); lag <= (int) std::ceil (high); ++lag)
            if (const double c = at (lag); c > bestValue)
            {
                bestValue = c;
                best = lag;
            }
        // A parabola through the best lag and its neighbours places the peak between samples:
        // 0.90, 1.00, 0.96 gives a curve of -0.14 and an offset of +0.21. The neighbours are read
        // even at the ends of the search, so the signal must cover one lag more.
        const double before = at (best - 1), after = at (best + 1);
        const double curve = before - 2.0 * bestValue + after;
        return best + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
    }
};

// Samples beyond the end of the render stay zero, which lets callers ask for the length their
// largest lag needs.
std::vector<double> midSignal (const OfflineRender& render, size_t length)
{
    std::vector<double> x (length);
    for (size_t i = 0; i < x.size() && (int) i < render.audio.getNumSamples(); ++i)
        x[i] = (double) render.audio.getSample (0, (int) i) + render.audio.getSample (1, (int) i);
    return x;
}

// The sinusoid between 0.5 and 15 Hz that best fits a track sampled every given step, after the
// track's cubic trend (a note's decay, curved as an envelope's is) is taken out: its frequency, its
// amplitude and the share of the track's variance it explains.
struct Cycle
{
    double hz = 0.0, amplitude = 0.0, share = 0.0;
};

Cycle strongestCycle (std::vector<double> track, double step)
{
    const int n = (int) track.size();
    // Too short a track returns a share of zero, which modulationRateHz treats as no cycle.
    if (n < 8)
        return {};
    // Least squares of the track on 1, u, u^2, u^3 with u from -1 to 1, by the normal equations.
    constexpr int terms = 4;
    // Scaling time to -1..1 keeps the powers comparable in size, so the equations stay well
    // conditioned whatever the track's length.
    const auto u = [n] (int k) { return 2.0 * k / (n - 1) - 1.0; };
    double m[terms][terms + 1] {};
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < terms; ++i)
        {
            for (int j = 0; j < terms; ++j)
                m[i][j] += std::pow (u (k), i + j);
            m[i][terms] += std::pow (u (k), i) * track[(size_t) k];
        }
    // Elimination needs no row swaps: with at least 8 distinct points the matrix is symmetric and
    // positive definite, so its pivots stay positive.
    for (int i = 0; i < terms; ++i)
        for (int r = i + 1; r < terms; ++r)
        {
            const double f = m[r][i] / m[i][i];
            for (int j = i; j <= terms; ++j)
                m[r][j] -= f * m[i][j];
        }
    double coefficient[terms] {};
    for (int i = terms - 1; i >= 0; --i)
    {
        double sum = m[i][terms];
        for (int j = i + 1; j < terms; ++j)
            sum -= m[i][j] * coefficient[j];
        coefficient[i] = sum / m[i][i];
    }
    double variance = 0.0;
    for (int k = 0; k < n; ++k)
    {
        for (int i = 0; i < terms; ++i)
            track[(size_t) k] -= coefficient[i] * std::pow (u (k), i);
        variance += track[(size_t) k] * track[(size_t) k];
    }
    Cycle best;
    for (double hz = 0.5; hz <= 15.0; hz += 0.01)
    {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < n; ++k)
        {
            re += track[(size_t) k] * std::cos (2.0 * pi * hz * k * step);
            im += track[(size_t) k] * std::sin (2.0 * pi * hz * k * step);
        }
        // For a pure sine of amplitude A over whole cycles, re and im combine to n * A / 2 and the
        // squared track sums to n * A * A / 2, which makes the share 1 and the amplitude below A.
        const double share = 2.0 * (re * re + im * im) / (n * std::max (variance, 1.0e-30));
        if (share > best.share)
            best = { hz, 2.0 * std::sqrt (re * re + im * im) / n, share };
    }
    return best;
}
} // namespace

double modulationRateHz (const OfflineRender& render, double expectedHz, double fromSeconds, double toSeconds)
{
    const double rate = render.sampleRate, step = 0.005;
    const double period = rate / expectedHz;
    const int window = (int) std::max (0.04 * rate, 3.0 * period);
    // The extra length covers the last window plus the longest lag, about 1.06 periods and the
    // neighbour read for refinement.
    const auto x = midSignal (render, (size_t) (toSeconds * rate + window + 1.1 * period + 2));
    std::vector<double> level, pitch;
    for (double t = fromSeconds; t + step <= toSeconds; t += step)
    {
        const Repetition r { x, (int) (t * rate), window };
        double energy = 0.0;
        for (int i = r.from; i < r.from + window; ++i)
            energy += x[(size_t) i] * x[(size_t) i];
        level.push_back (10.0 * std::log10 (energy + 1.0e-20));
        // Deviation from expectedHz in cents, positive when the period is shorter. The search
        // spans about a semitone each way, so the pitch has to stay within that range.
        pitch.push_back (1200.0 * std::log2 (period / r.peakBetween (period * 0.944, period * 1.059)));
    }
    // Each motion against what an ear just tells apart, about 1 dB of level and 5 cents of pitch;
    // one that carries less than a third of its track's variance is drift or noise, not a cycle.
    const auto heard = [] (const Cycle& c, double noticeable) { return c.share >= 0.3 ? c.amplitude / noticeable : 0.0; };
    // Only while the note sounds: a decay into silence is no motion, and silence has no pitch.
    if (! level.empty())
    {
        const double loudest = *std::max_element (level.begin(), level.end());
        const auto fades = std::find_if (level.begin(), level.end(), [&] (double v) { return v < loudest - 30.0; });
        // The pitch track is cut before the level track because erasing invalidates the iterator
        // that marks the cut. Everything after the first dip of 30 dB goes, so fromSeconds should
        // lie past a slow attack.
        pitch.resize ((size_t) (fades - level.begin()));
        level.erase (fades, level.end());
    }
    const auto byLevel = strongestCycle (level, step), byPitch = strongestCycle (pitch, step);
    // Puts both motions on one scale: 2 dB of level counts as 2 and 20 cents of pitch as 4, so the
    // pitch rate would be returned. If neither reaches 1, the result is 0.
    const double levelHeard = heard (byLevel, 1.0), pitchHeard = heard (byPitch, 5.0);
    if (std::max (levelHeard, pitchHeard) < 1.0)
        return 0.0;
    return levelHeard >= pitchHeard ? byLevel.hz : byPitch.hz;
}

// First the autocorrelation peak within a semitone of one expected period, then, from that, the
// peak near the whole number of periods that spans about 25 ms, refined between samples, so that
// a cent is a small fraction of a sample.
double measuredPitch (const OfflineRender& render, double expectedHz)
{
    const double rate = render.sampleRate;
    const int from = (int) (0.15 * rate), length = (int) (0.25 * rate);
    // The 0.06 s margin has to hold the longest lag searched, up to 1.4 periods, which suits
    // expectedHz from roughly 25 upwards.
    const auto x = midSignal (render, (size_t) (from + length + (int) (0.06 * rate)));
    const Repetition repetition { x, from, length };
    const double expected = rate / expectedHz;
    const double period = repetition.peakBetween (expected * 0.944, expected * 1.059);
    // At 48 kHz a 440 Hz note has a period of 109.09 samples, so 1200 samples hold 11 periods and
    // a peak at lag 1200 gives 11 * 48000 / 1200 = 440. Low notes use at least one period.
    const double periods = std::max (1.0, std::round (0.025 * rate / period));
    // Searching 0.4 of a period to either side keeps the neighbouring multiples, a whole period
    // away, out of reach.
    return periods * rate / repetition.peakBetween (periods * period - 0.4 * period, periods * period + 0.4 * period);
}
} // namespace kt::test
