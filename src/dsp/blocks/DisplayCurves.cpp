/*
 * Works out the data behind the displays: equaliser and filter responses in decibels, a falling
 * spectrum, copies of scope rings and points on an envelope curve. The response and envelope
 * functions are pure calculations from their arguments. updateSpectrum keeps its levels in the
 * caller's vector, so its fall depends on how often it is called. The scope copies are taken while
 * a writer may still be running, so they read the write position before and after copying and drop
 * what may have been overwritten.
 */
#include "dsp/blocks/DisplayCurves.h"

#include "core/DisplaySnapshot.h"
#include "dsp/blocks/EqBandBank.h"
#include "dsp/voice/EnvModule.h"
#include "dsp/blocks/Fft.h"
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace kt::dsp
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr float floorDb = -120.0f;
// Half the transform length: bin i stands for i * sampleRate / 4096 Hz, and the upper half would
// mirror the lower for real input.
constexpr int spectrumBins = 2048;
constexpr int analysisLength = 4096;

struct Character
{
    double feedback;     // scale of the feedback at full resonance
    // Equal to 2 * feedback + 1, the value the make-up formula in filterResponseDb reaches at
    // resonance 1. Change both together or the curve jumps there.
    double compensation; // loudness make-up at full resonance
};

Character characterOf (int character) noexcept
{
    switch (character)
    {
        case 1: return { 0.9, 2.8 };
        case 2: return { 1.05, 3.1 };
        default: return { 1.0, 3.0 };
    }
}
} // namespace

double eqResponseDb (const EqBandBank& bank, int band, double frequency, double sampleRate) noexcept
{
    const double w = 2.0 * pi * frequency / sampleRate;
    const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
    double db = 0.0;
    for (int b = 0; b < EqBandBank::numBands; ++b)
    {
        // A negative band adds up all bands; otherwise one band is measured alone.
        if (band >= 0 && b != band)
            continue;
        const int count = std::clamp ((int) bank.counts[b], 0, EqBandBank::stagesPerBand);
        for (int i = 0; i < count; ++i)
        {
            const auto& st = bank.band (b)[i];
            // Numerator and denominator of the biquad on the unit circle, as real and imaginary
            // parts. The sign of the imaginary parts is dropped because they are only squared.
            const double nr = st.b0 + st.b1 * c1 + st.b2 * c2, ni = st.b1 * s1 + st.b2 * s2;
            const double dr = 1.0 + st.a1 * c1 + st.a2 * c2, di = st.a1 * s1 + st.a2 * s2;
            const double n = nr * nr + ni * ni, d = dr * dr + di * di;
            // Stages in series multiply, so their decibels add. The lower limits keep a perfect
            // notch finite, at -200 dB a stage.
            db += 10.0 * std::log10 (std::max (n / std::max (d, 1.0e-20), 1.0e-20));
        }
    }
    return db;
}

int ladderModelOfType (int type) noexcept
{
    static constexpr int models[7] = { 1, 0, 2, 3, 4, 5, 6 };
    // An unknown type gives -1, which filterResponseDb draws as its floor of -100 dB.
    return type >= 0 && type < 7 ? models[type] : -1;
}

float filterResponseDb (int model, int character, float cutoff, float resonance, double frequency) noexcept
{
    using C = std::complex<double>;
    const double x = cutoff > 1.0f ? frequency / (double) cutoff : frequency;
    // One low-pass pole at x = frequency / cutoff; 1 - d is the matching high-pass, and the models
    // are built from products of the two.
    const C d = 1.0 / C (1.0, x);
    const auto c = characterOf (character);
    double k, g;
    if (resonance < 0.0f)
    {
        k = 0.0;
        g = 1.0;
    }
    else if (resonance > 1.0f)
    {
        k = 4.0 * c.feedback;
        g = c.compensation;
    }
    else
    {
        k = 4.0 * (double) resonance * c.feedback;
        // Make-up for the level that feedback takes from the low end. With the default character,
        // resonance 0.5 gives k = 2 and g = 2; at the cutoff d4 is -0.25, so model 1 gives 0.25 /
        // 0.5 * 2 = 1, or 0 dB.
        g = k / 2.0 + 1.0;
    }
    const C d2 = d * d;
    const C d4 = d2 * d2;
    C numerator;
    switch (model)
    {
        case 0: numerator = d2; break;
        case 1: numerator = d4; break;
        case 2: numerator = (1.0 - d) * (1.0 - d); break;
        case 3: numerator = 2.0 * d * (1.0 - d); break;
        case 4: { const C h = (1.0 - d) * (1.0 - d); numerator = h * h; break; }
        case 5: numerator = 4.0 * d2 * (1.0 - d) * (1.0 - d); break;
        // The sum of the squared low-pass and high-pass, which cancel exactly at the cutoff and
        // form a notch.
        case 6: numerator = 1.0 - 2.0 * d + 2.0 * d2; break;
        default: numerator = 0.0; break;
    }
    const C h = numerator / (1.0 + k * d4);
    return (float) (20.0 * std::log10 (std::max (std::abs (h) * g, 1.0e-5)));
}

float formantResponseDb (float vowel, float cutoff, float resonance, double frequency) noexcept
{
    const VowelFormants v = vowelAt (vowel);
    double q2;
    if (resonance < 0.0f)
        q2 = 16.0;
    else if (resonance > 1.0f)
        q2 = 400.0;
    else
        q2 = (16.0 * resonance + 4.0) * (16.0 * resonance + 4.0);
    double m;
    if (cutoff < 100.0f)
        m = 0.3162277638912201;
    else if (cutoff > 10000.0f)
        m = 3.1622776985168457;
    else
        m = std::sqrt ((double) cutoff / 1000.0);
    double h = 0.0;
    for (int n = 0; n < 3; ++n)
    {
        const double y = frequency / ((double) v.freq[n] * m);
        const double detune = y - 1.0 / y;
        h += (double) v.level[n] / std::sqrt (1.0 + q2 * detune * detune);
    }
    return (float) (20.0 * std::log10 (std::max (h, 1.0e-5)));
}

void updateSpectrum (const ScopeWindow* ring, bool fresh, std::vector<float>& spectrum, float fallDb)
{
    spectrum.resize (spectrumBins, floorDb);
    const float fall = std::isfinite (fallDb) ? std::max (fallDb, 0.0f) : 0.0f;
    if (ring == nullptr || ! fresh || ! ring->valid)
    {
        // Without new data the old levels keep sinking by the fall until they reach the floor.
        for (auto& level : spectrum)
            level = std::max (floorDb, level - fall);
        return;
    }

    // One transform and one work buffer for every spectrum: they are only ever used from the
    // message thread, one spectrum at a time.
    static const Fft transform (analysisLength);
    static std::vector<std::complex<double>> work (analysisLength);
    static const std::vector<double> window = [] {
        std::vector<double> w (analysisLength);
        for (int n = 0; n < analysisLength; ++n)
            w[(size_t) n] = 0.5 - 0.5 * std::cos (2.0 * pi * n / (analysisLength - 1));
        return w;
    }();

    // The newest samples, oldest first, right-aligned; a short window is padded at the old end.
    const auto& samples = ring->samples;
    const int have = std::min ((int) samples.size(), analysisLength);
    const int skip = (int) samples.size() - have;
    std::fill (work.begin(), work.end(), std::complex<double> {});
    for (int n = 0; n < have; ++n)
    {
        const int at = analysisLength - have + n;
        const float x = samples[(size_t) (skip + n)];
        // The window follows the position in the transform, not the sample number. A non-finite
        // sample becomes zero because it would otherwise spread to all bins.
        work[(size_t) at] = std::isfinite (x) ? (double) x * window[(size_t) at] : 0.0;
    }
    transform.forward (work.data());
    for (int i = 0; i < spectrumBins; ++i)
    {
        const double magnitude = std::abs (work[(size_t) i]);
        float level = floorDb;
        if (magnitude > 0.0)
        {
            // The window halves the amplitude and a sine splits between two mirrored bins, so a
            // full-scale sine peaks near 4096 / 4; this scale brings it to 0 dB.
            const double db = 20.0 * std::log10 (magnitude * 4.0 / analysisLength);
            if (db > floorDb)
                level = (float) db;
        }
        // Levels rise at once but drop by at most the fall: from -20 dB, a new -60 dB with a fall
        // of 3 shows -23 dB.
        spectrum[(size_t) i] = std::max (level, std::max (floorDb, spectrum[(size_t) i] - fall));
    }
}

ScopeWindow copyScopeWindowAt (const DisplaySnapshot& snapshot, int scopeIndex, int count, bool slow)
{
    ScopeWindow out;
    if (scopeIndex < 0 || scopeIndex >= DisplaySnapshot::scopeCount)
        return out;
    constexpr int size = DisplaySnapshot::ringSize;
    const auto& scope = snapshot.scopes[scopeIndex];
    const auto& position = slow ? scope.slowWritePos : scope.writePos;
    const auto* ring = slow ? scope.slowRing() : scope.ring();
    if (ring == nullptr)
        return out;
    count = std::clamp (count, 0, size);

    // The second modulo brings a negative position into range. This read must precede the copy and
    // the one below must follow it, or overwritten samples would go unnoticed.
    const int before = ((position.acquire() % size) + size) % size;
    out.samples.resize ((size_t) count);
    for (int j = 0; j < count; ++j)
        out.samples[(size_t) j] = ring[((before - count + j) % size + size) % size].load();
    const int after = ((position.acquire() % size) + size) % size;

    // The writer stored the positions before..after-1 while we copied, and may be storing the
    // one at after right now: those are the oldest entries of the copy once the ring wrapped
    // onto them. They belong to a newer lap and are dropped.
    const int advanced = (after - before + size) % size;
    // In a ring of 8, copying 8 while the writer advances 2 drops 3 samples; copying 4 drops none.
    const int overwritten = std::clamp (count + advanced + 1 - size, 0, count);
    if (overwritten > 0)
        out.samples.erase (out.samples.begin(), out.samples.begin() + overwritten);
    out.writePos = before;
    out.valid = true;
    return out;
}

ScopeWindow copyScopeWindow (const DisplaySnapshot& snapshot, int key, int count, bool slow)
{
    int found = -1;
    for (int i = 0; i < DisplaySnapshot::scopeCount; ++i)
        if (snapshot.scopes[i].owner.load() == key)
            found = i;
    return copyScopeWindowAt (snapshot, found, count, slow);
}

float envelopeCurveAt (const EnvelopeCurve& s, float t) noexcept
{
    // The same segment curve the engine's envelope bends its stages with.
    SegmentCurve shape;
    shape.set (std::isfinite (s.curve) ? s.curve : 0.0f);
    const float a = std::max (s.attack, 0.0f);
    const float d = s.decay;
    const float h = s.hold;
    const float r = s.release;
    const float sustain = s.sustain;
    if (t < a)
        return shape.shaped (t / std::max (a, 1.0e-6f));
    if (t < a + d)
        return 1.0f - (1.0f - sustain) * shape.shaped ((t - a) / d);
    if (t < a + d + h)
        return sustain;
    // The hold sits at the sustain level after the decay, and the release starts from there. With
    // stages of 0.1, 0.2, 0.3 and 0.4, t = 0.8 is halfway through the release.
    const float u = r > 0.0f ? std::min (1.0f, (t - a - d - h) / r) : 1.0f;
    return sustain * (1.0f - shape.shaped (u));
}
} // namespace kt::dsp
